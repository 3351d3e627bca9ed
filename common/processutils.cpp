#include "processutils.h"

#include "logger.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>

#include <unistd.h>

namespace {

// The file name of the program a process runs. /proc/PID/comm is no use: it
// is cut to 15 characters, and "CorvaneTranscodeServer" has 22.
QString executableName(const QString &pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target))
        return QString();
    QString path = QFile::decodeName(QByteArray(target, int(length)));
    // A program whose file was replaced while it runs (an update) is still
    // that program.
    const QLatin1String replaced(" (deleted)");
    if (path.endsWith(replaced))
        path.chop(replaced.size());
    return QFileInfo(path).fileName();
}

// When the process started, in clock ticks since the machine started: field 22
// of /proc/PID/stat, counted after the command name, which is in parentheses
// and may itself hold blanks and parentheses. -1 when it cannot be read.
qint64 startTicks(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.read(4096);
    const qsizetype nameEnd = text.lastIndexOf(')');
    if (nameEnd < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(nameEnd + 1).simplified().split(' ');
    // The fields after the name start with field 3, the state.
    constexpr int startTimeIndex = 22 - 3;
    bool ok = false;
    const qint64 ticks = fields.value(startTimeIndex).toLongLong(&ok);
    return ok ? ticks : -1;
}

// The id of the first other process running the named program that accept
// takes (given its id), or 0; found or not is logged.
qint64 firstOtherProcess(const QString &name, const std::function<bool(qint64 pid)> &accept)
{
    const qint64 self = qint64(::getpid());
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString pid = it.fileName();
        bool isNumber = false;
        const qint64 number = pid.toLongLong(&isNumber);
        if (!isNumber || number <= 0 || number == self || executableName(pid) != name || !accept(number))
            continue;
        Logger::debug(QStringLiteral("Process '%1' found").arg(name));
        return number;
    }
    Logger::debug(QStringLiteral("Process '%1' not found").arg(name));
    return 0;
}

} // namespace

bool runApplication(const QString &path, const QStringList &arguments, qint64 *pid)
{
    Logger::message(QStringLiteral("Running application \"%1\"").arg(path));
    const QString nativePath = QDir::toNativeSeparators(path);
    Logger::message(QStringLiteral("Starting process '%1'").arg(nativePath));
    if (QProcess::startDetached(nativePath, arguments, QString(), pid)) {
        Logger::message(QStringLiteral("Application run successfully"));
        return true;
    }
    Logger::error(QStringLiteral("Unable to run application \"%1\"").arg(path));
    return false;
}

bool runPrivileged(const QString &path, const QStringList &arguments)
{
    Logger::message(QStringLiteral("Going to run priveleged: ") + path);
    Logger::message(QStringLiteral("With arguments: ") + arguments.join(QStringLiteral("; ")));
    return runApplication(path, arguments);
}

bool searchProcess(const QString &name)
{
    return findProcess(name) != 0;
}

qint64 findProcess(const QString &name)
{
    Logger::debug(QStringLiteral("Search for process: ") + name);
    return firstOtherProcess(name, [](qint64) { return true; });
}

bool searchEarlierProcess(const QString &name)
{
    Logger::debug(QStringLiteral("Search for an earlier process: ") + name);
    const qint64 self = qint64(::getpid());
    const qint64 selfTicks = startTicks(QString::number(self));
    return firstOtherProcess(name, [&](qint64 pid) {
        // A start time that cannot be read counts as earlier: the process is
        // taken for a running one, as without the comparison.
        const qint64 ticks = startTicks(QString::number(pid));
        return ticks < 0 || selfTicks < 0 || ticks < selfTicks || (ticks == selfTicks && pid < self);
    }) != 0;
}

bool isProcessNamed(qint64 pid, const QString &name)
{
    if (pid <= 0 || pid == qint64(::getpid()))
        return false;
    return executableName(QString::number(pid)) == name;
}
