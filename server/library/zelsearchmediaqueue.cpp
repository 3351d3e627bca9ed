#include "zelsearchmediaqueue.h"

#include "fileutils.h"
#include "logger.h"
#include "zeldbmediaservercontroller.h"
#include "zelmediadb.h"
#include "zelnativemediawatcher.h"
#include "zelsearchmedia.h"
#include "zelthreadbody.h"

#include <QCoreApplication>
#include <QMutexLocker>

#include <malloc.h>

ZelSearchMediaQueue *ZelSearchMediaQueue::instance()
{
    static QMutex mutex;
    static ZelSearchMediaQueue *queue = nullptr;
    QMutexLocker locker(&mutex);
    if (!queue) {
        queue = new ZelSearchMediaQueue;
        queue->start(QThread::InheritPriority);
        queue->setPriority(QThread::LowestPriority);
    }
    return queue;
}

ZelSearchMediaQueue::ZelSearchMediaQueue() = default;

ZelSearchMediaQueue::~ZelSearchMediaQueue()
{
    requestInterruption();
    cancelAllTasks();
    {
        QMutexLocker locker(&m_listMutex);
        m_listChanged.wakeAll();
    }
    wait();
}

void ZelSearchMediaQueue::addTask(const ZelSearchMediaTask &task)
{
    QMutexLocker locker(&m_listMutex);
    Logger::message(QStringLiteral("New task (%1) for dir \"%2\" added").arg(task.action).arg(task.path));
    m_tasks.append(task);
    m_listChanged.wakeOne();
}

void ZelSearchMediaQueue::cancelTask()
{
    Logger::message(QStringLiteral("ZelSearchMediaQueue::cancelTask()"));
    {
        QMutexLocker locker(&m_workerMutex);
        if (m_worker)
            m_worker->cancelProcess();
    }
    Logger::message(QStringLiteral("canceled"));
}

void ZelSearchMediaQueue::cancelAllTasks()
{
    Logger::message(QStringLiteral("ZelSearchMediaQueue::cancelAllTasks()"));
    {
        QMutexLocker locker(&m_listMutex);
        m_tasks.clear();
    }
    cancelTask();
}

bool ZelSearchMediaQueue::isIdle() const
{
    QMutexLocker locker(&m_idleMutex);
    return m_idle;
}

int ZelSearchMediaQueue::nextAction() const
{
    QMutexLocker locker(&m_listMutex);
    return m_tasks.isEmpty() ? 0 : m_tasks.first().action;
}

void ZelSearchMediaQueue::setIdle(bool idle)
{
    QMutexLocker locker(&m_idleMutex);
    m_idle = idle;
}

void ZelSearchMediaQueue::run()
{
    zelRunThreadBody(QStringLiteral("ZelSearchMediaQueue::run()"), [this] {
        // An interruption request (the server's shut-down) ends the loop; the
        // pause of an empty queue wakes for a new task or for the request.
        while (!isInterruptionRequested()) {
            // Events are handled outside the list mutex: a handler that queues a
            // task would otherwise wait for it for ever.
            QCoreApplication::processEvents();
            QMutexLocker locker(&m_listMutex);
            if (m_tasks.isEmpty()) {
                m_listChanged.wait(&m_listMutex, pollMs);
                continue;
            }
            const ZelSearchMediaTask task = m_tasks.takeFirst();
            // Busy from the moment the job leaves the list, so a shut-down that
            // checks in between does not take the queue for idle.
            setIdle(false);
            locker.unlock();
            Logger::debug(QStringLiteral("processAction ") + task.path);
            carryOut(task);
            setIdle(true);
            // The job's threads (the worker, its tag and cover threads) freed
            // what they held, but glibc keeps freed blocks in the heap of the
            // thread that used them: an idle server after a scan of 2 000
            // tracks stayed 8 MB above its start. Given back once the queue
            // has nothing more to do.
            locker.relock();
            const bool drained = m_tasks.isEmpty();
            locker.unlock();
            if (drained)
                malloc_trim(0);
        }
    });
}

void ZelSearchMediaQueue::carryOut(const ZelSearchMediaTask &task)
{
    if (task.action >= 1 && task.action <= 5)
        scan(task);
    else if (task.action == 6 || task.action == 7)
        removeLibrary(task);
}

void ZelSearchMediaQueue::scan(const ZelSearchMediaTask &task)
{
    QMutexLocker locker(&m_workerMutex);
    auto *worker = new ZelSearchMedia;
    m_worker = worker;
    connect(worker, &ZelSearchMedia::downloadCovers, this, &ZelSearchMediaQueue::downloadCovers);
    connect(worker, &ZelSearchMedia::changeProgressState, this, &ZelSearchMediaQueue::changeProgressState,
        Qt::DirectConnection);
    worker->setAction(task.action - 1);
    worker->setLibraryId(task.idLibrary);
    worker->setPath(task.path, task.finalReport);
    worker->setFiles(task.files, task.finalReport);
    worker->setRecursive(task.recursive);
    worker->setMoveFiles(task.moveFiles);
    worker->setLibraryName(task.name);
    worker->start(QThread::InheritPriority);
    worker->setPriority(QThread::LowestPriority);

    locker.unlock();
    Logger::debug(QStringLiteral("Wait for processing media."));
    worker->wait();
    Logger::debug(QStringLiteral("Media processed."));
    locker.relock();
    m_worker = nullptr;
    delete worker;

    ZelMediaDb db;
    const ZelLibrary library = ZelSearchMedia::findLibraryForPath(db, task.path, false, QString());
    if (library.id > 0)
        emit libraryAdded(library.id);
}

void ZelSearchMediaQueue::removeLibrary(const ZelSearchMediaTask &task)
{
    QMutexLocker locker(&m_workerMutex);
    ZelMediaDb db;
    qint64 id = task.idLibrary;
    if (task.action == 6) {
        id = ZelSearchMedia::findLibraryForPath(db, task.path, false, QString()).id;
        if (id < 0) {
            Logger::error(QStringLiteral("Unable to delete library by path!"));
            return;
        }
    }
    const ZelLibrary library = db.getLibrary(id);
    ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();
    if (!library.Path.isEmpty())
        watcher->removeDirectory(library.Path);
    if (task.removeLibrary) {
        Logger::message(QStringLiteral("Removing library"));
        db.deleteLibrary(id);
    } else {
        Logger::message(QStringLiteral("Library disappeared, hide it"));
        ZelLibrary hidden = library;
        hidden.Deleted = true;
        db.updateLibrary(hidden);
    }
    // Unwatching works by prefix: a visible library inside the removed
    // folder lost its watch too and gets it back.
    if (!library.Path.isEmpty()) {
        for (const ZelLibrary &other : db.getLibraries(false).toList()) {
            if (other.id >= 0 && other.id != id && isSameOrInside(other.Path, library.Path))
                watcher->addDirectory(other.Path);
        }
    }
    setIdle(true);
    db.removeOrphanPlaylistEntries(true);
    const int next = nextAction();
    if (next == 6 || next == 7) {
        Logger::message(QStringLiteral("Next task is a one like this."));
        return;
    }
    Logger::message(QStringLiteral("It was last deletion task."));
    emit changeProgressState(sProgressState(4, 0, QString(), QByteArray()));
    emit stopProgress();
    ZelDbMediaServerController::instance()->rebuildCategoryTree();
}
