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
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
            if (received > maxBytes || total > maxBytes) {
                reply->setProperty(tooLargeProperty, true);
                reply->abort();
            }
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
