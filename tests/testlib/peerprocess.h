#ifndef PEERPROCESS_H
#define PEERPROCESS_H

// Runs a third-party program (a UPnP control point, a player) in a process
// namespace of its own with a time limit, and hands back its output. Call it
// only inside the private network namespace: such programs search the
// network as soon as they start.

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

struct PeerResult
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// The namespace kills whatever the peer left behind when it ends.
inline PeerResult runPeer(const QString &program, const QStringList &arguments, int timeoutMs)
{
    PeerResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"),
        QStringList { "--pid", "--fork", "--mount-proc", "--kill-child", program } + arguments);
    if (!process.waitForStarted(5000))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Keeps a third-party program (a renderer) running in a process namespace
// of its own while a test talks to it. It is ended, with whatever it
// started, when this goes out of scope, and at the latest after the time
// limit.
class RunningPeer
{
public:
    RunningPeer() { m_process.setProcessChannelMode(QProcess::MergedChannels); }
    ~RunningPeer() { stop(); }

    void setEnvironment(const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
    }
    bool start(const QString &program, const QStringList &arguments, int limitSeconds = 240)
    {
        m_process.start(QStringLiteral("unshare"),
            QStringList { "--pid", "--fork", "--mount-proc", "--kill-child", "timeout", "--kill-after=5",
                QString::number(limitSeconds), program }
                + arguments);
        return m_process.waitForStarted(5000);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    // Everything it printed so far.
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        output();
    }

private:
    QProcess m_process;
    QString m_output;
};

// Plays an address to its end with mpv, opening no audio or video output.
inline PeerResult playToTheEnd(const QString &mpv, const QString &url)
{
    return runPeer(mpv, { "--no-config", "--ao=null", "--vo=null", "--no-video", url }, 60000);
}

// Debian's own interpreter, which has the GObject bindings of Debian's
// packages; another python3 earlier on the PATH may not.
inline QString debianPython()
{
    return QStringLiteral("/usr/bin/python3");
}

#endif // PEERPROCESS_H
