/*
 * Keeps the stations and their stream information current by queueing tasks and applying the
 * answers in executeTask(). A station list that differs from the cached one, or that answers a
 * change, goes through replaceRadios(), which swaps the list, announces it and asks for the stream
 * information; that answer is stored and announced in turn. One mutex guards both lists and is
 * released before updateList is emitted, so a directly connected slot can call the look-ups
 * without a deadlock.
 */
#include "zelradioscontainer.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDataStream>
#include <QMutexLocker>

namespace {

// The caller code of this cache in updateList().
constexpr int RADIOS_CALLER = 4;

} // namespace

ZelRadiosContainer::ZelRadiosContainer(QObject *parent)
    : QObject(parent)
{
    // The first poll comes one full interval after construction; an earlier load needs a call of
    // refreshData().
    m_refreshTimer.setInterval(REFRESH_INTERVAL_MS);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ZelRadiosContainer::refreshData);
    m_refreshTimer.start();
}

ZelRadiosContainer::~ZelRadiosContainer()
{
    m_refreshTimer.stop();
}

void ZelRadiosContainer::refreshData()
{
    Logger::debug(QStringLiteral("ZelRadiosContainer::refreshData"));
    ZelTaskManager::instance()->addGetDbItemsTask(
        ZelDbItemsQuery(ctRadios, ZelLibrary(), true), listenerId());
}

void ZelRadiosContainer::refreshRadioInfos()
{
    ZelTaskManager::instance()->addGetRadioInfosTask(listenerId());
}

bool ZelRadiosContainer::isSameRadio(const ZelRadio &a, const ZelRadio &b)
{
    return a.id == b.id && a.Title == b.Title && a.Url == b.Url && a.genre.id == b.genre.id
        && a.Autopopulated == b.Autopopulated;
}

void ZelRadiosContainer::replaceRadios(QList<ZelRadio> radios)
{
    // clear() locks m_mutex itself, and a QMutex is not recursive, so it has to run before the
    // lock below is taken.
    clear();
    {
        QMutexLocker locker(&m_mutex);
        m_radios = std::move(radios);
        Logger::debug(QStringLiteral("Got radios: %1").arg(m_radios.size()));
    }
    emit updateList(RADIOS_CALLER, ZelLibrary());
    // Until this answer arrives, the new stations are looked up against the previous stream
    // information.
    ZelTaskManager::instance()->addGetRadioInfosTask(listenerId());
}

void ZelRadiosContainer::executeTask(ZelTask *task, QDataStream *stream)
{
    // Held while the stream is read and the status set; the branches that emit release it first,
    // so no slot runs under the task's lock.
    QMutexLocker taskLocker(&task->mutex);
    switch (task->taskType) {
    case ttGetDbItems: {
        ZelDbItemsQuery query;
        *stream >> query;
        if (query.type != quint64(ctRadios)) {
            task->status = ZelTask::tsDone;
            return;
        }
        QList<ZelRadio> received;
        zelReadList(*stream, received);
        task->status = ZelTask::tsDone;
        taskLocker.unlock();
        bool changed = false;
        {
            QMutexLocker locker(&m_mutex);
            // The size test comes first, which keeps m_radios.at(i) in range. Order counts: ids 3,
            // 7 against 7, 3 already differ at i = 0.
            changed = received.size() != m_radios.size();
            for (qsizetype i = 0; !changed && i < received.size(); ++i)
                changed = !isSameRadio(received.at(i), m_radios.at(i));
        }
        if (changed)
            replaceRadios(std::move(received));
        return;
    }
    case ttUpdateRadio:
    case ttRemoveRadio: {
        // The server answers with its complete list.
        QList<ZelRadio> received;
        zelReadList(*stream, received);
        task->status = ZelTask::tsDone;
        taskLocker.unlock();
        // Applied without a comparison, so an answer that brings the same stations is announced as
        // well.
        replaceRadios(std::move(received));
        return;
    }
    case ttGetRadioInfos: {
        QList<ZelRadioInfo> infos;
        zelReadList(*stream, infos);
        {
            QMutexLocker locker(&m_mutex);
            m_radioInfos = std::move(infos);
        }
        task->status = ZelTask::tsDone;
        taskLocker.unlock();
        emit updateList(RADIOS_CALLER, ZelLibrary());
        return;
    }
    default:
        // Nothing is asked for under another type: only the task is done.
        task->status = ZelTask::tsDone;
        return;
    }
}

void ZelRadiosContainer::updateRadio(const ZelRadio &radio)
{
    ZelTaskManager::instance()->addUpdateRadioTask(radio, listenerId());
}

void ZelRadiosContainer::removeRadio(qint64 id)
{
    ZelTaskManager::instance()->addRemoveRadioTask(id, listenerId());
}

ZelRadio ZelRadiosContainer::getRadio(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    // std::as_const keeps the loop from detaching a list whose data is still shared with a copy
    // returned by radios().
    for (const ZelRadio &radio : std::as_const(m_radios)) {
        if (radio.id == id)
            return radio;
    }
    return ZelRadio();
}

ZelRadioInfo ZelRadiosContainer::getRadioInfo(qint64 idRadio)
{
    QMutexLocker locker(&m_mutex);
    for (const ZelRadioInfo &info : std::as_const(m_radioInfos)) {
        if (info.idRadio == idRadio)
            return info;
    }
    return ZelRadioInfo();
}

QList<ZelRadio> ZelRadiosContainer::radios()
{
    QMutexLocker locker(&m_mutex);
    return m_radios;
}

void ZelRadiosContainer::clear()
{
    QMutexLocker locker(&m_mutex);
    m_radios.clear();
}
