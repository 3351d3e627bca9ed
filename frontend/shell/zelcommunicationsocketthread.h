#ifndef ZELCOMMUNICATIONSOCKETTHREAD_H
#define ZELCOMMUNICATIONSOCKETTHREAD_H

#include <QPointer>
#include <QThread>

// The link thread: makes the link (ZelCommunicationSocketController), so the
// socket and its timers live here, starts the first connection attempt and
// runs the event loop until quit() ends it.
//
// The link knows no window: the object given at construction receives its
// reports through its slots serverConnectionError(QString) and
// serverStateChanged(serverState), connected (queued) when the thread starts.
class ZelCommunicationSocketThread : public QThread
{
    Q_OBJECT

public:
    explicit ZelCommunicationSocketThread(QObject *receiver = nullptr, QObject *parent = nullptr);
    // Ends the event loop if it still runs and waits for the thread; the link
    // goes with the thread.
    ~ZelCommunicationSocketThread() override;

signals:
    void reconnectNeed();
    // The link has handed a request of that type to the system whole;
    // emitted on the thread that owns this object.
    void requestWritten(int taskType);

public slots:
    // Asks the link to reconnect on its own thread.
    void reconnect();
    // Asks the link to close its connection.
    void disconnect();

protected:
    void run() override;

private:
    QPointer<QObject> m_receiver;
};

#endif // ZELCOMMUNICATIONSOCKETTHREAD_H
