#ifndef PROCESSMEMORY_H
#define PROCESSMEMORY_H

// This process's memory as the kernel counts it, for tests that show a
// peer cannot make the program grow.

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status in bytes: "VmRSS" resident now, "VmHWM"
// the resident peak since the last reset; -1 when it cannot be read.
inline qint64 statusBytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Starts VmHWM afresh from the resident size now.
inline void resetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

#endif // PROCESSMEMORY_H
