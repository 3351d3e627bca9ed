#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

// A process's memory as the kernel counts it, for tests that show a peer
// cannot make the program grow, and for benchmarks.

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in bytes: "VmRSS" resident now, "VmHWM"
// the resident peak since the last reset; -1 when it cannot be read. Of
// another process when its id is given.
inline qint64 statusBytes(const QByteArray &field, qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts VmHWM afresh from the resident size now (Linux 4.0 and later);
// false when the kernel did not take it.
inline bool resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

#endif // PROCESSMEMORY_H
