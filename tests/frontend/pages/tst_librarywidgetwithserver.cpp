// The library area against the real server on the seeded store, over the
// real link, with the real libraries model: tabs built from the server's
// libraries, and libraries deleted through the tabs' close buttons.

#include "extendedtabbar.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "modalanswerer.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelalltrackscontainer.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelsourcesmodel.h"

#include <QDir>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {

// The area as the main window makes it, on a model the server filled.
struct Area
{
    ZelSourcesModel model;
    ZelLibraryWidget area;

    Area()
    {
        area.setObjectName(QStringLiteral("libraryTableWidget"));
        area.setSourcesModel(&model);
        area.resize(1100, 680);
        area.show();
    }

    // Asks the server for its libraries and waits until the tabs stand and
    // the tracks cache holds what the server sent.
    bool load(int tabs, int tracks)
    {
        model.refresh();
        return QTest::qWaitFor(
            [&] {
                return area.tabBar()->count() == tabs && area.tracksCache()->trackCount() == tracks
                    && area.busyCount() == 0;
            },
            30000);
    }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < area.tabBar()->count(); ++i)
            texts.append(area.tabBar()->tabText(i));
        return texts;
    }

    void clickCloseButton(int tab)
    {
        QWidget *button = area.tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }
};

// The names of the libraries the server lists now.
QStringList serverLibraries()
{
    ZelSourcesModel model;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.refresh();
    if (!reset.wait(30000))
        return { QStringLiteral("<no answer>") };
    QStringList names;
    for (const ZelLibrary &library : model.libraries())
        names.append(library.Name);
    return names;
}

} // namespace

class TestLibraryWidgetWithServer : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server here");
        QVERIFY(startFrontend());
        QVERIFY(m_server.start());
    }

    void cleanupTestCase() { m_server.stop(); }

    // The Master List, then one tab per live library in the server's order,
    // each on a page of its own library; tab 0 selected and shown.
    void tabsOfTheSeededStore()
    {
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        QCOMPARE(
            fixture.tabTexts(), QStringList { QStringLiteral("Master List") } + SeededStore::liveLibraries);
        QCOMPARE(fixture.area.currentTab(), 0);
        QVERIFY(fixture.area.tabBar()->isVisible());
        const QList<ZelLibraryPageWidget *> pages = fixture.area.pages();
        QCOMPARE(pages.size(), 3);
        QCOMPARE(pages.at(0)->currentLibraryCopy().id, qint64(-1));
        for (int i = 1; i < pages.size(); ++i) {
            QCOMPARE(pages.at(i)->currentLibraryCopy().id, fixture.model.libraries().at(i - 1).id);
            QCOMPARE(pages.at(i)->currentLibraryCopy().Name, SeededStore::liveLibraries.at(i - 1));
        }
        auto *stack = fixture.area.findChild<QStackedWidget *>();
        QVERIFY(stack);
        for (int i = 0; i < pages.size(); ++i)
            QCOMPARE(pages.at(i)->parentWidget(), stack->widget(i));

        // Choosing a tab brings its page to the front.
        QTest::mouseClick(fixture.area.tabBar(), Qt::LeftButton, Qt::NoModifier,
            fixture.area.tabBar()->tabRect(2).center());
        QCOMPARE(fixture.area.currentTab(), 2);
        QCOMPARE(fixture.area.currentPage(), pages.at(2));
        QCOMPARE(stack->currentIndex(), 2);

        const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            fixture.area.grab().save(shots + QStringLiteral("/library-area.png"));
        }
    }

    // Closing the Jazz tab asks about Jazz by name; Cancel keeps it, OK
    // removes it on the server.
    void closingALibraryTab()
    {
        LogCapture log;
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        QVERIFY(fixture.load(3, int(SeededStore::tracks.size())));
        const int jazz = int(fixture.tabTexts().indexOf(QStringLiteral("Jazz")));
        QVERIFY(jazz > 0);

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("Cancel"));
        fixture.clickCloseButton(jazz);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Delete library \"Jazz\""));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Do you realy want to delete library \"Jazz\"?"));
        QVERIFY(log.contains(QStringLiteral("Deletion has been cancelled.")));
        QCOMPARE(fixture.area.tabBar()->count(), 3);
        QVERIFY(serverLibraries().contains(QStringLiteral("Jazz")));

        answerer.clickButton(QStringLiteral("OK"));
        fixture.clickCloseButton(jazz);
        QVERIFY(answerer.waitForAnswered(2));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(fixture.tabTexts(), (QStringList { QStringLiteral("Master List"), QStringLiteral("Rock") }));
        QCOMPARE(fixture.area.pages().at(1)->currentLibraryCopy().Name, QStringLiteral("Rock"));
        QTRY_VERIFY_WITH_TIMEOUT(!serverLibraries().contains(QStringLiteral("Jazz")), 30000);
        QVERIFY(serverLibraries().contains(QStringLiteral("Rock")));
    }

    // The Master List's close button asks about every library; OK leaves
    // only the Master List, the server removes them all and the tracks cache
    // is empty. Runs last: the store has no library afterwards.
    void closingTheMasterList()
    {
        LogCapture log;
        Area fixture;
        QVERIFY(QTest::qWaitForWindowExposed(&fixture.area));
        fixture.model.refresh();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.area.tabBar()->count() >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.area.tracksCache()->trackCount() > 0, 30000);

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        fixture.clickCloseButton(0);
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().at(0).title, QStringLiteral("Delete libraries"));
        QCOMPARE(answerer.seen().at(0).text, QStringLiteral("Do you realy want to delete all libraries?"));
        QCOMPARE(fixture.tabTexts(), QStringList { QStringLiteral("Master List") });
        QCOMPARE(fixture.area.pages().size(), 1);
        QCOMPARE(fixture.area.tracksCache()->trackCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(serverLibraries(), QStringList(), 30000);
    }
};

QTEST_MAIN(TestLibraryWidgetWithServer)
#include "tst_librarywidgetwithserver.moc"
