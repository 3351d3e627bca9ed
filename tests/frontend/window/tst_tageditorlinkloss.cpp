// The main window when the link to a remote server is lost (the server
// ends, or goes silent), with and without the tag editor open, against the
// real server on the seeded store, reached as another computer is
// (127.0.0.2), which transcodes, with real clicks.

#include "extendedtabbar.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "menuchooser.h"
#include "modalanswerer.h"
#include "rowclicks.h"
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
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

constexpr int WAIT_MS = 60000;
// The link's keep-alive here: a ping every second, and a connection that
// answers nothing for this long is lost.
constexpr int ANSWER_LIMIT_MS = 8000;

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

    // The page of library "Jazz", its tab clicked, showing its All Tracks;
    // null when that fails.
    ZelLibraryPageWidget *openJazzTracks()
    {
        ZelLibraryWidget *area = libraryArea();
        // The tabs and their categories come with the server's answers,
        // after a new connection one by one.
        int jazz = -1;
        const auto findJazz = [&] {
            for (int i = 0; i < area->pages().size(); ++i) {
                if (area->pages().at(i)->currentLibraryCopy().Name == QStringLiteral("Jazz"))
                    jazz = i;
            }
            return jazz > 0;
        };
        if (!QTest::qWaitFor(findJazz, WAIT_MS))
            return nullptr;
        QTest::mouseClick(
            area->tabBar(), Qt::LeftButton, Qt::NoModifier, area->tabBar()->tabRect(jazz).center());
        QPointer<ZelLibraryPageWidget> page = area->pages().at(jazz);
        if (!QTest::qWaitFor([&] { return page && area->currentPage() == page.data(); }, WAIT_MS))
            return nullptr;
        QModelIndex allTracks;
        const auto findAllTracks = [&] {
            if (!page)
                return false;
            QAbstractItemModel *categories = page->categoryModel();
            for (int row = 0; row < categories->rowCount() && !allTracks.isValid(); ++row) {
                const QModelIndex index = categories->index(row, 0);
                if (index.data(ZelTrackCategoryTreeModel::RoleType).toInt() == ctAllTracks)
                    allTracks = index;
            }
            return allTracks.isValid();
        };
        if (!QTest::qWaitFor(findAllTracks, WAIT_MS))
            return nullptr;
        clickRow(page->categoryView(), allTracks, Qt::LeftButton);
        if (!QTest::qWaitFor(
                [&] { return page && rowOf(page, QStringLiteral("Low Tide")).isValid(); }, WAIT_MS))
            return nullptr;
        return page;
    }

    // The server running and the window connected to it, its libraries
    // shown.
    bool connectedWithLibraries()
    {
        if (m_server.process().state() == QProcess::NotRunning) {
            const int runs
                = int(m_server.log().count(QStringLiteral("It seems all that stuff has been created"))) + 1;
            if (!m_server.start() || !m_server.waitUntilUp(120000, runs))
                return false;
        }
        if (connectButton()->text() != QStringLiteral("Connected")) {
            const int versions = versionReplies();
            QTest::mouseClick(connectButton(), Qt::LeftButton);
            if (!QTest::qWaitFor([&] { return versionReplies() > versions; }, WAIT_MS))
                return false;
        }
        return QTest::qWaitFor([&] { return libraryTabsShown(); }, WAIT_MS);
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server");
        registerZelMetaTypes();
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_log = std::make_unique<LogCapture>();
        QVERIFY(startFrontend());
        QVERIFY(m_server.seed());
        QSettings(m_server.settingsFile(), QSettings::IniFormat)
            .setValue(QStringLiteral("Server/Transcoding"), true);
        QVERIFY(m_server.start());
        QVERIFY(m_server.waitUntilUp(60000));
        ZelCommunicationSocketController::setKeepAliveTiming(1000, ANSWER_LIMIT_MS);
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
        if (m_server.serverPid() > 0)
            ::kill(pid_t(m_server.serverPid()), SIGCONT);
        m_server.stop(30000);
        ZelCommunicationSocketController::setKeepAliveTiming(
            ZelCommunicationSocketController::PING_INTERVAL_MS, 0);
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
        QPointer<ZelLibraryPageWidget> page = openJazzTracks();
        QVERIFY(page);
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

    // The remote server goes silent while the link is up (its computer
    // sleeps, the network drops without a word: here the process is
    // stopped, and the connection stays), with nothing open over the window
    // or with the modal tag editor open: once its pings went unanswered for
    // the answer limit the link is called lost, in one box (the editor's
    // notice where it was open), and the status bar says what holds after
    // it. Connect, clicked once the server is back, connects.
    void silentLinkIsToldOnceAsLost_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<QString>("told");
        QTest::newRow("nothing open")
            << false
            << QStringLiteral("Media server connection error: The connection to the "
                              "media server was lost: the server did not answer for "
                              "8 s.");
        QTest::newRow("tag editor open")
            << true
            << QStringLiteral("Tag editor: The connection to the server was lost; "
                              "your changes in the tag editor were not applied");
    }

    void silentLinkIsToldOnceAsLost()
    {
        QFETCH(bool, editorOpen);
        QFETCH(QString, told);
        QVERIFY(connectedWithLibraries());
        const pid_t server = pid_t(m_server.serverPid());
        auto resume = qScopeGuard([server] { ::kill(server, SIGCONT); });
        ModalAnswerer answerer;
        if (editorOpen) {
            QPointer<ZelLibraryPageWidget> page = openJazzTracks();
            QVERIFY(page);
            bool closedByTheLoss = false;
            answerer.handle([&](QWidget *editor) {
                // The editor has what it asked the server for.
                auto *accept = editor->findChild<QPushButton *>(QStringLiteral("acceptButton"));
                const bool ready
                    = accept && QTest::qWaitFor([accept] { return accept->isEnabled(); }, WAIT_MS);
                QCOMPARE(::kill(server, SIGSTOP), 0);
                QVERIFY(ready);
                closedByTheLoss = QTest::qWaitFor([editor] { return !editor->isVisible(); }, WAIT_MS);
                if (!closedByTheLoss)
                    QMetaObject::invokeMethod(editor, "cancel");
            });
            answerer.clickButton(QStringLiteral("OK"));
            MenuChooser chooser(QStringLiteral("Open the tag editor"));
            clickRow(page->trackView(), rowOf(page, QStringLiteral("Low Tide")), Qt::RightButton);
            QTRY_VERIFY_WITH_TIMEOUT(chooser.chosen, WAIT_MS);
            QVERIFY(answerer.waitForAnswered(2, WAIT_MS));
            QCOMPARE(answerer.seen().first().className, QStringLiteral("ZelEditTagsWidget"));
            QVERIFY(closedByTheLoss);
        } else {
            answerer.clickButton(QStringLiteral("OK"));
            QCOMPARE(::kill(server, SIGSTOP), 0);
            QVERIFY(answerer.waitForAnswered(1, WAIT_MS));
        }
        QTRY_COMPARE_WITH_TIMEOUT(connectButton()->text(), QStringLiteral("Connect"), WAIT_MS);
        QVERIFY(connectButton()->isEnabled());
        // Time for a second box, which must not come.
        QTest::qWait(1000);
        QCOMPARE(answerer.unexpectedCount(), 0);
        QStringList shown;
        for (const auto &box : answerer.seen()) {
            if (box.className != QLatin1String("ZelEditTagsWidget"))
                shown.append(box.title + QStringLiteral(": ") + box.text);
        }
        QCOMPARE(shown, QStringList { told });
        QCOMPARE(
            child<QLabel>("progressLabel")->text(), QStringLiteral("Not connected to the media server."));

        resume.dismiss();
        QCOMPARE(::kill(server, SIGCONT), 0);
        QVERIFY(connectedWithLibraries());
    }

    // The link to the remote server lost with no editor open, after a track
    // was handed over through the server's transcoder: one box says it was lost
    // (nothing refused a connection), Connect is offered, and after the box
    // the status bar says that no server is connected and the transport bar
    // that no transcoder runs.
    void lostLinkIsToldOnceAsLost()
    {
        QVERIFY(connectedWithLibraries());
        QPointer<ZelLibraryPageWidget> page = openJazzTracks();
        QVERIFY(page);
        auto *transcoder = child<QLabel>("transcodeOnOffLabel");
        QVERIFY(transcoder);
        doubleClickRow(page->trackView(), rowOf(page, QStringLiteral("Low Tide")));
        // Handed over as the transcoder's stream (the seeded files are not
        // on disk, so it does not play for long).
        QTRY_VERIFY_WITH_TIMEOUT(!m_log->texts()
                                      .filter(QRegularExpression(
                                          QStringLiteral("getTrackFullURI\\(\\): http://.*\\.track\\.wav$")))
                                      .isEmpty(),
            WAIT_MS);
        QCOMPARE(transcoder->text(), QStringLiteral("on"));

        ModalAnswerer answerer;
        QString transcoderDuringTheBox;
        answerer.handle([&](QWidget *box) {
            transcoderDuringTheBox = transcoder->text();
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
        });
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
        QCOMPARE(transcoderDuringTheBox, QStringLiteral("off"));
        QCOMPARE(transcoder->text(), QStringLiteral("off"));
        QCOMPARE(
            child<QLabel>("progressLabel")->text(), QStringLiteral("Not connected to the media server."));
    }
};

QTEST_MAIN(TestTagEditorLinkLoss)
#include "tst_tageditorlinkloss.moc"
