// The main window built offscreen against the real server on the seeded
// store: its form, its menus, where it opens, adding libraries and folders,
// minimising to the tray and closing.

#include "frontendglobals.h"
#include "frontendlink.h"
#include "lineeditclearable.h"
#include "logcapture.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "trashlabel.h"
#include "ui_mainwindow.h"
#include "zelaboutwidgetcontainer.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelcrashreporter.h"
#include "zellibrarywidget.h"
#include "zelplaycontrolwidget.h"
#include "zeltasktype.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

void saveShot(QWidget *widget, const QString &name)
{
    const QString shots = qEnvironmentVariable("CORVANE_SHOTS");
    if (!shots.isEmpty())
        widget->grab().save(shots + QLatin1Char('/') + name);
}

// The texts of a menu's entries, "-" for a separator.
QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

QMenu *menuTitled(QMainWindow *window, const QString &title)
{
    for (QAction *action : window->menuBar()->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

QAction *entry(QMainWindow *window, const QString &menu, const QString &text)
{
    if (QMenu *found = menuTitled(window, menu)) {
        for (QAction *action : found->actions()) {
            if (action->text() == text)
                return action;
        }
    }
    return nullptr;
}

bool queued(int taskType)
{
    for (const ZelTaskPtr &task : ZelTaskManager::instance()->queuedTasks()) {
        if (task->taskType == taskType)
            return true;
    }
    return false;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_scratch;
    std::unique_ptr<LogCapture> m_log;
    ServerProgram m_server;
    std::unique_ptr<MainWindow> m_window;

    int connectedCount() const
    {
        return int(m_log->lines().filter(QStringLiteral("Communication socket connected to ")).size());
    }

    // A window as start-up builds it, shown (not silent), with the tray the
    // platform is said to have; true once its link is connected.
    bool openWindow(bool tray = false, bool silent = false)
    {
        MainWindow::setSystemTrayCheck([tray] { return tray; });
        const int connections = connectedCount();
        m_window = std::make_unique<MainWindow>(nullptr, silent);
        mainWindowInstance = m_window.get();
        m_window->finishUi();
        return QTest::qWaitFor([&] { return connectedCount() > connections; }, 60000);
    }

    void closeWindow()
    {
        m_window.reset();
        mainWindowInstance = nullptr;
    }

    template <typename T> T *child(const char *name) const
    {
        return m_window->findChild<T *>(QLatin1String(name));
    }

    // Waits until no server job is shown: actions that start one refuse
    // while the progress display runs.
    bool waitUntilIdle()
    {
        auto *bar = child<QProgressBar>("progressBar");
        return bar && QTest::qWaitFor([bar] { return !bar->isVisible(); }, 60000);
    }

    // Runs the application's event loop until something quits it (at most
    // the deadline); what to do inside it is queued first. The time from the
    // start of the loop to the quit, or -1 when the deadline ended it.
    qint64 runUntilQuit(const std::function<void()> &inside, int deadlineMs = 30000)
    {
        bool timedOut = false;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, qApp, [&timedOut] {
            timedOut = true;
            QCoreApplication::quit();
        });
        deadline.start(deadlineMs);
        QElapsedTimer clock;
        QTimer::singleShot(0, qApp, [&] {
            clock.start();
            inside();
        });
        QCoreApplication::exec();
        return timedOut ? -1 : clock.elapsed();
    }

    // The server's EmbedTags setting, and the window told of it as the
    // settings dialog tells it; true once the window has the answer (the
    // server answers in order: a later request's reply comes after it).
    bool setServerEmbedsTags(bool embed)
    {
        RecordingListener listener;
        ZelTaskManager::instance()->addSetServerSettingsTask(
            { { QStringLiteral("EmbedTags"), embed } }, listener.listenerId());
        m_window->askServerSettings();
        ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
        return listener.waitForReplies(2, 30000);
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("no process namespace for the server here");
        QVERIFY(m_scratch.isValid());
        m_log = std::make_unique<LogCapture>();
        // As the program runs: closing the window is no quit by itself.
        QApplication::setQuitOnLastWindowClosed(false);
        ZelSettings::setMediaServerHostLocal(true);
        ZelSettings::setShowQuickStart(false);
        ZelCommunicationSocketController::setServerProgramPath(m_scratch.filePath(QStringLiteral("none")));
        QVERIFY(startFrontendAndServer(m_server));
    }

    void cleanup()
    {
        closeWindow();
        MainWindow::setSystemTrayCheck({});
        ZelSettings::setMediaServerHostLocal(true);
        ZelSettings::setStopLocalServerOnExit(false);
    }

    void cleanupTestCase()
    {
        closeWindow();
        m_server.stop(30000);
    }

    // The widget tree on a plain window, before any start-up stage.
    void formAfterSetup()
    {
        QMainWindow host;
        Ui_MainWindow ui;
        ui.setupUi(&host);

        QCOMPARE(host.objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(host.windowTitle(), QStringLiteral("Drovan Audio Corvane"));
        QCOMPARE(ui.mainStack->currentWidget(), ui.libraryPage);
        QVERIFY(!ui.btRestart->isEnabled());
        QCOMPARE(ui.btRestart->text(), QStringLiteral("Restart UPnP"));
        QCOMPARE(ui.connectButton->text(), QStringLiteral("Connecting..."));
        QCOMPARE(ui.cancelProcessButton->toolTip(), QStringLiteral("Cancel Process"));
        QCOMPARE(ui.sourcesTopWidget->maximumHeight(), 80);
        QCOMPARE(ui.sourcesTopWidget->minimumHeight(), 80);
        QVERIFY(!host.windowIcon().isNull());

        const QStringList names { "centralWidget", "mainStack", "libraryPage", "widget", "sourcesTopWidget",
            "headWidget", "mediaPlaybackController", "searchEdit", "libraryTableWidget", "widget_2",
            "connectButton", "btRestart", "progressLabel", "progressBar", "cancelProcessButton",
            "trashLabel" };
        for (const QString &name : names)
            QVERIFY2(host.findChild<QWidget *>(name), qPrintable(name));
        QVERIFY(qobject_cast<ZelLibraryWidget *>(host.findChild<QWidget *>("libraryTableWidget")));
        QVERIFY(qobject_cast<ZelPlayControlWidget *>(host.findChild<QWidget *>("mediaPlaybackController")));
        QVERIFY(qobject_cast<TrashLabel *>(host.findChild<QWidget *>("trashLabel")));

        // The pictures of the form are all there.
        QVERIFY(!ui.trashLabel->pixmap().isNull());
        QVERIFY(!ui.cancelProcessButton->icon().pixmap(20, 20, QIcon::Normal, QIcon::Off).isNull());
        QVERIFY(!ui.cancelProcessButton->icon().pixmap(20, 20, QIcon::Normal, QIcon::On).isNull());
        for (const char *picture :
            { ":/new/MediaPlayer/pic/player_background.png", ":/pic/design/search_bg.png",
                ":/pic/design/setup/bottom_panel_bg.png", ":/pic/design/logo.png" })
            QVERIFY2(!QPixmap(QLatin1String(picture)).isNull(), picture);

        // A language change puts the texts in again; the can stays.
        ui.retranslateUi(&host);
        QVERIFY(!ui.trashLabel->pixmap().isNull());
        QVERIFY(ui.trashLabel->text().isEmpty());
    }

    // A menu opened under a panel with a picture behind it (the transport
    // bar, the filter field, the bottom panel) draws its entries readable:
    // the entry's text stands out from the menu's background.
    void menusCanBeRead_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("the transport bar's Controls menu") << "mediaPlaybackController";
        QTest::newRow("the filter field's own menu") << "searchEdit";
        QTest::newRow("a menu of the bottom panel") << "widget_2";
    }

    void menusCanBeRead()
    {
        QFETCH(QString, panel);
        QMainWindow host;
        Ui_MainWindow ui;
        ui.setupUi(&host);
        host.resize(1000, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        QMenu *menu = nullptr;
        std::unique_ptr<QMenu> made;
        if (panel == QLatin1String("mediaPlaybackController")) {
            menu = ui.mediaPlaybackController->getControlsMenu();
        } else if (panel == QLatin1String("searchEdit")) {
            // With a selected text its entries are enabled.
            ui.searchEdit->setText(QStringLiteral("Harbour"));
            ui.searchEdit->selectAll();
            made.reset(ui.searchEdit->createStandardContextMenu());
            menu = made.get();
        } else {
            made = std::make_unique<QMenu>(ui.widget_2);
            made->addAction(QStringLiteral("Cancel Process"));
            menu = made.get();
        }
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            if (!entry && !action->isSeparator() && action->isEnabled() && !action->text().isEmpty())
                entry = action;
        }
        QVERIFY(entry);
        menu->popup(host.mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        saveShot(menu, QStringLiteral("menu-") + panel + QStringLiteral(".png"));
        const QRect area = menu->actionGeometry(entry) & image.rect();
        menu->close();

        // The entry's background is its most common brightness; the text
        // must stand well apart from it.
        QList<int> levels;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x)
                levels.append(qGray(image.pixel(x, y)));
        }
        QVERIFY(!levels.isEmpty());
        QList<int> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const int background = sorted.at(sorted.size() / 2);
        int ink = 0;
        for (const int level : levels)
            ink += qAbs(level - background) > 100 ? 1 : 0;
        QVERIFY2(ink >= 15,
            qPrintable(QStringLiteral("background %1, %2 pixels of ink").arg(background).arg(ink)));
    }

    void menus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("Corvane") << "Corvane" << QStringList { "Preferences", "Quit" };
        QTest::newRow("File") << "File"
                              << QStringList { "&Save Changes", "&Add a Library", "&Add to the Library",
                                     "&Delete Library" };
        QTest::newRow("Edit") << "Edit"
                              << QStringList { "&Cut", "C&opy", "&Paste", "&Delete", "Select &All",
                                     "Select &None" };
        QTest::newRow("Tools") << "Tools"
                               << QStringList { "&Get Cover Art", "&Cleanup Track", "&List Editor",
                                      "&Rescan Library", "Restart &UPnP Server", "C&olumn sorting fields",
                                      "Open the tag editor", "Clear the Queue" };
        QTest::newRow("Help") << "Help"
                              << QStringList { "Corvane Instructions", "-", "About Corvane",
                                     "End User License Agreement", "-", "Check for Software update",
                                     "Report a bug" };
    }

    void menus()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        QVERIFY(openWindow());

        // The menus in order, the transport bar's before "Help".
        QMenu *controls = child<ZelPlayControlWidget>("mediaPlaybackController")->getControlsMenu();
        QStringList titles;
        for (QAction *action : m_window->menuBar()->actions())
            titles.append(action->text());
        QCOMPARE(titles, (QStringList { "Corvane", "File", "Edit", "Tools", controls->title(), "Help" }));
        QCOMPARE(m_window->menuBar()->actions().at(4)->menu(), controls);

        QMenu *menu = menuTitled(m_window.get(), title);
        QVERIFY(menu);
        QCOMPARE(entryTexts(menu), entries);
        for (QAction *action : menu->actions()) {
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(!action->isCheckable());
            QVERIFY(action->isEnabled());
        }
        if (title == QLatin1String("Tools")) {
            QAction *tagEditor = entry(m_window.get(), title, QStringLiteral("Open the tag editor"));
            QVERIFY(!tagEditor->icon().isNull());
            QVERIFY(tagEditor->isIconVisibleInMenu());
        }
    }

    void helpEntriesShowTheirPages_data()
    {
        QTest::addColumn<QString>("entryText");
        QTest::addColumn<QString>("pageTitle");
        QTest::newRow("about") << "About Corvane"
                               << "About Corvane";
        QTest::newRow("licence") << "End User License Agreement"
                                 << "End User License Agreement";
        QTest::newRow("instructions") << "Corvane Instructions"
                                      << "Corvane Instructions";
    }

    void helpEntriesShowTheirPages()
    {
        QFETCH(QString, entryText);
        QFETCH(QString, pageTitle);
        QVERIFY(openWindow());
        ZelAboutWidgetContainer *help = ZelAboutWidgetContainer::instance();
        help->hide();
        QAction *action = entry(m_window.get(), QStringLiteral("Help"), entryText);
        QVERIFY(action);
        action->trigger();
        QTRY_VERIFY(help->isVisible());
        QCOMPARE(help->windowTitle(), pageTitle);
        help->hide();
    }

    // The instructions come up by themselves only at a start that is not
    // silent, and only while the user wants them; a silent start is
    // minimised.
    void quickStartHelp_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("showQuickStart");
        QTest::addColumn<bool>("helpShown");
        QTest::newRow("start") << false << true << true;
        QTest::newRow("silent start") << true << true << false;
        QTest::newRow("not wanted") << false << false << false;
    }

    void quickStartHelp()
    {
        QFETCH(bool, silent);
        QFETCH(bool, showQuickStart);
        QFETCH(bool, helpShown);
        ZelAboutWidgetContainer *help = ZelAboutWidgetContainer::instance();
        help->hide();
        ZelSettings::setShowQuickStart(showQuickStart);
        const bool opened = openWindow(false, silent);
        ZelSettings::setShowQuickStart(false);
        QVERIFY(opened);
        QCOMPARE(help->isVisible(), helpShown);
        if (helpShown)
            QCOMPARE(help->windowTitle(), QStringLiteral("Corvane Instructions"));
        QCOMPARE(m_window->isMinimized(), silent);
        help->hide();
    }

    void geometry_data()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const int width = available.width() * 75 / 100;
        const int height = available.height() * 75 / 100;
        QTest::addColumn<bool>("store");
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("nothing stored") << false << QRect() << QRect(0, 50, width, height);
        QTest::newRow("empty at 0, 0") << true << QRect(0, 0, 0, 0) << QRect(0, 50, width, height);
        QTest::newRow("top at 20") << true << QRect(10, 20, width + 5, height + 5)
                                   << QRect(10, 50, width + 5, height + 5);
        QTest::newRow("left at -30") << true << QRect(-30, 100, width, height)
                                     << QRect(0, 100, width, height);
        QTest::newRow("small widened") << true << QRect(20, 60, 100, 100) << QRect(20, 60, width, height);
        QTest::newRow("kept") << true << QRect(40, 60, width + 10, height + 20)
                              << QRect(40, 60, width + 10, height + 20);
        // Stored on a larger or another screen (one unplugged since): a
        // window where no screen shows it is brought back onto this one.
        QTest::newRow("beyond the right and bottom edges")
            << true << QRect(available.right() + 200, available.bottom() + 100, width, height)
            << QRect(available.right() + 1 - width, available.bottom() + 1 - height, width, height);
        QTest::newRow("far away and larger than the screen")
            << true << QRect(5000, 5000, 3 * available.width(), 3 * available.height())
            << QRect(0, 50, available.width(), available.height());
        // Most of it off the screen, but the middle of its top edge, where it
        // is taken, is on it: left as it was.
        QTest::newRow("partly beyond the right edge")
            << true << QRect(available.width() / 2, 60, width, height)
            << QRect(available.width() / 2, 60, width, height);
    }

    void geometry()
    {
        QFETCH(bool, store);
        QFETCH(QRect, stored);
        QFETCH(QRect, expected);
        QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
        if (store)
            settings.setValue(QStringLiteral("Window/Rect"), stored);
        else
            settings.remove(QStringLiteral("Window/Rect"));
        settings.sync();
        ZelSettings::setValue(QStringLiteral("Maximized"), false, QStringLiteral("Window"));
        QVERIFY(openWindow());
        QCOMPARE(m_window->geometry(), expected);
        QVERIFY(m_window->isVisible());
    }

    // The window with the seeded libraries' tabs, for a person to look at.
    void screenshotWithLibraries()
    {
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        auto *library = child<ZelLibraryWidget>("libraryTableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(library->pages().size() >= 3, 30000);
        saveShot(m_window.get(), QStringLiteral("mainwindow.png"));
    }

    // One standing progress request per connection, also after a reconnect:
    // a second one would bring every job report twice.
    void oneProgressRequestPerConnection()
    {
        const auto listening = [this] {
            int count = 0;
            for (const ZelTaskPtr &task : ZelTaskManager::instance()->queuedTasks())
                count += task->taskType == ttListenProgress && task->listenerId == m_window->listenerId() ? 1
                                                                                                          : 0;
            return count;
        };
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        QCOMPARE(listening(), 1);

        // The version reply comes after the window has handled the new
        // connection, whose requests it sends together.
        const auto versions
            = [this] { return m_log->lines().filter(QStringLiteral("Got server version")).size(); };
        const qsizetype answered = versions();
        m_window->reconnect();
        QVERIFY(QTest::qWaitFor([&] { return versions() > answered; }, 60000));
        QCOMPARE(listening(), 1);
    }

    // The server answers the window's discovery: it is among the devices
    // and recorded among the known servers.
    void discoveryFindsTheServer()
    {
        QVERIFY(openWindow());
        const auto server = [this] {
            for (const ZelDiscoveredPeer &device : m_window->networkDevices()) {
                if (device.role == QLatin1String("backend"))
                    return device;
            }
            return ZelDiscoveredPeer();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!server().address.isEmpty(), 20000);
        const ZelDiscoveredPeer found = server();
        bool known = false;
        for (const ZelMediaServerInfo &info : ZelSettings::mediaServersList()) {
            if (info.address == found.address) {
                known = true;
                QCOMPARE(info.platform, found.system);
                QCOMPARE(info.version, found.version);
            }
        }
        QVERIFY(known);
    }

    // A bug report carries the database and the typed text behind the line
    // that makes its mail a bug report. No report account is set up here:
    // Send says the report is kept, and it is formed all the same.
    void bugReport()
    {
        QVERIFY(openWindow());
        ModalAnswerer answerer;
        answerer.handle([](QWidget *window) {
            window->findChild<QPlainTextEdit *>(QStringLiteral("teDescription"))
                ->setPlainText(QStringLiteral("  The library tabs flicker after a rescan.  "));
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("pbSend")), Qt::LeftButton);
        });
        answerer.clickButton(QStringLiteral("OK"));
        entry(m_window.get(), QStringLiteral("Help"), QStringLiteral("Report a bug"))->trigger();
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen().at(1).title, QStringLiteral("Report kept"));
        QCOMPARE(answerer.unexpectedCount(), 0);
        ZelCrashReporter &reporter = frontendCrashReporter();
        QVERIFY(reporter.wait(60000));
        QCOMPARE(reporter.reportFiles(), QStringList { appStoreDir() + QStringLiteral("Corvane.sqlite") });
        QVERIFY(reporter.reportDescription().startsWith(QStringLiteral("A bug report\n\n")));
        QVERIFY(reporter.reportDescription().endsWith(
            QStringLiteral("The library tabs flicker after a rescan.")));
    }

    void addToTheMasterList()
    {
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        entry(m_window.get(), QStringLiteral("File"), QStringLiteral("&Add to the Library"))->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("You must add tracks in some library, not in the Main List."));
        QVERIFY(!queued(ttAddTracks));
    }

    void addLibraryOnARemoteServerDoesNothing()
    {
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        // The server's platform is "Linux": only a "RuvareRizore" server
        // browses shares for a new library.
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        ModalAnswerer answerer;
        entry(m_window.get(), QStringLiteral("File"), QStringLiteral("&Add a Library"))->trigger();
        QCoreApplication::processEvents();
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(!queued(ttSearchPath));
    }

    // The chosen folder reaches the server as it is named: a backslash is a
    // character of the name, not a separator to be turned into a slash.
    void addLibrarySendsTheChosenFolder()
    {
        const QString folder = m_scratch.filePath(QStringLiteral("Back\\slash Jazz"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());

        ModalAnswerer answerer;
        answerer.choosePath(folder);
        entry(m_window.get(), QStringLiteral("File"), QStringLiteral("&Add a Library"))->trigger();
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Open Directory"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.log().contains(QStringLiteral("Add media path: ") + folder + QLatin1Char('\n')), 30000);
    }

    // A silent start with a tray leaves the window in the tray alone (its
    // icon brings it up); without a tray it is minimised, never hidden.
    void silentStartWithATrayStaysInTheTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    void silentStartWithATrayStaysInTheTray()
    {
        QFETCH(bool, tray);
        QVERIFY(openWindow(tray, true));
        QCoreApplication::processEvents();
        QCOMPARE(m_window->isVisible(), !tray);
        if (!tray) {
            QVERIFY(m_window->isMinimized());
            return;
        }
        m_window->iconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(m_window->isVisible());
    }

    // The end of a connection that a newer attempt replaced, arriving once
    // the window is connected again, changes nothing: the window stays
    // connected with its tabs, and requests are answered.
    void aReplacedConnectionsEndChangesNothing()
    {
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        auto *library = child<ZelLibraryWidget>("libraryTableWidget");
        QTRY_VERIFY_WITH_TIMEOUT(library->pages().size() >= 3, 30000);
        ZelCommunicationSocketController *link = ZelCommunicationSocketController::instance(false);
        quint64 replaced = 0;
        QMetaObject::invokeMethod(
            link, [&] { replaced = link->attempt(); }, Qt::BlockingQueuedConnection);

        const int connections = connectedCount();
        m_window->reconnect();
        QVERIFY(QTest::qWaitFor([&] { return connectedCount() > connections; }, 60000));
        QVERIFY(waitUntilIdle());
        QTRY_VERIFY_WITH_TIMEOUT(library->pages().size() >= 3, 30000);
        const int pages = int(library->pages().size());

        QMetaObject::invokeMethod(
            link, [link, replaced] { link->socketDisconnected(replaced); }, Qt::QueuedConnection);
        // Its reply comes after the end was handled, and after anything the
        // link told the window of it.
        RecordingListener listener;
        ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(1, 30000));
        QCoreApplication::processEvents();
        QCOMPARE(child<QPushButton>("connectButton")->text(), QStringLiteral("Connected"));
        QCOMPARE(int(library->pages().size()), pages);
    }

    void trayHidesAndShows_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    void trayHidesAndShows()
    {
        QFETCH(bool, tray);
        QVERIFY(openWindow(tray));
        QSignalSpy hidden(m_window.get(), &MainWindow::appWasHidden);
        QSignalSpy shown(m_window.get(), &MainWindow::appWasShown);

        // As the platform reports a minimised window.
        m_window->setWindowState(Qt::WindowMinimized);
        QCOMPARE(hidden.size(), tray ? 1 : 0);
        QCOMPARE(m_window->isVisible(), !tray);

        m_window->setWindowState(Qt::WindowNoState);
        QCOMPARE(shown.size(), tray ? 1 : 0);
        QVERIFY(m_window->isVisible());

        // Maximising is no way to the tray.
        m_window->showMaximized();
        QCOMPARE(hidden.size(), tray ? 1 : 0);
        QVERIFY(m_window->isVisible());
    }

    void closeWithChangesTheServerDoesNotEmbed()
    {
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        QVERIFY(setServerEmbedsTags(false));
        emit child<ZelLibraryWidget>("libraryTableWidget")->someTrackNeedsToEmbed();
        ModalAnswerer answerer;
        QVERIFY(runUntilQuit([this] { m_window->close(); }) >= 0);
        QVERIFY(answerer.seen().isEmpty());
    }

    // Without a tray a hidden window could not be brought back: Save and
    // Cancel leave it shown; Close goes on and quits.
    void closeQuestionWithoutTray_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("Save") << "Save" << false;
        QTest::newRow("Close") << "Close" << true;
    }

    void closeQuestionWithoutTray()
    {
        QFETCH(QString, answer);
        QFETCH(bool, quits);
        QVERIFY(openWindow(false));
        QVERIFY(waitUntilIdle());
        QVERIFY(setServerEmbedsTags(true));
        emit child<ZelLibraryWidget>("libraryTableWidget")->someTrackNeedsToEmbed();

        ModalAnswerer answerer;
        answerer.clickButton(answer);
        // Whatever "Save" may bring up afterwards is answered too.
        answerer.clickButton(QStringLiteral("OK"));
        if (quits) {
            QVERIFY(runUntilQuit([this] { m_window->close(); }) >= 0);
        } else {
            m_window->close();
            QVERIFY(m_window->isVisible());
        }
        QVERIFY(answerer.seen().size() >= 1);
        const ModalAnswerer::Seen &question = answerer.seen().first();
        QCOMPARE(question.title, QStringLiteral("Warning"));
        QCOMPARE(question.text,
            QStringLiteral(
                "There have been changes made to your libraries. Would you like to save the changes?"));
        QCOMPARE(question.buttons.size(), 3);
        if (!quits)
            QVERIFY(setServerEmbedsTags(false));
    }

    // The stop file ends the program without asking any window: with
    // changes to save and no tray no question comes and the loop ends at
    // once; with StopLocalServerOnExit it ends once the server's shut-down
    // request is written, and the server goes (and is started again here).
    void stopFileEndsWithoutAsking_data()
    {
        QTest::addColumn<bool>("stopServer");
        QTest::newRow("changes to save") << false;
        QTest::newRow("local server stopped") << true;
    }

    void stopFileEndsWithoutAsking()
    {
        QFETCH(bool, stopServer);
        ZelSettings::setStopLocalServerOnExit(stopServer);
        QVERIFY(openWindow(false));
        QVERIFY(waitUntilIdle());
        QVERIFY(setServerEmbedsTags(true));
        emit child<ZelLibraryWidget>("libraryTableWidget")->someTrackNeedsToEmbed();
        // As start-up connects the stop-file watch.
        connect(ZelTaskManager::instance(), &ZelTaskManager::quitProgram, m_window.get(),
            &MainWindow::endProgram);

        ModalAnswerer answerer;
        const QString stopFile = appStoreDir() + QStringLiteral("doNotStopClientFile");
        const qint64 elapsed = runUntilQuit([&stopFile] {
            QFile::remove(stopFile);
            ZelTaskManager::instance()->checkForStopFile();
        });
        QFile restored(stopFile);
        QVERIFY(restored.open(QIODevice::WriteOnly));
        QVERIFY(answerer.seen().isEmpty());
        QVERIFY(elapsed >= 0);
        // Without the server's request the loop ends at once; with it, on
        // the request's writing, well before the longest wait.
        const qint64 bound = stopServer ? MainWindow::SHUTDOWN_WRITE_WAIT_MS : 1500;
        QVERIFY2(elapsed < bound, qPrintable(QString::number(elapsed)));
        if (!stopServer)
            return;
        closeWindow();
        QVERIFY(m_server.process().waitForFinished(30000));
        QCOMPARE(m_server.process().exitCode(), 0);
        QVERIFY(m_server.start());
        QVERIFY(m_server.waitUntilUp(60000, 2));
    }

    // A start with no server running, whose server program ends at once (it
    // crashes at start): the window says at once that the media server could
    // not be started and what the program printed, without waiting out the
    // start attempts (5 + 10 + 15 + 20 + 25 s), and offers Connect.
    void serverEndingAtOnceIsShownAtOnce()
    {
        QVERIFY(m_server.stop(30000));
        const QString crashing = m_scratch.filePath(QStringLiteral("crashing/CorvaneServer"));
        QVERIFY(QDir().mkpath(QFileInfo(crashing).absolutePath()));
        {
            QFile script(crashing);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho 'crashed at start' >&2\nexit 3\n");
        }
        QVERIFY(QFile::setPermissions(crashing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ZelCommunicationSocketController::setServerProgramPath(crashing);
        const int runs
            = int(m_server.log().count(QStringLiteral("It seems all that stuff has been created")));
        auto restore = qScopeGuard([this, runs] {
            closeWindow();
            ZelCommunicationSocketController::setServerProgramPath(
                m_scratch.filePath(QStringLiteral("none")));
            QVERIFY(m_server.start());
            QVERIFY(m_server.waitUntilUp(60000, runs + 1));
        });

        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        MainWindow::setSystemTrayCheck([] { return false; });
        QElapsedTimer clock;
        clock.start();
        m_window = std::make_unique<MainWindow>(nullptr, false);
        mainWindowInstance = m_window.get();
        m_window->finishUi();
        QVERIFY(QTest::qWaitFor([&] { return !answerer.seen().isEmpty(); }, 120000));
        const qint64 took = clock.elapsed();
        qInfo("The error was shown %lld ms after the start", took);
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Media server connection error"));
        // The log of the server stopped above is older than this start.
        QCOMPARE(answerer.seen().first().text,
            QStringLiteral("The media server could not be started: its program ended before it accepted "
                           "connections. The program wrote no log; the last lines it printed:\ncrashed at "
                           "start"));
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        auto *connectButton = child<QPushButton>("connectButton");
        QTRY_COMPARE(connectButton->text(), QStringLiteral("Connect"));
        QVERIFY(connectButton->isEnabled());
        QVERIFY(!child<QProgressBar>("progressBar")->isVisible());
        saveShot(m_window.get(), QStringLiteral("mainwindow-server-ended.png"));
    }

    // Last: the server does not come back.
    void closeStopsTheLocalServer()
    {
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("LOCALHOST"));
        ZelSettings::setStopLocalServerOnExit(true);
        QVERIFY(openWindow());
        QVERIFY(waitUntilIdle());
        m_window->setGeometry(QRect(30, 70, m_window->width() + 3, m_window->height() + 4));
        const QRect normal = m_window->normalGeometry();

        const qint64 elapsed = runUntilQuit([this] { m_window->close(); });
        QVERIFY(elapsed >= 0);
        // The link had time to send the request before the program quit.
        QVERIFY2(elapsed >= MainWindow::QUIT_AFTER_SHUTDOWN_MS - 50, qPrintable(QString::number(elapsed)));
        QVERIFY(m_server.process().waitForFinished(30000));
        QCOMPARE(m_server.process().exitCode(), 0);

        QCOMPARE(
            ZelSettings::value(QStringLiteral("Rect"), QRect(), QStringLiteral("Window")).toRect(), normal);
        QCOMPARE(
            ZelSettings::value(QStringLiteral("Maximized"), true, QStringLiteral("Window")).toBool(), false);
        saveShot(m_window.get(), QStringLiteral("mainwindow-closed.png"));
    }
};

// The offscreen screen is made as large as a desktop's, so the window's
// 75 % rule, not its layout's minimum width, decides its size.
int main(int argc, char *argv[])
{
    QTemporaryDir config;
    const QString path = config.filePath(QStringLiteral("screen.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(R"({"windowFrameMargins": false, "screens": [{"name": "desk", "x": 0, "y": 0,
        "width": 1920, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    QApplication app(argc, argv);
    TestMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainwindow.moc"
