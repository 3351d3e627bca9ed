#ifndef ZELTHREADEDTASKEXECUTOR_H
#define ZELTHREADEDTASKEXECUTOR_H

#include <QList>
#include <QMutex>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

// A thread of its own that hands queued tasks, one at a time and in queue
// order, to whatever is connected (directly) to executeTask. It starts when
// it is made; exit() ends it and drops what is still queued.
class ZelThreadedTaskExecutor : public QThread
{
    Q_OBJECT

public:
    explicit ZelThreadedTaskExecutor(QObject *parent);
    ~ZelThreadedTaskExecutor() override;

public slots:
    // Both may be called from any thread.
    void enqueue(const QVariant &task);
    void exit();

signals:
    // Emitted on the executor's thread.
    void executeTask(const QVariant &task);

protected:
    void run() override;

private:
    QMutex m_mutex;
    QWaitCondition m_condition;
    bool m_stop = false;
    QList<QVariant> m_queue;
};

#endif // ZELTHREADEDTASKEXECUTOR_H
