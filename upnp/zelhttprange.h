#ifndef ZELHTTPRANGE_H
#define ZELHTTPRANGE_H

#include <QByteArray>
#include <QtGlobal>

// A Range header applied to a body of a known size. Only single byte ranges
// are served; a list of several ranges, another unit or a form that is not a
// byte range at all is answered with the whole body.
class ZelHttpRange
{
public:
    enum class Kind {
        Whole, // no usable range: send everything with 200
        Partial, // send first..last with 206
        Unsatisfiable, // answer 416
    };

    Kind kind = Kind::Whole;
    quint64 first = 0;
    quint64 last = 0;

    quint64 length() const { return last - first + 1; }

    // The header value (may be empty) against a body of size bytes.
    static ZelHttpRange parse(const QByteArray &header, quint64 size);
};

#endif // ZELHTTPRANGE_H
