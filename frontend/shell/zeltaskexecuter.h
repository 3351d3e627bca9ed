#ifndef ZELTASKEXECUTER_H
#define ZELTASKEXECUTER_H

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

class ZelTask;

// Delivers the server's replies to their listeners on the thread that made
// the executer (the GUI thread: start-up makes it there before the link
// starts). The link thread queues each reply with addResponse(); delivery
// starts at once through a queued call when the queue turns non-empty, and
// the 100 ms timer is only the longest wait. Replies are delivered in the
// order the link read them, each deleted after its delivery.
class ZelTaskExecuter : public QObject
{
    Q_OBJECT

public:
    static constexpr int DELIVERY_INTERVAL_MS = 100;

    // The executer, made on first use on the calling thread.
    static ZelTaskExecuter *instance();

    // Takes over a reply copy (status 5). Safe from any thread.
    void addResponse(ZelTask *task);

    // Replies waiting for delivery.
    int queuedCount();

public slots:
    // Delivers every queued reply, also those queued meanwhile. A call made
    // while a delivery runs (a listener's modal dialog turns a nested event
    // loop) returns at once: the running one goes on once the listener
    // returns, so later replies keep their order.
    void processTasks();

private:
    ZelTaskExecuter();

    QMutex m_queueMutex;
    QList<ZelTask *> m_queue;
    QTimer m_timer;
    bool m_delivering = false;
};

#endif // ZELTASKEXECUTER_H
