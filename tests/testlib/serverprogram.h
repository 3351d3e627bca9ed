#ifndef SERVERPROGRAM_H
#define SERVERPROGRAM_H

// The real CorvaneServer program for tests under tests/server/: started in a
// scratch home folder, in a process namespace of its own (its single-instance
// check looks for other processes of the program on the whole machine), and
// inside the private loopback network the test runner gives every test.
//
//   if (!ServerProgram::canIsolate()) QSKIP("...");
//   ServerProgram server;
//   QVERIFY(server.start());
//   QVERIFY(server.waitUntilUp());
//   ...
//   QVERIFY(server.stop(10000));
//
// A second start of the same object runs the program again on the same home
// folder, as a restart by the same user does. seed() before start() gives it
// the small known library of seededstore.h.

#include "peerprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

class ServerProgram
{
public:
    // The top of the build folder: three levels above a test's own folder
    // (tests/<area>/<sub>/) unless set, as a benchmark in bench/ does.
    static QString &buildDir()
    {
        static QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../../..");
        return dir;
    }

    static QString programPath()
    {
        return QDir::cleanPath(buildDir() + QStringLiteral("/server/core/CorvaneServer"));
    }

    // The seeding program (tests/seedstore), from the same build.
    static QString seedProgramPath()
    {
        return QDir::cleanPath(buildDir() + QStringLiteral("/tests/seedstore/corvane_seedstore"));
    }

    static bool canIsolate()
    {
        return QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" })
            == 0;
    }

    // An environment variable for the program; set before start().
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }

    // Runs the program in the test's own process namespace instead of one of
    // its own, where it meets, by name, the other programs the test starts
    // so, as programs of one user on one computer do. Only for a test that is
    // the first process of a namespace of its own; set before start().
    void setSharedProcessNamespace(bool shared) { m_sharedProcesses = shared; }

    // Standard output and error apart (terminal() reads the output) instead
    // of merged; set before start().
    void setSeparateChannels(bool separate) { m_separateChannels = separate; }

    QString home() const { return m_home.path(); }
    QString store() const { return m_home.path() + QStringLiteral("/Corvane/"); }
    QString stopFile() const { return store() + QStringLiteral("doNotStopServerFile"); }
    QString databaseFile() const { return store() + QStringLiteral("Corvane.sqlite"); }
    QString settingsFile() const
    {
        return m_home.path() + QStringLiteral("/.config/DrovanAudio/Corvane.conf");
    }

    QString log() const
    {
        QFile file(store() + QStringLiteral("backend.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QProcess &process() { return m_process; }

    // What the program said on its standard output so far, line by line
    // (with separate channels).
    QStringList terminal()
    {
        m_shown += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_shown.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Writes the small known library of seededstore.h into this program's
    // store folder ("Corvane.sqlite", and the schema version into its
    // settings). Call it before start(), on a home folder not used yet. The
    // arguments go to the seeding program (seededstore.h names them).
    bool seed(const QStringList &arguments = {})
    {
        QProcess seeder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        seeder.setProcessEnvironment(env);
        seeder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        seeder.start(seedProgramPath(), arguments);
        if (!seeder.waitForFinished(60000)) {
            seeder.kill();
            seeder.waitForFinished(5000);
            return false;
        }
        return seeder.exitStatus() == QProcess::NormalExit && seeder.exitCode() == 0
            && QFile::exists(databaseFile());
    }

    bool start()
    {
        if (!QFileInfo(programPath()).isExecutable())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        for (auto it = m_environment.constBegin(); it != m_environment.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(
            m_separateChannels ? QProcess::SeparateChannels : QProcess::MergedChannels);
        m_shown.clear();
        if (m_sharedProcesses)
            m_process.start(programPath(), QStringList());
        else
            m_process.start(QStringLiteral("unshare"),
                { "--pid", "--fork", "--mount-proc", "--kill-child", programPath() });
        return m_process.waitForStarted(5000);
    }

    // Up once it has built everything and its link accepts. After a restart
    // the line of the earlier run is in the log already: the count of such
    // lines is given then.
    bool waitUntilUp(int timeoutMs = 15000, int runs = 1)
    {
        return QTest::qWaitFor(
            [this, runs] {
                return QFile::exists(stopFile())
                    && log().count(QStringLiteral("It seems all that stuff has been created")) >= runs;
            },
            timeoutMs);
    }

    // The server itself, as the machine sees it: the child of unshare (or
    // the process started, in a shared namespace); 0 when there is none.
    qint64 serverPid() const
    {
        if (m_sharedProcesses)
            return m_process.processId();
        return unshareChildPid(m_process.processId());
    }

    // The inode numbers of the folders the program's change notifications
    // watch, as the kernel keeps them.
    QSet<quint64> watchedInodes() const
    {
        QSet<quint64> inodes;
        const qint64 pid = serverPid();
        if (pid <= 0)
            return inodes;
        const QString fdInfo = QStringLiteral("/proc/%1/fdinfo").arg(pid);
        for (const QString &fd : QDir(fdInfo).entryList(QDir::Files)) {
            QFile info(fdInfo + QLatin1Char('/') + fd);
            if (!info.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &line : info.readAll().split('\n')) {
                if (!line.startsWith("inotify wd:"))
                    continue;
                const int at = line.indexOf(" ino:");
                if (at >= 0)
                    inodes.insert(line.mid(at + 5).split(' ').value(0).toULongLong(nullptr, 16));
            }
        }
        return inodes;
    }

    // Removes the stop file and waits for the exit; a program that is still
    // running then is killed and false returned.
    bool stop(int timeoutMs)
    {
        if (m_process.state() == QProcess::NotRunning)
            return true;
        QFile::remove(stopFile());
        if (m_process.waitForFinished(timeoutMs))
            return true;
        m_process.kill();
        m_process.waitForFinished(5000);
        return false;
    }

    ~ServerProgram() { stop(10000); }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    bool m_separateChannels = false;
    bool m_sharedProcesses = false;
    QMap<QString, QString> m_environment;
    QString m_shown;
};

#endif // SERVERPROGRAM_H
