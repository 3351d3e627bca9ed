#include "zelprotocolinfo.h"

#include "zelhttpcontenttypes.h"

namespace {
// DLNA flags: streaming transfer with background transfer, connection
// stalling and DLNA 1.5 for audio and video; interactive transfer for
// pictures. Byte seeking (OP=01) is offered for every file.
const QString audioFlags = QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=01700000000000000000000000000000");
const QString imageFlags = QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_FLAGS=00D00000000000000000000000000000");

struct FileType
{
    const char *extension;
    const char *profile; // DLNA.ORG_PN where one profile fits every file of the type
};

// The file types the media server hands out, audio first. The MIME types
// come from the HTTP server's table, so a resource is announced with the
// type it is then served with.
const FileType fileTypes[] = {
    { "mp3", "MP3" },
    { "flac", nullptr },
    { "m4a", nullptr },
    { "wma", "WMABASE" },
    { "wav", nullptr },
    { "aif", nullptr },
    { "aifc", nullptr },
    { "aiff", nullptr },
    { "mp4", nullptr },
    { "jpg", nullptr },
    { "jpeg", nullptr },
    { "png", nullptr },
    { "bmp", nullptr },
};

QString extensionOf(const QString &fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > slash + 1 ? fileName.mid(dot + 1).toLower() : QString();
}

const FileType *typeOf(const QString &extension)
{
    for (const FileType &type : fileTypes)
        if (extension == QLatin1String(type.extension))
            return &type;
    return nullptr;
}

ZelProtocolInfo infoOf(const QString &mime, const char *profile)
{
    const bool image = mime.startsWith(QLatin1String("image/"));
    QString additional = image ? imageFlags : audioFlags;
    if (profile)
        additional = QStringLiteral("DLNA.ORG_PN=") + QLatin1String(profile) + QLatin1Char(';') + additional;
    return ZelProtocolInfo(QStringLiteral("http-get"), QStringLiteral("*"), mime, additional);
}

ZelProtocolInfo infoOf(const FileType &type)
{
    return infoOf(QString::fromUtf8(ZelHttpContentTypes::defaultContentType(QLatin1String(type.extension))),
        type.profile);
}
} // namespace

ZelProtocolInfo::ZelProtocolInfo(const QString &protocol, const QString &network,
    const QString &contentFormat, const QString &additionalInfo)
    : m_protocol(protocol)
    , m_network(network)
    , m_contentFormat(contentFormat)
    , m_additionalInfo(additionalInfo)
{ }

bool ZelProtocolInfo::isValid() const
{
    for (const QString &field : { m_protocol, m_network, m_contentFormat, m_additionalInfo })
        if (field.isEmpty() || field.contains(QLatin1Char(':')) || field.contains(QLatin1Char(',')))
            return false;
    return true;
}

QString ZelProtocolInfo::toString() const
{
    return m_protocol + QLatin1Char(':') + m_network + QLatin1Char(':') + m_contentFormat + QLatin1Char(':')
        + m_additionalInfo;
}

ZelProtocolInfo ZelProtocolInfo::fromString(const QString &text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 4)
        return {};
    return ZelProtocolInfo(fields[0], fields[1], fields[2], fields[3]);
}

ZelProtocolInfo ZelProtocolInfo::fromFileName(const QString &fileName, const ZelHttpRequestContext *context)
{
    // No client needs other additions yet; the context is where a quirk of
    // one would be looked up.
    Q_UNUSED(context);
    const FileType *type = typeOf(extensionOf(fileName));
    return type ? infoOf(*type) : ZelProtocolInfo();
}

ZelProtocolInfo ZelProtocolInfo::forContentType(
    const QString &contentType, const ZelHttpRequestContext *context)
{
    Q_UNUSED(context);
    return infoOf(contentType, nullptr);
}

QList<ZelProtocolInfo> ZelProtocolInfo::sourceProtocolInfos()
{
    QList<ZelProtocolInfo> infos;
    QStringList seen;
    for (const FileType &type : fileTypes) {
        const ZelProtocolInfo info = infoOf(type);
        if (!seen.contains(info.toString())) {
            seen.append(info.toString());
            infos.append(info);
        }
    }
    return infos;
}

QString ZelProtocolInfo::objectClassOf(const QString &fileName)
{
    const QString extension = extensionOf(fileName);
    const QString mime = typeOf(extension)
        ? QString::fromUtf8(ZelHttpContentTypes::defaultContentType(extension))
        : QString();
    if (mime.startsWith(QLatin1String("audio/")))
        return QStringLiteral("object.item.audioItem.musicTrack");
    if (mime.startsWith(QLatin1String("image/")))
        return QStringLiteral("object.item.imageItem.photo");
    if (mime.startsWith(QLatin1String("video/")))
        return QStringLiteral("object.item.videoItem");
    return QStringLiteral("object.item");
}
