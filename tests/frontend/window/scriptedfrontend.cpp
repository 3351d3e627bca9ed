// The Corvane program itself (its own main() is linked in beside this file)
// with a script run inside it, as a user would act: once the window is up,
// "Report a bug" is chosen, the dialog is given a description and sent, and
// the stop file is deleted at once, while the report is still being formed
// or mailed. tst_mainwindowprogram runs it and looks at how it ends.

#include "appstoredir.h"
#include "mainwindow.h"
#include "modalanswerer.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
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

void runScript()
{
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
