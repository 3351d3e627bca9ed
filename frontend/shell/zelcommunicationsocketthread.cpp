#include "zelcommunicationsocketthread.h"

#include "logger.h"
#include "serverstate.h"
#include "zelcommunicationsocketcontroller.h"
#include "zeltaskmanager.h"

#include <QMetaObject>

ZelCommunicationSocketThread::ZelCommunicationSocketThread(QObject *receiver, QObject *parent)
    : QThread(parent)
    , m_receiver(receiver)
{ }

ZelCommunicationSocketThread::~ZelCommunicationSocketThread()
{
    quit();
    wait();
}

void ZelCommunicationSocketThread::reconnect()
{
    Logger::message(QStringLiteral("Queried for reconnect..."));
    emit reconnectNeed();
}

void ZelCommunicationSocketThread::disconnect()
{
    if (!isRunning())
        return;
    ZelCommunicationSocketController *link = ZelCommunicationSocketController::instance(false);
    QMetaObject::invokeMethod(
        link, [link] { link->disconnectFromServer(); }, Qt::QueuedConnection);
}

void ZelCommunicationSocketThread::run()
{
    qRegisterMetaType<serverState>("serverState");
    Logger::message(QStringLiteral("ZelCommunicationSocketThread::run() begins"));

    ZelCommunicationSocketController *link = ZelCommunicationSocketController::instance(true);
    QObject::connect(this, &ZelCommunicationSocketThread::reconnectNeed, link,
        &ZelCommunicationSocketController::reconnect, Qt::QueuedConnection);
    QObject::connect(link, &ZelCommunicationSocketController::requestWritten, this,
        &ZelCommunicationSocketThread::requestWritten, Qt::QueuedConnection);
    if (m_receiver) {
        QObject::connect(link, SIGNAL(connectionError(QString)), m_receiver,
            SLOT(serverConnectionError(QString)), Qt::QueuedConnection);
        QObject::connect(link, SIGNAL(serverStateChanged(serverState)), m_receiver,
            SLOT(serverStateChanged(serverState)), Qt::QueuedConnection);
    }
    link->connect();

    Logger::message(QStringLiteral("ZelCommunicationSocketThread::run() still running"));
    exec();

    // The link lives on this thread: it goes here, while its thread still
    // runs, so its socket and timers are taken down where they belong.
    link->abort();
    delete link;
    // The socket's end is handled from the event loop, which has ended:
    // the requests sent on it would wait for their replies for ever.
    ZelTaskManager::dropSentTasksOfEndedLink();
    Logger::message(QStringLiteral("ZelCommunicationSocketThread::run() has been ended"));
}
