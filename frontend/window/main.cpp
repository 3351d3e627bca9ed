#include "appstoredir.h"
#include "appversion.h"
#include "fileutils.h"
#include "frontendglobals.h"
#include "logger.h"
#include "mainwindow.h"
#include "zelcrashreporter.h"
#include "zelcrashreporterdialog.h"
#include "zelsettings.h"
#include "zelsingleinstance.h"
#include "zeltaskmanager.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QMessageBox>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QString stopFileName = QStringLiteral("doNotStopClientFile");

// The stop file went, or the program's work is done: the event loop ends,
// and a loop that was not running yet is not started.
bool endRequested = false;

void endProgram()
{
    endRequested = true;
    if (mainWindowInstance)
        mainWindowInstance->endProgram();
    else
        QCoreApplication::exit(0);
}

// The home folder + "/Corvane/"; made when missing.
void initAppStoreDir()
{
    setAppStoreDir(QDir::homePath() + QStringLiteral("/Corvane/"));
    if (!QDir(appStoreDir()).exists())
        QDir::home().mkdir(QStringLiteral("Corvane"));
}

// "sounds/trash.wav" in the store folder, from the built-in sound when it is
// missing; an existing file is the user's and stays as it is.
void installTrashSound()
{
    const QString sounds = appStoreDir() + QStringLiteral("sounds/");
    if (!QDir(sounds).exists())
        QDir().mkpath(sounds);
    const QString sound = sounds + QStringLiteral("trash.wav");
    if (QFile::exists(sound))
        return;
    if (QFile::copy(QStringLiteral(":/snd/trashsound.wav"), sound)) {
        // A copy of a resource is read-only.
        QFile::setPermissions(sound, QFile::permissions(sound) | QFile::WriteOwner);
    }
}

// Logs of earlier versions of both programs.
void removeOldLogs()
{
    static const char *const names[] = { "backend%.log", "frontend%.log", "backend4.log", "backend5.log",
        "backend6.log", "frontend4.log", "frontend5.log", "frontend6.log", "server.log" };
    for (const char *name : names)
        QFile::remove(appStoreDir() + QLatin1String(name));
}

// Offers the crash dumps that were not sent yet: send, ignore for good, or
// later (they are offered again at the next silent start).
void checkUnsentCrashDumps()
{
    ZelCrashReporter &reporter = frontendCrashReporter();
    const QStringList dumps = reporter.searchDumps(QString());
    Logger::message(QStringLiteral("Found %1 unsent crash dumps").arg(dumps.size()));
    if (dumps.isEmpty())
        return;

    std::unique_ptr<ZelCrashReporterDialog> dialog(new ZelCrashReporterDialog(nullptr));
    const int result = dialog->exec();
    Logger::message(QStringLiteral("ZelCrashReporterDialog returned %1").arg(result));
    if (result == 1) {
        const QStringList selected = dialog->selectedDumps();
        const QString text = dialog->reportText().trimmed();
        // A report of nothing but the logs is not sent.
        if (dialog->isEmptyReport()) {
            QMessageBox::information(nullptr, QStringLiteral("Information"),
                QStringLiteral("You are trying to send an empty report, thus none will be sent.\nIf you "
                               "want to send dumps later, you can just use the 'Later' button."),
                QMessageBox::Ok);
        } else {
            reporter.setReport(selected, text);
            reporter.start(QThread::LowestPriority);
        }
    } else if (result == 2) {
        ZelCrashReporter::deleteDumps(dumps);
    }
}

// A line on the terminal: "-kill" and a second start are commands given
// there, and say there what became of them.
void tellTerminal(const QString &text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}

// "-kill" asks no question: crash dumps waiting to be sent stay where they
// are for the next start that shows the window, and the terminal says so.
void keepUnsentCrashDumps()
{
    const QStringList dumps = frontendCrashReporter().searchDumps(QString());
    Logger::message(QStringLiteral("Found %1 unsent crash dumps; kept for the next start").arg(dumps.size()));
    if (dumps.isEmpty())
        return;
    tellTerminal(QCoreApplication::translate("main",
        "%n unsent crash dump(s) kept: the next start with -silent offers them.", nullptr,
        int(dumps.size())));
}

// Says on the terminal that this start gives way to the running program,
// as the server says it of a second server.
void tellAnotherInstanceRuns(bool kill)
{
    const QString text = kill
        ? QCoreApplication::translate("main",
            "Not started: Corvane is already running, so -kill did nothing. Quit the running Corvane "
            "first, then run -kill again to shut the media server down.")
        : QCoreApplication::translate("main", "Not started: Corvane is already running.");
    tellTerminal(text);
}

} // namespace

int main(int argc, char *argv[])
{
    createFrontendGlobals();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setStartDragDistance(50);

    QDir plugins(QCoreApplication::applicationDirPath());
    plugins.cdUp();
    plugins.cd(QStringLiteral("PlugIns"));
    QCoreApplication::addLibraryPath(plugins.absolutePath());

    // The program lives on in the tray with no window shown.
    QApplication::setQuitOnLastWindowClosed(false);

    initAppStoreDir();

    Logger::setFileName(appStoreDir() + QStringLiteral("frontend.log"));
    Logger::setEnabled(ZelSettings::showFrontendDebugLogs());
    MainWindow::setPreviousMessageHandler(installLoggerMessageHandler());

    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("frondend_en")))
        Logger::warning(QStringLiteral("Can't load translation file (file: %1, line: %2)")
                            .arg(QLatin1String(__FILE__))
                            .arg(__LINE__));
    QCoreApplication::installTranslator(translator.get());

    removeOldLogs();

    Logger::message(QStringLiteral("Starting frontend of version %1").arg(ZelAppFullVersion()));
    Logger::message(QStringLiteral("Application store dir: ") + appStoreDir());

    installTrashSound();

    qDebug().noquote() << QStringLiteral("Args: ") + QCoreApplication::arguments().join(QLatin1Char(' '));

    auto font = std::make_unique<QFont>(QStringLiteral("Myriad Pro"));
    font->setItalic(false);
    const QString resolvedFamily = QFontInfo(*font).family();
    Logger::message(QStringLiteral("Font: ") + resolvedFamily);
    if (resolvedFamily.contains(QLatin1String("Myriad Pro"), Qt::CaseInsensitive))
        QApplication::setFont(*font);

    const QStringList arguments = QCoreApplication::arguments().mid(1);

    // A running instance is left alone: it is not asked to show itself.
    singleInstanceGuard = new ZelSingleInstance(ZelSingleInstance::CorvanePorts);
    const QString appName = QCoreApplication::applicationName();
    if (singleInstanceGuard->checkAnotherInstance(2000, false, appName)
        || singleInstanceGuard->checkAnotherInstance(appName)) {
        Logger::error(QCoreApplication::translate("main", "Another instance found!"));
        // The log alone left a start from a terminal ending without a word,
        // and "-kill" ending as if it had done its work: it did nothing, and
        // a script is told so by the exit code.
        const bool kill = arguments.contains(QStringLiteral("-kill"));
        tellAnotherInstanceRuns(kill);
        delete singleInstanceGuard;
        singleInstanceGuard = nullptr;
        return kill ? 1 : 0;
    }

    // Made only once this start is the one that runs: a start that gives way
    // would put back the stop file of a running instance that was just asked
    // to end by its removal, and that instance would run on.
    Logger::message(QStringLiteral("Create stop file %1 doNotStopClientFile").arg(appStoreDir()));
    createEmptyFile(appStoreDir() + stopFileName);

    // From here on, deleting the stop file ends the program, without asking
    // any window (a question would keep it running) and also while a dialog
    // runs its own loop.
    ZelTaskManager *taskManager = ZelTaskManager::instance();
    QObject::connect(taskManager, &ZelTaskManager::quitProgram, &app, &endProgram);
    singleInstanceGuard->createServer();

    killServerOnStart = arguments.contains(QStringLiteral("-kill"));
    const bool silent = killServerOnStart || arguments.contains(QStringLiteral("-silent"));

    if (killServerOnStart)
        keepUnsentCrashDumps();
    else if (silent)
        checkUnsentCrashDumps();

    std::unique_ptr<MainWindow> window;
    int result = 0;
    if (!endRequested) {
        Logger::message(QCoreApplication::translate("main", "Creating main window"));
        window = std::make_unique<MainWindow>(nullptr, silent);
        mainWindowInstance = window.get();
        window->finishUi();
        Logger::message(QCoreApplication::translate("main", "Main window created"));
        if (!endRequested)
            result = app.exec();
    }

    // A report being formed or mailed stops at its next step; the rest goes
    // down meanwhile.
    ZelCrashReporter &reporter = frontendCrashReporter();
    reporter.requestStop();
    QDeadlineTimer reporterDeadline(ZelCrashReporter::STOP_WAIT_MS);

    delete singleInstanceGuard;
    singleInstanceGuard = nullptr;
    mainWindowInstance = nullptr;
    window.reset();
    // The task manager's loop uses the link's globals: it ends here, before
    // the application object and those go.
    taskManager->stop();
    font.reset();
    translator.reset();

    if (!reporter.wait(reporterDeadline)) {
        // Its thread would end the process as the reporter goes with the
        // globals: the program leaves without them.
        Logger::error(QStringLiteral("The crash reporter did not stop within %1 ms; leaving without it")
                          .arg(ZelCrashReporter::STOP_WAIT_MS));
        std::_Exit(result);
    }
    return result;
}
