/*
 * Makes tasks stamped with the current time, copies them and describes them for log lines.
 */
#include "zeltask.h"

#include "zeltasktype.h"

#include <QDateTime>

ZelTask::ZelTask()
    : timestamp(QDateTime::currentSecsSinceEpoch())
{
}

ZelTask::ZelTask(int threadId, int taskType, quint32 seqNumber)
    : threadId(threadId)
    , taskType(taskType)
    , seqNumber(seqNumber)
    , timestamp(QDateTime::currentSecsSinceEpoch())
{
}

// Written out by hand because a QMutex cannot be copied. A field added to the class has to be
// added here too, or copies silently get its default.
ZelTask::ZelTask(const ZelTask &other)
    : threadId(other.threadId)
    , fromLoopback(other.fromLoopback)
    , taskType(other.taskType)
    , seqNumber(other.seqNumber)
    , status(other.status)
    , listenerId(other.listenerId)
    , oneShot(other.oneShot)
    , timestamp(other.timestamp)
    , m_payload(other.m_payload)
{
}

QString ZelTask::toString() const
{
    return QStringLiteral("task #%1 (%2), payload %3").arg(seqNumber).arg(taskTypeName(taskType)).arg(dataSize());
}
