#ifndef ZELREQUESTPACE_H
#define ZELREQUESTPACE_H

#include <QElapsedTimer>
#include <QMutex>
#include <QWaitCondition>

#include <functional>

// One pace shared by every thread that asks a web service: requests leave at
// least the interval apart, whichever thread sends them. Waits end early when
// the waiter's cancel check turns true after wakeAll().
class ZelRequestPace
{
public:
    using CancelCheck = std::function<bool()>;

    explicit ZelRequestPace(int intervalMs);

    void setInterval(int intervalMs);
    // Waits for this thread's turn and takes it; false when cancelled first.
    bool waitTurn(const CancelCheck &isCancelled);
    // Waits msecs unless cancelled first; false when cancelled.
    bool pause(int msecs, const CancelCheck &isCancelled);
    // Lets every waiter look at its cancel check again.
    void wakeAll();

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
    QElapsedTimer m_clock;
    qint64 m_nextTurn = 0;
    int m_intervalMs;
};

#endif // ZELREQUESTPACE_H
