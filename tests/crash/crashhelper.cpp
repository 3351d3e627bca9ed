// Holds a crash reporter and crashes on purpose, the way the first argument
// says: "null-write", "abort", "divide-by-zero", "stack-overflow" (the
// handler then runs on its alternate stack) or "worker-stack-overflow" (the
// same on a thread the program started, which has an alternate stack of its
// own). The log goes to
// "frontend.log" in the store folder under HOME.

#include "appstoredir.h"
#include "logger.h"
#include "zelcrashreporter.h"
#include "zelthreadbody.h"

#include <QDir>
#include <QString>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Never returns: each call keeps a frame of its own until the stack is gone.
int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < 0)
        return 0;
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const QString store = defaultAppStoreDir();
    QDir().mkpath(store);
    setAppStoreDir(store);
    Logger::setFileName(store + QStringLiteral("frontend.log"));
    const ZelCrashReporter reporter(
        QStringLiteral("frontend"), ZelCrashReporter::Mailing | ZelCrashReporter::Packing);

    if (std::strcmp(argv[1], "null-write") == 0) {
        // Volatile both ways: the compiler can neither see the null nor
        // drop the store.
        volatile int *volatile target = nullptr;
        *target = 1;
    } else if (std::strcmp(argv[1], "abort") == 0) {
        std::abort();
    } else if (std::strcmp(argv[1], "stack-overflow") == 0) {
        return recurse(0);
    } else if (std::strcmp(argv[1], "worker-stack-overflow") == 0) {
        QThread *worker
            = QThread::create([] { zelRunThreadBody(QStringLiteral("worker"), [] { recurse(0); }); });
        worker->start();
        worker->wait();
    } else if (std::strcmp(argv[1], "divide-by-zero") == 0) {
        // Both operands volatile, so a real division is made.
        volatile int numerator = 7;
        volatile int zero = 0;
        volatile int result = numerator / zero;
        (void)result;
        // Processors whose division does not trap end the same way.
        std::raise(SIGFPE);
    }
    return 3;
}
