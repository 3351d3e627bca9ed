#ifndef ZELCOMMUNICATIONSOCKET_H
#define ZELCOMMUNICATIONSOCKET_H

#include <QTcpSocket>

class ZelCommunicationThread;

// The socket of one frontend connection. It lives on its connection thread,
// which runs no event loop: its disconnected() signal is delivered inside the
// thread's own socket waits, and it cancels the thread from there.
class ZelCommunicationSocket : public QTcpSocket
{
    Q_OBJECT

public:
    explicit ZelCommunicationSocket(QObject *parent = nullptr);
    ~ZelCommunicationSocket() override;

    void setThread(ZelCommunicationThread *thread);

private slots:
    void disconnected();

private:
    ZelCommunicationThread *m_thread = nullptr;
};

#endif // ZELCOMMUNICATIONSOCKET_H
