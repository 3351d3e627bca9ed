#include "zelsearchmedia.h"

#include "filestatus.h"
#include "logger.h"
#include "serversettings.h"
#include "titleutils.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcomposer.h"
#include "zelconductor.h"
#include "zelcoverart.h"
#include "zelcoverfiles.h"
#include "zeldbmediaservercontroller.h"
#include "zelfiletree.h"
#include "zelfulltrackinfo.h"
#include "zelgenre.h"
#include "zelgrouping.h"
#include "zelinstrument.h"
#include "zelitunesdataminer.h"
#include "zelmediadb.h"
#include "zelorchestra.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zeltag.h"
#include "zeltrack.h"
#include "zeltrackref.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>
#include <QStringDecoder>

namespace {

bool endsWithOneOf(const QString &name, const QStringList &extensions)
{
    for (const QString &extension : extensions) {
        if (name.endsWith(extension, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The folder a track is filed under: the one handed in, else the path's own.
QString trackFolder(const QString &folderPath, const QString &path)
{
    return folderPath.isEmpty() ? folderOfPath(path) : folderPath;
}

// "C:/Music/a.mp3" in a playlist written elsewhere is absolute too.
bool isAbsoluteEntry(const QString &entry)
{
    if (QDir::isAbsolutePath(entry))
        return true;
    return entry.size() >= 3 && entry.at(0).isLetter() && entry.at(1) == QLatin1Char(':')
        && entry.at(2) == QLatin1Char('/');
}

} // namespace

ZelSearchMedia::ZelSearchMedia(QObject *parent)
    : QObject(parent)
{ }

bool ZelSearchMedia::isAudioFile(const QString &name)
{
    static const QStringList extensions { QStringLiteral(".ape"), QStringLiteral(".flac"),
        QStringLiteral(".fla"), QStringLiteral(".mp3"), QStringLiteral(".mp4"), QStringLiteral(".mpc"),
        QStringLiteral(".asf"), QStringLiteral(".wav"), QStringLiteral(".wv"), QStringLiteral(".aiff"),
        QStringLiteral(".aif"), QStringLiteral(".riff"), QStringLiteral(".rif"), QStringLiteral(".ogg"),
        QStringLiteral(".tta"), QStringLiteral(".m4a"), QStringLiteral(".m4b") };
    return endsWithOneOf(name, extensions);
}

bool ZelSearchMedia::isImageFile(const QString &name)
{
    static const QStringList extensions { QStringLiteral(".jpg"), QStringLiteral(".png"),
        QStringLiteral(".gif"), QStringLiteral(".bmp"), QStringLiteral(".tiff"), QStringLiteral(".jpeg") };
    return endsWithOneOf(name, extensions);
}

bool ZelSearchMedia::isPlaylistFile(const QString &name)
{
    static const QStringList extensions { QStringLiteral(".m3u"), QStringLiteral(".m3u8") };
    return endsWithOneOf(name, extensions);
}

int ZelSearchMedia::coverNameScore(const QString &fileName)
{
    int score = 0;
    if (fileName.contains(QLatin1String("cover"), Qt::CaseInsensitive))
        score += 2;
    if (fileName.contains(QLatin1String("folder"), Qt::CaseInsensitive))
        score += 1;
    if (fileName.contains(QLatin1String("front"), Qt::CaseInsensitive))
        score += 1;
    return score;
}

void ZelSearchMedia::setAction(int action)
{
    m_action = action;
}

void ZelSearchMedia::setFilesTotal(int total)
{
    QMutexLocker locker(&m_mutex);
    m_filesTotal = total;
}

void ZelSearchMedia::setProgressLabel(const QString &label)
{
    QMutexLocker locker(&m_mutex);
    m_progressLabel = label;
}

void ZelSearchMedia::setKnownTracks(const QSet<QString> &keys)
{
    m_knownTracks = keys;
}

void ZelSearchMedia::cancel()
{
    QMutexLocker locker(&m_mutex);
    m_cancelled = true;
}

bool ZelSearchMedia::isCancelled() const
{
    QMutexLocker locker(&m_mutex);
    return m_cancelled;
}

int ZelSearchMedia::filesDone() const
{
    QMutexLocker locker(&m_mutex);
    return m_filesDone;
}

int ZelSearchMedia::processFile(
    const fileStatus &file, ZelTrack &track, QString folderPath, qint64 libraryId, ZelMediaDb &db)
{
    if (!isAudioFile(file.path))
        return -5;
    // Anything but a regular file counts as missing: opening a FIFO or a
    // device named like a song would block the scan for ever.
    if (!file.isFile)
        return -1;
    Logger::message(QStringLiteral("Extracting track info from: ") + file.path);

    const QString folder = trackFolder(folderPath, file.path);
    track = db.getTrackByFile(fileNameOfPath(file.path), folder, libraryId);
    const bool wasDeleted = track.Deleted;
    track.Deleted = false;
    track.idLibrary = libraryId;
    if (track.id < 0) {
        addTrack(file, track, folderPath, db);
        return 0;
    }

    const bool rescan = m_action == RescanLibrary || m_action == RescanAllLocations;
    if (!rescan && !(file.modified > track.Added) && !wasDeleted)
        return 0;

    // The tree reads the stored record, so the track leaves it before the
    // record changes and comes back after.
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    controller->removeTrack(ZelTrackRef(&db, track.id));
    m_updatedTracks.insert(track.id);
    db.updateTrack(track);
    controller->addTrack(ZelTrackRef(&db, track.id));

    if (rescan || track.Added.addMSecs(1000) < file.modified) {
        track.Added = file.modified;
        Logger::debug(QStringLiteral("track.added < fileInfo.lastModified()"));
        addTrack(file, track, folderPath, db);
    }
    return 0;
}

int ZelSearchMedia::addTrack(const fileStatus &file, ZelTrack &track, QString folderPath, ZelMediaDb &db)
{
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    controller->removeTrack(ZelTrackRef(&db, track.id));

    ZelTag tag;
    if (!tag.open(file.path, ZelTag::WavInfo::Read))
        return -1;
    if (track.Title.isEmpty() && tag.length() == 0 && tag.bitsPerSample() == 0 && tag.sampleRate() == 0)
        return -2;

    track.FileName = fileNameOfPath(file.path);
    track.FilePath = trackFolder(folderPath, file.path);
    track.Modified = file.modified;

    if (!tag.title().isEmpty())
        track.Title = tag.title();
    const QString cleanedFileName = cleanTitle(stripExtension(track.FileName));
    if (track.Title.isEmpty())
        track.Title = cleanedFileName;
    else if (cleanTitle(stripExtension(track.Title)) == cleanedFileName)
        track.Title = cleanedFileName;

    QStringList artistNames;
    QList<qint64> artistIds;
    for (const QString &name : { tag.artist(), tag.artist2(), tag.artist3(), tag.artist4() }) {
        if (name.isEmpty())
            continue;
        artistNames.append(name);
        artistIds.append(db.findOrCreateArtist(ZelArtist(-1, name), true).id);
    }

    const bool sameArtist = ServerSettings::makeAlbumArtistSameArtist();
    const bool compilation = tag.isCompilation();
    const QString unknown = QStringLiteral("Unknown");
    QString albumName = tag.album();
    QString albumArtist = tag.albumArtist();
    if (albumArtist.isEmpty() && artistNames.isEmpty()) {
        albumArtist = unknown;
        artistIds.append(db.findOrCreateArtist(ZelArtist(-1, unknown), true).id);
    } else if (albumArtist.isEmpty() && sameArtist) {
        albumArtist = artistNames.first();
    }
    if (albumName.isEmpty()) {
        const QStringList parts = track.FilePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            albumName = parts.last();
    }

    // Albums are per library and per folder: the same name in two folders
    // is two albums.
    const ZelAlbum key(-1, track.idLibrary, albumName, track.FilePath);
    ZelAlbum album = db.findAlbum(albumArtist, key, compilation);
    if (album.id == -1) {
        album = db.findOrCreateAlbum(QString(), key, false, false);
        if (album.id == -1)
            album = db.findOrCreateAlbum(albumArtist, key, true, false);
        album.Compilation = compilation;
    }
    if (tag.year() != 0)
        album.Year = quint32(tag.year());
    if (tag.tracksTotal() != 0)
        album.TracksTotal = quint32(tag.tracksTotal());
    if (tag.discsTotal() != 0)
        album.DiscsTotal = quint32(tag.discsTotal());
    album.Gapless = quint32(tag.gapless());
    if (ServerSettings::toggleGapless() != 0)
        album.Gapless |= ZelAlbum::gfAllGapless;
    album.idLibrary = track.idLibrary;
    if (db.updateAlbum(album)) {
        track.idAlbum = album.id;
        m_albumsTouched.insert(album.id);
        if (!db.getAlbumCoverArts(album.id).isValid() && !registerStoredCover(albumArtist, album, db))
            m_albumsWithoutCover.insert(album.id);
    } else {
        track.idAlbum = -1;
    }

    if (tag.sampleRate() > 0)
        track.SampleRate = quint32(tag.sampleRate());
    if (tag.bitsPerSample() > 0)
        track.BitsPerSample = quint32(tag.bitsPerSample());
    if (tag.track() > 0)
        track.TrackNumber = quint32(tag.track());
    if (tag.discNumber() > 0)
        track.DiscNumber = quint32(tag.discNumber());
    if (tag.length() > 0)
        track.Duration = quint32(tag.length());
    db.updateTrack(track);

    ZelFullTrackInfo info;
    info.track = track;
    if (ZelITunesDataMiner::instance()->findTrack(info)) {
        const ZelAlbum recordKey(-1, track.idLibrary, info.album.Name, track.FilePath);
        ZelAlbum recordAlbum
            = db.findOrCreateAlbum(info.albumArtist.Name, recordKey, true, album.Compilation);
        if (recordAlbum.id >= 0) {
            recordAlbum.Compilation = info.album.Compilation;
            recordAlbum.DiscsTotal = info.album.DiscsTotal;
            recordAlbum.Gapless = info.album.Gapless;
            recordAlbum.TracksTotal = info.album.TracksTotal;
        } else {
            // A record without an album name: the track keeps the album
            // its own tags gave it rather than losing every album.
            recordAlbum = album;
        }
        recordAlbum.idLibrary = track.idLibrary;
        recordAlbum.Path = track.FilePath;
        info.album = recordAlbum;
        info.track.idAlbum = recordAlbum.id;
        Logger::debug(QStringLiteral("Album id: ") + QString::number(recordAlbum.id));
        db.updateFullTrackInfo(info);
        track = info.track;
    }

    setGenre(tag.genre().isEmpty() ? unknown : tag.genre(), tag.subGenre(), track.id, db);
    if (!artistIds.isEmpty())
        db.setTrackArtists(track.id, artistIds.mid(0, 4));
    if (!tag.composer().isEmpty())
        db.setTrackComposer(track.id, db.findOrCreateComposer(ZelComposer(-1, tag.composer()), true).id);
    if (!tag.grouping().isEmpty())
        db.setTrackGrouping(track.id, db.findOrCreateGrouping(ZelGrouping(-1, tag.grouping()), true).id);
    QList<qint64> instrumentIds;
    for (const QString &name :
        { tag.instrument1(), tag.instrument2(), tag.instrument3(), tag.instrument4() }) {
        if (!name.isEmpty())
            instrumentIds.append(db.findOrCreateInstrument(ZelInstrument(-1, name), true).id);
    }
    if (!tag.conductor().isEmpty())
        db.setTrackConductor(track.id, db.findOrCreateConductor(ZelConductor(-1, tag.conductor()), true).id);
    if (!tag.orchestra().isEmpty())
        db.setTrackOrchestra(track.id, db.findOrCreateOrchestra(ZelOrchestra(-1, tag.orchestra()), true).id);
    if (!instrumentIds.isEmpty())
        db.setTrackInstruments(track.id, instrumentIds);

    if (album.id >= 0)
        tag.extractImage(album, db.getAlbumArtist(album.id), &db, ZelTag::ImageAction::Store);

    controller->addTrack(ZelTrackRef(&db, track.id));
    m_updatedTracks.insert(track.id);
    return 0;
}

void ZelSearchMedia::setGenre(
    const QString &genreName, const QString &subGenre, qint64 trackId, ZelMediaDb &db)
{
    QString name = genreName;
    qint64 parentId = -1;
    if (!subGenre.isEmpty()) {
        parentId = db.findOrCreateGenre(ZelGenre(-1, -1, name), -1, true).id;
        name = subGenre;
    }
    // A track filed under a sub-genre keeps it when a later reading only
    // names the parent.
    if (trackId > 0) {
        const ZelGenre current = db.getTrackGenre(trackId);
        if (current.id >= 0) {
            if (current.Name == name)
                return;
            if (current.idParent != -1 && db.getGenre(current.idParent).Name == name)
                return;
        }
    }
    const ZelGenre genre = db.findOrCreateGenre(ZelGenre(-1, parentId, name), parentId, true);
    if (genre.id >= 0)
        db.setTrackGenre(trackId, genre.id);
}

bool ZelSearchMedia::registerStoredCover(const QString &artistName, const ZelAlbum &album, ZelMediaDb &db)
{
    const QString path = coverFilePath(artistName, album, QStringLiteral("png"), CoverFolder::Existing);
    if (!QFileInfo::exists(path))
        return false;
    const QImage image(path);
    if (image.isNull()) {
        Logger::error(QStringLiteral("Save cover %1 error. Removing file.").arg(path));
        QFile::remove(path);
        return false;
    }
    ZelCoverArt cover(-1, path);
    cover.idAlbum = album.id;
    cover.maxAxisResolution = qMax(image.width(), image.height());
    cover.scaledFileName = scaledCoverPath(path, artistName, album, CoverRefresh::Force);
    cover.BmpFileName = deviceCoverPath(path, artistName, album, CoverRefresh::Force);
    db.updateCoverArt(cover);
    return true;
}

ZelPlaylist ZelSearchMedia::readM3u(const QString &path, QStringList &entries)
{
    ZelPlaylist playlist(-1);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::error(QStringLiteral("Unable to open M3U file ") + path);
        return playlist;
    }
    // Files in a library are outside input: a huge one is not a playlist.
    if (file.size() > maxPlaylistSize) {
        Logger::error(QStringLiteral("Playlist file too large, skipped: ") + path);
        return playlist;
    }
    const QFileInfo info(path);
    playlist.FileName = path;
    playlist.Name = info.baseName();

    const QByteArray bytes = file.read(maxPlaylistSize);
    QStringDecoder decoder(path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive)
            ? QStringDecoder::Utf8
            : QStringDecoder::Latin1);
    const QString text = decoder(bytes);
    const QString folder = info.absolutePath();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString entry = line;
        if (!entry.contains(QLatin1String("://"))) {
            entry = QDir::fromNativeSeparators(entry).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!isAbsoluteEntry(entry))
                entry = QDir::cleanPath(folder + QLatin1Char('/') + entry);
        }
        entries.append(entry);
    }
    return playlist;
}

int ZelSearchMedia::searchAndUpdateProgress(
    const QSharedPointer<ZelFileTree> &tree, qint64 libraryId, ZelMediaDb &db, bool recursive, bool silent)
{
    if (isCancelled()) {
        Logger::debug(QStringLiteral("Progress canceled on enter in this function"));
        return -1;
    }
    if (tree.isNull()) {
        Logger::debug(QStringLiteral("Tree is null"));
        return -1;
    }

    int count = 0;
    if (recursive) {
        for (const QSharedPointer<ZelFileTree> &child : tree->children()) {
            const int result = searchAndUpdateProgress(child, libraryId, db, recursive, silent);
            if (result > 0)
                count += result;
        }
    }

    QString coverPath;
    QDateTime coverCreated;
    int coverSide = 0;
    int bestScore = -1;
    qint64 folderAlbum = -1;
    QList<ZelPlaylist> playlists;
    QList<QStringList> playlistEntries;

    for (const fileStatus &file : tree->files()) {
        const QString name = fileNameOfPath(file.path);
        if (isImageFile(name)) {
            // The header's size is enough to compete; only the chosen
            // picture is decoded, when it is stored.
            const QSize size = QImageReader(file.path).size();
            if (size.isValid() && !size.isEmpty()) {
                Logger::debug(QStringLiteral("cover art: ") + file.path);
                const int side = qMax(size.width(), size.height());
                const int score = coverNameScore(name) + side / 256;
                if (score > bestScore) {
                    Logger::debug(QStringLiteral("Cover art aproved with score: ") + QString::number(score));
                    coverPath = file.path;
                    coverCreated = file.created;
                    coverSide = side;
                    bestScore = score;
                }
            }
        } else if (isPlaylistFile(name)) {
            Logger::debug(QStringLiteral("Adding playlist: ") + file.path);
            QStringList entries;
            ZelPlaylist playlist = readM3u(file.path, entries);
            if (!playlist.FileName.isEmpty()) {
                for (const ZelPlaylist &stored : db.getPlaylists()) {
                    if (stored.FileName == playlist.FileName) {
                        playlist.id = stored.id;
                        Logger::debug(QStringLiteral("Playlist already exists, updating"));
                        break;
                    }
                }
                playlists.append(playlist);
                playlistEntries.append(entries);
            }
        } else {
            ZelTrack track;
            if (processFile(file, track, QString(), libraryId, db) == 0) {
                ++count;
                m_knownTracks.remove(track.FilePath + QLatin1Char('/') + track.FileName);
                if (track.idAlbum >= 0)
                    folderAlbum = track.idAlbum;
            }
        }

        QMutexLocker locker(&m_mutex);
        ++m_filesDone;
        if (m_filesDone - m_filesAtLastCommit >= commitInterval) {
            m_filesAtLastCommit = m_filesDone;
            db.commitTransaction();
            db.beginTransaction();
        }
        if (!silent) {
            const int percent = m_filesDone * 100 / qMax(m_filesTotal, 1);
            const QDateTime now = QDateTime::currentDateTime();
            if (!m_lastProgressTime.isValid() || m_lastProgressTime.secsTo(now) > 0) {
                m_lastPercent = percent;
                m_lastProgressTime = now;
                const QString label = m_progressLabel;
                const int done = m_filesDone;
                const int total = m_filesTotal;
                locker.unlock();
                const QString text = QStringLiteral("%1 (%2 of %3)").arg(label).arg(done).arg(total);
                Logger::message(text);
                emit changeProgressState(sProgressState(5, percent, text));
                locker.relock();
            }
        }
        if (m_cancelled) {
            Logger::debug(QStringLiteral("Progress canceled"));
            return -1;
        }
    }

    if (folderAlbum >= 0)
        storeFolderCover(coverPath, coverCreated, coverSide, folderAlbum, db);
    for (int i = 0; i < playlists.size(); ++i)
        storePlaylist(playlists.at(i), playlistEntries.at(i), libraryId, db);
    return count;
}

void ZelSearchMedia::storeFolderCover(
    const QString &picturePath, const QDateTime &pictureCreated, int maxSide, qint64 albumId, ZelMediaDb &db)
{
    const QString artistName = db.getAlbumArtist(albumId).Name;
    const ZelAlbum album = db.getAlbum(albumId);
    if (picturePath.isEmpty()) {
        registerStoredCover(artistName, album, db);
        return;
    }
    Logger::message(QStringLiteral("Going to use %1 as a cover art for %2").arg(picturePath, album.Name));
    const QString target = coverFilePath(artistName, album, QStringLiteral("png"), CoverFolder::Create);
    const fileStatus targetStatus(target);
    if (targetStatus.isFile) {
        if (targetStatus.created > pictureCreated)
            return;
    } else {
        for (const ZelCoverArt &stored : db.getAlbumCoverArts(albumId).toList()) {
            if (stored.FileName == picturePath && !stored.BmpFileName.isEmpty()
                && !stored.scaledFileName.isEmpty() && stored.maxAxisResolution > 0)
                return;
        }
    }
    // A picture that does not decode or save leaves the album's current
    // cover file as it was: the stored record still points at it.
    if (!saveCoverImage(QImage(picturePath), target)) {
        Logger::error(QStringLiteral("Save cover %1 error. The previous cover stays.").arg(target));
        return;
    }
    Logger::debug(QStringLiteral("Putting cover art in the store as ") + target);
    ZelCoverArt cover(-1, target);
    cover.idAlbum = albumId;
    cover.maxAxisResolution = maxSide;
    cover.scaledFileName = scaledCoverPath(target, artistName, album);
    cover.BmpFileName = deviceCoverPath(target, artistName, album);
    db.updateCoverArt(cover);
}

void ZelSearchMedia::storePlaylist(
    ZelPlaylist playlist, const QStringList &entries, qint64 libraryId, ZelMediaDb &db)
{
    for (const QString &entry : entries) {
        const int slash = entry.lastIndexOf(QLatin1Char('/'));
        const QString fileName = entry.mid(slash + 1);
        const QString folder = slash >= 0 ? entry.left(slash) : QString();
        ZelTrack track = db.getTrackByFile(fileName, folder, libraryId);
        if (track.id < 0)
            processFile(fileStatus(entry), track, QString(), libraryId, db);
        if (track.id >= 0)
            playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track.id));
    }
    db.updatePlaylist(playlist);
}
