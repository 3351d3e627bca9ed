/*
 * Hands each accepted descriptor straight to the server, creating no QTcpSocket for it.
 */
#include "zelhttplistener.h"

#include "zelhttpserver.h"

ZelHttpListener::ZelHttpListener(ZelHttpServer *server)
    : m_server(server)
{ }

void ZelHttpListener::incomingConnection(qintptr descriptor)
{
    m_server->acceptConnection(descriptor);
}
