// The Corvane program itself (its own main() is linked in beside this file)
// with a script run inside it, as a user would act. By default: once the
// window is up, "Report a bug" is chosen, the dialog is given a description
// and sent, and the stop file is deleted at once, while the report is still
// being formed or mailed. With CORVANE_SCRIPT=empty-crash-report: the crash
// dialog of a silent start gets every row unticked and no description and
// is sent, each window answered is logged ("[script] answered: " and its
// text), and the stop file is deleted once the main window is there.
// tst_mainwindowprogram runs it and looks at how it ends.

#include "appstoredir.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalanswerer.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

namespace {

QAction *reportABug()
{
    if (!mainWindowInstance || !mainWindowInstance->menuBar())
        return nullptr;
    for (QAction *menu : mainWindowInstance->menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction *entry : menu->menu()->actions()) {
            if (entry->text() == QLatin1String("Report a bug"))
                return entry;
        }
    }
    return nullptr;
}

void logAnswered(QWidget *window)
{
    const auto *box = qobject_cast<QMessageBox *>(window);
    Logger::message(QStringLiteral("[script] answered: ")
        + (box ? box->text() : window->windowTitle()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void sendAnEmptyCrashReport()
{
    auto *answerer = new ModalAnswerer;
    answerer->handle([](QWidget *dialog) {
        logAnswered(dialog);
        QAbstractItemModel *rows = dialog->findChild<QTableView *>(QStringLiteral("twCrashList"))->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            rows->setData(rows->index(row, 0), false, Qt::DisplayRole);
        dialog->findChild<QPushButton *>(QStringLiteral("pbSend"))->click();
    });
    answerer->handle([](QWidget *box) {
        logAnswered(box);
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (!mainWindowInstance)
            return;
        poll->stop();
        QFile::remove(appStoreDir() + QStringLiteral("doNotStopClientFile"));
    });
    poll->start(50);
}

void runScript()
{
    if (qEnvironmentVariable("CORVANE_SCRIPT") == QLatin1String("empty-crash-report"))
        return sendAnEmptyCrashReport();
    // Lives to the end of the process: as a child of the application object
    // it would take itself off that object while the object goes.
    auto *answerer = new ModalAnswerer;
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answerer] {
        QAction *entry = reportABug();
        if (!entry)
            return;
        poll->stop();
        answerer->handle([](QWidget *dialog) {
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("teDescription"))
                ->setPlainText(QStringLiteral("The program was asked to end while this report was sent."));
            dialog->findChild<QPushButton *>(QStringLiteral("pbSend"))->click();
        });
        // Returns once the dialog is done and the reporter has started.
        entry->trigger();
        QFile::remove(appStoreDir() + QStringLiteral("doNotStopClientFile"));
    });
    poll->start(50);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(runScript)
