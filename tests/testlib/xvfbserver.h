#ifndef XVFBSERVER_H
#define XVFBSERVER_H

// An X server of the test's own (Xvfb) on a display it picks itself. It
// keeps its lock and socket files in a /tmp of its own (a mount namespace
// with a fresh tmpfs there): in the test's process and network namespaces
// an X server of the machine is out of sight, so Xvfb would take that
// display's socket file and lock, and remove them when it ends, leaving the
// machine's server unreachable. The test's programs reach it through its
// abstract socket, in the test's network namespace. Where no such /tmp can
// be made, no server is started.

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // True once the server listens; display() then names it (":N").
    bool start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return false;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        const QByteArray path = QFile::encodeName(program);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Ends with the test, also when the test does not get to stop it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::unshare(CLONE_NEWNS) != 0
                || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,size=16m") != 0)
                ::_exit(126);
            ::dup2(fds[1], 3);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            ::execl(path.constData(), "Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
                "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (m_pid < 0) {
            ::close(fds[0]);
            return false;
        }
        // The display number, once the server listens; a bounded read.
        char number[16] = {};
        qsizetype length = 0;
        while (length < qsizetype(sizeof number) - 1) {
            const ssize_t got = ::read(fds[0], number + length, 1);
            if (got <= 0 || number[length] == '\n')
                break;
            ++length;
        }
        ::close(fds[0]);
        bool ok = false;
        const int display = QByteArray(number, length).trimmed().toInt(&ok);
        if (!ok) {
            // No display: stopped, and asked whether it was refused its
            // own /tmp before it could start.
            int status = 0;
            ::kill(m_pid, SIGTERM);
            if (::waitpid(m_pid, &status, 0) == m_pid)
                m_isolationRefused = WIFEXITED(status) && WEXITSTATUS(status) == 126;
            m_pid = -1;
            return false;
        }
        m_display = ":" + QByteArray::number(display);
        return true;
    }

    QByteArray display() const { return m_display; }
    // start() failed because this system gives no process a /tmp of its
    // own (no mount namespace): no server was started at all.
    bool isolationRefused() const { return m_isolationRefused; }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
    bool m_isolationRefused = false;
};

// A test's main(): the test runs on an X server of its own where one can be
// started (Test is made with true then), else offscreen (made with false).
template <typename Test> int execOnOwnDisplay(int argc, char *argv[])
{
    XvfbServer xvfb;
    const bool onDisplay = xvfb.start();
    if (onDisplay) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", xvfb.display());
    }
    QApplication app(argc, argv);
    Test test(onDisplay);
    return QTest::qExec(&test, argc, argv);
}

#endif // XVFBSERVER_H
