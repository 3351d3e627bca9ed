#ifndef FRONTENDPROGRAM_H
#define FRONTENDPROGRAM_H

// The Corvane program as a user starts it, for the benchmarks that time it
// from outside: one run in a home folder, offscreen, in a process namespace
// of its own (it looks for other programs of its name, and for the server
// program, on the machine), its output thrown away, its log read back.
//
//   FrontendProgram frontend(home.path());
//   frontend.start();
//   ... frontend.log() ...
//   frontend.stop();

#include "peerprocess.h"
#include "serverprogram.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

class FrontendProgram
{
public:
    explicit FrontendProgram(const QString &home)
        : m_home(home)
    { }

    ~FrontendProgram() { stop(); }

    QString store() const { return m_home + QStringLiteral("/Corvane/"); }
    QString settingsFile() const { return m_home + QStringLiteral("/.config/DrovanAudio/Corvane.conf"); }
    QString log() const
    {
        QFile file(store() + QStringLiteral("frontend.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    qint64 pid() const
    {
        return m_ownNamespace ? unshareChildPid(m_process.processId()) : m_process.processId();
    }
    // Runs the program in the caller's process namespace instead of one of
    // its own: the programs it starts then outlive it there. Set before
    // start().
    void setOwnProcessNamespace(bool own) { m_ownNamespace = own; }
    // When start() was called, in ms since the epoch (the log's clock).
    qint64 startedAt() const { return m_startedAt; }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Its output is of no interest; it must not fill a pipe.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        const QString program
            = QDir::cleanPath(ServerProgram::buildDir() + QStringLiteral("/frontend/window/Corvane"));
        m_startedAt = QDateTime::currentMSecsSinceEpoch();
        if (m_ownNamespace)
            m_process.start(
                QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "--kill-child", program });
        else
            m_process.start(program, QStringList());
        return m_process.waitForStarted(10000);
    }

    // Removes the stop file and waits for the exit; a program still running
    // then is killed (with whatever it started) and false returned.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        QFile::remove(store() + QStringLiteral("doNotStopClientFile"));
        if (m_process.waitForFinished(20000))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

private:
    QString m_home;
    QProcess m_process;
    qint64 m_startedAt = 0;
    bool m_ownNamespace = true;
};

// The time of a log line ("yyyy.MM.dd hh:mm:ss.zzz", UTC) in ms since the
// epoch; -1 for a line that does not start with one.
inline qint64 logLineTime(const QString &line)
{
    const QDateTime time = QDateTime::fromString(line.left(23), QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    if (!time.isValid())
        return -1;
    QDateTime utc = time;
    utc.setTimeSpec(Qt::UTC);
    return utc.toMSecsSinceEpoch();
}

#endif // FRONTENDPROGRAM_H
