// Reordering the UPnP categories by dragging them, against the real server.
// A drag needs a window system that runs it: offscreen, a drag ends before
// it starts. The test therefore starts its own X server (Xvfb, on a display
// it picks itself, reached only through local sockets) and runs the dialog
// on it; everything else is as in the other settings tests.

#include "frontendlink.h"
#include "serverprogram.h"
#include "upnpsettingsfixture.h"
#include "xvfbserver.h"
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
#include <QTimer>
#include <QToolButton>
#include <QtTest>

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
    return execOnOwnDisplay<TestSettingsDragOrder>(argc, argv);
}

#include "tst_settingsdragorder.moc"
