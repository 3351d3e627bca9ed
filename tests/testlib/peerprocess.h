#ifndef PEERPROCESS_H
#define PEERPROCESS_H

// Runs a third-party program (a UPnP control point, a player) in a process
// namespace of its own with a time limit, and hands back its output. Call it
// only inside the private network namespace: such programs search the
// network as soon as they start.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <signal.h>

// The first process of a namespace that `unshare --fork` made, as the
// machine sees it: unshare's only child; 0 while there is none.
inline qint64 unshareChildPid(qint64 unsharePid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(unsharePid));
    if (unsharePid <= 0 || !children.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(children.readAll())
        .split(QLatin1Char(' '), Qt::SkipEmptyParts)
        .value(0)
        .toLongLong();
}

struct PeerResult
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Whether this machine lets a test run peers in process namespaces of their
// own (a test that needs them skips without).
inline bool processNamespacesAvailable()
{
    return QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" }) == 0;
}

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
    // Everything it printed so far. The pipe is drained here too: a caller
    // that waits without an event loop has let nothing be read from it.
    QString output()
    {
        while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(0))
            m_output += QString::fromUtf8(m_process.readAll());
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    // Ends the peer and waits until it, and all it started, are gone.
    // unshare ignores SIGTERM while its child runs, so the request goes to
    // the first process of the namespace (timeout), which hands it on to the
    // peer; a peer still running after graceMs is killed with its namespace:
    // the first process is killed, and the kernel ends everything in the
    // namespace before unshare sees it end.
    void stop(int graceMs = 3000)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const qint64 first = unshareChildPid(m_process.processId());
        if (first > 0) {
            ::kill(pid_t(first), SIGTERM);
            if (!m_process.waitForFinished(graceMs)) {
                ::kill(pid_t(first), SIGKILL);
                m_process.waitForFinished(10000);
            }
        }
        // Not forked yet, or not gone: unshare's own end takes the namespace
        // down (--kill-child).
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
        output();
    }

private:
    QProcess m_process;
    QString m_output;
};

#ifdef LOOPBACK_MULTICAST_LIBRARY
// Starts gmediarender on "lo" under the name and UUID, its log in logFile,
// for at most limitSeconds. libupnp refuses loopback interfaces: the preload
// library lets it use "lo" inside the namespace. Empty when it started, else
// what went wrong.
inline QString startGmediarender(RunningPeer &peer, const QString &name, const QString &uuid,
    const QString &logFile, int limitSeconds = 240)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gmediarender"));
    if (program.isEmpty())
        return QStringLiteral("gmediarender is not installed");
    if (!QFileInfo::exists(QStringLiteral(LOOPBACK_MULTICAST_LIBRARY)))
        return QStringLiteral("the loopback multicast library is not built: " LOOPBACK_MULTICAST_LIBRARY);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(LOOPBACK_MULTICAST_LIBRARY));
    peer.setEnvironment(environment);
    if (!peer.start(program,
            { "-I", "lo", "-p", "49494", "-u", uuid, "-f", name, "--gstout-audiosink", "fakeaudiosink",
                "--logfile", logFile },
            limitSeconds))
        return QStringLiteral("gmediarender did not start");
    return QString();
}
#endif

// Starts rygel on "lo" with only its playbin renderer (no media server
// plug-in), which names itself after the machine; its configuration is
// written into the folder. Its HTTP port is fixed below the range the kernel
// gives out in the tests' network namespace: on port 0 GUPnP listens on the
// number its SSDP socket got, a UDP port a TCP connection of the test may hold.
// It runs for at most limitSeconds. Empty when it started, else what went
// wrong.
inline QString startRygelPlaybin(RunningPeer &peer, const QDir &folder, int limitSeconds = 240)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("rygel"));
    if (program.isEmpty())
        return QStringLiteral("rygel is not installed");
    const QString config = folder.filePath(QStringLiteral("rygel.conf"));
    // Each start takes a port of its own: the one before may still be held
    // by its connections' last states for a while after it ended.
    static int starts = 0;
    const QByteArray port = QByteArray::number(55081 + starts++ % 500);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + config;
    const QByteArray general = "[general]\nipv6=false\nenable-transcoding=false\ninterface=lo\nport=" + port
        + "\nlog-level=*:3\nupnp-enabled=true\nacl-fallback-policy=true\n";
    file.write(general
        + "[Playbin]\nenabled=true\n[MediaExport]\nenabled=false\n"
          "[Tracker3]\nenabled=false\n[Tracker]\nenabled=false\n[LMS]\nenabled=false\n[GstLaunch]\n"
          "enabled=false\n[MPRIS]\nenabled=false\n[External]\nenabled=false\n[Ruih]\nenabled=false\n");
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("fakeaudiosink:MAX"));
    peer.setEnvironment(environment);
    if (!peer.start(program, { "-c", config, "-n", "lo" }, limitSeconds))
        return QStringLiteral("rygel did not start");
    return QString();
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
