#ifndef ZELREPLYLIMITS_H
#define ZELREPLYLIMITS_H

#include <QtGlobal>

class QNetworkReply;

// Bounds one download: the reply is aborted when it has not finished within
// timeoutMs, or as soon as it announces or delivers more than maxBytes (after
// any decompression, as far as the unread body shows it). The
// finished reply then says which limit ended it.
namespace ZelReplyLimits {

void apply(QNetworkReply *reply, int timeoutMs, qint64 maxBytes);
bool timedOut(const QNetworkReply *reply);
bool tooLarge(const QNetworkReply *reply);

} // namespace ZelReplyLimits

#endif // ZELREPLYLIMITS_H
