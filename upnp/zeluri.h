#ifndef ZELURI_H
#define ZELURI_H

#include <QByteArray>
#include <QString>

// Percent-encoding of URI parts and the HTTP address builder.
class ZelUri
{
public:
    // Writes every byte below 0x20, above 0x7E, "%" and every byte of
    // extra as "%" and two upper-case hexadecimal digits; all other bytes
    // stay as they are.
    static QByteArray percentEncode(const QByteArray &bytes, const QByteArray &extra = {});
    // The text's UTF-8 bytes, encoded as above.
    static QByteArray percentEncode(const QString &text, const QByteArray &extra = {});
    // "%" and two hexadecimal digits (either case) become that byte; any
    // other "%" stays as it is.
    static QByteArray percentDecode(const QByteArray &bytes);
    // "http://HOST:PORT" followed by the path, which is taken as already
    // encoded; a path not starting with "/" gets one.
    static QString httpUrl(const QString &host, quint16 port, const QString &encodedPath);
};

#endif // ZELURI_H
