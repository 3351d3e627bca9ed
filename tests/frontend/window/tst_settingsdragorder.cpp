// Reordering the UPnP categories by dragging them, against the real server.
// A drag needs a window system that runs it: offscreen, a drag ends before
// it starts. The test therefore starts its own X server (Xvfb, on a display
// it picks itself, reached only through local sockets) and runs the dialog
// on it; everything else is as in the other settings tests.

#include "frontendlink.h"
#include "serverprogram.h"
#include "upnpsettingsfixture.h"
#include "zelsettingsdialog.h"
#include "zelsettingsupnp.h"
#include "zelstream.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// An X server of the test's own, started before the application object and
// stopped after it.
class XvfbServer
{
public:
    ~XvfbServer() { stop(); }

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
            stop();
            return false;
        }
        m_display = ":" + QByteArray::number(display);
        return true;
    }

    QByteArray display() const { return m_display; }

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
};

} // namespace

class TestSettingsDragOrder : public QObject
{
    Q_OBJECT

public:
    explicit TestSettingsDragOrder(bool onDisplay)
        : m_onDisplay(onDisplay)
    { }

private:
    bool m_onDisplay;
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        if (!m_onDisplay)
            QSKIP("no X server (Xvfb) to run a drag on");
        m_server.startOrSkip();
    }

    void cleanupTestCase() { m_server.stop(); }

    void draggedCategoryOrderReachesTheServer()
    {
        const UpnpSettings before = upnpSettings();
        QVERIFY(before.categories.size() > 4);
        QWidget owner;
        QPointer<ZelSettingsDialog> dialog = new ZelSettingsDialog(&owner);
        auto *page = dialog->findChild<ZelSettingsUpnp *>();
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("buttonUpnp")), Qt::LeftButton);
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("lwCategories"));
        QTRY_VERIFY_WITH_TIMEOUT(page->isEnabled() && list->count() == before.categories.size(), 30000);
        QCOMPARE(categoryKeys(list), keysOf(before.categories));

        // The fourth category, dragged above the first.
        QWidget *viewport = list->viewport();
        const QPoint from = list->visualItemRect(list->item(3)).center();
        const QRect first = list->visualItemRect(list->item(0));
        const QPoint to(first.center().x(), first.top() + 2);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, from + QPoint(0, 4));
        // The drag runs its own loop: the drop is made from inside it.
        bool dropped = false;
        QTimer::singleShot(0, viewport, [&] {
            QTest::mouseMove(viewport, to + QPoint(0, 1));
            QTest::mouseMove(viewport, to);
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
            dropped = true;
        });
        QTest::mouseMove(viewport, from - QPoint(0, 2 * QApplication::startDragDistance()));
        QTRY_VERIFY(dropped);

        CategoryList expected = before.categories;
        expected.move(3, 0);
        QTRY_COMPARE(categoryKeys(list), keysOf(expected));
        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty())
            dialog->grab().save(shots + QStringLiteral("/settings-upnp-dragged.png"));

        QSignalSpy reactivated(dialog.data(), &ZelSettingsDialog::serverReactivated);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("buttonOk")), Qt::LeftButton);
        QCOMPARE(reactivated.size(), 1);
        QTRY_VERIFY(dialog.isNull());
        // The server restarted its media server with the new order.
        QCOMPARE(upnpSettings().categories, expected);

        // Put the server's order back.
        ZelTaskManager::instance()->addReactivateServerTask(
            before.name, before.sorting, before.transcoding, before.categories, -1);
        QCOMPARE(upnpSettings().categories, before.categories);
    }
};

int main(int argc, char *argv[])
{
    XvfbServer xvfb;
    const bool onDisplay = xvfb.start();
    if (onDisplay) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", xvfb.display());
    }
    QApplication app(argc, argv);
    TestSettingsDragOrder test(onDisplay);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsdragorder.moc"
