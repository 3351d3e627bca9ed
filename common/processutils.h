#ifndef PROCESSUTILS_H
#define PROCESSUTILS_H

#include <QStringList>

// Starts the program detached, with the caller's environment and working
// folder, and does not wait for it. Logs the attempt and its outcome; true
// when the program was started, its process id then in *pid when asked.
bool runApplication(const QString &path, const QStringList &arguments, qint64 *pid = nullptr);

// The same start, logged as a privileged one. Nothing asks for more rights:
// the programs this is used for run as the user.
bool runPrivileged(const QString &path, const QStringList &arguments);

// True when a process other than the calling one runs the executable of that
// file name (compared case-sensitively with the base name of its executable).
// Processes whose executable cannot be read (another user's) never match.
bool searchProcess(const QString &name);

// The same search, answering the process id of the first match, 0 for none.
qint64 findProcess(const QString &name);

// The same search among the processes that started before the calling one
// (by their start time, then by id when they started in the same clock
// tick). Of programs starting at once, each finds the others that started
// earlier, so exactly one finds none.
bool searchEarlierProcess(const QString &name);

// True when the process pid (other than the calling one) runs the executable
// of that file name, compared as searchProcess does.
bool isProcessNamed(qint64 pid, const QString &name);

#endif // PROCESSUTILS_H
