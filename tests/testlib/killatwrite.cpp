// Preloaded (LD_PRELOAD) into a server program that a test means to kill in
// the middle of writing a music file: the first write into a file of the
// folder that CORVANE_KILL_AT_WRITE_IN names ends the process at once,
// before any byte of it is written, as a kill from outside could at that
// very moment: no handler, destructor or clean-up runs (_exit; a SIGKILL the
// process sends itself is ignored when it is the first process of a process
// namespace, as the server in tests is). The writes are told by their
// target's path: write(), pwrite(), sendfile() and copy_file_range(), the
// ways a file's bytes are copied; a file without a name yet (O_TMPFILE) does
// not count. Load it nowhere else.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

// Ends the process when fd is a file right inside the folder named.
void killIfInFolder(int fd)
{
    static const char *folder = std::getenv("CORVANE_KILL_AT_WRITE_IN");
    if (!folder || !*folder)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return;
    target[length] = '\0';
    // A file without a name (made with O_TMPFILE, or removed) is none of
    // the folder's: nothing of it could be left there.
    static const char deleted[] = " (deleted)";
    if (size_t(length) >= sizeof deleted - 1
        && std::strcmp(target + length - (sizeof deleted - 1), deleted) == 0)
        return;
    const char *slash = std::strrchr(target, '/');
    const size_t folderLength = std::strlen(folder);
    if (slash && size_t(slash - target) == folderLength && std::strncmp(target, folder, folderLength) == 0)
        ::_exit(128 + SIGKILL);
}

template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *bytes, size_t count)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    killIfInFolder(fd);
    return next(fd, bytes, count);
}

ssize_t pwrite64(int fd, const void *bytes, size_t count, off64_t offset)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    killIfInFolder(fd);
    return next(fd, bytes, count, offset);
}

ssize_t pwrite(int fd, const void *bytes, size_t count, off_t offset)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    killIfInFolder(fd);
    return next(fd, bytes, count, offset);
}

ssize_t sendfile64(int out, int in, off64_t *offset, size_t count)
{
    static auto next = real<ssize_t (*)(int, int, off64_t *, size_t)>("sendfile64");
    killIfInFolder(out);
    return next(out, in, offset, count);
}

ssize_t sendfile(int out, int in, off_t *offset, size_t count)
{
    static auto next = real<ssize_t (*)(int, int, off_t *, size_t)>("sendfile");
    killIfInFolder(out);
    return next(out, in, offset, count);
}

ssize_t copy_file_range(int in, off64_t *inOffset, int out, off64_t *outOffset, size_t count, unsigned flags)
{
    static auto next = real<ssize_t (*)(int, off64_t *, int, off64_t *, size_t, unsigned)>("copy_file_range");
    killIfInFolder(out);
    return next(in, inOffset, out, outOffset, count, flags);
}
}
