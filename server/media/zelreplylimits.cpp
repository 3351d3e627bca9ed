#include "zelreplylimits.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

const char *const timedOutProperty = "zelTimedOut";
const char *const tooLargeProperty = "zelTooLarge";

} // namespace

namespace ZelReplyLimits {

void apply(QNetworkReply *reply, int timeoutMs, qint64 maxBytes)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    timer->start(timeoutMs);
    const auto stop = [reply] {
        reply->setProperty(tooLargeProperty, true);
        reply->abort();
    };
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [stop, maxBytes](qint64 received, qint64 total) {
            if (received > maxBytes || total > maxBytes)
                stop();
        });
    // The progress counts the bytes as they came over the wire; a compressed
    // body can unpack to far more. What waits to be read is what it became.
    QObject::connect(reply, &QIODevice::readyRead, reply, [reply, stop, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            stop();
    });
}

bool timedOut(const QNetworkReply *reply)
{
    return reply->property(timedOutProperty).toBool();
}

bool tooLarge(const QNetworkReply *reply)
{
    return reply->property(tooLargeProperty).toBool();
}

} // namespace ZelReplyLimits
