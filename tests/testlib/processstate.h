#ifndef PROCESSSTATE_H
#define PROCESSSTATE_H

// The run state of another process, for tests that hold a program still
// with SIGSTOP. kill() returns once the signal is queued: the process stops
// only when one of its threads next runs, and a thread woken meanwhile (by
// a request) goes on working until the stop reaches it. A test that needs
// the program still waits for processStopped() before it goes on.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// The state letter of a process or thread from its stat file ('T' while it
// is stopped by a signal), '\0' when it is gone.
inline char statState(const QString &statFile)
{
    QFile file(statFile);
    if (!file.open(QIODevice::ReadOnly))
        return '\0';
    const QByteArray stat = file.read(4096);
    // The command name, in parentheses, may itself hold blanks and ')'.
    const qsizetype nameEnd = stat.lastIndexOf(')');
    return nameEnd >= 0 && nameEnd + 2 < stat.size() ? stat.at(nameEnd + 2) : '\0';
}

// Whether every thread of the process has stopped; false when it is gone.
inline bool processStopped(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return false;
    for (const QString &thread : threads) {
        if (statState(tasks + QLatin1Char('/') + thread + QStringLiteral("/stat")) != 'T')
            return false;
    }
    return true;
}

#endif // PROCESSSTATE_H
