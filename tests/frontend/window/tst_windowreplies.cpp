// The main window as the listener for server-wide events: progress messages
// and job reports, the version question, the connection states, the UPnP
// restart and the tray clicks. Replies are handed to the window as the reply
// executer hands them; what it asks of the server is read from the task
// manager's queue (no link runs).

#include "appversion.h"
#include "cachefeed.h"
#include "frontendglobals.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "sprogressstate.h"
#include "ui_mainwindow.h"
#include "zelallcoverartscontainer.h"
#include "zelcleanupreportdialog.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelcoverimage.h"
#include "zelextendedreportdialog.h"
#include "zelfulltrackinfo.h"
#include "zellibrarywidget.h"
#include "zelplaycontrolwidget.h"
#include "zelrecords.h"
#include "zelsavetofilewarning.h"
#include "zelsettings.h"
#include "zelsettingsdialog.h"
#include "zelsuggestrescandialog.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>

using CacheFeed::Requests;

namespace {

QByteArray progressPayload(int state, int value, const QString &text, const QByteArray &data = QByteArray())
{
    return CacheFeed::payloadOf(sProgressState(state, value, text, data));
}

template <typename... Fields> QByteArray report(const QString &kind, const Fields &...fields)
{
    return CacheFeed::payloadOf(kind, fields...);
}

QList<ZelLibrary> noLibraries()
{
    return {};
}

} // namespace

class TestWindowReplies : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MainWindow> m_window;

    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    QProgressBar *bar() const { return child<QProgressBar>("progressBar"); }
    QLabel *label() const { return child<QLabel>("progressLabel"); }
    QToolButton *cancelButton() const { return child<QToolButton>("cancelProcessButton"); }
    QPushButton *connectButton() const { return child<QPushButton>("connectButton"); }
    QPushButton *restartButton() const { return child<QPushButton>("btRestart"); }
    ZelLibraryWidget *libraryArea() const { return child<ZelLibraryWidget>("libraryTableWidget"); }

    void deliverProgress(int state, int value, const QString &text, const QByteArray &data = QByteArray())
    {
        CacheFeed::deliver(*m_window, ttListenProgress, progressPayload(state, value, text, data));
    }

    // A finished job with that report: the window shows its progress first.
    void finishJob(const QByteArray &reportData)
    {
        deliverProgress(3, 0, QStringLiteral("A job"));
        deliverProgress(4, 100, QString(), reportData);
    }

    bool waitCursorShown() const
    {
        return ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::ProgressIndicator);
    }

private slots:
    void initTestCase()
    {
        registerZelMetaTypes();
        QVERIFY(CacheFeed::startWithoutLink());
    }

    void init()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        serverUpdateInProgress() = false;
        m_window = std::make_unique<MainWindow>(nullptr, true);
        QVERIFY(bar());
        QVERIFY(libraryArea());
        // The display as the window shows it while no job runs.
        bar()->hide();
        cancelButton()->hide();
    }

    void cleanup()
    {
        m_window.reset();
        while (ZelWaitCursor::instance()->callers().contains(ZelWaitCursor::ProgressIndicator))
            ZelWaitCursor::instance()->hide(ZelWaitCursor::ProgressIndicator);
    }

    // Percentages are not shown until the progress display stopped once;
    // the job's name is still taken for the next showing.
    // A new progress text shows in the label at once, and nothing else
    // happens meanwhile: a reply or deletion waiting in the queue is not
    // handed out in the middle of the caller's work (a model being reset).
    void progressTextRunsNothingElse()
    {
        bool delivered = false;
        QMetaObject::invokeMethod(
            m_window.get(), [&delivered] { delivered = true; }, Qt::QueuedConnection);
        m_window->setProgressText(QStringLiteral("Reading the library"));
        QCOMPARE(child<QLabel>("progressLabel")->text(), QStringLiteral("Reading the library"));
        QVERIFY(!delivered);
        QTRY_VERIFY(delivered);
    }

    void percentagesWaitForTheFirstStop()
    {
        LogCapture log;
        const QString before = label()->text();
        deliverProgress(5, 40, QStringLiteral("Scanning"));
        QVERIFY(log.contains(QStringLiteral("Progress changed: 40")));
        QVERIFY(bar()->isHidden());
        QCOMPARE(label()->text(), before);

        deliverProgress(2, 0, QString());
        m_window->stopProgress();
        deliverProgress(5, 60, QStringLiteral("Scanning"));
        QVERIFY(!bar()->isHidden());
        QCOMPARE(bar()->maximum(), 100);
        QCOMPARE(bar()->value(), 60);
        QCOMPARE(label()->text(), QStringLiteral("Scanning"));
    }

    void progressStates()
    {
        LogCapture log;
        deliverProgress(1, 0, QStringLiteral("Updating UPnP"));
        QVERIFY(log.contains(QStringLiteral("Abstract progress started")));
        QVERIFY(!bar()->isHidden());
        QCOMPARE(bar()->minimum(), 0);
        QCOMPARE(bar()->maximum(), 0);
        QVERIFY(!cancelButton()->isHidden());
        QCOMPARE(label()->text(), QStringLiteral("Updating UPnP"));
        QVERIFY(waitCursorShown());
        QVERIFY(!libraryArea()->isRescanAllowed());

        cancelButton()->setChecked(true);
        deliverProgress(2, 0, QString());
        QVERIFY(log.contains(QStringLiteral("abstract progress stopped")));
        QVERIFY(bar()->isHidden());
        QVERIFY(cancelButton()->isHidden());
        QVERIFY(!cancelButton()->isChecked());
        QVERIFY(label()->text().isEmpty());
        QVERIFY(!waitCursorShown());
        QVERIFY(libraryArea()->isRescanAllowed());

        deliverProgress(3, 0, QStringLiteral("Finding Cover Art"));
        QVERIFY(log.contains(QStringLiteral("Progress started")));
        QCOMPARE(bar()->maximum(), 100);
        QCOMPARE(bar()->value(), 0);
        QCOMPARE(label()->text(), QStringLiteral("Finding Cover Art"));

        // A cancelled job ends as a finished one does.
        Requests requests;
        deliverProgress(6, 0, QString(), report(QStringLiteral("GotRadioInfo")));
        QVERIFY(log.contains(QStringLiteral("progressStopped or progressCancelled")));
        QVERIFY(bar()->isHidden());
        QVERIFY(label()->text().isEmpty());
        QVERIFY(!waitCursorShown());
        QVERIFY(!log.contains(QStringLiteral("Refresh data")));
        QCOMPARE(requests.types().count(ttGetTracksForUpdate), 1);

        // Other states change nothing.
        deliverProgress(7, 10, QStringLiteral("Strange"));
        QVERIFY(bar()->isHidden());
    }

    // Each known report is applied and ends the job without a full reload;
    // an unknown, empty or unreadable one reloads everything.
    void reportsAndReloads_data()
    {
        QTest::addColumn<QByteArray>("reportData");
        QTest::addColumn<bool>("fullReload");

        const QSet<qlonglong> none;
        QTest::newRow("libraries, both sets empty")
            << report(QStringLiteral("RefreshLibrary(es)"), none, none) << false;
        QTest::newRow("radio information") << report(QStringLiteral("GotRadioInfo")) << false;
        QTest::newRow("added tracks") << report(QStringLiteral("AddTracks"), none, none, noLibraries(),
            QSet<qlonglong> { 5 }, QSet<qlonglong> { 6 })
                                      << false;
        QTest::newRow("no write-back errors")
            << report(QStringLiteral("TrackUpdater"), QStringList()) << false;
        QTest::newRow("an unknown kind") << report(QStringLiteral("SomethingNew"), none) << true;
        QTest::newRow("an empty report") << QByteArray() << true;
        // A set that claims 2^31 ids and holds three: nothing is reserved
        // for the claim, and the report, cut short, is not applied.
        QTest::newRow("a set claiming 2^31 ids")
            << (report(QStringLiteral("RefreshLibrary(es)")) + CacheFeed::payloadOf(quint32(0x80000000u))
                   + CacheFeed::payloadOf(qlonglong(1), qlonglong(2), qlonglong(3)))
            << true;
    }

    void reportsAndReloads()
    {
        QFETCH(QByteArray, reportData);
        QFETCH(bool, fullReload);
        LogCapture log;
        deliverProgress(2, 0, QString());
        m_window->stopProgress();
        log.clear();
        Requests requests;
        finishJob(reportData);
        QCOMPARE(log.contains(QStringLiteral("Refresh data")), fullReload);
        QCOMPARE(requests.types().count(ttGetTracksForUpdate), fullReload ? 2 : 1);
        QVERIFY(bar()->isHidden());
    }

    void undeletedLibrarySuggestsARescan()
    {
        LogCapture log;
        const ZelLibrary library(7, QStringLiteral("Jazz"), QStringLiteral("/music/jazz"));
        finishJob(report(QStringLiteral("UndeleteLibrary"), QSet<qlonglong> { 7 }, QSet<qlonglong>(),
            QList<ZelLibrary> { library }));
        auto *dialog = m_window->findChild<ZelSuggestRescanDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(!log.anyContains(QStringLiteral("UndeleteLibrary with")));
        dialog->close();

        finishJob(report(QStringLiteral("UndeleteLibrary"), QSet<qlonglong> { 7, 8 }, QSet<qlonglong> { 9 },
            QList<ZelLibrary> { library }));
        QVERIFY(log.contains(QStringLiteral("UndeleteLibrary with removedLibs.size() > 0")));
        QVERIFY(log.contains(QStringLiteral("UndeleteLibrary with affectedLibs.size() != 1")));
        QTRY_VERIFY(!m_window->findChild<ZelSuggestRescanDialog *>());
    }

    void writeBackErrors_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("heading");
        QTest::newRow("files write protected")
            << "Track is write protected: "
            << "<div>Sorry, your drive appears to be write protected and Corvane cannot save";
        // A file refused for what it holds: nothing to do with permissions.
        QTest::newRow("files not written for what they hold")
            << "Track holds audio past the sizes in its WAV header: "
            << "<div>Corvane could not save every tag and cover art change to the files named below";
        // Done with, not waiting to be saved: the box said they were.
        QTest::newRow("a cover their format has no place for")
            << "Cover art not put into 1 file: their format holds no cover here: "
            << "<div>Corvane saved your tag and cover art changes; the files named below have no place";
    }

    // The write-back's errors: the first five, as text, under a heading that
    // speaks of write protection only where the server found it.
    void writeBackErrors()
    {
        QFETCH(QString, reason);
        QFETCH(QString, heading);
        QStringList errors;
        for (int i = 1; i <= 10; ++i)
            errors.append(reason + QStringLiteral("<b>/music/%1.mp3</b> & read-only").arg(i));
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        finishJob(report(QStringLiteral("TrackUpdater"), errors));
        QCOMPARE(answerer.seen().size(), 1);
        const ModalAnswerer::Seen &box = answerer.seen().first();
        QCOMPARE(box.title, QStringLiteral("Warning"));
        QVERIFY2(box.text.startsWith(heading), qPrintable(box.text));
        QString shown = QStringLiteral("Message from backend:<br>");
        for (int i = 1; i <= 5; ++i)
            shown += QStringLiteral("<br>%1&lt;b&gt;/music/%2.mp3&lt;/b&gt; &amp; read-only<br>")
                         .arg(reason)
                         .arg(i);
        QVERIFY2(box.text.endsWith(shown), qPrintable(box.text));
        QVERIFY(!box.text.contains(QStringLiteral("/music/6.mp3")));
    }

    void coverAndCleanUpReports()
    {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QList<ZelCoverImage> covers { ZelCoverImage(3, QStringLiteral("Artist A"),
                                                QStringLiteral("Album A"), picture,
                                                QStringLiteral("folder.jpg")),
            ZelCoverImage(4, QStringLiteral("Artist B"), QStringLiteral("Album B"), QImage(),
                QStringLiteral("cover.png")) };
        ModalAnswerer answerer;
        answerer.handle([](QWidget *dialog) { dialog->close(); });
        finishJob(report(QStringLiteral("CoverArtDownloadReport"), covers));
        auto *coverDialog = m_window->findChild<ZelExtendedReportDialog *>();
        QVERIFY(coverDialog);
        QCOMPARE(coverDialog->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
            QStringLiteral("2 cover(s) downloaded"));
        QVERIFY(coverDialog->findChild<QPushButton *>(QStringLiteral("closePushButton"))->isHidden());
        auto *table = coverDialog->findChild<QTableWidget *>(QStringLiteral("infoTableWidget"));
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("Cover art"));
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Artist A"));
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("folder.jpg"));
        QVERIFY(!table->item(0, 2)->icon().isNull());

        ZelFullTrackInfo old;
        old.track.id = 1;
        old.track.Title = QStringLiteral("Sng");
        ZelFullTrackInfo proposed = old;
        proposed.track.Title = QStringLiteral("Song");
        answerer.handle([](QWidget *dialog) { dialog->close(); });
        finishJob(report(QStringLiteral("CleanUpReport"), QList<ZelFullTrackInfoPair> { { old, proposed } }));
        auto *cleanup = m_window->findChild<ZelCleanupReportDialog *>();
        QVERIFY(cleanup);
        QCOMPARE(cleanup->findChild<QLabel *>(QStringLiteral("messageLabel"))->text(),
            QStringLiteral("1 track(s) cleaned up"));
        QCOMPARE(cleanup->findChild<QTableWidget *>(QStringLiteral("infoTableWidget"))->rowCount(), 3);
    }

    // The clean-up's report names the tracks the server could not look up,
    // in the text it sends with the report; without it, a service out of
    // reach read as a clean-up that found nothing.
    void cleanUpReportTellsWhatCouldNotBeLookedUp()
    {
        ModalAnswerer answerer;
        answerer.handle([](QWidget *dialog) { dialog->close(); });
        deliverProgress(3, 0, QStringLiteral("Cleaning up tracks"));
        const QString unreached = QStringLiteral(
            "2 track(s) could not be looked up: the MusicBrainz service did not answer (<b>refused</b>)");
        deliverProgress(
            4, 0, unreached, report(QStringLiteral("CleanUpReport"), QList<ZelFullTrackInfoPair>()));
        auto *cleanup = m_window->findChild<ZelCleanupReportDialog *>();
        QVERIFY(cleanup);
        auto *label = cleanup->findChild<QLabel *>(QStringLiteral("messageLabel"));
        QCOMPARE(label->text(), QStringLiteral("0 track(s) cleaned up\n") + unreached);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        cleanup->close();
    }

    void versionQuestion_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("buttons"); // empty: no question

        const QString elsewhere = QStringLiteral("127.0.0.2");
        QTest::newRow("older server elsewhere")
            << QStringLiteral("0.31.00") << QStringLiteral("Linux") << elsewhere
            << QStringList { QStringLiteral("Check for server update"), QStringLiteral("Ignore") };
        QTest::newRow("newer local server")
            << QStringLiteral("0.40.00") << QStringLiteral("Linux") << QStringLiteral("localhost")
            << QStringList { QStringLiteral("Ignore"), QStringLiteral("Kill the server") };
        // As texts "0.100.0" sorts before "0.32.03"; as numbers it is newer.
        QTest::newRow("three-digit part elsewhere") << QStringLiteral("0.100.0") << QStringLiteral("Linux")
                                                    << elsewhere << QStringList { QStringLiteral("Ignore") };
        QTest::newRow("older server of another platform")
            << QStringLiteral("0.31.00") << QStringLiteral("Windows") << elsewhere
            << QStringList { QStringLiteral("Ignore") };
        QTest::newRow("older server of the other updating platform")
            << QStringLiteral("0.31.00") << QStringLiteral("RuvareRizore") << elsewhere
            << QStringList { QStringLiteral("Check for server update"), QStringLiteral("Ignore") };
        QTest::newRow("a version that is no number") << QStringLiteral("0.31.beta") << QStringLiteral("Linux")
                                                     << elsewhere << QStringList { QStringLiteral("Ignore") };
        QTest::newRow("equal versions")
            << ZelAppVersion() << QStringLiteral("Linux") << elsewhere << QStringList();
    }

    void versionQuestion()
    {
        QFETCH(QString, serverVersion);
        QFETCH(QString, platform);
        QFETCH(QString, address);
        QFETCH(QStringList, buttons);
        LogCapture log;
        ZelSettings::setMediaServerAddress(address);
        ZelSettings::setMediaServerHostLocal(address == QStringLiteral("localhost"));
        ModalAnswerer answerer;
        if (!buttons.isEmpty())
            answerer.clickButton(QStringLiteral("Ignore"));
        Requests requests;
        CacheFeed::deliver(*m_window, ttGetServerVersion, CacheFeed::payloadOf(serverVersion, platform));

        QVERIFY(log.contains(QStringLiteral("Got server version ") + serverVersion + QStringLiteral(" (")
            + platform + QLatin1Char(')')));
        QCOMPARE(answerer.seen().size(), buttons.isEmpty() ? 0 : 1);
        if (!buttons.isEmpty()) {
            const ModalAnswerer::Seen &box = answerer.seen().first();
            QCOMPARE(box.title, QStringLiteral("Version mismatch"));
            QCOMPARE(box.text,
                QStringLiteral("Server and client versions are not the same! Server is %1, client is "
                               "%2.\nThis may cause some incompability issues.")
                    .arg(serverVersion, ZelAppVersion()));
            QStringList shown = box.buttons;
            shown.sort();
            QCOMPARE(shown, buttons);
        }
        // Ignore, like equal versions, loads the libraries.
        QVERIFY(log.contains(QStringLiteral("Refresh data")));
        QVERIFY(!bar()->isHidden());
        QCOMPARE(label()->text(), QStringLiteral("Loading libraries, please wait..."));
        QCOMPARE(requests.types(), QList<int> { ttGetTracksForUpdate });

        bool known = false;
        for (const ZelMediaServerInfo &server : ZelSettings::mediaServersList())
            known = known || (server.version == serverVersion && server.platform == platform);
        QVERIFY(known);
    }

    void theServersVersionIsShownAsText()
    {
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        ZelSettings::setMediaServerHostLocal(false);
        ModalAnswerer answerer;
        Qt::TextFormat format = Qt::AutoText;
        answerer.handle([&](QWidget *window) {
            auto *box = qobject_cast<QMessageBox *>(window);
            format = box->textFormat();
            box->reject();
        });
        CacheFeed::deliver(*m_window, ttGetServerVersion,
            CacheFeed::payloadOf(QStringLiteral("<b>0.31.00</b>"), QStringLiteral("Linux")));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(format, Qt::PlainText);
    }

    void versionAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QList<int>>("requests");
        QTest::newRow("kill") << QStringLiteral("Kill the server") << QList<int> { ttShutdownServer };
        QTest::newRow("update") << QStringLiteral("Check for server update")
                                << QList<int> { ttForceServerUpdate };
    }

    void versionAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QList<int>, requests);
        const bool kill = answer == QStringLiteral("Kill the server");
        ZelSettings::setMediaServerAddress(kill ? QStringLiteral("localhost") : QStringLiteral("127.0.0.2"));
        ZelSettings::setMediaServerHostLocal(kill);
        ModalAnswerer answerer;
        answerer.clickButton(answer);
        Requests queued;
        CacheFeed::deliver(*m_window, ttGetServerVersion,
            CacheFeed::payloadOf(
                kill ? QStringLiteral("0.40.00") : QStringLiteral("0.31.00"), QStringLiteral("Linux")));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(queued.types(), requests);
        QCOMPARE(m_window->isServerUpdateInProgress(), !kill);
        if (!kill) {
            QCOMPARE(queued.last()->listenerId, m_window->listenerId());
            // The server's answer loads the libraries and ends the update.
            CacheFeed::deliver(*m_window, ttForceServerUpdate);
            QVERIFY(!m_window->isServerUpdateInProgress());
            QCOMPARE(label()->text(), QStringLiteral("Loading libraries, please wait..."));
            return;
        }
        // The user's kill: no error box, a reconnect and no tabs left.
        m_window->serverConnectionError(QStringLiteral("The remote host closed the connection"));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(connectButton()->text(), QStringLiteral("Reconnecting"));
        QVERIFY(!connectButton()->isEnabled());
    }

    void connectionStates_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("progressShown");

        QTest::newRow("connected") << int(ssConnected) << QStringLiteral("Connected") << true << false;
        QTest::newRow("starting the server")
            << int(ssStartingServer) << QStringLiteral("Connecting...") << false << true;
        // Not connected yet: the button says so, and a click tries at once.
        QTest::newRow("waiting for the server")
            << int(ssWaitingForServer) << QStringLiteral("Connecting...") << true << true;
        QTest::newRow("disconnected") << int(ssDisconnected) << QStringLiteral("Connect") << true << false;
    }

    void connectionStates()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, progressShown);
        LogCapture log;
        Requests requests;
        m_window->serverStateChanged(serverState(state));
        QVERIFY(log.contains(QStringLiteral("State changed")));
        QCOMPARE(connectButton()->text(), text);
        QCOMPARE(connectButton()->isEnabled(), enabled);
        QCOMPARE(!bar()->isHidden(), progressShown);
        if (state == ssConnected) {
            QVERIFY(restartButton()->isEnabled());
            QCOMPARE(restartButton()->text(), QStringLiteral("Restart UPnP"));
            QCOMPARE(
                requests.types(), (QList<int> { ttListenProgress, ttGetServerVersion, ttGetServerSettings }));
            for (const ZelTaskPtr &task : requests.all())
                QCOMPARE(task->listenerId, m_window->listenerId());
            QCOMPARE(CacheFeed::readPayload<QStringList>(requests.last()),
                (QStringList {
                    QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Port") }));
        } else if (state == ssStartingServer) {
            QCOMPARE(label()->text(), QStringLiteral("Running media server..."));
        } else if (state == ssWaitingForServer) {
            QCOMPARE(label()->text(), QStringLiteral("Waiting for the media server start"));
            serverUpdateInProgress() = true;
            m_window->serverStateChanged(ssWaitingForServer);
            QCOMPARE(label()->text(), QStringLiteral("Server update and reboot (2/2)..."));
        } else {
            QVERIFY(!restartButton()->isEnabled());
        }
    }

    // The connection to a local server ends without the user asking: the
    // link starts the server again, and the window says so at once instead
    // of offering "Connect". A remote server, or an end the user asked for,
    // leaves the window disconnected.
    void lostServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("userReconnects");
        QTest::addColumn<bool>("startedAgain");
        QTest::newRow("local") << QStringLiteral("localhost") << false << true;
        QTest::newRow("remote") << QStringLiteral("192.0.2.7") << false << false;
        QTest::newRow("reconnect asked") << QStringLiteral("localhost") << true << false;
    }

    void lostServer()
    {
        QFETCH(QString, address);
        QFETCH(bool, userReconnects);
        QFETCH(bool, startedAgain);
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(address);
        m_window->serverStateChanged(ssConnected);
        QCOMPARE(connectButton()->text(), QStringLiteral("Connected"));
        if (userReconnects)
            m_window->reconnect();
        m_window->serverStateChanged(ssDisconnected);
        QCOMPARE(connectButton()->text(),
            startedAgain ? QStringLiteral("Connecting...") : QStringLiteral("Connect"));
        QCOMPARE(connectButton()->isEnabled(), !startedAgain);
        QCOMPARE(!bar()->isHidden(), startedAgain);
        if (startedAgain)
            QCOMPARE(label()->text(), QStringLiteral("The media server has stopped. Starting it again..."));
        m_window->serverStateChanged(ssStartingServer);
        QCOMPARE(connectButton()->text(), QStringLiteral("Connecting..."));
        QCOMPARE(label()->text(), QStringLiteral("Running media server..."));
    }

    // Whatever ends the link, the cover batches out get no reply (the link
    // drops what it sent on the connection that ended): their slots are
    // freed, and the next load's batches leave at once. The user's "Kill
    // the server" skipped that, and no cover came again.
    void lostLinkFreesTheCoverBatches_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("local server lost") << QStringLiteral("local");
        QTest::newRow("remote server lost") << QStringLiteral("remote");
        QTest::newRow("reconnect asked") << QStringLiteral("reconnect");
        QTest::newRow("the user's kill") << QStringLiteral("kill");
        QTest::newRow("connection error") << QStringLiteral("error");
    }

    void lostLinkFreesTheCoverBatches()
    {
        QFETCH(QString, loss);
        const bool local = loss != QStringLiteral("remote");
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(local ? QStringLiteral("localhost") : QStringLiteral("127.0.0.2"));
        m_window->serverStateChanged(ssConnected);
        ZelAllCoverArtsContainer *covers = libraryArea()->coverArtsCache();
        QVERIFY(covers);
        const auto batchesSent
            = [](const Requests &requests) { return int(requests.types().count(int(ttGetScaledCoverArts))); };
        Requests requests;
        QSet<qint64> albums;
        for (qint64 id = 1; id <= 1200; ++id)
            albums.insert(id);
        covers->loadCoverArts(albums, false);
        QCOMPARE(batchesSent(requests), ZelAllCoverArtsContainer::BATCH_WINDOW);

        ModalAnswerer answerer;
        if (loss == QStringLiteral("kill")) {
            answerer.clickButton(QStringLiteral("Kill the server"));
            CacheFeed::deliver(*m_window, ttGetServerVersion,
                CacheFeed::payloadOf(QStringLiteral("0.40.00"), QStringLiteral("Linux")));
        } else if (loss == QStringLiteral("reconnect")) {
            m_window->reconnect();
        }
        if (loss == QStringLiteral("error")) {
            answerer.clickButton(QStringLiteral("OK"));
            m_window->serverConnectionError(QStringLiteral("Connection refused"));
        } else {
            m_window->serverStateChanged(ssDisconnected);
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
        m_window->serverStateChanged(ssConnected);

        requests.mark();
        covers->loadCoverArts({ 5000 }, false);
        QCOMPARE(batchesSent(requests), 1);
        CacheFeed::deliver(*covers, ttGetScaledCoverArts, CacheFeed::payloadOf(QMap<qint64, QImage>()));
    }

    // A connection that ends before the window's first requests left: they
    // wait in the queue and go on the next connection. Asking again there
    // would register for progress twice (every report handled twice) and
    // ask the version question twice.
    void firstRequestsWaitingFromAnEndedConnectionAreNotAskedAgain()
    {
        Requests requests;
        m_window->serverStateChanged(ssConnected);
        m_window->serverStateChanged(ssDisconnected);
        m_window->serverStateChanged(ssConnected);
        QCOMPARE(
            requests.types(), (QList<int> { ttListenProgress, ttGetServerVersion, ttGetServerSettings }));
    }

    // The link sends what waits as soon as it connects, often before the
    // window hears of the connection (its thread busy meanwhile): requests
    // that went out on the new connection, answered or not, are not asked
    // again either; those of a connection that ended are.
    void firstRequestsSentOnTheNewConnectionAreNotAskedAgain_data()
    {
        QTest::addColumn<bool>("connectionEnded");
        QTest::addColumn<int>("progressStatus");
        QTest::addColumn<int>("versionStatus");
        QTest::addColumn<QList<int>>("askedAgain");
        const QList<int> all { ttListenProgress, ttGetServerVersion, ttGetServerSettings };
        QTest::newRow("sent, version answered")
            << false << int(ZelTask::tsSent) << int(ZelTask::tsDone) << QList<int>();
        QTest::newRow("sent, none answered")
            << false << int(ZelTask::tsSent) << int(ZelTask::tsSent) << QList<int>();
        QTest::newRow("sent on one that ended, dropped")
            << true << int(ZelTask::tsDone) << int(ZelTask::tsDone) << all;
        QTest::newRow("sent on one that ended, not dropped yet")
            << true << int(ZelTask::tsSent) << int(ZelTask::tsSent) << all;
    }

    void firstRequestsSentOnTheNewConnectionAreNotAskedAgain()
    {
        QFETCH(bool, connectionEnded);
        QFETCH(int, progressStatus);
        QFETCH(int, versionStatus);
        QFETCH(QList<int>, askedAgain);
        const quint32 firstBefore = linkConnectionFirstSequence().load();
        const auto restore = qScopeGuard([firstBefore] { linkConnectionFirstSequence() = firstBefore; });
        const qint64 window = m_window->listenerId();
        // The window's requests not sent yet, oldest first.
        const auto waiting = [window] {
            QList<ZelTaskPtr> result;
            for (const ZelTaskPtr &task : CacheFeed::liveRequests()) {
                QMutexLocker locker(&task->mutex);
                if (task->listenerId == window && task->seqNumber == 0)
                    result.append(task);
            }
            return result;
        };
        const auto types = [](const QList<ZelTaskPtr> &tasks) {
            QList<int> result;
            for (const ZelTaskPtr &task : tasks)
                result.append(task->taskType);
            return result;
        };

        // Asked on a connection the window heard of only once it had ended.
        m_window->serverStateChanged(ssConnected);
        m_window->serverStateChanged(ssDisconnected);
        const QList<ZelTaskPtr> first = waiting();
        QCOMPARE(types(first), (QList<int> { ttListenProgress, ttGetServerVersion, ttGetServerSettings }));

        // The link connects again and sends them at once.
        linkConnectionFirstSequence() = linkSequenceCounter().load() + 1;
        for (const ZelTaskPtr &task : first) {
            QMutexLocker locker(&task->mutex);
            task->seqNumber = ++linkSequenceCounter();
            task->status = task->taskType == ttListenProgress ? progressStatus
                : task->taskType == ttGetServerVersion        ? versionStatus
                                                              : int(ZelTask::tsSent);
        }
        if (connectionEnded)
            linkConnectionFirstSequence() = linkSequenceCounter().load() + 1;

        m_window->serverStateChanged(ssConnected);
        QCOMPARE(types(waiting()), askedAgain);
    }

    // Report dialogs and the save warning go once closed: a program that
    // runs for days would otherwise keep every one it showed.
    void closedReportsGo()
    {
        finishJob(report(QStringLiteral("CoverArtDownloadReport"), QList<ZelCoverImage>()));
        QPointer<QDialog> cover = m_window->findChild<ZelExtendedReportDialog *>();
        QVERIFY(cover);
        cover->close();
        QTRY_VERIFY(cover.isNull());

        finishJob(report(QStringLiteral("CleanUpReport"), QList<ZelFullTrackInfoPair>()));
        QPointer<QDialog> cleanup = m_window->findChild<ZelCleanupReportDialog *>();
        QVERIFY(cleanup);
        cleanup->close();
        QTRY_VERIFY(cleanup.isNull());

        CacheFeed::deliver(*m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { false }));
        m_window->embedTagsClicked();
        QPointer<QDialog> warning = m_window->findChild<ZelSaveToFileWarning *>();
        QVERIFY(warning);
        warning->close();
        QTRY_VERIFY(warning.isNull());
    }

    // A lost connection is shown, then the window is disconnected.
    void connectionError()
    {
        m_window->serverStateChanged(ssConnected);
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        m_window->serverConnectionError(QStringLiteral("Connection refused"));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Media server connection error"));
        QCOMPARE(answerer.seen().first().text, QStringLiteral("Connection refused"));
        QCOMPARE(connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(!restartButton()->isEnabled());
    }

    // A start that failed leaves nothing saying that a server runs or
    // starts, behind the box that tells it: the status bar says no server
    // runs, without the busy bar, and the transport bar that the transcode
    // server is off.
    void failedStartSaysNothingRuns()
    {
        auto *transcoding = child<QLabel>("transcodeOnOffLabel");
        QVERIFY(transcoding);
        m_window->serverStateChanged(ssStartingServer);
        QVERIFY(!bar()->isHidden());
        QString status;
        QString transcodeServer;
        bool busy = true;
        ModalAnswerer answerer;
        answerer.handle([&](QWidget *box) {
            status = label()->text();
            busy = !bar()->isHidden();
            transcodeServer = transcoding->text();
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
        });
        m_window->serverConnectionError(
            ZelCommunicationSocketController::serverEndedText(QStringLiteral("The program wrote no log.")));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(status, QStringLiteral("The media server is not running."));
        QVERIFY(!busy);
        QCOMPARE(transcodeServer, QStringLiteral("off"));
        QCOMPARE(connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(connectButton()->isEnabled());
    }

    // After a connection error the status bar says what holds, behind the
    // box and once it is closed, also when the link's report of the
    // disconnection comes while the box is open (as it does after a lost
    // connection): a server here that is not running, one that runs and
    // does not answer, or a server elsewhere not reached.
    void statusBarSaysWhatHoldsAfterTheBox_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("status");
        const QString noLog = QStringLiteral("The program wrote no log.");
        const QString notRunning = QStringLiteral("The media server is not running.");
        const QString noAnswer = QStringLiteral("The media server does not answer.");
        QTest::newRow("its program ended")
            << "localhost" << ZelCommunicationSocketController::serverEndedText(noLog) << notRunning;
        QTest::newRow("it keeps stopping")
            << "localhost" << ZelCommunicationSocketController::serverKeepsStoppingText(noLog) << notRunning;
        QTest::newRow("stuck at its start")
            << "localhost" << ZelCommunicationSocketController::serverTookNoConnectionText(noLog) << noAnswer;
        QTest::newRow("its port held")
            << "localhost" << ZelCommunicationSocketController::portHeldText() << noAnswer;
        QTest::newRow("elsewhere, lost")
            << "127.0.0.2"
            << ZelCommunicationSocketController::connectionLostText(QStringLiteral("the server closed it."))
            << QStringLiteral("Not connected to the media server.");
    }

    void statusBarSaysWhatHoldsAfterTheBox()
    {
        QFETCH(QString, host);
        QFETCH(QString, error);
        QFETCH(QString, status);
        ZelSettings::setMediaServerHostLocal(host == QLatin1String("localhost"));
        ZelSettings::setMediaServerAddress(host);
        m_window->serverStateChanged(ssConnected);
        QString shown;
        ModalAnswerer answerer;
        answerer.handle([&](QWidget *box) {
            shown = label()->text();
            m_window->serverStateChanged(ssDisconnected);
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
        });
        m_window->serverConnectionError(error);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(shown, status);
        QCOMPARE(label()->text(), status);
        QVERIFY(bar()->isHidden());
        // Connected again, it says nothing of it.
        m_window->serverStateChanged(ssConnected);
        QCOMPARE(label()->text(), QString());
    }

    // "-kill" ends with the code its connection errors decide: 1 when the
    // server was not stopped, 0 when it shut down, also when it shuts down
    // after it was reported not answering in time. The link's report of the
    // lost connection, which follows the error, does not change it.
    void killEndsWithTheCodeOfItsError_data()
    {
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<int>("exitCode");
        const QString unanswered = ZelCommunicationSocketController::shutdownUnansweredText(
            ZelCommunicationSocketController::SHUTDOWN_ANSWER_LIMIT_MS);
        QTest::newRow("attempts used up")
            << QStringList { QStringLiteral("Can't start server on localhost.") } << 1;
        QTest::newRow("server program ended") << QStringList {
            ZelCommunicationSocketController::serverEndedText(QStringLiteral("The program wrote no log."))
        } << 1;
        QTest::newRow("no answer, not even after the wait for it") << QStringList { unanswered,
            ZelCommunicationSocketController::shutdownGraceOverText(
                ZelCommunicationSocketController::SHUTDOWN_GRACE_MS)
                + QLatin1Char('\n') + ZelCommunicationSocketController::notShutDownText(0, false) }
                                                                   << 1;
        QTest::newRow("no answer in time, then shut down")
            << QStringList { unanswered, ZelCommunicationSocketController::serverShutDownText() } << 0;
        QTest::newRow("shut down") << QStringList { ZelCommunicationSocketController::serverShutDownText() }
                                   << 0;
    }

    void killEndsWithTheCodeOfItsError()
    {
        QFETCH(QStringList, errors);
        QFETCH(int, exitCode);
        killServerOnStart = true;
        auto restore = qScopeGuard([] { killServerOnStart = false; });
        QTimer::singleShot(0, this, [&] {
            for (const QString &error : std::as_const(errors))
                m_window->serverConnectionError(error);
            m_window->serverStateChanged(ssDisconnected);
        });
        // Ends the loop with another code when nothing ended it.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        deadline.start(30000);
        QCOMPARE(QCoreApplication::exec(), exitCode);
    }

    void trackAddressesUseThePortTheServerServesOn_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("port");
        QTest::newRow("a port it takes") << QVariant(QStringLiteral("8200")) << 8200;
        QTest::newRow("the highest port") << QVariant(QStringLiteral("65535")) << 65535;
        // The server serves on 56565 for each of these.
        QTest::newRow("below 1024") << QVariant(QStringLiteral("80")) << 56565;
        QTest::newRow("above the range") << QVariant(QStringLiteral("70000")) << 56565;
        QTest::newRow("no number") << QVariant(QStringLiteral("http")) << 56565;
        QTest::newRow("empty") << QVariant(QString()) << 56565;
        QTest::newRow("never stored") << QVariant() << 56565;
    }

    // Track addresses go to the port the media server listens on, whatever
    // the window was told before (another server's port, say).
    void trackAddressesUseThePortTheServerServesOn()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, port);
        auto *bar = child<ZelPlayControlWidget>("mediaPlaybackController");
        QVERIFY(bar);
        CacheFeed::deliver(
            *m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { false, false, 8100 }));
        QCOMPARE(bar->trackAddressPort(), 8100);
        CacheFeed::deliver(
            *m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { false, false, stored }));
        QCOMPARE(bar->trackAddressPort(), port);
    }

    // The settings dialog may move the media server to another port: once
    // it has saved, the window asks for the port again with the rest.
    void settingsSavedAskForThePortAgain()
    {
        m_window->doShowSettings();
        auto *dialog = m_window->findChild<ZelSettingsDialog *>();
        QVERIFY(dialog);
        Requests requests;
        emit dialog->embedChanged();
        dialog->close();
        QCOMPARE(requests.types(), QList<int> { ttGetServerSettings });
        QCOMPARE(requests.last()->listenerId, m_window->listenerId());
        QCOMPARE(CacheFeed::readPayload<QStringList>(requests.last()),
            (QStringList {
                QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Port") }));
    }

    // The server's settings: the embed flag decides what "Save Changes"
    // does; a reply with one value changes nothing else.
    void settingsAndSaveChanges()
    {
        ModalAnswerer answerer;
        CacheFeed::deliver(
            *m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { true, true, 56600 }));
        answerer.clickButton(QStringLiteral("OK"));
        m_window->embedTagsClicked();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().text, QStringLiteral("There are no changes to embed in tracks."));

        Requests requests;
        CacheFeed::deliver(
            *m_window, ttGetTracksForUpdate, CacheFeed::payloadOf(QList<ZelTrack> { ZelTrack() }));
        m_window->embedTagsClicked();
        QCOMPARE(requests.types(), QList<int> { ttEmbedTagsToTracks });
        QCOMPARE(requests.last()->listenerId, m_window->listenerId());

        // An empty list: nothing is left to write.
        CacheFeed::deliver(*m_window, ttGetTracksForUpdate, CacheFeed::payloadOf(QList<ZelTrack>()));
        answerer.clickButton(QStringLiteral("OK"));
        m_window->embedTagsClicked();
        QCOMPARE(answerer.seen().size(), 2);

        // One value: only the embed flag; off, the warning comes instead.
        CacheFeed::deliver(*m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { false }));
        m_window->embedTagsClicked();
        auto *warning = m_window->findChild<ZelSaveToFileWarning *>();
        QVERIFY(warning);
        QVERIFY(warning->isVisible());
        QCOMPARE(answerer.seen().size(), 2);

        // The warning's answer: stored, told to the server without a
        // listener, and Save runs again with the server embedding.
        requests.mark();
        answerer.clickButton(QStringLiteral("OK"));
        emit warning->accepted(true, true);
        QVERIFY(!ZelSettings::embedTagWarning());
        QCOMPARE(requests.types(), QList<int> { ttSetServerSettings });
        QCOMPARE(requests.last()->listenerId, qint64(-1));
        QCOMPARE(answerer.seen().size(), 3);
        QCOMPARE(answerer.seen().last().text, QStringLiteral("There are no changes to embed in tracks."));
    }

    void saveOnCloseQuitsAfterTheWriteBack_data()
    {
        // The last report, and the boxes shown in all.
        QTest::addColumn<QStringList>("last");
        QTest::addColumn<int>("boxes");
        QTest::newRow("no error") << QStringList() << 2;
        // Changes the files' format has no place for are done with: shown,
        // and the program ends; it went on running, as if they were waiting.
        QTest::newRow("only a cover the files' format has no place for") << QStringList { QStringLiteral(
            "Cover art not put into 2 files: their format holds no cover here: /music/1.ogg, /music/2.ogg") }
                                                                         << 3;
    }

    // Closing with Save: the program ends once the write-back reports no
    // error, not before.
    void saveOnCloseQuitsAfterTheWriteBack()
    {
        QFETCH(QStringList, last);
        QFETCH(int, boxes);
        CacheFeed::deliver(*m_window, ttGetServerSettings, CacheFeed::payloadOf(QVariantList { true }));
        CacheFeed::deliver(
            *m_window, ttGetTracksForUpdate, CacheFeed::payloadOf(QList<ZelTrack> { ZelTrack() }));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("Save"));
        Requests requests;
        m_window->close();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(requests.types(), QList<int> { ttEmbedTagsToTracks });

        // Errors keep it running; an empty list ends the event loop.
        answerer.clickButton(QStringLiteral("OK"));
        bool quitByReply = false;
        QTimer::singleShot(0, this, [&] {
            finishJob(report(QStringLiteral("TrackUpdater"), QStringList { QStringLiteral("read-only") }));
            finishJob(report(QStringLiteral("TrackUpdater"), last));
            quitByReply = true;
        });
        // A deadline that ends the loop with another code when no quit came.
        QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(quitByReply);
        QCOMPARE(answerer.seen().size(), boxes);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Warning"));
    }

    void restartUpnp()
    {
        Requests requests;
        m_window->serverStateChanged(ssConnected);
        requests.mark();
        QVERIFY(restartButton()->isEnabled());
        QTest::mouseClick(restartButton(), Qt::LeftButton);
        QCOMPARE(restartButton()->text(), QStringLiteral("Restarting UPnP..."));
        QVERIFY(!restartButton()->isEnabled());
        QCOMPARE(requests.types(), QList<int> { ttReactivateServer });
        CacheFeed::deliver(*m_window, ttReactivateServer);
        QCOMPARE(restartButton()->text(), QStringLiteral("Restart UPnP"));
        QVERIFY(restartButton()->isEnabled());
    }

    void trayClicks()
    {
        LogCapture log;
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->iconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(log.contains(QStringLiteral("Tray icon double click")));
        QVERIFY(m_window->isVisible());
        m_window->iconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(log.contains(QStringLiteral("Tray icon single click")));
        QVERIFY(!m_window->isVisible());
        m_window->iconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(m_window->isVisible());
        QVERIFY(!(m_window->windowState() & Qt::WindowMinimized));
        m_window->iconActivated(QSystemTrayIcon::Context);
        QVERIFY(m_window->isVisible());
    }

    void unaskedRepliesAreOnlyLogged()
    {
        LogCapture log;
        Requests requests;
        CacheFeed::deliver(*m_window, ttGetLibraries, QByteArray());
        QVERIFY(log.contains(QStringLiteral("Wrong task type")));
        QVERIFY(requests.all().isEmpty());
    }
};

QTEST_MAIN(TestWindowReplies)
#include "tst_windowreplies.moc"
