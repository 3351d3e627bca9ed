/*
 * Maps file names to MIME types through one fixed table. A path is cut down to its extension,
 * which is looked up in lower case, and a generic binary type stands in for whatever the table
 * lacks.
 */
#include "zelhttpcontenttypes.h"

#include <QHash>

QByteArray ZelHttpContentTypes::defaultContentType(const QString &extension)
{
    // Built once on the first call and only read afterwards, so several threads may look types up
    // at once. Keys must be lower case to be found.
    static const QHash<QString, QByteArray> table = {
        { QStringLiteral("mp3"), "audio/mpeg" },
        { QStringLiteral("m4a"), "audio/mp4" },
        { QStringLiteral("mp4"), "video/mp4" },
        { QStringLiteral("wma"), "audio/x-ms-wma" },
        { QStringLiteral("wav"), "audio/x-wav" },
        { QStringLiteral("flac"), "audio/flac" },
        { QStringLiteral("aif"), "audio/x-aiff" },
        { QStringLiteral("aifc"), "audio/x-aiff" },
        { QStringLiteral("aiff"), "audio/x-aiff" },
        { QStringLiteral("png"), "image/png" },
        { QStringLiteral("jpg"), "image/jpeg" },
        { QStringLiteral("jpeg"), "image/jpeg" },
        { QStringLiteral("bmp"), "image/bmp" },
        { QStringLiteral("gif"), "image/gif" },
        { QStringLiteral("xml"), "text/xml; charset=\"utf-8\"" },
        { QStringLiteral("htm"), "text/html" },
        { QStringLiteral("html"), "text/html" },
        { QStringLiteral("txt"), "text/plain" },
        { QStringLiteral("css"), "text/css" },
        { QStringLiteral("js"), "application/javascript" },
    };
    return table.value(extension.toLower());
}

QByteArray ZelHttpContentTypes::contentTypeOfPath(const QString &path)
{
    // The dot must follow the last slash by more than one place: "/music.d/song" and "/a/.mp3"
    // have no extension here, "/a/b.mp3" gives "mp3".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    QByteArray type;
    if (dot > slash + 1)
        type = defaultContentType(path.mid(dot + 1));
    return type.isEmpty() ? QByteArray("application/octet-stream") : type;
}
