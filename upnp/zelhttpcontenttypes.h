#ifndef ZELHTTPCONTENTTYPES_H
#define ZELHTTPCONTENTTYPES_H

#include <QByteArray>
#include <QString>

// The content types the HTTP server knows by file extension.
class ZelHttpContentTypes
{
public:
    // The type of an extension (without the dot, letter case ignored), or an
    // empty array when the table has none.
    static QByteArray defaultContentType(const QString &extension);
    // The type of a file path by its extension, "application/octet-stream"
    // when unknown.
    static QByteArray contentTypeOfPath(const QString &path);
};

#endif // ZELHTTPCONTENTTYPES_H
