#ifndef ZELHTTPLISTENER_H
#define ZELHTTPLISTENER_H

#include <QTcpServer>

class ZelHttpServer;

// The listening socket of a ZelHttpServer; lives on the server's listener
// thread and passes every accepted descriptor on.
class ZelHttpListener : public QTcpServer
{
    Q_OBJECT
public:
    explicit ZelHttpListener(ZelHttpServer *server);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ZelHttpServer *m_server;
};

#endif // ZELHTTPLISTENER_H
