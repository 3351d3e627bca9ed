// The main window's tag editor when the link to a remote server is lost,
// against the real server on the seeded store, reached as another computer
// is (127.0.0.2), with real clicks.

#include "extendedtabbar.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "menuchooser.h"
#include "modalanswerer.h"
#include "serverprogram.h"
#include "tracktreeitem.h"
#include "zelalltrackscontainer.h"
#include "zelcategoriestreeview.h"
#include "zelcategorytype.h"
#include "zelcommunicationsocketcontroller.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelrecords.h"
#include "zelsettings.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

constexpr int WAIT_MS = 60000;

// The row of the page's track table whose title is that, or an invalid
// index.
QModelIndex rowOf(ZelLibraryPageWidget *page, const QString &title)
{
    ZelTrackTreeModel *model = page ? page->trackModel() : nullptr;
    for (int row = 0; model && row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 1);
        if (model->getTrack(index).track.Title == title)
            return index;
    }
    return QModelIndex();
}

void clickRow(QAbstractItemView *view, const QModelIndex &index, Qt::MouseButton button)
{
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), button, Qt::NoModifier, view->visualRect(index).center());
}

} // namespace

class TestTagEditorLinkLoss : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<MainWindow> m_window;

    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    ZelLibraryWidget *libraryArea() const { return child<ZelLibraryWidget>("libraryTableWidget"); }
    QPushButton *connectButton() const { return child<QPushButton>("connectButton"); }

    int versionReplies() const
    {
        return int(m_log->texts().filter(QStringLiteral("Got server version ")).size());
    }

    bool libraryTabsShown() const { return libraryArea()->pages().size() >= 3; }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server");
        registerZelMetaTypes();
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_log = std::make_unique<LogCapture>();
        QVERIFY(startFrontendAndServer(m_server));
        // The server as another computer's: nothing starts it, and a lost
        // link is made again only by the user's Connect.
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        ZelCommunicationSocketController::setServerProgramPath(QDir::temp().filePath(QStringLiteral("none")));
        m_window = std::make_unique<MainWindow>(nullptr, true);
        m_window->finishUi();
        QTRY_VERIFY_WITH_TIMEOUT(versionReplies() > 0, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(libraryTabsShown(), WAIT_MS);
        QVERIFY(m_log->contains(QStringLiteral("Communication socket connected to 127.0.0.2")));
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_server.stop(30000);
    }

    // The link to a remote server is lost with the tag editor open over a
    // page: nothing connects again but the user's Connect, which the modal
    // editor held back, with Accept greyed and no word why. The editor
    // closes and says the edit was not applied, and Connect, clicked,
    // connects once the server is back; nothing of the edit was stored.
    void closesWithItsNoticeAndConnectWorks()
    {
        // Library "Jazz", its tab clicked, then its "All Tracks".
        ZelLibraryWidget *area = libraryArea();
        int jazz = -1;
        for (int i = 0; i < area->pages().size(); ++i) {
            if (area->pages().at(i)->currentLibraryCopy().Name == QStringLiteral("Jazz"))
                jazz = i;
        }
        QVERIFY(jazz > 0);
        QTest::mouseClick(
            area->tabBar(), Qt::LeftButton, Qt::NoModifier, area->tabBar()->tabRect(jazz).center());
        QPointer<ZelLibraryPageWidget> page = area->pages().at(jazz);
        QTRY_COMPARE(area->currentPage(), page.data());
        QAbstractItemModel *categories = page->categoryModel();
        QModelIndex allTracks;
        for (int row = 0; row < categories->rowCount() && !allTracks.isValid(); ++row) {
            const QModelIndex index = categories->index(row, 0);
            if (index.data(ZelTrackCategoryTreeModel::RoleType).toInt() == ctAllTracks)
                allTracks = index;
        }
        QVERIFY(allTracks.isValid());
        clickRow(page->categoryView(), allTracks, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(page, QStringLiteral("Low Tide")).isValid(), WAIT_MS);
        const QModelIndex row = rowOf(page, QStringLiteral("Low Tide"));
        const qint64 lowTide = row.data(TrackTreeItem::RoleId).toLongLong();

        ModalAnswerer answerer;
        bool closedByTheLoss = false;
        answerer.handle([&](QWidget *editor) {
            auto *accept = editor->findChild<QPushButton *>(QStringLiteral("acceptButton"));
            auto *title = editor->findChild<QComboBox *>(QStringLiteral("nameComboBox"));
            QVERIFY(accept && title);
            if (!QTest::qWaitFor([accept] { return accept->isEnabled(); }, WAIT_MS)) {
                QMetaObject::invokeMethod(editor, "cancel");
                QFAIL("the tag editor never offered Accept");
            }
            title->lineEdit()->selectAll();
            QTest::keyClicks(title->lineEdit(), QStringLiteral("Lost on the way"));
            // The other computer's server is gone at once.
            QCOMPARE(::kill(pid_t(m_server.serverPid()), SIGKILL), 0);
            QVERIFY(m_server.process().waitForFinished(30000));
            closedByTheLoss = QTest::qWaitFor([editor] { return !editor->isVisible(); }, WAIT_MS);
            if (!closedByTheLoss)
                QMetaObject::invokeMethod(editor, "cancel");
        });
        // The editor's notice, which tells of the loss: the window adds no
        // box of its own.
        answerer.clickButton(QStringLiteral("OK"));
        MenuChooser chooser(QStringLiteral("Open the tag editor"));
        clickRow(page->trackView(), row, Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(chooser.chosen, WAIT_MS);
        QVERIFY(answerer.waitForAnswered(2, WAIT_MS));
        QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
        QVERIFY(closedByTheLoss);
        QTRY_COMPARE_WITH_TIMEOUT(connectButton()->text(), QStringLiteral("Connect"), WAIT_MS);
        QVERIFY(connectButton()->isEnabled());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QStringList told;
        for (qsizetype i = 1; i < answerer.seen().size(); ++i)
            told.append(answerer.seen().at(i).title + QStringLiteral(": ") + answerer.seen().at(i).text);
        QCOMPARE(told,
            QStringList { QStringLiteral("Tag editor: The connection to the server was lost; your changes in "
                                         "the tag editor were not applied") });

        // The server back, Connect clicked connects.
        const QString upLine = QStringLiteral("It seems all that stuff has been created");
        const int runs = int(m_server.log().count(upLine)) + 1;
        QVERIFY(m_server.start());
        QVERIFY(m_server.waitUntilUp(120000, runs));
        const int versions = versionReplies();
        QTest::mouseClick(connectButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(versionReplies() > versions, WAIT_MS);
        QTRY_VERIFY_WITH_TIMEOUT(libraryTabsShown(), WAIT_MS);
        QCOMPARE(connectButton()->text(), QStringLiteral("Connected"));
        QTRY_VERIFY_WITH_TIMEOUT(area->tracksCache()->getTrack(lowTide).id == lowTide, WAIT_MS);
        QCOMPARE(area->tracksCache()->getTrack(lowTide).Title, QStringLiteral("Low Tide"));
    }

    // The link to the remote server lost with no editor open: one box says
    // it was lost (nothing refused a connection), and Connect is offered.
    void lostLinkIsToldOnceAsLost()
    {
        QTRY_COMPARE_WITH_TIMEOUT(connectButton()->text(), QStringLiteral("Connected"), WAIT_MS);
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        QCOMPARE(::kill(pid_t(m_server.serverPid()), SIGKILL), 0);
        QVERIFY(m_server.process().waitForFinished(30000));
        QVERIFY(answerer.waitForAnswered(1, WAIT_MS));
        QTRY_COMPARE_WITH_TIMEOUT(connectButton()->text(), QStringLiteral("Connect"), WAIT_MS);
        QVERIFY(connectButton()->isEnabled());
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title + QStringLiteral(": ") + answerer.seen().first().text,
            QStringLiteral("Media server connection error: The connection to the media server was lost: the "
                           "server closed it."));
    }
};

QTEST_MAIN(TestTagEditorLinkLoss)
#include "tst_tageditorlinkloss.moc"
