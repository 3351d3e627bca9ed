#ifndef PULSEAUDIOSERVER_H
#define PULSEAUDIOSERVER_H

// A PulseAudio server of the test's own whose sound outputs are null sinks:
// they play in real time and discard. It runs in a process namespace of its
// own, with its home and runtime folders in a scratch folder, and ends with
// this object. start() points this process's sound clients at it (before
// they first connect), so the test's outputs list exactly its sinks.

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class PulseAudioServer
{
public:
    PulseAudioServer() = default;
    ~PulseAudioServer() { stop(); }
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    // One null sink per description, named "a", "b", ... in that order.
    // True once the server has finished starting; its output is in log().
    bool start(const QStringList &sinkDescriptions, int timeoutMs = 60000)
    {
        if (!m_scratch.isValid())
            return false;
        const QString home = m_scratch.filePath(QStringLiteral("home"));
        const QString runtime = m_scratch.filePath(QStringLiteral("run"));
        QDir().mkpath(home);
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QStringList arguments { "--pid", "--fork", "--mount-proc", "--kill-child", "timeout",
            "--kill-after=5", "600", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
            "--disable-shm", "--log-level=info", "--log-target=stderr" };
        for (int i = 0; i < sinkDescriptions.size(); ++i)
            arguments << QStringLiteral(
                "--load=module-null-sink sink_name=%1 sink_properties=device.description=%2")
                             .arg(QChar(u'a' + i))
                             .arg(sinkDescriptions.at(i));
        arguments << QStringLiteral("--load=module-native-protocol-unix");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("unshare"), arguments);
        if (!m_process.waitForStarted(5000))
            return false;

        // It says so once every module has loaded and it serves clients.
        QDeadlineTimer deadline(timeoutMs);
        while (!m_log.contains(QLatin1String("Daemon startup complete."))) {
            if (m_process.state() != QProcess::Running || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            m_log += QString::fromLocal8Bit(m_process.readAll());
        }
        m_address = QStringLiteral("unix:") + runtime + QStringLiteral("/pulse/native");
        qputenv("PULSE_SERVER", m_address.toUtf8());
        return true;
    }

    // What a client sets as PULSE_SERVER to reach it.
    QString address() const { return m_address; }
    QString log()
    {
        m_log += QString::fromLocal8Bit(m_process.readAll());
        return m_log;
    }

    // Runs pactl against the server: true when it succeeded, with what it
    // printed in output.
    bool pactl(const QStringList &arguments, QString *output = nullptr)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), m_address);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return false;
        }
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Asks the server to end, and waits until it has.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (!m_address.isEmpty() && pactl({ QStringLiteral("exit") }) && m_process.waitForFinished(30000))
            return;
        // The namespace ends with its first process, and everything in it.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QTemporaryDir m_scratch;
    QProcess m_process;
    QString m_log;
    QString m_address;
};

#endif // PULSEAUDIOSERVER_H
