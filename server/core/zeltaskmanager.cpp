#include "zeltaskmanager.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zelcleanupmanager.h"
#include "zelcleanuptaskhandlers.h"
#include "zelcommunicationservercontroller.h"
#include "zelcoverartsdownloadmanager.h"
#include "zelcovertaskhandlers.h"
#include "zeldbmediaservercontroller.h"
#include "zellisttaskhandlers.h"
#include "zelmediadb.h"
#include "zelradioinfogetter.h"
#include "zelradiotaskhandlers.h"
#include "zelsearchmediaqueue.h"
#include "zelservertaskhandlers.h"
#include "zelsharetaskhandlers.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltrackfailure.h"
#include "zeltracksupdater.h"
#include "zeltracktaskhandlers.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QSet>

#include <exception>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

// ---------------------------------------------------------------------------
// TaskContext

ZelTaskManager::TaskContext::TaskContext(ZelTaskManager *manager, ZelTask *task, const QByteArray &request)
    : m_manager(manager)
    , m_task(task)
    , m_request(request)
    , m_in(m_request)
    , m_out(&m_output, QIODevice::WriteOnly)
{
    m_in.setVersion(ZEL_STREAM_VERSION);
    m_out.setVersion(ZEL_STREAM_VERSION);
}

void ZelTaskManager::TaskContext::reserveReply(qsizetype bytes)
{
    m_output.reserve(bytes);
#ifdef Q_OS_LINUX
    // A large reply lands in fresh memory, and a fault for every 4 KiB page
    // costs more than building the reply: about 0.4 s for 40 MB on a loaded
    // virtual machine, against some 30 ms in 2 MiB pages. Ask for those
    // where the system hands them out on request.
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    if (quintptr(m_output.capacity()) >= 4 * hugePage) {
        const auto begin = quintptr(m_output.data());
        const quintptr first = (begin + hugePage - 1) & ~(hugePage - 1);
        const quintptr last = (begin + quintptr(m_output.capacity())) & ~(hugePage - 1);
        if (last > first)
            madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    }
#endif
}

void ZelTaskManager::TaskContext::useReplyBuffer(QByteArray buffer)
{
    // The stream's buffer device writes into m_output wherever it stands, and
    // nothing was written yet, so it starts at the buffer's first byte.
    Q_ASSERT(m_output.isEmpty());
    m_output = std::move(buffer);
    m_output.resize(0);
}

ZelMediaDb *ZelTaskManager::TaskContext::db()
{
    if (!m_dbMade) {
        m_dbMade = true;
        m_db = m_manager->makeDatabase();
    }
    return m_db.get();
}

void ZelTaskManager::TaskContext::reply()
{
    m_task->setData(m_output);
    m_task->status = ZelTask::tsReady;
}

void ZelTaskManager::TaskContext::replyNow()
{
    reply();
    // What the loop's finishing does, with the task's mutex already held.
    ZelCommunicationServerController::instance()->sendToThread(m_task);
    m_task->status = ZelTask::tsDone;
}

void ZelTaskManager::TaskContext::replyEmpty()
{
    m_task->clearData();
    m_task->status = ZelTask::tsReady;
}

void ZelTaskManager::TaskContext::echo()
{
    m_task->status = ZelTask::tsReady;
}

void ZelTaskManager::TaskContext::drop()
{
    m_task->status = ZelTask::tsDone;
}

void ZelTaskManager::TaskContext::withTaskUnlocked(const std::function<void()> &work)
{
    struct Relock
    {
        ZelTask *task;
        ~Relock() { task->mutex.lock(); }
    };
    m_task->mutex.unlock();
    Relock relock { m_task };
    work();
}

// ---------------------------------------------------------------------------
// ZelTaskManager

ZelTaskManager *ZelTaskManager::instance()
{
    static QMutex mutex;
    static ZelTaskManager *manager = nullptr;
    QMutexLocker locker(&mutex);
    if (!manager) {
        manager = new ZelTaskManager;
        manager->start(QThread::InheritPriority);
    }
    return manager;
}

ZelTaskManager::ZelTaskManager(QObject *parent)
    : ZelAbstractTaskManager(parent)
    , m_lastState(0, 0, QString(), QByteArray())
{
    qRegisterMetaType<sProgressState>("sProgressState");

    m_databaseFactory = [] { return std::make_shared<ZelMediaDb>(); };

    // The long jobs whose progress a new listener must catch up with.
    addJobIdleCheck([] { return ZelSearchMediaQueue::instance()->isIdle(); });
    addJobIdleCheck([] { return ZelCoverArtsDownloadManager::instance()->isIdle(); });
    addJobIdleCheck([] { return ZelCleanupManager::instance()->isIdle(); });

    // The clean-up reports from its own threads; server/library cannot call
    // this class, so its signal is wired here.
    connect(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState, this,
        &ZelTaskManager::smProgressStateChanged, Qt::DirectConnection);
    // Scan progress leaves from the queue's and the worker's threads.
    connect(ZelSearchMediaQueue::instance(), &ZelSearchMediaQueue::changeProgressState, this,
        &ZelTaskManager::smProgressStateChanged, Qt::DirectConnection);
    // The cover-art download reports from whichever thread drives it.
    connect(ZelCoverArtsDownloadManager::instance(), &ZelCoverArtsDownloadManager::changeProgressState, this,
        &ZelTaskManager::smProgressStateChanged, Qt::DirectConnection);
    // The tag write-back reports from its own thread, under its mutex.
    connect(ZelTracksUpdater::instance(), &ZelTracksUpdater::changeProgressState, this,
        &ZelTaskManager::smProgressStateChanged, Qt::DirectConnection);

    setHandler(ttPing, [](TaskContext &context) { context.echo(); });
    setHandler(ttListenProgress, [this](TaskContext &context) { listenProgress(context); });
    ZelTrackTaskHandlers::install(this);
    ZelServerTaskHandlers::install(this);
    ZelCleanupTaskHandlers::install(this);
    ZelListTaskHandlers::install(this);
    ZelShareTaskHandlers::install(this);
    ZelCoverTaskHandlers::install(this);
    ZelRadioTaskHandlers::install(this);
}

ZelTaskManager::~ZelTaskManager()
{
    stop();
}

void ZelTaskManager::setHandler(int taskType, Handler handler)
{
    QMutexLocker locker(&m_setupMutex);
    m_handlers.insert(taskType, std::move(handler));
}

bool ZelTaskManager::hasHandler(int taskType) const
{
    QMutexLocker locker(&m_setupMutex);
    return m_handlers.contains(taskType);
}

ZelTaskManager::Handler ZelTaskManager::handlerFor(int taskType) const
{
    QMutexLocker locker(&m_setupMutex);
    return m_handlers.value(taskType);
}

void ZelTaskManager::setFailureReply(int taskType, const QByteArray &payload)
{
    QMutexLocker locker(&m_setupMutex);
    m_failureReplies.insert(taskType, payload);
}

void ZelTaskManager::setDatabaseFactory(DatabaseFactory factory)
{
    QMutexLocker locker(&m_setupMutex);
    m_databaseFactory = std::move(factory);
}

std::shared_ptr<ZelMediaDb> ZelTaskManager::makeDatabase() const
{
    DatabaseFactory factory;
    {
        QMutexLocker locker(&m_setupMutex);
        factory = m_databaseFactory;
    }
    return factory ? factory() : nullptr;
}

void ZelTaskManager::addJobIdleCheck(IdleCheck isIdle)
{
    QMutexLocker locker(&m_setupMutex);
    m_idleChecks.append(std::move(isIdle));
}

bool ZelTaskManager::jobsIdle() const
{
    QList<IdleCheck> checks;
    {
        QMutexLocker locker(&m_setupMutex);
        checks = m_idleChecks;
    }
    for (const IdleCheck &isIdle : qAsConst(checks)) {
        if (!isIdle())
            return false;
    }
    return true;
}

sProgressState ZelTaskManager::lastState() const
{
    QMutexLocker locker(&m_lastStateMutex);
    return m_lastState;
}

int ZelTaskManager::waitingTaskCount(int threadId, qint64 *payloadBytes)
{
    int count = 0;
    qint64 bytes = 0;
    QMutexLocker locker(&m_taskListMutex);
    for (const ZelTaskPtr &task : qAsConst(m_taskList)) {
        // A task whose mutex is held is being executed or finished; waiting
        // for it here would stall the connection behind a long handler.
        if (!task->mutex.tryLock())
            continue;
        if (task->threadId == threadId && task->status == ZelTask::tsNew) {
            ++count;
            bytes += task->dataSize();
        }
        task->mutex.unlock();
    }
    if (payloadBytes)
        *payloadBytes = bytes;
    return count;
}

void ZelTaskManager::startTask(ZelTask *task)
{
    execute(task);
}

void ZelTaskManager::finishTask(ZelTask *task)
{
    finished(task);
}

void ZelTaskManager::execute(ZelTask *task)
{
    if (!task)
        return;
    // The connection thread has let go of the task: its payload is read here
    // without the lock, as the handlers read their copy.
    createRadioInfoGetter();
    TaskContext context(this, task, task->payload());

    task->mutex.lock();
    task->status = ZelTask::tsExecuting;
    task->timestamp = QDateTime::currentSecsSinceEpoch();

    const int type = task->taskType;
    if (type >= 1 && type < ZEL_TASK_TYPE_COUNT) {
        const Handler handler = handlerFor(type);
        if (handler) {
            try {
                handler(context);
            } catch (const std::exception &e) {
                // A handler catches what it expects; anything else must not
                // leave this thread, which would end the server.
                Logger::error(QStringLiteral("ZelTaskManager::execute(): %1 failed: %2")
                                  .arg(task->toString(), QString::fromLocal8Bit(e.what())));
                std::optional<QByteArray> failureReply;
                {
                    QMutexLocker locker(&m_setupMutex);
                    const auto found = m_failureReplies.constFind(type);
                    if (found != m_failureReplies.constEnd())
                        failureReply = *found;
                }
                // A request whose peer waits for its answer gets one: its
                // handler's own when it had made it, else the failure reply.
                if (!failureReply) {
                    context.drop();
                } else if (task->status == ZelTask::tsExecuting) {
                    Logger::warning(QStringLiteral("ZelTaskManager::execute(): %1 is answered with its "
                                                   "failure reply")
                                        .arg(task->toString()));
                    task->setData(*failureReply);
                    task->status = ZelTask::tsReady;
                }
            }
        } else {
            Logger::warning(QStringLiteral("ZelTaskManager::execute(): no handler for ") + task->toString());
        }
    }

    // Only progress listeners stay open. Every other task that produced no
    // reply is ended here, so requests without an answer (unknown types,
    // shut-down, searches) do not pile up in the list for the life of the
    // server.
    if (task->status == ZelTask::tsExecuting && task->taskType != ttListenProgress)
        task->status = ZelTask::tsDone;
    task->mutex.unlock();
}

void ZelTaskManager::finished(ZelTask *task)
{
    if (!task)
        return;
    QMutexLocker locker(&task->mutex);
    ZelCommunicationServerController::instance()->sendToThread(task);
    task->status = ZelTask::tsDone;
}

QList<ZelTrackFailure> ZelTaskManager::getTrackFailures(bool infoOnly)
{
    const std::shared_ptr<ZelMediaDb> db = makeDatabase();
    if (!db)
        return {};
    return ZelListTaskHandlers::trackFailures(*db, infoOnly);
}

void ZelTaskManager::listenProgress(TaskContext &context)
{
    Logger::message(QStringLiteral("Add listener for thread ") + QString::number(context.task()->threadId));
    // The jobs report progress while holding their own locks, and the progress
    // walk takes every listener's mutex, this one included: the jobs' idle
    // state is read with the task's mutex released so the two never wait on
    // each other.
    context.withTaskUnlocked([this, &context] {
        endOldestListeners(context.task());
        if (!jobsIdle())
            smProgressStateChanged(lastState());
    });
}

// A frontend keeps one listener open; a peer that sends listener after
// listener would otherwise pile them up in the task list for the life of its
// connection. The oldest are ended the way a listener of a closed connection
// is: the loop deletes them.
void ZelTaskManager::endOldestListeners(const ZelTask *newListener)
{
    const int threadId = newListener->threadId;
    QMutexLocker listLocker(&m_taskListMutex);
    QList<ZelTask *> kept;
    for (const ZelTaskPtr &task : qAsConst(m_taskList)) {
        if (task.data() == newListener)
            continue;
        QMutexLocker taskLocker(&task->mutex);
        if (task->taskType == ttListenProgress && task->threadId == threadId
            && task->status == ZelTask::tsExecuting)
            kept.append(task.data());
    }
    // Listeners sit in list order, oldest first.
    for (qsizetype i = 0; i + MAX_LISTENERS_PER_CONNECTION <= kept.size(); ++i) {
        ZelTask *oldest = kept.at(i);
        QMutexLocker taskLocker(&oldest->mutex);
        oldest->status = ZelTask::tsDone;
        oldest->taskType = ttNoneNA;
        Logger::warning(
            QStringLiteral("Connection %1 keeps more than %2 progress listeners; the oldest is ended")
                .arg(threadId)
                .arg(MAX_LISTENERS_PER_CONNECTION));
    }
}

void ZelTaskManager::startAbstractProgress(const QString &label)
{
    smProgressStateChanged(sProgressState(1, 0, label, QByteArray()));
}

void ZelTaskManager::startAbstractProgress()
{
    startAbstractProgress(QString());
}

void ZelTaskManager::stopAbstractProgress()
{
    smProgressStateChanged(sProgressState(2, 0, QString(), QByteArray()));
}

void ZelTaskManager::downloadCovers(qlonglong idLib)
{
    Q_UNUSED(idLib);
}

void ZelTaskManager::downloadCovers(const QSet<qlonglong> &albumIds)
{
    ZelCoverArtsDownloadManager *covers = ZelCoverArtsDownloadManager::instance();
    covers->start();
    covers->setSilent(false);
    const std::shared_ptr<ZelMediaDb> db = makeDatabase();
    if (!db)
        return;
    for (const qlonglong idAlbum : albumIds) {
        // Albums that found a cover meanwhile keep it.
        if (db->getAlbumCoverArtIds(idAlbum).isEmpty())
            covers->startDownload(db->getAlbum(idAlbum), QString());
    }
}

void ZelTaskManager::createRadioInfoGetter()
{
    // One prober per manager (the server has one manager), made on the thread
    // that executes the tasks and never deleted.
    if (m_radioInfoGetter)
        return;
    auto *getter = new ZelRadioInfoGetter;
    connect(getter, &ZelRadioInfoGetter::gotInfo, this, &ZelTaskManager::gotRadioInfo, Qt::QueuedConnection);
    m_radioInfoGetter = getter;
}

void ZelTaskManager::gotRadioInfo()
{
    ZelRadioInfoGetter *getter = m_radioInfoGetter;
    const std::shared_ptr<ZelMediaDb> db = makeDatabase();
    if (!getter || !db)
        return;
    ZelRadioInfo info = getter->info();
    ZelRadio radio = getter->radio();
    const int result = getter->state();
    Logger::debug(QStringLiteral("Got radio info."));
    Logger::debug(QStringLiteral("Result: %1 Id: %2").arg(result).arg(radio.id));
    if (result == ZelRadioInfoGetter::stFailed) {
        db->deleteRadioInfo(radio.id);
    } else if (db->getRadio(radio.id).id == -1) {
        // Removed while its stream was asked: storing it would bring it back.
        Logger::message(QStringLiteral("ZelTaskManager::gotRadioInfo(): station %1 is gone; its stream "
                                       "information is not stored")
                            .arg(radio.id));
    } else {
        const bool genreFound = radio.genre.Name.isEmpty() && !info.Genre.isEmpty();
        if (genreFound)
            radio.genre = ZelGenre(-1, -1, info.Genre);
        db->updateRadio(radio);
        db->updateRadioInfo(info);
        // The published Radios held the station under Unknown, and the
        // published playlists without its genre.
        if (genreFound) {
            ZelDbMediaServerController *upnp = ZelDbMediaServerController::instance();
            upnp->updateCategory(ctRadios);
            if (ZelListTaskHandlers::playlistsHoldStation(*db, radio.id))
                upnp->updateCategory(ctPlaylists);
        }
    }

    QByteArray report;
    QDataStream out(&report, QIODevice::WriteOnly);
    out.setVersion(ZEL_STREAM_VERSION);
    out << QStringLiteral("GotRadioInfo");
    smProgressStateChanged(sProgressState(4, 0, QString(), report));
}

void ZelTaskManager::smProgressStateChanged(const sProgressState &state)
{
    {
        QMutexLocker locker(&m_lastStateMutex);
        m_lastState = state;
    }
    Logger::message(QStringLiteral("Progress state: %1 | Progress: %2").arg(state.state).arg(state.progress));

    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        out << state;
    }

    ZelCommunicationServerController *server = ZelCommunicationServerController::instance();
    QSet<int> served;
    QList<ZelTask *> replies;
    bool listenerEnded = false;
    {
        QMutexLocker listLocker(&m_taskListMutex);
        for (int index = 0; index < m_taskList.size(); ++index) {
            ZelTask *listener = m_taskList.at(index).data();
            if (listener->taskType != ttListenProgress)
                continue;
            QMutexLocker taskLocker(&listener->mutex);
            if (!server->isThreadAlive(listener->threadId)) {
                listener->status = ZelTask::tsDone;
                listener->taskType = ttNoneNA;
                listenerEnded = true;
            } else if (listener->status == ZelTask::tsExecuting) {
                if (served.contains(listener->threadId)) {
                    Logger::error(QStringLiteral("Progress was already sent for thread: ")
                        + QString::number(listener->threadId));
                } else {
                    served.insert(listener->threadId);
                    Logger::message(
                        QStringLiteral("Task %1 found for thread: %2").arg(index).arg(listener->threadId));
                    auto *copy = new ZelTask(*listener);
                    taskLocker.unlock();
                    copy->setData(payload);
                    copy->status = ZelTask::tsReady;
                    replies.append(copy);
                }
            }
        }
    }
    for (ZelTask *reply : qAsConst(replies))
        addTask(ZelTaskPtr(reply));
    if (listenerEnded)
        wake();
}
