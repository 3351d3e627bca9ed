/*
 * Prints single lines in the local 8-bit encoding to stdout and stderr, flushing after each one.
 */
#include "zelconsole.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
}

bool sameTarget(int first, int second)
{
    struct stat a = {};
    struct stat b = {};
    // Equal device and inode mean the same file; a failed fstat counts as different, so
    // consoleError then writes to both streams.
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

} // namespace

void consoleLine(const QString &text)
{
    writeLine(stdout, text);
}

void consoleError(const QString &text)
{
    if (!sameTarget(STDOUT_FILENO, STDERR_FILENO))
        writeLine(stdout, text);
    writeLine(stderr, text);
}
