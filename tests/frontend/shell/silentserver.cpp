// A program under the server's name that never listens: it stands for a
// server that has started and is not reachable yet, until the test ends it.

#include <unistd.h>

int main()
{
    for (;;)
        pause();
}
