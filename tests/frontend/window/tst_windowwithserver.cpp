// The main window against the real server on the seeded store: what it asks
// at connect, the UPnP restart, a job's report, and the kill from the
// version question.

#include "appstoredir.h"
#include "audiofiles.h"
#include "cachefeed.h"
#include "fileutils.h"
#include "formatutils.h"
#include "frontendglobals.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "serverprogram.h"
#include "sprogressstate.h"
#include "tracktreeitem.h"
#include "zelalltrackscontainer.h"
#include "zelcategoriestreeview.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelcrashreporter.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelradioscontainer.h"
#include "zelradiotreemodel.h"
#include "zelrecords.h"
#include "zelsettings.h"
#include "zeltasktype.h"
#include "zeltrackcategorytreemodel.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zipentries.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

class TestWindowWithServer : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<MainWindow> m_window;
    // The update service and the answers to the start's update question.
    std::unique_ptr<LoopbackHttp> m_updates;
    std::unique_ptr<ModalAnswerer> m_startAnswers;
    const QByteArray m_checkPath = "/vesquor/updates.php?version=0.32.03";

    void offerVersion(const QByteArray &version)
    {
        m_updates->setHttp(m_checkPath, 200, "text/xml",
            "<vesquor><system name=\"Linux\"><version>" + version
                + "</version><download "
                  "url=\"http://127.0.0.1:9/c.deb\"/><description>New</description></system>"
                  "</vesquor>");
    }

    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }
    ZelLibraryWidget *libraryArea() const { return child<ZelLibraryWidget>("libraryTableWidget"); }
    QPushButton *restartButton() const { return child<QPushButton>("btRestart"); }
    QPushButton *connectButton() const { return child<QPushButton>("connectButton"); }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server");
        registerZelMetaTypes();
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_log = std::make_unique<LogCapture>();
        QVERIFY(startFrontendAndServer(m_server));
        // The link connects to this computer's server and never starts one.
        ZelSettings::setMediaServerHostLocal(true);
        ZelCommunicationSocketController::setServerProgramPath(QDir::temp().filePath(QStringLiteral("none")));

        m_updates = std::make_unique<LoopbackHttp>();
        offerVersion("0.32.10");
        ZelSettings::setUpdateBaseUrl(m_updates->base());
        m_startAnswers = std::make_unique<ModalAnswerer>();
        m_startAnswers->clickButton(QStringLiteral("Remind later"));

        m_window = std::make_unique<MainWindow>(nullptr, true);
        m_window->finishUi();
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_server.stop(30000);
    }

    // The start asks the update service; "Remind later" keeps the next
    // automatic checks quiet, a manual one asks at once.
    void updateCheckAtStart()
    {
        ModalAnswerer &answers = *m_startAnswers;
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen().size(), 1, 30000);
        QCOMPARE(answers.seen().first().title, QStringLiteral("A new version available"));
        QVERIFY(m_log->contains(QStringLiteral("Update progress bar was shown.")));
        QCOMPARE(ZelSettings::value(QStringLiteral("0.32.10"), QVariant(), QStringLiteral("UpdateDelayed"))
                     .toDate(),
            QDate::currentDate());

        m_window->doCheckForNewVersion();
        QTRY_VERIFY_WITH_TIMEOUT(m_log->anyContains(QStringLiteral("Remind after ")), 30000);
        QCOMPARE(m_updates->requests(m_checkPath), 2);

        answers.clickButton(QStringLiteral("Ignore"));
        m_window->doManualCheckForNewVersion();
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen().size(), 2, 30000);
        QCOMPARE(answers.seen().at(1).title, QStringLiteral("A new version available"));
        QVERIFY(ZelSettings::value(QStringLiteral("0.32.10"), QVariant(), QStringLiteral("UpdateRejected"))
                    .isValid());

        // Nothing newer: said to a manual check only.
        offerVersion("0.32.03");
        answers.clickButton(QStringLiteral("OK"));
        m_window->doManualCheckForNewVersion();
        QTRY_COMPARE_WITH_TIMEOUT(answers.seen().size(), 3, 30000);
        QCOMPARE(answers.seen().at(2).title, QStringLiteral("There is no new version available"));
        m_window->doCheckForNewVersion();
        QTRY_COMPARE_WITH_TIMEOUT(m_updates->requests(m_checkPath), 5, 30000);
        QTRY_VERIFY(m_log->count(QStringLiteral("Check version: 0.32.03 (http://127.0.0.1:9/c.deb)")) == 2);
        QCOMPARE(answers.seen().size(), 3);
        QCOMPARE(answers.unexpectedCount(), 0);
        m_startAnswers.reset();
    }

    // One of each request at connect; equal versions load the libraries.
    void connectLoadsTheLibraries()
    {
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->contains(QStringLiteral("Got server version 0.32.03 (Linux)")), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(connectButton()->text(), QStringLiteral("Connected"), 30000);
        QVERIFY(connectButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(libraryArea()->pages().size() >= 3, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.log().count(QStringLiteral("Get server settings task.")) >= 1, 30000);
        QCOMPARE(m_server.log().count(QStringLiteral("Get server version task.")), 1);
        QCOMPARE(m_server.log().count(QStringLiteral("Get server settings task.")), 1);
        QCOMPARE(m_server.log().count(QStringLiteral("Add listener for thread")), 1);
        QVERIFY(restartButton()->isEnabled());
    }

    void restartUpnp()
    {
        QTest::mouseClick(restartButton(), Qt::LeftButton);
        QCOMPARE(restartButton()->text(), QStringLiteral("Restarting UPnP..."));
        QVERIFY(!restartButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(restartButton()->isEnabled(), 60000);
        QCOMPARE(restartButton()->text(), QStringLiteral("Restart UPnP"));
        QVERIFY(m_server.log().contains(QStringLiteral("Reactivate server.")));
    }

    // A rescan's report reaches the window once and ends its progress.
    void aJobReportsOnce()
    {
        const int before = m_log->count(QStringLiteral("progressStopped or progressCancelled"));
        ZelLibrary jazz;
        for (ZelLibraryPageWidget *page : libraryArea()->pages()) {
            if (page->currentLibraryCopy().Name == QStringLiteral("Jazz"))
                jazz = page->currentLibraryCopy();
        }
        QVERIFY(jazz.id > 0);
        m_window->rescanLibrary(jazz);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_log->count(QStringLiteral("progressStopped or progressCancelled")) > before, 60000);
        // Whatever follows in the same round has arrived by the next reply.
        QTRY_VERIFY_WITH_TIMEOUT(m_log->contains(QStringLiteral("Refresh data"))
                || m_log->count(QStringLiteral("Stop progress for: ")) > 0,
            30000);
        QCOMPARE(m_log->count(QStringLiteral("progressStopped or progressCancelled")), before + 1);
        QTRY_VERIFY(!child<QWidget>("progressBar")->isVisible());
    }

    // A report the window does not know (or an empty one) ends in a full
    // reload: the libraries are asked for again.
    void anUnknownReportReloadsEverything_data()
    {
        QTest::addColumn<QByteArray>("reportData");
        QByteArray unknown;
        {
            QDataStream out(&unknown, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << QStringLiteral("SomethingNew");
        }
        QTest::newRow("unknown kind") << unknown;
        QTest::newRow("empty") << QByteArray();
    }

    void anUnknownReportReloadsEverything()
    {
        QFETCH(QByteArray, reportData);
        const int before = m_server.log().count(QStringLiteral("Get libraries."));
        for (const sProgressState &progress : { sProgressState(3, 0, QStringLiteral("A job")),
                 sProgressState(4, 100, QString(), reportData) }) {
            CacheFeed::deliver(*m_window, ttListenProgress, payloadOf(progress));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_server.log().count(QStringLiteral("Get libraries.")) > before, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!libraryArea()->pages().isEmpty(), 30000);
    }

    // A file deleted on disk leaves every row that counted its track right
    // as soon as the server's report of the folder's refresh (what the
    // watcher asks for, here asked by a rescan) has been taken in: the
    // album's row counts the tracks left and shows the genre, format and
    // year they share, on the library's page and on the Master List.
    void aFileDeletedOnDisk()
    {
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        const QString album = QStringLiteral("Lantern Field");
        const QString folder = scratch.filePath(album);
        QVERIFY(QDir().mkpath(folder));
        const QString tone = scratch.filePath(QStringLiteral("tone.wav"));
        QVERIFY(makeAudioFile(tone));
        const QStringList titles { QStringLiteral("Thaw"), QStringLiteral("Reed"), QStringLiteral("Kiln") };
        for (int number = 1; number <= titles.size(); ++number) {
            const QStringList tags { "title=" + titles.at(number - 1), "album=" + album,
                QStringLiteral("artist=Ona Brae"), QStringLiteral("album_artist=Ona Brae"),
                QStringLiteral("genre=Folk"), QStringLiteral("date=2019"),
                "track=" + QString::number(number) };
            QStringList options;
            for (const QString &tag : tags)
                options << QStringLiteral("-metadata") << tag;
            QVERIFY(convertAudioFile(tone, folder + QStringLiteral("/%1.mp3").arg(number), options));
        }

        // Added as the File menu adds a library.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("progressBar")->isVisible(), 60000);
        ModalAnswerer answerer;
        answerer.choosePath(folder);
        m_window->doNewSource();
        QCOMPARE(answerer.seen().size(), 1);

        const auto pageOf = [this](const std::function<bool(const ZelLibrary &)> &chosen) {
            for (ZelLibraryPageWidget *page : libraryArea()->pages()) {
                if (chosen(page->currentLibraryCopy()))
                    return page;
            }
            return static_cast<ZelLibraryPageWidget *>(nullptr);
        };
        const auto named = [&album](const ZelLibrary &library) { return library.Name == album; };
        QTRY_VERIFY_WITH_TIMEOUT(pageOf(named), 60000);
        const ZelLibrary library = pageOf(named)->currentLibraryCopy();
        const QList<ZelLibraryPageWidget *> pages { pageOf(named),
            pageOf([](const ZelLibrary &library) { return library.id == -1; }) };
        const auto albumRow = [&album](ZelLibraryPageWidget *page) {
            QAbstractItemModel *model = page->trackModel();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QModelIndex index = model->index(row, 0);
                if (index.data(TrackTreeItem::RoleName).toString() == album)
                    return index;
            }
            return QModelIndex();
        };
        // What the row shows: its count and the values its tracks share.
        const auto shown = [&](ZelLibraryPageWidget *page) {
            const QModelIndex row = albumRow(page);
            QStringList texts;
            for (const int role : { TrackTreeItem::RoleNumber, TrackTreeItem::RoleGenre,
                     TrackTreeItem::RoleFormat, TrackTreeItem::RoleYear })
                texts.append(row.data(role).toString().simplified());
            return texts;
        };
        for (ZelLibraryPageWidget *page : pages) {
            QVERIFY(page);
            QCOMPARE(page->categoryType(), int(ctAlbums));
            QTRY_COMPARE_WITH_TIMEOUT(shown(page),
                (QStringList { QStringLiteral("3 songs"), QStringLiteral("Folk"), QStringLiteral("MP3"),
                    QStringLiteral("2019") }),
                60000);
        }

        // What the window logged, shown when the rows are wrong.
        const auto logOnFailure = qScopeGuard([this] {
            if (QTest::currentTestFailed())
                qWarning().noquote() << m_log->texts().join(QLatin1Char('\n')).right(20000);
        });
        QVERIFY(QFile::remove(folder + QStringLiteral("/2.mp3")));
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>("progressBar")->isVisible(), 60000);
        m_window->rescanLibrary(library);
        ZelAllTracksContainer *cache = libraryArea()->tracksCache();
        QTRY_COMPARE_WITH_TIMEOUT(cache->getTrackIds(library.id).size(), 2, 60000);
        for (ZelLibraryPageWidget *page : pages) {
            QTRY_COMPARE_WITH_TIMEOUT(shown(page),
                (QStringList { QStringLiteral("2 songs"), QStringLiteral("Folk"), QStringLiteral("MP3"),
                    QStringLiteral("2019") }),
                30000);
            const QModelIndex row = albumRow(page);
            QAbstractItemModel *model = page->trackModel();
            QStringList rows;
            for (int track = 0; track < model->rowCount(row); ++track)
                rows.append(model->index(track, 0, row).data(TrackTreeItem::RoleName).toString());
            QCOMPARE(rows, (QStringList { titles.at(0), titles.at(2) }));
        }
    }

    // A station whose address carries a user, a password and a key,
    // double-clicked on the Radios page, then a problem report built from
    // Help > Report a bug: no log of either program, and nothing in the
    // report, holds them. The report's database is the server's (one store
    // folder, as on the user's computer), its logs the server's too.
    void stationSecretsStayOutOfLogsAndReports_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("secrets");
        QTest::newRow("\"@\" in the query")
            << "Query FM"
            << "http://userq:PassQ1@127.0.0.1:9/live.mp3?email=me@mail.example&key=KeyQ1"
            << QStringList { "userq", "PassQ1", "KeyQ1", "mail.example" };
        QTest::newRow("\"@\" in the fragment")
            << "Fragment FM"
            << "http://userf:PassF2@127.0.0.1:9/live.mp3#me@mail.example&key=KeyF2"
            << QStringList { "userf", "PassF2", "KeyF2", "mail.example" };
        QTest::newRow("a capital scheme") << "Capital FM"
                                          << "HTTP://userc:PassC3@127.0.0.1:9/live.mp3?key=KeyC3"
                                          << QStringList { "userc", "PassC3", "KeyC3" };
    }

    void stationSecretsStayOutOfLogsAndReports()
    {
        QFETCH(QString, title);
        QFETCH(QString, address);
        QFETCH(QStringList, secrets);
        QTRY_VERIFY_WITH_TIMEOUT(!libraryArea()->pages().isEmpty(), 60000);
        const QString store = appStoreDir();
        const QStringList shared { QStringLiteral("Corvane.sqlite"), QStringLiteral("backend.log") };
        const auto unshare = qScopeGuard([&] {
            for (const QString &name : shared)
                QFile::remove(store + name);
        });
        for (const QString &name : shared) {
            QFile::remove(store + name);
            QVERIFY(QFile::link(m_server.store() + name, store + name));
        }
        const QString sendFolder = ZelCrashReporter::crashesToSendDir();
        QVERIFY(removeDirRecursively(sendFolder));

        // The station, stored as the radio editor stores it.
        {
            ZelRadiosContainer radios;
            QSignalSpy updated(&radios, &ZelRadiosContainer::updateList);
            ZelRadio radio;
            radio.Title = title;
            radio.Url = address;
            radio.genre.Name = QStringLiteral("Talk");
            radios.updateRadio(radio);
            QVERIFY(updated.wait(30000));
        }
        libraryArea()->refreshRadios();

        // The Master List's Radios page.
        libraryArea()->setCurrentTab(0);
        ZelLibraryPageWidget *page = libraryArea()->currentPage();
        QVERIFY(page);
        ZelTrackCategoryTreeModel *categories = page->categoryModel();
        QModelIndex radiosNode;
        for (int row = 0; row < categories->rowCount(); ++row) {
            const QModelIndex node = categories->index(row, 0);
            if (node.data(ZelTrackCategoryTreeModel::RoleType).toInt() == ctRadios)
                radiosNode = node;
        }
        QVERIFY(radiosNode.isValid());
        QAbstractItemView *tree = page->categoryView();
        tree->scrollTo(radiosNode);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(radiosNode).center());
        QTRY_COMPARE_WITH_TIMEOUT(page->categoryType(), int(ctRadios), 30000);
        QTreeView *table = page->trackView();
        QModelIndex station;
        const std::function<void(const QModelIndex &)> find = [&](const QModelIndex &parent) {
            for (int row = 0; row < table->model()->rowCount(parent); ++row) {
                const QModelIndex index = table->model()->index(row, 0, parent);
                if (index.data(ZelRadioTreeModel::RoleName).toString().trimmed() == title)
                    station = index;
                find(index);
            }
        };
        QTRY_VERIFY_WITH_TIMEOUT((find(QModelIndex()), station.isValid()), 30000);
        table->expand(station.parent());
        table->scrollTo(station);
        const QPoint at = table->visualRect(station).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY_WITH_TIMEOUT(m_log->anyContains(QStringLiteral("radioTitle: ") + title), 30000);
        QCOMPARE(libraryArea()->getCurrentTrackPath(libraryArea()->getActiveRenderer()), address);
        child<QToolButton>("trackStopButton")->click();

        // Help > Report a bug, with a description, sent (and kept: no
        // report account is set up).
        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) {
            window->findChild<QPlainTextEdit *>(QStringLiteral("teDescription"))
                ->setPlainText(QStringLiteral("The station does not play."));
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pbSend")), Qt::LeftButton);
        });
        answerer.clickButton(QStringLiteral("OK"));
        QAction *report = nullptr;
        for (QAction *menu : m_window->menuBar()->actions()) {
            if (menu->menu() && menu->text() == QStringLiteral("Help")) {
                for (QAction *action : menu->menu()->actions()) {
                    if (action->text() == QStringLiteral("Report a bug"))
                        report = action;
                }
            }
        }
        QVERIFY(report);
        report->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QVERIFY(frontendCrashReporter().wait(60000));

        // Every file of the report (a packed one read back from its
        // pieces), and the logs of both programs.
        QMap<QString, QByteArray> files;
        QDirIterator it(sendFolder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            files.insert(QDir(sendFolder).relativeFilePath(file.fileName()), file.readAll());
        }
        static const QRegularExpression piece(QStringLiteral("^(.*)\\.zip\\.part(\\d+)$"));
        QMap<QString, QByteArray> zips;
        for (auto file = files.begin(); file != files.end();) {
            const QRegularExpressionMatch match = piece.match(file.key());
            if (!match.hasMatch()) {
                ++file;
                continue;
            }
            // The pieces come in the order of their numbers (three digits).
            zips[match.captured(1)] += file.value();
            file = files.erase(file);
        }
        for (auto zip = zips.cbegin(); zip != zips.cend(); ++zip) {
            QTemporaryFile joined;
            QVERIFY(joined.open());
            QCOMPARE(joined.write(zip.value()), zip.value().size());
            joined.close();
            const QMap<QString, QByteArray> entries = zipEntries(joined.fileName());
            QVERIFY(!entries.isEmpty());
            for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry)
                files.insert(zip.key() + QStringLiteral(".zip/") + entry.key(), entry.value());
        }
        QVERIFY2(std::any_of(files.keyBegin(), files.keyEnd(),
                     [](const QString &name) { return name.endsWith(QLatin1String("/Corvane.sqlite")); }),
            qPrintable(files.keys().join(QLatin1Char(' '))));
        files.insert(QStringLiteral("frontend log"), m_log->lines().join(QLatin1Char('\n')).toUtf8());
        files.insert(QStringLiteral("server log"), m_server.log().toUtf8());
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            for (const QString &secret : std::as_const(secrets))
                QVERIFY2(!file.value().contains(secret.toUtf8()),
                    qPrintable(file.key() + QStringLiteral(": ") + secret));
        }
        // The report's database is the server's, as long and readable: only
        // the secrets went.
        const QString copy = *std::find_if(files.keyBegin(), files.keyEnd(),
            [](const QString &name) { return name.endsWith(QLatin1String("/Corvane.sqlite")); });
        QCOMPARE(files.value(copy).size(), QFileInfo(m_server.databaseFile()).size());
        QVERIFY(files.value(copy).contains(addressWithSecretsMasked(address)));
    }

    // "Kill the server" from the version question: the server shuts down,
    // every tab goes, and the window reconnects without an error box.
    void killTheServer()
    {
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("Kill the server"));
        QString stateAtFirstError;
        QString firstError;
        answerer.handle([&](QWidget *box) {
            stateAtFirstError = connectButton()->text();
            if (auto *message = qobject_cast<QMessageBox *>(box))
                firstError = message->text();
            ModalAnswerer::findButton(box, QStringLiteral("OK"))->click();
        });
        CacheFeed::deliver(
            *m_window, ttGetServerVersion, payloadOf(QStringLiteral("0.40.00"), QStringLiteral("Linux")));
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Version mismatch"));
        QVERIFY(libraryArea()->pages().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.log().contains(QStringLiteral("Got ttShutdownServer command.")), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server.serverPid(), qint64(0), 60000);
        // The loss of the server that was asked to go shows no error: the
        // window connects again ("Reconnecting", then "Connecting..." while
        // the link looks for a server to start). Here the link finds no
        // server program to start, and at some point tells so: that is the
        // only box, and the window has by then taken up that nothing runs.
        const auto reconnecting = [this] {
            return connectButton()->text() == QStringLiteral("Reconnecting")
                || connectButton()->text() == QStringLiteral("Connecting...");
        };
        QTRY_VERIFY_WITH_TIMEOUT(!stateAtFirstError.isEmpty() || reconnecting(), 60000);
        if (stateAtFirstError.isEmpty()) {
            QCOMPARE(answerer.seen().size(), 1);
        } else {
            QCOMPARE(answerer.seen().size(), 2);
            QCOMPARE(firstError, QStringLiteral("Unable to run media server"));
            QCOMPARE(stateAtFirstError, QStringLiteral("Connect"));
        }
        QVERIFY(libraryArea()->pages().isEmpty());
    }

    // The server stopped and started again twice, the user reconnecting each
    // time: the window asks for the progress messages once per connection,
    // so each message of a rescan reaches it once.
    void progressOnceAfterTwoRestarts()
    {
        // The link cannot start a server program here (its path names none):
        // each time the server stops under the window, the link tries to
        // start it again and the window says it could not, in a "Media server
        // connection error" box that the answerer closes.
        ModalAnswerer answerer;
        const QString upLine = QStringLiteral("It seems all that stuff has been created");
        const QString listenerLine = QStringLiteral("Add listener for thread");
        // The count of progress listeners in the server's log as each run
        // the test started began: taken while no server runs, they divide
        // the log into runs. The window may connect by itself before the
        // test sees the server up, and its listener may be added after the
        // version reply (when a version request waited from a connection
        // that ended while the listener request was dropped as sent).
        QList<int> listenersAtStart;
        const auto versionReplies
            = [this] { return int(m_log->texts().filter(QStringLiteral("Got server version ")).size()); };

        // Stops the server unless it is gone already, starts it again and,
        // unless the window connected by itself, clicks "Connect" once: the
        // window has its answers on the new link.
        const auto disconnected = [this] {
            return connectButton()->isEnabled() && connectButton()->text() == QStringLiteral("Connect");
        };
        const auto restart = [&](int round) -> bool {
            if (m_server.process().state() != QProcess::NotRunning) {
                if (!m_server.stop(30000)) {
                    qWarning("round %d: the server did not stop", round);
                    return false;
                }
                if (!QTest::qWaitFor(disconnected, 60000)) {
                    qWarning("round %d: the window did not see the loss", round);
                    return false;
                }
            }
            const int runs = int(m_server.log().count(upLine)) + 1;
            const int versions = versionReplies();
            listenersAtStart.append(int(m_server.log().count(listenerLine)));
            if (!m_server.start() || !m_server.waitUntilUp(120000, runs)) {
                qWarning("round %d: the server did not come up", round);
                return false;
            }
            const auto answered = [&] { return versionReplies() > versions; };
            if (!QTest::qWaitFor([&] { return answered() || disconnected(); }, 60000)) {
                qWarning("round %d: the window neither connected nor offered Connect", round);
                return false;
            }
            if (!answered()) {
                QTest::mouseClick(connectButton(), Qt::LeftButton);
                if (!QTest::qWaitFor(answered, 60000)) {
                    qWarning("round %d: one click on Connect brought no version reply (the button says "
                             "\"%s\")",
                        round, qPrintable(connectButton()->text()));
                    return false;
                }
            }
            return true;
        };

        // Whatever an earlier test left: a running server first.
        if (m_server.process().state() == QProcess::NotRunning)
            QVERIFY(restart(0));
        QVERIFY(restart(1));
        QVERIFY(restart(2));

        // A library the server still has (an earlier rescan may have dropped
        // one whose folder is gone).
        ZelLibrary library;
        {
            RecordingListener libraries;
            ZelTaskManager::instance()->addGetLibrariesTask(libraries.listenerId());
            QVERIFY(libraries.waitForReplies(1, 60000));
            QList<ZelLibrary> received;
            std::unique_ptr<QDataStream> stream(openPayload(libraries.replies.first().payload));
            zelReadList(*stream, received);
            for (const ZelLibrary &live : std::as_const(received)) {
                if (!live.Deleted && library.id <= 0)
                    library = live;
            }
        }
        QVERIFY(library.id > 0);

        const QStringList kinds = { QStringLiteral("Abstract progress started"),
            QStringLiteral("abstract progress stopped"), QStringLiteral("Progress started"),
            QStringLiteral("progressStopped or progressCancelled") };
        const auto counts = [&] {
            QList<int> result;
            for (const QString &kind : kinds)
                result.append(m_log->count(kind));
            result.append(
                m_log->texts().filter(QRegularExpression(QStringLiteral("^Progress changed: "))).size());
            return result;
        };
        // The server writes each percentage message it sends to its log.
        const QRegularExpression percentLine(
            QStringLiteral("\\(\\d+ of \\d+\\)$"), QRegularExpression::MultilineOption);
        const auto serverPercents = [&] { return int(m_server.log().count(percentLine)); };
        const QList<int> before = counts();
        const int percentsBefore = serverPercents();

        m_window->rescanLibrary(library);
        QTRY_VERIFY_WITH_TIMEOUT(m_log->count(kinds.at(3)) > before.at(3), 120000);
        // A second copy of a message would come right behind the first; a
        // reply asked for now comes after it on the same link.
        RecordingListener listener;
        ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(1, 60000));

        const QList<int> after = counts();
        // The report ends the job once; a start or its end, where the job
        // sends one, comes once too.
        QCOMPARE(after.at(3) - before.at(3), 1);
        for (int kind = 0; kind < 3; ++kind)
            QVERIFY2(after.at(kind) - before.at(kind) <= 1, qPrintable(kinds.at(kind)));
        QCOMPARE(after.at(4) - before.at(4), serverPercents() - percentsBefore);
        QTRY_VERIFY(!child<QWidget>("progressBar")->isVisible());
        // The window's requests on this connection went before the reply
        // just received: every listener of the last run is in the log too.
        listenersAtStart.append(int(m_server.log().count(listenerLine)));
        for (qsizetype run = 0; run + 1 < listenersAtStart.size(); ++run)
            QCOMPARE(listenersAtStart.at(run + 1) - listenersAtStart.at(run), 1);
    }
};

QTEST_MAIN(TestWindowWithServer)
#include "tst_windowwithserver.moc"
