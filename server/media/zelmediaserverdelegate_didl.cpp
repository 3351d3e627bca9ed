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
#include <QFile>
#include <qplatformdefs.h>

namespace {
// The size of the file on disk; -1 when it cannot be examined. One stat and
// nothing more: a listing asks it for every track.
qint64 fileSize(const QString &path)
{
    QT_STATBUF status;
    return QT_STAT(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_size) : -1;
}

// Every track is an audio file the scanner took in, whatever the kit knows
// of its type: players drop or hide items of a class they do not know.
const QString trackClass = QStringLiteral("object.item.audioItem.musicTrack");

// The WAV header in front of the data size the transcoder reports.
constexpr qint64 wavHeaderSize = 44;

// The album artist, then the track artists when they say something else:
// "X; Y, Z", or "Y" when Y is both.
QString artistText(const ZelFullTrackInfo &info)
{
    // Most tracks have one artist, often the album's own: no lists to join.
    if (info.artists.size() <= 1) {
        const QString &albumArtist = info.albumArtist.Name;
        const QString trackArtist = info.artists.isEmpty() ? QString() : info.artists.first().Name;
        if (trackArtist.isEmpty() || trackArtist == albumArtist)
            return albumArtist;
        if (albumArtist.isEmpty())
            return trackArtist;
        return albumArtist + QLatin1String("; ") + trackArtist;
    }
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

} // namespace

QByteArray ZelMediaServerDelegate::containerToDidl(const QString &title, const QString &objectId,
    qint64 count, const QString &parentId, const QString &filter)
{
    QByteArray fragment;
    appendContainerDidl(fragment, title, objectId, count, parentId, ZelDidl::Filter(filter));
    return fragment;
}

void ZelMediaServerDelegate::appendContainerDidl(QByteArray &out, const QString &title,
    const QString &objectId, qint64 count, const QString &parentId, const ZelDidl::Filter &filter)
{
    ZelMediaObject container;
    container.kind = ZelMediaObject::Kind::Container;
    container.id = objectId;
    container.parentId = parentId;
    container.searchable = true;
    container.childCount = count;
    container.title = title;
    container.objectClass = QStringLiteral("object.container.storageFolder");
    container.appendDidl(out, filter);
}

ZelFullTrackInfo ZelMediaServerDelegate::describedTrackInfo(const Listing &listing, qint64 id)
{
    // The parts of the track's full record that its description shows, read
    // through the same cached look-ups as the full record; a long listing
    // skips the people and instruments it never shows, and reads the records
    // of an album once for a run of its tracks.
    ZelMediaDb &db = *listing.db;
    ZelFullTrackInfo info;
    info.track = db.getTrack(id);
    Listing::AlbumRecords &album = listing.lastAlbum;
    if (album.id != info.track.idAlbum) {
        album.id = info.track.idAlbum;
        album.album = db.getAlbum(info.track.idAlbum);
        album.albumArtist = db.getAlbumArtist(album.album.id);
        album.coverArts.clear();
        const QList<qint64> covers = db.getAlbumCoverArtIds(album.album.id);
        if (!covers.isEmpty())
            album.coverArts.append(db.getCoverArt(covers.first()));
    }
    info.album = album.album;
    info.albumArtist = album.albumArtist;
    info.coverArts = album.coverArts;
    info.artists = db.getTrackArtists(id).toList();
    // The genre path of a genre is walked once in a listing.
    const qint64 genreId = db.getTrackGenreId(id);
    auto path = listing.genrePaths.constFind(genreId);
    if (path == listing.genrePaths.cend()) {
        QList<ZelGenre> genres;
        for (qint64 genre : db.getTrackGenrePathIds(id))
            genres.append(db.getGenre(genre));
        path = listing.genrePaths.insert(genreId, genres);
    }
    info.genres = *path;
    return info;
}

QByteArray ZelMediaServerDelegate::itemToDidl(
    const Listing &listing, qint64 id, const QString &containerId, int kind)
{
    QByteArray fragment;
    appendItemDidl(fragment, listing, id, containerId, kind);
    return fragment;
}

bool ZelMediaServerDelegate::appendItemDidl(
    QByteArray &out, const Listing &listing, qint64 id, const QString &containerId, int kind)
{
    const qsizetype before = out.size();
    if (kind == ctRadios)
        readRadioInfo(out, listing, listing.db->getRadio(id), containerId);
    else
        readTrackInfo(out, listing, describedTrackInfo(listing, id), containerId);
    if (out.size() == before) {
        Logger::error(QStringLiteral("Empty DIDL for some element"));
        return false;
    }
    return true;
}

void ZelMediaServerDelegate::readTrackInfo(
    QByteArray &out, const Listing &listing, const ZelFullTrackInfo &info, const QString &containerId)
{
    const ZelTrack &track = info.track;
    const QString filePath = track.FilePath + QLatin1Char('/') + track.FileName;

    ZelMediaObject item;
    item.parentId = containerId;
    if (containerId.isEmpty())
        Logger::error(QStringLiteral("Empty parentId in ZelMediaServerDelegate::readTrackInfo"));

    const bool wav = needsTranscoding(info, listing.toggleGapless, listing.transcoding);
    const qsizetype lastDot = track.FileName.lastIndexOf(QLatin1Char('.'));
    QString suffix;
    if (lastDot >= 0)
        suffix = wav ? QStringLiteral(".wav") : track.FileName.mid(lastDot);
    const bool offeredAsWav = suffix == QLatin1String(".wav");

    ZelMediaResource resource;
    // What is served is what the protocol information names: a track offered
    // as WAV is a WAV stream, whatever its own file is.
    // The protocol information and the class follow from the way the track
    // is offered and its file's extension alone: found once for each in a
    // listing.
    const qsizetype slash = filePath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    const Listing::FileKindKey key { offeredAsWav, dot > slash + 1 ? filePath.mid(dot + 1) : QString() };
    auto kind = listing.fileKinds.find(key);
    if (kind == listing.fileKinds.end()) {
        const QString served = offeredAsWav ? QStringLiteral("track.wav") : filePath;
        ZelProtocolInfo protocolInfo = ZelProtocolInfo::fromFileName(served, listing.context);
        // A type the kit has no entry for is announced with the content
        // type the file server sends it with.
        if (!protocolInfo.isValid())
            protocolInfo
                = ZelProtocolInfo::forContentType(QString::fromUtf8(mimeTypeOf(served)), listing.context);
        kind = listing.fileKinds.insert(key, protocolInfo.toString());
    }
    resource.protocolInfo = *kind;
    const bool gapless = info.album.Gapless != 0 || listing.toggleGapless == 1;
    if (!offeredAsWav) {
        const qint64 size = fileSize(filePath);
        if (size >= 0) {
            resource.size = quint64(size);
        } else if (!listing.missingFileReported) {
            // Listed all the same: the file may come back before it is
            // asked for.
            listing.missingFileReported = true;
            Logger::error(QStringLiteral("File is not valid ") + filePath);
        }
    } else if (!gapless) {
        // One transcoded file whose WAV data size the transcoder reported
        // before; a gapless address serves the whole run, not this track.
        const qint64 wavSize = knownWavSize(track);
        if (wavSize > 0)
            resource.size = quint64(wavSize + wavHeaderSize);
    }
    // 0 in the record means unknown (a format without a fixed sample size,
    // a file not yet read): such a value is left out, not announced.
    if (track.Duration > 0)
        resource.durationMs = qint64(track.Duration) * 1000;
    if (track.BitsPerSample > 0)
        resource.bitsPerSample = quint32(track.BitsPerSample);
    if (track.SampleRate > 0)
        resource.sampleFrequency = quint32(track.SampleRate);

    item.album = info.album.Name;
    if (info.album.Year >= 1)
        item.date = QString::number(info.album.Year);
    QString genre;
    for (qsizetype i = 0; i < info.genres.size(); ++i) {
        if (i > 0)
            genre += QLatin1String(" - ");
        genre += info.genres.at(i).Name;
    }
    if (!genre.isEmpty())
        item.genres.append(genre);
    item.artists.append({ artistText(info), QString() });

    const QString number = QString::number(track.id);
    item.id = containerId + QLatin1Char('/') + number + QLatin1String(".track") + suffix;
    resource.uri = listing.urlPrefix + item.id;

    if (gapless) {
        item.creator
            = listing.urlPrefix + containerId + QLatin1Char('/') + number + QLatin1String(".gapless.xml");
        Logger::debug(QStringLiteral("Creator: ") + item.creator);
    }
    if (!info.coverArts.isEmpty())
        item.albumArts.append(
            { listing.urlPrefix + QString::number(info.coverArts.first().id) + QLatin1String(".cover"),
                QString() });

    item.title = track.Title.isEmpty() ? track.FileName : track.Title;
    item.originalTrackNumber = track.TrackNumber;
    item.objectClass = trackClass;
    item.resources.append(resource);
    item.appendDidl(out, listing.filter);
}

void ZelMediaServerDelegate::readRadioInfo(
    QByteArray &out, const Listing &listing, const ZelRadio &radio, const QString &containerId)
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
    item.albumArts.append(
        { listing.urlPrefix + containerId + QStringLiteral("/%1.cover").arg(radio.id), QString() });
    item.objectClass = QStringLiteral("object.item.audioItem.musicTrack");
    item.objectClassName = QStringLiteral("Radio URL");
    item.resources.append(resource);
    item.appendDidl(out, listing.filter);
}
