// Rows of a library page's track table dragged onto the trash can with a
// real drag: the drag runs a loop of its own (QDrag::exec) in the view the
// rows come from, and the drop on the can is made from inside that loop.
// Offscreen a drag ends before it starts, so the test starts its own X
// server (Xvfb, on a display it picks itself, reached only through local
// sockets) and runs the library area there, the can beside it as in the
// main window; the libraries model and the caches get their replies handed
// to them (librarywidgetfixture.h).

#include "librarywidgetfixture.h"
#include "modalanswerer.h"
#include "tracktreeitem.h"
#include "trashlabel.h"
#include "xvfbserver.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QLayout>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace LibraryWidgetFixture;

class TestTrashDrag : public QObject
{
    Q_OBJECT

public:
    explicit TestTrashDrag(bool onDisplay)
        : m_onDisplay(onDisplay)
    { }

private:
    bool m_onDisplay;

private slots:
    void initTestCase()
    {
        if (!m_onDisplay)
            QSKIP("no X server (Xvfb) to run a drag on");
        QVERIFY(CacheFeed::startWithoutLink());
    }

    void rowsDraggedOntoTheTrashCan_data()
    {
        QTest::addColumn<bool>("resetWhileAsked");
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("notice");
        // The page, its view and the question go from inside the question's
        // loop: nothing of the drag may be on the stack then, or it returns
        // into the deleted view (an AddressSanitizer build tells).
        QTest::newRow("the libraries reset while the question asks")
            << true << false << QStringLiteral("The library was reloaded; nothing was deleted");
        QTest::newRow("a reconnect while the question asks")
            << true << true << QStringLiteral("The connection to the server was lost; nothing was deleted");
        QTest::newRow("deleted from the Corvane") << false << false << QString();
    }

    // Two rows dragged onto the can: the question comes once the drag is
    // over, from the event loop, and names what was dragged; the answer
    // deletes the dragged tracks, and a reset of the libraries or a
    // reconnect while it asks takes the question with the page, deletes
    // nothing and says so (the question went without a word).
    void rowsDraggedOntoTheTrashCan()
    {
        QFETCH(bool, resetWhileAsked);
        QFETCH(bool, linkLost);
        QFETCH(QString, notice);
        const PagesOpenOn pages({ -1, 1 }, ctAllTracks, QStringLiteral(" !!All Tracks"));
        LibraryArea fixture({ library(1, "Jazz") });
        auto *trash = new TrashLabel;
        trash->setObjectName(QStringLiteral("trashLabel"));
        trash->setAcceptDrops(true);
        trash->setFull(false);
        trash->setMinimumSize(64, 64);
        fixture.area.layout()->addWidget(trash);
        fixture.area.connectTrashCan(trash);
        QPointer<ZelLibraryPageWidget> page = fixture.showFilledTab(1, smallLibrary(1));
        QVERIFY(page);
        QVERIFY(page->trackModel()->rowCount() >= 2);

        ZelTracksTreeView *view = page->trackView();
        QAbstractItemModel *model = page->trackModel();
        const QModelIndex first = model->index(0, 1);
        const QModelIndex second = model->index(1, 1);
        const QList<qint64> dragged { first.data(TrackTreeItem::RoleId).toLongLong(),
            second.data(TrackTreeItem::RoleId).toLongLong() };
        view->selectionModel()->select(
            first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->selectionModel()->select(second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        fixture.requests.mark();

        ModalAnswerer answerer;
        bool dragOver = false;
        bool askedInsideTheDrag = true;
        bool questionOutlivedThePage = false;
        answerer.handle([&](QWidget *window) {
            askedInsideTheDrag = !dragOver;
            if (!resetWhileAsked) {
                ModalAnswerer::findButton(window, QStringLiteral("From the Corvane"))->click();
                return;
            }
            const QPointer<QWidget> question = window;
            if (linkLost)
                fixture.area.clearLibraries(ZelLibraryWidget::Reconnection::UnderWay);
            fixture.resetTo({ library(1, "Jazz") });
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull(), 30000);
            // A question still open asks about a page that went: the user
            // answers it, as the program then goes on.
            if (question) {
                questionOutlivedThePage = true;
                ModalAnswerer::findButton(question, QStringLiteral("From the Corvane"))->click();
            }
        });
        if (resetWhileAsked)
            answerer.clickButton(QStringLiteral("OK"));

        // The first row pressed and dragged: the drag's loop runs inside the
        // move that starts it, and the timer drops the rows on the can from
        // inside it.
        QWidget *viewport = view->viewport();
        view->scrollTo(first);
        const QPoint from = view->visualRect(first).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, from + QPoint(0, 4));
        bool dropped = false;
        QTimer::singleShot(0, trash, [&] {
            const QPoint at = trash->rect().center();
            QTest::mouseMove(trash, at + QPoint(1, 1));
            QTest::mouseMove(trash, at);
            QTest::mouseRelease(trash, Qt::LeftButton, Qt::NoModifier, at);
            dropped = true;
        });
        QTest::mouseMove(viewport, from + QPoint(0, 2 * QApplication::startDragDistance() + 8));
        dragOver = true;
        QVERIFY(dropped);

        QVERIFY(answerer.waitForAnswered(resetWhileAsked ? 2 : 1));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Delete tracks"));
        if (resetWhileAsked) {
            QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Delete tracks"));
            QCOMPARE(answerer.seen().at(1).text, notice);
        }
        QVERIFY(!askedInsideTheDrag);
        QList<qint64> deleted;
        QList<int> types;
        for (const ZelTaskPtr &task : fixture.requests.all()) {
            if (task->taskType != ttUpdateTracks && task->taskType != ttRemoveTracks)
                continue;
            types.append(task->taskType);
            for (const ZelFullTrackInfo &record : CacheFeed::readPayload<QList<ZelFullTrackInfo>>(task)) {
                if (record.track.Deleted)
                    deleted.append(record.track.id);
            }
        }
        if (resetWhileAsked) {
            QVERIFY(page.isNull());
            QVERIFY(!questionOutlivedThePage);
            QCOMPARE(types, QList<int>());
            // The area stands on its new pages.
            QCOMPARE(fixture.tabTexts(), (QStringList { "Master List", "Jazz" }));
            QVERIFY(fixture.pagesInStep());
            return;
        }
        QCOMPARE(types, QList<int> { ttUpdateTracks });
        std::sort(deleted.begin(), deleted.end());
        QList<qint64> expected = dragged;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(deleted, expected);
    }
};

int main(int argc, char *argv[])
{
    return execOnOwnDisplay<TestTrashDrag>(argc, argv);
}

#include "tst_trashdrag.moc"
