#include "zelcommunicationsocket.h"

#include "logger.h"
#include "zelcommunicationthread.h"

ZelCommunicationSocket::ZelCommunicationSocket(QObject *parent)
    : QTcpSocket(parent)
{
    connect(this, &QTcpSocket::disconnected, this, &ZelCommunicationSocket::disconnected);
}

ZelCommunicationSocket::~ZelCommunicationSocket()
{
    // The base destructor aborts a socket that is still open and reports the
    // disconnection; by then this part of the object is gone, so the slot must
    // no longer be reachable.
    disconnect(this, &QTcpSocket::disconnected, this, &ZelCommunicationSocket::disconnected);
}

void ZelCommunicationSocket::setThread(ZelCommunicationThread *thread)
{
    m_thread = thread;
}

void ZelCommunicationSocket::disconnected()
{
    Logger::message(QStringLiteral("Remote socket ") + peerAddress().toString() + QStringLiteral(" has been disconnected"));
    if (m_thread) {
        Logger::message(QStringLiteral("Canceling communication thread"));
        m_thread->cancel();
    }
}
