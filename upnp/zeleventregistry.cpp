/*
 * Receives NOTIFY requests for subscriptions held with other devices and passes their variables to
 * the control point's thread. Each subscription attempt is announced with expect and closed by one
 * grant or refused; forget ends a granted one. Events that come in between are held by host until
 * their SID is known. A mutex guards this state, as requests and the control point may reach it
 * from different threads.
 */
#include "zeleventregistry.h"

#include "logger.h"
#include "zelcontrolpoint.h"
#include "zelhttprequest.h"
#include "zelhttprequestcontext.h"
#include "zelhttpresponse.h"
#include "zelpropertyset.h"

#include <QMetaObject>
#include <QMutexLocker>

ZelEventRegistry::ZelEventRegistry(ZelControlPoint *controlPoint)
    : m_controlPoint(controlPoint)
{ }

void ZelEventRegistry::handleRequest(
    const ZelHttpRequest &request, const ZelHttpRequestContext &context, ZelHttpResponse &response)
{
    if (request.method != "NOTIFY") {
        response.setStatus(405);
        return;
    }
    const QByteArray sid = request.headers.value("SID").trimmed();
    if (sid.isEmpty() || request.headers.value("NT").trimmed() != "upnp:event"
        || request.headers.value("NTS").trimmed() != "upnp:propchange") {
        response.setStatus(412);
        return;
    }
    bool seqOk = false;
    const quint32 seq = request.headers.value("SEQ").trimmed().toUInt(&seqOk);
    ZelEventVariableList variables;
    QString error;
    // Parsed before the lock, so reading XML does not block others. The outcome is used later: an
    // unknown SID gets 412 even when its body is broken too.
    const bool parsed = ZelPropertySet::parse(request.body, &variables, &error);

    QMutexLocker locker(&m_mutex);
    const auto found = m_entries.find(sid);
    if (found == m_entries.end()) {
        // A device's first event can overtake its answer to SUBSCRIBE, so the SID may be ours
        // without being known yet. It is held only while an attempt at this host is open, and
        // never for a SID that has ended.
        if (m_expected.value(context.remoteAddress) > 0 && parsed && !m_ended.contains(sid)) {
            QList<Held> &held = m_held[context.remoteAddress];
            if (held.size() < maxHeldPerHost) {
                held.append({ sid, seq, variables });
                response.setStatus(200);
                return;
            }
        }
        Logger::message(QStringLiteral("[upnp] Event from %1 refused: SID %2 is none of ours")
                            .arg(context.remoteAddress, QString::fromUtf8(sid.left(100))));
        response.setStatus(412);
        return;
    }
    // Knowing a SID is not enough: the event must also come from the host that granted it.
    if (found->host != context.remoteAddress) {
        Logger::message(QStringLiteral("[upnp] Event for SID %1 refused: it came from %2, not from %3")
                            .arg(QString::fromUtf8(sid), context.remoteAddress, found->host));
        response.setStatus(412);
        return;
    }
    if (!parsed) {
        Logger::message(QStringLiteral("[upnp] Event from %1 refused: %2").arg(context.remoteAddress, error));
        response.setStatus(400);
        return;
    }
    // Bounds the events queued for the control point; taken lowers the count again. It stands
    // before the SEQ check, so a dropped event is not recorded: after 5 is accepted and 6 dropped,
    // 7 is logged as a skip from 6 to 7.
    if (found->waiting >= maxWaitingPerSid) {
        // The control point is behind; the device may send again later.
        Logger::message(QStringLiteral("[upnp] Event for SID %1 from %2 dropped: %3 events wait already")
                            .arg(QString::fromUtf8(sid), context.remoteAddress)
                            .arg(found->waiting));
        response.setStatus(503);
        return;
    }
    if (seqOk)
        checkSeqLocked(*found, sid, seq);
    ++found->waiting;
    // Copied because another thread may remove the entry once the lock is released.
    const ZelServiceDataReference service = found->service;
    locker.unlock();
    response.setStatus(200);
    deliver(sid, service, variables);
}

// The caller holds m_mutex. A gap is only logged and the event still delivered. The first event
// may have any number; after 4294967295 the next expected is 1, since 0 is not used again.
void ZelEventRegistry::checkSeqLocked(Entry &entry, const QByteArray &sid, quint32 seq)
{
    if (entry.seqSeen) {
        const quint32 expected = entry.lastSeq == 0xFFFFFFFFu ? 1 : entry.lastSeq + 1;
        if (seq != expected)
            Logger::message(QStringLiteral("[upnp] Events of SID %1 skipped from %2 to %3")
                                .arg(QString::fromUtf8(sid))
                                .arg(expected)
                                .arg(seq));
    }
    entry.seqSeen = true;
    entry.lastSeq = seq;
}

void ZelEventRegistry::deliver(
    const QByteArray &sid, const ZelServiceDataReference &service, const ZelEventVariableList &variables)
{
    QPointer<ZelControlPoint> controlPoint = m_controlPoint;
    if (!controlPoint)
        return;
    // Queued, so the HTTP thread does not wait for the control point. The call carries its own
    // copies, and the pointer is tested again when it runs because the control point may be gone
    // by then.
    QMetaObject::invokeMethod(
        controlPoint.data(),
        [controlPoint, sid, service, variables] {
            if (controlPoint)
                controlPoint->deliverEvent(sid, service, variables);
        },
        Qt::QueuedConnection);
}

void ZelEventRegistry::taken(const QByteArray &sid)
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_entries.find(sid);
    // The subscription may have been forgotten while its event waited, and the count must not fall
    // below zero.
    if (found != m_entries.end() && found->waiting > 0)
        --found->waiting;
}

void ZelEventRegistry::expect(const QString &host)
{
    QMutexLocker locker(&m_mutex);
    // A count and not a flag, since several services of one host can be subscribed to at once.
    ++m_expected[host];
}

void ZelEventRegistry::grant(
    const QString &host, const QByteArray &sid, const ZelServiceDataReference &service)
{
    QList<Held> release;
    {
        QMutexLocker locker(&m_mutex);
        Entry &entry = m_entries[sid];
        entry.host = host;
        entry.service = service;
        QList<Held> &held = m_held[host];
        for (qsizetype i = 0; i < held.size();) {
            if (held[i].sid == sid) {
                // Held events go through the same SEQ check and waiting count as direct ones.
                // Those with other SIDs stay, as another open attempt may still claim them.
                checkSeqLocked(entry, sid, held[i].seq);
                ++entry.waiting;
                release.append(held.takeAt(i));
            } else {
                ++i;
            }
        }
        // With no attempt left at this host, nothing can claim the remaining events. A host absent
        // from the map, as after clear, counts from 0 to -1 and is removed as well.
        if (--m_expected[host] <= 0)
            dropHeldLocked(host);
    }
    for (const Held &held : std::as_const(release))
        deliver(sid, service, held.variables);
}

void ZelEventRegistry::refused(const QString &host, const QByteArray &sid)
{
    QMutexLocker locker(&m_mutex);
    if (!sid.isEmpty()) {
        // Remembered so that later events of this SID are refused at once instead of being held
        // for another attempt at the same host.
        rememberEndedLocked(sid);
        QList<Held> &held = m_held[host];
        held.removeIf([&sid](const Held &event) { return event.sid == sid; });
    }
    if (--m_expected[host] <= 0)
        dropHeldLocked(host);
}

// The caller holds m_mutex. The list is bounded: when it is full, the SID remembered first makes
// room.
void ZelEventRegistry::rememberEndedLocked(const QByteArray &sid)
{
    if (m_ended.contains(sid))
        return;
    if (m_ended.size() >= maxEndedSids)
        m_ended.removeFirst();
    m_ended.append(sid);
}

void ZelEventRegistry::dropHeldLocked(const QString &host)
{
    m_expected.remove(host);
    for (const Held &held : m_held.take(host))
        Logger::message(QStringLiteral("[upnp] Event from %1 dropped: SID %2 was not granted to us")
                            .arg(host, QString::fromUtf8(held.sid.left(100))));
}

void ZelEventRegistry::forget(const QByteArray &sid)
{
    QMutexLocker locker(&m_mutex);
    m_entries.remove(sid);
    rememberEndedLocked(sid);
}

void ZelEventRegistry::clear()
{
    QMutexLocker locker(&m_mutex);
    m_entries.clear();
    m_expected.clear();
    m_held.clear();
    m_ended.clear();
}
