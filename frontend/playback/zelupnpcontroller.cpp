#include "zelupnpcontroller.h"

#include "logger.h"
#include "zeldidl.h"
#include "zeldidlreader.h"
#include "zelhttpcontenttypes.h"
#include "zelmediaobject.h"
#include "zelprotocolinfo.h"

#include <QStringList>

#include <algorithm>

namespace {
const QString albumArtistRole = QStringLiteral("AlbumArtist");
const QString unknownText = QStringLiteral("Unknown");

// The album artist first, then the track artists joined with ", " unless
// they are just the album artist again: "Alpha; Beta, Gamma".
QString combinedArtists(const ZelFullTrackInfo &track)
{
    QStringList trackArtists;
    for (const ZelArtist &artist : track.artists)
        if (!artist.Name.isEmpty())
            trackArtists.append(artist.Name);
    const QString joined = trackArtists.join(QStringLiteral(", "));
    QStringList parts;
    if (!track.albumArtist.Name.isEmpty())
        parts.append(track.albumArtist.Name);
    if (!joined.isEmpty() && joined != track.albumArtist.Name)
        parts.append(joined);
    return parts.join(QStringLiteral("; "));
}

// By the time a record reaches the output its FileName holds only the
// extension with its dot (".flac"), which the kit would read as a name
// without an extension. A type the kit has no entry for (".radio") is
// announced with the content type the file server would send it with, as
// the media server does.
QString protocolInfoFor(const QString &fileName)
{
    const QString name
        = fileName.startsWith(QLatin1Char('.')) ? QStringLiteral("track") + fileName : fileName;
    ZelProtocolInfo info = ZelProtocolInfo::fromFileName(name);
    if (!info.isValid())
        info = ZelProtocolInfo::forContentType(
            QString::fromUtf8(ZelHttpContentTypes::contentTypeOfPath(name)));
    return info.toString();
}
} // namespace

QString ZelUPnPController::didlFromTrackInfo(
    const ZelFullTrackInfo &track, const QString &serverBaseUrl, const QString &trackUrl)
{
    ZelMediaObject object;
    object.kind = ZelMediaObject::Kind::Container;
    object.restricted = true;
    object.searchable = false;
    object.title = track.track.Title;

    if (track.album.Gapless != 0) {
        const QString gaplessUrl = serverBaseUrl + QStringLiteral("%20!!All%20Tracks/")
            + QStringLiteral("%1.%2.gapless.xml").arg(track.track.id).arg(track.track.GaplessCount);
        Logger::debug(QStringLiteral("ZelUPnPController::didlFromTrackInfo(): gapless: ") + gaplessUrl);
        object.creator = gaplessUrl;
    } else {
        object.creator = unknownText;
    }

    // The combined text is written even when it is empty.
    object.artists.append({ combinedArtists(track), QString() });
    if (!track.albumArtist.Name.isEmpty())
        object.artists.append({ track.albumArtist.Name, albumArtistRole });
    object.genres = { unknownText };
    if (!track.coverArts.isEmpty())
        object.albumArts.append(
            { serverBaseUrl + QString::number(track.coverArts.first().id) + QStringLiteral(".cover"),
                QString() });
    object.longDescription = track.track.FileName;
    // The renderer hands the number back: it is how a report is matched to
    // the track.
    const quint32 trackNumber = quint32(quint64(track.track.id) & 0xFFFFFFFFu);
    if (trackNumber != 0)
        object.originalTrackNumber = trackNumber;

    ZelMediaResource resource;
    resource.uri = trackUrl;
    resource.durationMs = qint64(track.track.Duration) * 1000;
    resource.size = quint64(qMax<qint64>(0, track.track.Size));
    resource.bitrate = track.track.BPM;
    resource.bitsPerSample = track.track.BitsPerSample;
    resource.sampleFrequency = track.track.SampleRate;
    resource.protocolInfo = protocolInfoFor(track.track.FileName);
    object.resources.append(resource);

    return QString::fromUtf8(ZelDidl::header() + object.toDidl(QStringLiteral("*")) + ZelDidl::footer());
}

ZelFullTrackInfo ZelUPnPController::trackInfoFromDidl(const QString &didl)
{
    Logger::debug(
        QStringLiteral("ZelUPnPController::trackInfoFromDidl(): \n================================\n") + didl
        + QStringLiteral("\n================================"));

    QList<ZelMediaObject> objects;
    QString error;
    if (!ZelDidlReader::parse(didl, &objects, &error)) {
        Logger::error(QStringLiteral("ZelUPnPController::trackInfoFromDidl(): XML Error!"));
        return ZelFullTrackInfo();
    }
    if (objects.isEmpty()) {
        Logger::error(
            QStringLiteral("ZelUPnPController::trackInfoFromDidl(): Xml is correct, but not didl!"));
        return ZelFullTrackInfo();
    }

    const ZelMediaObject &object = objects.first();
    ZelFullTrackInfo info;
    info.track.Title = object.title;

    if (!object.artists.isEmpty()) {
        auto albumArtist = std::find_if(object.artists.cbegin(), object.artists.cend(),
            [](const ZelMediaPerson &artist) { return artist.role == albumArtistRole; });
        info.albumArtist.Name = albumArtist != object.artists.cend()
            ? albumArtist->name
            : object.artists.first().name.section(QLatin1Char(';'), 0, 0);
    }

    info.track.id = qint64(object.originalTrackNumber.value_or(0));

    QString extension;
    if (object.longDescription.startsWith(QLatin1Char('.')))
        extension = object.longDescription;
    if (!object.resources.isEmpty()) {
        const ZelMediaResource &resource = object.resources.first();
        info.track.BPM = resource.bitrate.value_or(0);
        info.track.BitsPerSample = resource.bitsPerSample.value_or(0);
        info.track.SampleRate = resource.sampleFrequency.value_or(0);
        if (extension.isEmpty()) {
            const qsizetype dot = resource.uri.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                extension = resource.uri.mid(dot);
        }
    }
    info.track.FileName = extension;

    if (!object.resources.isEmpty() && !object.resources.first().uri.isEmpty()) {
        const qint64 uriId = trackIdFromUri(object.resources.first().uri);
        if (uriId > 0 && uriId != info.track.id) {
            Logger::debug(
                QStringLiteral("ZelUPnPController::trackInfoFromDidl(): UriId != OriginalTrackNumber. "
                               "Replacing trackId with UriId"));
            info.track.id = uriId;
        }
    }

    if (!object.albumArts.isEmpty())
        info.coverArts.append(ZelCoverArt(-1, object.albumArts.first().uri, QString(), QString(), -1));
    return info;
}

qint64 ZelUPnPController::trackIdFromUri(const QString &uri)
{
    if (uri.isEmpty())
        return -1;
    // The last part after a ":" is the path, behind the port of an absolute
    // address.
    QString path = uri.split(QLatin1Char(':')).last();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString fileName = path.split(QLatin1Char('/')).last();
    const QStringList parts = fileName.split(QLatin1Char('.'));
    if (parts.size() != 3 && parts.size() != 4)
        return -1;
    bool ok = false;
    const qint64 id = parts.first().toLongLong(&ok);
    return ok && id > 0 ? id : -1;
}
