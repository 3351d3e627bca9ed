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

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class ServerProgram
{
public:
    // The program beside the test's build folder (tests/server/<area>/).
    static QString programPath()
    {
        return QDir::cleanPath(
            QCoreApplication::applicationDirPath() + QStringLiteral("/../../../server/core/CorvaneServer"));
    }

    static bool canIsolate()
    {
        return QProcess::execute(QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "true" })
            == 0;
    }

    QString store() const { return m_home.path() + QStringLiteral("/Corvane/"); }
    QString stopFile() const { return store() + QStringLiteral("doNotStopServerFile"); }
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

    bool start()
    {
        if (!QFileInfo(programPath()).isExecutable())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/.config"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(
            QStringLiteral("unshare"), { "--pid", "--fork", "--mount-proc", "--kill-child", programPath() });
        return m_process.waitForStarted(5000);
    }

    // Up once it has built everything and its link accepts.
    bool waitUntilUp(int timeoutMs = 15000)
    {
        return QTest::qWaitFor(
            [this] { return log().contains(QStringLiteral("It seems all that stuff has been created")); },
            timeoutMs);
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
};

#endif // SERVERPROGRAM_H
