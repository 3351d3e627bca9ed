#ifndef ZELTASKMANAGER_H
#define ZELTASKMANAGER_H

#include "sprogressstate.h"
#include "zelabstracttaskmanager.h"
#include "zeltasktype.h"

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <functional>
#include <memory>

class ZelMediaDb;
class ZelRadioInfoGetter;
class ZelTask;
class ZelTrackFailure;

// The server's request executor. Its thread runs the base's loop, which
// hands each received task to execute() and each finished one to finished().
// execute() runs the handler registered for the task's type with one database
// object per task; finished() hands the reply to the connection that asked.
//
// It is also the progress hub: long jobs pass their progress to
// smProgressStateChanged(), which sends one copy to every connection that has
// an open ttListenProgress request.
class ZelTaskManager : public ZelAbstractTaskManager
{
    Q_OBJECT

public:
    // What a handler sees of the task it executes. The task's mutex is held
    // while the handler runs.
    class TaskContext
    {
    public:
        ZelTask *task() const { return m_task; }
        // The request's payload, and an empty buffer for the reply, both at
        // the link's stream version.
        QDataStream &in() { return m_in; }
        QDataStream &out() { return m_out; }
        // Room for a reply of about that many bytes, so a large one is
        // written without growing the buffer again and again.
        void reserveReply(qsizetype bytes);
        // Writes the reply into buffer instead of a new one: its bytes are
        // dropped, its room is kept. Only before anything is written.
        void useReplyBuffer(QByteArray buffer);

        // The task's own database object, made on first use so that tasks
        // that never touch the database never open it. Null when no database
        // factory is installed.
        ZelMediaDb *db();

        // The four ways a handler ends.
        void reply(); // the output buffer becomes the reply
        void replyEmpty(); // an empty reply
        void echo(); // the reply carries the request's own payload
        void drop(); // no reply; the task is deleted
        // The output buffer becomes the reply and leaves at once, before the
        // handler's remaining work (a UPnP update, which may wait for the
        // tree being built), instead of once the handler returns.
        void replyNow();

        // Runs work with the task's mutex released, for handlers that call
        // into other jobs or into the progress hub; the mutex is taken again
        // afterwards, also when the work throws.
        void withTaskUnlocked(const std::function<void()> &work);

    private:
        friend class ZelTaskManager;
        TaskContext(ZelTaskManager *manager, ZelTask *task, const QByteArray &request);

        ZelTaskManager *m_manager;
        ZelTask *m_task;
        QByteArray m_request;
        QByteArray m_output;
        QDataStream m_in;
        QDataStream m_out;
        std::shared_ptr<ZelMediaDb> m_db;
        bool m_dbMade = false;
    };

    using Handler = std::function<void(TaskContext &)>;
    using DatabaseFactory = std::function<std::shared_ptr<ZelMediaDb>()>;
    using IdleCheck = std::function<bool()>;

    // The single instance, made and started on the first call.
    static ZelTaskManager *instance();

    explicit ZelTaskManager(QObject *parent = nullptr);
    ~ZelTaskManager() override;

    // Plugs a handler into the dispatch for one task type (1 to 50).
    void setHandler(int taskType, Handler handler);
    bool hasHandler(int taskType) const;
    // The reply a request of that type gets when its handler throws, for a
    // request whose reply the peer waits for before it asks again (a batch
    // of cover previews): without one the request is dropped unanswered.
    void setFailureReply(int taskType, const QByteArray &payload);

    // How each task gets its database object: a new ZelMediaDb (its own
    // connection) unless replaced, e.g. by tests that run without a database.
    void setDatabaseFactory(DatabaseFactory factory);

    // A long job (scan queue, cover-art download, clean-up) tells whether it
    // is idle; a new progress listener is sent the last state while any is
    // busy.
    void addJobIdleCheck(IdleCheck isIdle);
    bool jobsIdle() const;

    sProgressState lastState() const;

    // Progress listeners one connection keeps; a further one ends the oldest.
    static constexpr int MAX_LISTENERS_PER_CONNECTION = 8;

    // The requests of one connection that wait to be executed, and with
    // payloadBytes their payload bytes together. Tasks being worked on at
    // this moment are not counted.
    int waitingTaskCount(int threadId, qint64 *payloadBytes = nullptr);

    void execute(ZelTask *task);
    void finished(ZelTask *task);

    // The stored track failures with their files' names and sizes and,
    // unless infoOnly, the files themselves, read with a database of its
    // own (see ZelListTaskHandlers::trackFailures for the reply's bound).
    QList<ZelTrackFailure> getTrackFailures(bool infoOnly);

    // The radio stream prober, made by the first execute() so that it lives
    // on the task-manager thread, whose loop turns its events; its reports
    // reach gotRadioInfo() on this object's thread. Null before that.
    void createRadioInfoGetter();
    ZelRadioInfoGetter *radioInfoGetter() const { return m_radioInfoGetter; }

public slots:
    void startAbstractProgress(const QString &label);
    void startAbstractProgress();
    void stopAbstractProgress();
    void smProgressStateChanged(const sProgressState &state);
    // Reached by the scan queue's libraryAdded(); covers of a new library are
    // asked for album by album instead, so there is nothing to do here.
    void downloadCovers(qlonglong idLib);
    // Reached by the scan queue after a scan (on the thread that owns this
    // object): covers are looked for on the web for the albums of the set
    // that still have none.
    void downloadCovers(const QSet<qlonglong> &albumIds);
    // Stores what the prober learnt of a station's stream (or drops what was
    // stored when the stream could not be reached) and tells the listeners
    // ("GotRadioInfo").
    void gotRadioInfo();

protected:
    void startTask(ZelTask *task) override;
    void finishTask(ZelTask *task) override;

private:
    void listenProgress(TaskContext &context);
    void endOldestListeners(const ZelTask *newListener);
    Handler handlerFor(int taskType) const;
    std::shared_ptr<ZelMediaDb> makeDatabase() const;

    // Written by every thread that reports progress.
    mutable QMutex m_lastStateMutex;
    sProgressState m_lastState;

    mutable QMutex m_setupMutex;
    QHash<int, Handler> m_handlers;
    QHash<int, QByteArray> m_failureReplies;
    DatabaseFactory m_databaseFactory;
    QList<IdleCheck> m_idleChecks;
    std::atomic<ZelRadioInfoGetter *> m_radioInfoGetter { nullptr };
};

#endif // ZELTASKMANAGER_H
