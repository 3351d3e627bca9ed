#ifndef ZELHTTPDATE_H
#define ZELHTTPDATE_H

#include <QByteArray>
#include <QDateTime>

// HTTP dates. Written in the RFC 1123 form in GMT ("Sun, 06 Nov 1994
// 08:49:37 GMT"); read in that form and the two older ones HTTP/1.1 accepts
// (RFC 850 and asctime).
class ZelHttpDate
{
public:
    static QByteArray format(const QDateTime &time);
    // An invalid QDateTime when the text is no HTTP date.
    static QDateTime parse(const QByteArray &text);
};

#endif // ZELHTTPDATE_H
