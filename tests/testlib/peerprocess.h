#ifndef PEERPROCESS_H
#define PEERPROCESS_H

// Runs a third-party program (a UPnP control point, a player) in a process
// namespace of its own with a time limit, and hands back its output. Call it
// only inside the private network namespace: such programs search the
// network as soon as they start.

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
