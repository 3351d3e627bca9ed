#ifndef ZELEVENTREGISTRY_H
#define ZELEVENTREGISTRY_H

#include "zeleventvariable.h"
#include "zelhttprequesthandler.h"
#include "zelservicedata.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

class ZelControlPoint;

// The control point's NOTIFY listener: the SIDs its subscriptions were
// granted, each with the host it was granted by. A NOTIFY is delivered only
// when its SID is ours and it comes from that host; any other gets 412 and
// changes nothing. A device may send its initial event before the answer
// that tells us the SID: a NOTIFY with an unknown SID from a host with a
// SUBSCRIBE still unanswered is kept (a few per host) until that answer.
// The SIDs of subscriptions we ended, or took back before their answer,
// are remembered for a while: their late events are refused at once and
// take none of those places, which the initial events of a subscription to
// another device on the same host need.
// Runs on the HTTP server's connection threads; events go on to the
// control point's thread, a few at a time per SID: while that many wait
// there, a further NOTIFY of the SID is answered 503 and dropped.
class ZelEventRegistry : public ZelHttpRequestHandler
{
public:
    static constexpr int maxHeldPerHost = 4;
    // How many ended SIDs are remembered.
    static constexpr int maxEndedSids = 32;
    static constexpr int maxWaitingPerSid = 8;
    // The event listener's body limit; a longer NOTIFY gets 413.
    static constexpr qint64 maxEventBytes = 64 * 1024;

    explicit ZelEventRegistry(ZelControlPoint *controlPoint);

    void handleRequest(const ZelHttpRequest &request, const ZelHttpRequestContext &context,
        ZelHttpResponse &response) override;

    // A SUBSCRIBE went to the host and is not answered yet.
    void expect(const QString &host);
    // The host granted the SID: kept events with it are delivered.
    void grant(const QString &host, const QByteArray &sid, const ZelServiceDataReference &service);
    // A SUBSCRIBE to the host failed or timed out, or was granted the SID
    // (when given) for a subscription taken back meanwhile: events kept
    // with that SID are dropped, and its later ones refused.
    void refused(const QString &host, const QByteArray &sid = QByteArray());
    // A subscription ended: its later events are refused.
    void forget(const QByteArray &sid);
    void clear();
    // The control point's thread took up one event of the SID.
    void taken(const QByteArray &sid);

private:
    struct Entry
    {
        QString host;
        ZelServiceDataReference service;
        bool seqSeen = false;
        quint32 lastSeq = 0;
        // Events handed to the control point's thread and not taken yet.
        int waiting = 0;
    };
    struct Held
    {
        QByteArray sid;
        quint32 seq = 0;
        ZelEventVariableList variables;
    };

    void dropHeldLocked(const QString &host);
    void rememberEndedLocked(const QByteArray &sid);
    void checkSeqLocked(Entry &entry, const QByteArray &sid, quint32 seq);
    void deliver(
        const QByteArray &sid, const ZelServiceDataReference &service, const ZelEventVariableList &variables);

    QMutex m_mutex;
    QPointer<ZelControlPoint> m_controlPoint;
    QHash<QByteArray, Entry> m_entries;
    QHash<QString, int> m_expected;
    QHash<QString, QList<Held>> m_held;
    // Ended SIDs, oldest first.
    QList<QByteArray> m_ended;
};

#endif // ZELEVENTREGISTRY_H
