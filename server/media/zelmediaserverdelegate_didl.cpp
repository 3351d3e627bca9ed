// The DIDL-Lite descriptions of containers, tracks and radio stations.

#include "zelmediaserverdelegate.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zelfulltrackinfo.h"
#include "zelhttprequestcontext.h"
#include "zelmediadb.h"
#include "zelmediaobject.h"
#include "zelprotocolinfo.h"
#include "zelradio.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
// The WAV header in front of the data size the transcoder reports.
constexpr qint64 wavHeaderSize = 44;

// The album artist, then the track artists when they say something else:
// "X; Y, Z", or "Y" when Y is both.
QString artistText(const ZelFullTrackInfo &info)
{
    QStringList parts;
    const QString albumArtist = info.albumArtist.Name;
    if (!albumArtist.isEmpty())
        parts.append(albumArtist);
    QStringList names;
    for (const ZelArtist &artist : info.artists)
        if (!artist.Name.isEmpty())
            names.append(artist.Name);
    const QString trackArtists = names.join(QStringLiteral(", "));
    if (!trackArtists.isEmpty() && trackArtists != albumArtist)
        parts.append(trackArtists);
    return parts.join(QStringLiteral("; "));
}

// The parts of the track's full record that its description shows, read
// through the same cached look-ups as the full record; a long listing skips
// the people and instruments it never shows.
ZelFullTrackInfo describedTrackInfo(ZelMediaDb &db, qint64 id)
{
    ZelFullTrackInfo info;
    info.track = db.getTrack(id);
    info.album = db.getAlbum(info.track.idAlbum);
    info.artists = db.getTrackArtists(id).toList();
    info.albumArtist = db.getAlbumArtist(info.album.id);
    const QList<qint64> covers = db.getAlbumCoverArtIds(info.album.id);
    if (!covers.isEmpty())
        info.coverArts.append(db.getCoverArt(covers.first()));
    for (qint64 genre : db.getTrackGenrePathIds(id))
        info.genres.append(db.getGenre(genre));
    return info;
}
} // namespace

QByteArray ZelMediaServerDelegate::containerToDidl(const QString &title, const QString &objectId,
    qint64 count, const QString &parentId, const QString &filter)
{
    ZelMediaObject container;
    container.kind = ZelMediaObject::Kind::Container;
    container.id = objectId;
    container.parentId = parentId;
    container.searchable = true;
    container.childCount = count;
    container.title = title;
    container.objectClass = QStringLiteral("object.container.storageFolder");
    return container.toDidl(filter);
}

QByteArray ZelMediaServerDelegate::itemToDidl(
    const Listing &listing, qint64 id, const QString &containerId, int kind)
{
    QByteArray fragment;
    if (kind == ctRadios) {
        fragment = readRadioInfo(listing, listing.db->getRadio(id), containerId);
    } else {
        fragment = readTrackInfo(listing, describedTrackInfo(*listing.db, id), containerId);
    }
    if (fragment.isEmpty())
        Logger::error(QStringLiteral("Empty DIDL for some element"));
    return fragment;
}

QByteArray ZelMediaServerDelegate::readTrackInfo(
    const Listing &listing, const ZelFullTrackInfo &info, const QString &containerId)
{
    const ZelTrack &track = info.track;
    const QString filePath = track.FilePath + QLatin1Char('/') + track.FileName;
    const QString host = listing.context->localAddress;
    const quint16 serverPort = port();

    ZelMediaObject item;
    item.parentId = containerId;
    if (containerId.isEmpty())
        Logger::error(QStringLiteral("Empty parentId in ZelMediaServerDelegate::readTrackInfo"));

    const bool wav = needsTranscoding(info, listing.toggleGapless, listing.transcoding);
    const QStringList dotted = track.FileName.split(QLatin1Char('.'));
    QString suffix;
    if (dotted.size() > 1)
        suffix = QLatin1Char('.') + (wav ? QStringLiteral("wav") : dotted.last());
    const bool offeredAsWav = suffix == QLatin1String(".wav");

    ZelMediaResource resource;
    // What is served is what the protocol information names: a track offered
    // as WAV is a WAV stream, whatever its own file is.
    const ZelProtocolInfo protocolInfo = ZelProtocolInfo::fromFileName(
        offeredAsWav ? QStringLiteral("track.wav") : filePath, listing.context);
    if (!protocolInfo.isValid())
        Logger::error(QStringLiteral("File is not valid ") + filePath);
    resource.protocolInfo = protocolInfo.toString();
    const bool gapless = info.album.Gapless != 0 || listing.toggleGapless == 1;
    if (!offeredAsWav)
        resource.size = quint64(QFileInfo(filePath).size());
    else if (!gapless && track.Size > 0)
        // One transcoded file whose WAV data size the transcoder reported
        // before; a gapless address serves the whole run, not this track.
        resource.size = quint64(track.Size + wavHeaderSize);
    resource.durationMs = qint64(track.Duration) * 1000;
    resource.bitsPerSample = quint32(track.BitsPerSample);
    resource.sampleFrequency = quint32(track.SampleRate);

    item.album = info.album.Name;
    if (info.album.Year >= 1)
        item.date = QString::number(info.album.Year);
    QStringList genres;
    for (const ZelGenre &genre : info.genres)
        genres.append(genre.Name);
    const QString genre = genres.join(QStringLiteral(" - "));
    if (!genre.isEmpty())
        item.genres.append(genre);
    item.artists.append({ artistText(info), QString() });

    item.id = containerId + QStringLiteral("/%1.track%2").arg(track.id).arg(suffix);
    resource.uri = baseUrl(host, serverPort, item.id);

    if (gapless) {
        item.creator
            = baseUrl(host, serverPort, containerId + QStringLiteral("/%1.gapless.xml").arg(track.id));
        Logger::debug(QStringLiteral("Creator: ") + item.creator);
    }
    if (!info.coverArts.isEmpty())
        item.albumArts.append(
            { baseUrl(host, serverPort, QStringLiteral("%1.cover").arg(info.coverArts.first().id)),
                QString() });

    item.title = track.Title.isEmpty() ? track.FileName : track.Title;
    item.originalTrackNumber = track.TrackNumber;
    item.objectClass = ZelProtocolInfo::objectClassOf(filePath);
    item.resources.append(resource);
    return item.toDidl(listing.filter);
}

QByteArray ZelMediaServerDelegate::readRadioInfo(
    const Listing &listing, const ZelRadio &radio, const QString &containerId)
{
    const QString radioText = QCoreApplication::translate("ZelMediaServerDelegate", "(radio)");
    ZelMediaObject item;
    item.parentId = containerId;
    ZelMediaResource resource;
    resource.uri = radio.Url;
    // Empty in all four fields: the station's own address says nothing of
    // its format.
    resource.protocolInfo = ZelProtocolInfo().toString();
    item.artists.append({ radioText, QString() });
    item.title = radio.Title;
    if (!radio.genre.Name.isEmpty())
        item.genres.append(radio.genre.Name);
    item.album = radioText;
    item.id = containerId + QStringLiteral("/%1.radio").arg(radio.id);
    item.albumArts.append({ baseUrl(listing.context->localAddress, port(),
                                containerId + QStringLiteral("/%1.cover").arg(radio.id)),
        QString() });
    item.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
    item.objectClassName = QStringLiteral("Radio URL");
    item.resources.append(resource);
    return item.toDidl(listing.filter);
}
