#include "zelsearchmedia.h"

#include "appstoredir.h"
#include "filestatus.h"
#include "fileutils.h"
#include "logger.h"
#include "serversettings.h"
#include "titleutils.h"
#include "zelalbum.h"
#include "zelartist.h"
#include "zelcategorytype.h"
#include "zelcomposer.h"
#include "zelconductor.h"
#include "zelcoverart.h"
#include "zelcoverfiles.h"
#include "zelcoverpipeline.h"
#include "zeldbmediaservercontroller.h"
#include "zelfiletree.h"
#include "zelfulltrackinfo.h"
#include "zelgenre.h"
#include "zelgrouping.h"
#include "zelinstrument.h"
#include "zelitunesdataminer.h"
#include "zelmediadb.h"
#include "zelnativemediawatcher.h"
#include "zelorchestra.h"
#include "zelplaylist.h"
#include "zelplaylistentry.h"
#include "zelscancanceller.h"
#include "zelscannedtags.h"
#include "zelstream.h"
#include "zeltag.h"
#include "zeltagreadahead.h"
#include "zelthreadbody.h"
#include "zeltrack.h"
#include "zeltrackref.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    : QThread(parent)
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
    // The store folder is never part of a library (it holds the
    // transcoder's work files).
    if (!isAudioFile(file.path) || isInStoreFolder(file.path))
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
    // A file older than the one the track was read from is another file put
    // in its place, moved or copied with its times: however old, it is read.
    const bool replaced = track.Modified.isValid() && file.modified < track.Modified;
    if (!rescan && !(file.modified > track.Added) && !wasDeleted && !replaced)
        return 0;

    // The tree reads the stored record, so the track leaves it before the
    // record changes and comes back after.
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    controller->removeTrack(ZelTrackRef(&db, track.id));
    m_updatedTracks.insert(track.id);
    db.updateTrack(track);
    controller->addTrack(ZelTrackRef(&db, track.id));

    if (rescan || replaced || track.Added.addMSecs(1000) < file.modified) {
        track.Added = file.modified;
        Logger::debug(QStringLiteral("track.added < fileInfo.lastModified()"));
        addTrack(file, track, folderPath, db);
    }
    return 0;
}

int ZelSearchMedia::addTrack(const fileStatus &file, ZelTrack &track, QString folderPath, ZelMediaDb &db)
{
    // Read ahead on another thread when it could be, else here.
    const std::shared_ptr<ZelTag> readAhead = m_tags ? m_tags->take(file.path) : nullptr;
    ZelTag ownTag;
    ZelTag &tag = readAhead ? *readAhead : ownTag;
    // A file that cannot be read now (one being written, say) changes
    // nothing: a stored track keeps its row and its place in the tree until
    // a later scan reads the file.
    if (!readAhead && !tag.open(file.path, ZelTag::WavInfo::Read))
        return -1;
    if (track.Title.isEmpty() && tag.length() == 0 && tag.bitsPerSample() == 0 && tag.sampleRate() == 0)
        return -2;

    // The tree reads the stored record: the track leaves it before the
    // record changes and comes back once it is stored.
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    controller->removeTrack(ZelTrackRef(&db, track.id));

    track.FileName = fileNameOfPath(file.path);
    track.FilePath = trackFolder(folderPath, file.path);
    // The WAV size the media server measured and stored is that of the file
    // it read: a changed file is measured again when it is next served, or
    // a longer version would be cut off at the old length and a shorter one
    // padded with silence.
    if (track.Modified != file.modified)
        track.Size = 0;
    track.Modified = file.modified;

    const TrackSettings settings = m_trackSettings ? *m_trackSettings : readTrackSettings();
    const ZelScannedTags scanned(
        tag, track.FilePath, track.FileName, track.Title, settings.albumArtistSameArtist);
    track.Title = scanned.title;

    QList<qint64> artistIds;
    for (const QString &name : scanned.artists)
        artistIds.append(db.findOrCreateArtist(ZelArtist(-1, name), true).id);

    const bool compilation = tag.isCompilation();
    const QString albumName = scanned.album;
    const QString albumArtist = scanned.albumArtist;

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
    // A negative year or total (a date such as "-005", a broken tagger) is
    // no value: stored unsigned it became a number of four thousand million.
    if (tag.year() > 0)
        album.Year = quint32(tag.year());
    if (tag.tracksTotal() > 0)
        album.TracksTotal = quint32(tag.tracksTotal());
    if (tag.discsTotal() > 0)
        album.DiscsTotal = quint32(tag.discsTotal());
    album.Gapless = quint32(tag.gapless());
    if (settings.toggleGapless != 0)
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

    setGenre(scanned.genre, scanned.subGenre, track.id, db);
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

    ZelCoverPipeline::Embedded embedded;
    if (m_covers && m_folder && m_covers->takeEmbedded(m_folder, file.path, embedded))
        tag.setPreparedPicture(embedded.source, embedded.cover);
    if (album.id >= 0) {
        const ZelArtist coverArtist = db.getAlbumArtist(album.id);
        tag.extractImage(album, coverArtist, &db, ZelTag::ImageAction::Store);
        // Only within a scan of a folder tree, which forgets them at its end.
        if (tag.placedCoverSide() > 0 && m_trackSettings) {
            PlacedCover placed;
            placed.file = fileStatus(coverFilePath(coverArtist.Name, album, QStringLiteral("png")));
            placed.side = tag.placedCoverSide();
            m_placedCovers.insert(album.id, placed);
        }
    }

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
    cover.scaledFileName = scaledCoverPath(path, artistName, album, CoverRefresh::Force, image);
    cover.BmpFileName = deviceCoverPath(path, artistName, album, CoverRefresh::Force, image);
    db.updateCoverArt(cover);
    return true;
}

ZelPlaylist ZelSearchMedia::readM3u(const QString &path, QStringList &entries)
{
    ZelPlaylist playlist(-1);
    // Opened without waiting and read only when it is a regular file: a FIFO
    // named like a playlist held the scan in its open for ever, waiting for
    // a writer.
    QFile file;
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (descriptor >= 0 && !file.isOpen())
            ::close(descriptor);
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

    // Only the size found above: a read of the whole limit reserved 16 MiB
    // for every playlist, whatever its size.
    const QByteArray bytes = file.read(qBound<qint64>(0, file.size(), maxPlaylistSize));
    // An ".m3u" is Latin-1 when a program of the code-page days wrote it, but
    // UTF-8 when it was written where file names are UTF-8, as here: read as
    // Latin-1, every entry with a letter beyond ASCII named no file. Latin-1
    // text with such letters is almost never valid UTF-8, so the text is
    // taken as UTF-8 whenever it is that.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError() && !path.endsWith(QLatin1String(".m3u8"), Qt::CaseInsensitive))
        text = QString::fromLatin1(bytes);
    const QString folder = info.absolutePath();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString entry = line;
        // Players here write their lists as file addresses too: the path
        // they name, percent-decoded, is the entry (as an address it named
        // no file and was dropped).
        if (entry.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
            const QUrl url(entry);
            const QString host = url.host();
            if (url.isValid()
                && (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0))
                entry = url.path(QUrl::FullyDecoded);
        }
        if (!entry.contains(QLatin1String("://"))) {
            entry = QDir::fromNativeSeparators(entry).replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Cleaned like the paths of the walk: "a/../b.mp3" or "a//b.mp3"
            // made a second track of a file the library holds already.
            entry = QDir::cleanPath(isAbsoluteEntry(entry) ? entry : folder + QLatin1Char('/') + entry);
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

    // The outermost call plans the folders' covers ahead; the calls for the
    // sub-folders use its plan.
    std::unique_ptr<ZelCoverPipeline> ownPipeline;
    if (!m_covers) {
        const int threads = qMin(QThread::idealThreadCount() - 1, maxCoverThreads);
        ownPipeline = std::make_unique<ZelCoverPipeline>(threads, 2 * threads);
        m_covers = ownPipeline.get();
        m_covers->start(tree, recursive,
            [&](const ZelFileTree &folder) { return isCoverWorthPreparing(folder, libraryId, db); });
    }
    const auto releasePipeline = qScopeGuard([&] {
        if (ownPipeline)
            m_covers = nullptr;
    });
    const bool outermost = !m_trackSettings;
    if (outermost)
        m_trackSettings = readTrackSettings();
    const auto forgetScan = qScopeGuard([&] {
        if (outermost) {
            m_trackSettings.reset();
            m_placedCovers.clear();
        }
    });
    std::unique_ptr<ZelTagReadAhead> ownTags;
    if (!m_tags) {
        int threads = m_tagThreads;
        if (threads < 0)
            threads = qBound(0, QThread::idealThreadCount() - 1, maxTagThreads);
        ownTags = std::make_unique<ZelTagReadAhead>(threads, threads * tagFilesAheadPerThread);
        m_tags = ownTags.get();
        m_tags->start(tree, recursive, [this](const fileStatus &file) { return willReadTags(file); });
    }
    const auto releaseTags = qScopeGuard([&] {
        if (ownTags)
            m_tags = nullptr;
    });

    int count = 0;
    if (recursive) {
        for (const QSharedPointer<ZelFileTree> &child : tree->children()) {
            const int result = searchAndUpdateProgress(child, libraryId, db, recursive, silent);
            if (result > 0)
                count += result;
        }
    }

    ZelCoverPipeline::Choice picture;
    qint64 folderAlbum = -1;
    QList<ZelPlaylist> playlists;
    QList<QStringList> playlistEntries;

    for (const fileStatus &file : tree->files()) {
        const QString name = fileNameOfPath(file.path);
        if (isImageFile(name)) {
            // The header's size is enough to compete; only the chosen
            // picture is decoded, when it is stored.
            picture.consider(file, true);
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
            m_folder = tree.data();
            const int result = processFile(file, track, QString(), libraryId, db);
            m_folder = nullptr;
            m_tags->pass(file.path);
            if (result == 0) {
                ++count;
                QMutexLocker locker(&m_mutex);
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
            // UTC: the local time looked the time zone file up again at
            // every file.
            const QDateTime now = QDateTime::currentDateTimeUtc();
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
        storeFolderCover(picture, folderAlbum, tree.data(), db);
    else
        m_covers->collect(tree.data(), nullptr);
    // The scan, the tags read ahead and the covers are past the folder now:
    // a scan of a large library held every file's record to its end.
    tree->releaseFiles();
    for (int i = 0; i < playlists.size(); ++i)
        storePlaylist(playlists.at(i), playlistEntries.at(i), libraryId, db);
    return count;
}

bool ZelSearchMedia::willReadTags(const fileStatus &file) const
{
    // What the scan's loop hands to processFile, and processFile reads.
    const QString name = fileNameOfPath(file.path);
    if (!file.isFile || isImageFile(name) || isPlaylistFile(name) || !isAudioFile(name))
        return false;
    if (m_action == RescanLibrary || m_action == RescanAllLocations)
        return true;
    QMutexLocker locker(&m_mutex);
    // Unknown: a new track, or a scan that did not list the stored ones.
    if (m_knownTracks.isEmpty())
        return true;
    const auto known = m_knownTracks.constFind(folderOfPath(file.path) + QLatin1Char('/') + name);
    return known == m_knownTracks.cend() || known->added.addMSecs(1000) < file.modified;
}

bool ZelSearchMedia::isCoverWorthPreparing(const ZelFileTree &folder, qint64 libraryId, ZelMediaDb &db)
{
    for (const fileStatus &file : folder.files()) {
        const QString name = fileNameOfPath(file.path);
        // A folder whose tracks are stored already mostly keeps the covers
        // stored for it (newer than its pictures): decoding them again
        // would be wasted.
        if (isAudioFile(name))
            return db.getTrackByFile(name, folderOfPath(file.path), libraryId).id < 0;
    }
    return false;
}

void ZelSearchMedia::storeFolderCover(
    const ZelCoverPipeline::Choice &chosen, qint64 albumId, const ZelFileTree *folder, ZelMediaDb &db)
{
    const QString artistName = db.getAlbumArtist(albumId).Name;
    const ZelAlbum album = db.getAlbum(albumId);
    if (chosen.path.isEmpty()) {
        m_covers->collect(folder, nullptr);
        if (!registerPlacedCover(artistName, album, db))
            registerStoredCover(artistName, album, db);
        m_placedCovers.remove(albumId);
        return;
    }
    m_placedCovers.remove(albumId);
    const QString target = coverFilePath(artistName, album, QStringLiteral("png"), CoverFolder::Create);
    // Whether the album's current cover stays instead of the picture.
    const auto keepsCurrent = [&](const ZelCoverPipeline::Choice &picture) {
        Logger::message(
            QStringLiteral("Going to use %1 as a cover art for %2").arg(picture.path, album.Name));
        const fileStatus targetStatus(target);
        // A picture written over in place keeps its creation time: only its
        // modification time tells that it changed after the cover was made.
        if (targetStatus.isFile)
            return targetStatus.created > qMax(picture.created, picture.modified);
        for (const ZelCoverArt &stored : db.getAlbumCoverArts(albumId).toList()) {
            if (stored.FileName == picture.path && !stored.BmpFileName.isEmpty()
                && !stored.scaledFileName.isEmpty() && stored.maxAxisResolution > 0)
                return true;
        }
        return false;
    };
    ZelCoverPipeline::Choice picture = chosen;
    if (keepsCurrent(picture)) {
        m_covers->collect(folder, nullptr);
        return;
    }
    // Decoded and encoded ahead on the pipeline's threads when the folder
    // was planned; here otherwise (or when another picture won there).
    ZelCoverPipeline::Result ready;
    PreparedCover prepared;
    if (m_covers->collect(folder, &ready) && ready.picturePath == picture.path)
        prepared = std::move(ready.cover);
    else
        prepared = prepareCover(picture.path);
    // Pictures compete by the size their headers declare. One that then
    // gives no cover (its file does not hold what the header promised)
    // makes way for the next best picture of the folder: it won on that
    // size alone and left the album without the good picture beside it.
    QSet<QString> passedOver;
    while (!prepared.isValid() && folder) {
        passedOver.insert(picture.path);
        ZelCoverPipeline::Choice next;
        for (const fileStatus &file : folder->files()) {
            if (isImageFile(fileNameOfPath(file.path)) && !passedOver.contains(file.path))
                next.consider(file, false);
        }
        if (next.path.isEmpty())
            break;
        picture = next;
        if (keepsCurrent(picture))
            return;
        prepared = prepareCover(picture.path);
    }
    // A picture that does not decode or save leaves the album's current
    // cover file as it was: the stored record still points at it. The file
    // was written and synced where it was prepared; here it only replaces
    // the target.
    if (!placePreparedCover(prepared, target)) {
        Logger::error(QStringLiteral("Save cover %1 error. The previous cover stays.").arg(target));
        return;
    }
    Logger::debug(QStringLiteral("Putting cover art in the store as ") + target);
    ZelCoverArt cover(-1, target);
    cover.idAlbum = albumId;
    cover.maxAxisResolution = picture.side;
    // The previews were made from the picture just stored, with it.
    cover.scaledFileName = placePreparedPreview(prepared, target, artistName, album);
    cover.BmpFileName = placePreparedDeviceCover(prepared, artistName, album);
    db.updateCoverArt(cover);
}

bool ZelSearchMedia::registerPlacedCover(const QString &artistName, const ZelAlbum &album, ZelMediaDb &db)
{
    const auto placed = m_placedCovers.constFind(album.id);
    if (placed == m_placedCovers.cend())
        return false;
    // The same file as placed, its preview and bitmap still beside it: what
    // registerStoredCover would decode it for and make again is known.
    const QString path = coverFilePath(artistName, album, QStringLiteral("png"), CoverFolder::Existing);
    const fileStatus now(path);
    const QString previewPath = previewFilePath(artistName, album);
    const QString bitmapPath = deviceBitmapFilePath(artistName, album);
    if (path != placed->file.path || !now.isFile || now.created != placed->file.created
        || now.modified != placed->file.modified || now.size != placed->file.size
        || !QFileInfo::exists(previewPath) || !QFileInfo::exists(bitmapPath))
        return false;
    ZelCoverArt cover(-1, path);
    cover.idAlbum = album.id;
    cover.maxAxisResolution = placed->side;
    cover.scaledFileName = previewPath;
    cover.BmpFileName = bitmapPath;
    db.updateCoverArt(cover);
    return true;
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

void ZelSearchMedia::setLibraryId(qint64 id)
{
    m_idLibrary = id;
}

void ZelSearchMedia::setPath(const QString &path, bool finalReport)
{
    m_path = path;
    m_path.replace(QLatin1String("//"), QLatin1String("/"));
    m_finalReport = finalReport;
}

void ZelSearchMedia::setFiles(const QStringList &files, bool finalReport)
{
    m_files = files;
    m_finalReport = finalReport;
}

void ZelSearchMedia::setRecursive(bool recursive)
{
    m_recursive = recursive;
}

void ZelSearchMedia::setTagThreads(int threads)
{
    m_tagThreads = threads;
}

void ZelSearchMedia::setMoveFiles(bool move)
{
    m_moveFiles = move;
}

void ZelSearchMedia::setLibraryName(const QString &name)
{
    m_libraryName = name;
}

void ZelSearchMedia::cancelProcess()
{
    Logger::message(QStringLiteral("ZelSearchMedia::cancelProcess"));
    cancel();
}

bool ZelSearchMedia::isBusy() const
{
    QMutexLocker locker(&m_mutex);
    return m_busy;
}

void ZelSearchMedia::clearBusy()
{
    QMutexLocker locker(&m_mutex);
    m_busy = false;
}

void ZelSearchMedia::sendState(int state, int percent, const QString &text, const QByteArray &data)
{
    emit changeProgressState(sProgressState(state, percent, text, data));
}

QList<ZelLibrary> ZelSearchMedia::findLibrariesForPath(
    ZelMediaDb &db, const QString &path, bool create, const QString &name)
{
    QMap<QString, ZelLibrary> matches;
    for (const ZelLibrary &library : db.getLibraries(true).toList()) {
        if (library.id < 0)
            continue;
        if (library.Path == path || (!create && isSameOrInside(path, library.Path)))
            matches.insert(library.Path, library);
    }
    if (create) {
        for (ZelLibrary &library : matches) {
            if (library.Deleted) {
                library.Deleted = false;
                db.updateLibrary(library);
            }
        }
        if (matches.isEmpty()) {
            QString libraryName = name;
            if (libraryName.isEmpty()) {
                const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
                libraryName = parts.isEmpty() ? QStringLiteral("ROOT") : parts.last();
            }
            ZelLibrary library(-1, libraryName, path);
            if (db.updateLibrary(library))
                matches.insert(library.Path, library);
        }
    }
    return matches.values();
}

ZelLibrary ZelSearchMedia::findLibraryForPath(
    ZelMediaDb &db, const QString &path, bool create, const QString &name)
{
    const QList<ZelLibrary> libraries = findLibrariesForPath(db, path, create, name);
    return libraries.isEmpty() ? ZelLibrary() : libraries.first();
}

QSharedPointer<ZelFileTree> ZelSearchMedia::buildFileTree(
    const QString &path, const QString &label, bool silent)
{
    Logger::message(QStringLiteral("Path: ") + path);
    {
        QMutexLocker locker(&m_mutex);
        if (m_busy)
            return {};
        m_busy = true;
        m_lastPercent = 0;
        m_filesDone = 0;
        m_filesAtLastCommit = 0;
    }
    if (!silent)
        sendState(1, 0, label);
    QSharedPointer<ZelFileTree> tree;
    int count = 0;
    if (!path.isEmpty()) {
        tree = ZelFileTree::create(path, ZelScanCanceller([this] { return isCancelled(); }));
        if (tree.isNull()) {
            Logger::error(QStringLiteral("ZelFileTree::create(%1) returned NULL").arg(path));
        } else {
            tree->sortTree();
            count = tree->fileCount();
        }
    }
    if (!silent) {
        sendState(2, 0, QString());
        sendState(3, 0, label);
    }
    QMutexLocker locker(&m_mutex);
    m_filesTotal = count;
    Logger::message(QStringLiteral("Files count: ") + QString::number(count));
    // No tree comes back: nothing will clear the busy flag later, so it is
    // cleared here, or the worker would refuse every later tree.
    if (m_cancelled || tree.isNull()) {
        m_busy = false;
        return {};
    }
    return tree;
}

ZelSearchMedia::TrackSettings ZelSearchMedia::readTrackSettings()
{
    TrackSettings settings;
    settings.albumArtistSameArtist = ServerSettings::makeAlbumArtistSameArtist();
    settings.toggleGapless = ServerSettings::toggleGapless();
    return settings;
}

int ZelSearchMedia::searchAndUpdateRetrieveInfo(
    QString path, bool recursive, bool removeVanished, bool silent)
{
    m_albumsTouched.clear();
    const bool absolute = path.startsWith(QLatin1Char('/'));
    path = path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
    if (absolute)
        path.prepend(QLatin1Char('/'));

    Logger::message(QStringLiteral("Try to start searchAndUpdateRetrieveInfo"));
    // Before the walk: the folders of a new library are watched only once
    // the scan is done, and those that changed after this are then scanned
    // again.
    const QDateTime scanBegan = QDateTime::currentDateTimeUtc();
    const QSharedPointer<ZelFileTree> tree = buildFileTree(path, m_progressLabel, silent);
    if (tree.isNull()) {
        Logger::error(QStringLiteral("Couldn't build file tree"));
        return -1;
    }
    Logger::message(QStringLiteral("searchAndUpdateRetrieveInfo Started"));
    ZelMediaDb db;
    const fileStatus single(path);
    if (single.isFile) {
        Logger::message(QStringLiteral("Going to rescan a single file '%1'.").arg(path));
        ZelTrack track;
        const int result = processFile(single, track, QString(), m_idLibrary, db);
        clearBusy();
        return result;
    }

    db.beginTransaction();
    if (removeVanished) {
        QMutexLocker locker(&m_mutex);
        // Row by row: a list of every stored record cost a rescan of a large
        // library several megabytes at its start.
        db.forEachTrack(m_idLibrary, [&](const ZelTrack &track) {
            if (track.id >= 0 && (recursive ? isSameOrInside(track.FilePath, path) : track.FilePath == path))
                addKnownTrack(track);
        });
    }
    Logger::message(QStringLiteral("searchAndUpdateProgress(tree, m_idLibrary, mdb, recursive)"));
    int processed = 0;
    try {
        processed = searchAndUpdateProgress(tree, m_idLibrary, db, recursive, silent);
    } catch (const std::exception &error) {
        return endScanAfterException(db, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return endScanAfterException(db, QString());
    }
    if (processed < 0)
        cancel();

    const bool cancelled = isCancelled();
    if (!cancelled) {
        Logger::debug(
            QStringLiteral("Going to remove %1 tracks which are no longer exist").arg(m_knownTracks.size()));
        removeKnownTracksUnder({ path }, db);
    }
    db.commitTransaction();
    numberTouchedAlbums(db);
    m_knownTracks.clear();
    clearBusy();

    if (cancelled) {
        Logger::warning(QStringLiteral("Finished. Something was wrong"));
        return -1;
    }
    Logger::message(QStringLiteral("Finished. All was ok"));
    ZelNativeMediaWatcher::instance()->addScannedDirectory(path, scanBegan);
    return 0;
}

int ZelSearchMedia::endScanAfterException(ZelMediaDb &db, const QString &what)
{
    // What was stored so far stays; nothing is removed, since the files not
    // yet visited were never seen.
    Logger::error(QStringLiteral("!! WTF in searchAndUpdateRetrieveInfo() !!"));
    if (!what.isEmpty())
        Logger::error(QStringLiteral("ZelSearchMedia::searchAndUpdateRetrieveInfo(): ") + what);
    db.commitTransaction();
    {
        QMutexLocker locker(&m_mutex);
        m_knownTracks.clear();
    }
    clearBusy();
    return -1;
}

void ZelSearchMedia::removeKnownTracksUnder(const QStringList &locations, ZelMediaDb &db)
{
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    QMutexLocker locker(&m_mutex);
    for (auto known = m_knownTracks.cbegin(); known != m_knownTracks.cend(); ++known) {
        // The key's folder part is the track's FilePath: a file name holds no "/".
        const QString filePath = known.key().left(known.key().lastIndexOf(QLatin1Char('/')));
        bool under = false;
        for (const QString &location : locations)
            under = under || isSameOrInside(filePath, location);
        if (!under)
            continue;
        const qint64 id = known->id;
        controller->removeTrack(ZelTrackRef(&db, id));
        m_removedTracks.insert(id);
        db.deleteTrack(id);
    }
}

void ZelSearchMedia::addKnownTrack(const ZelTrack &track)
{
    m_knownTracks.insert(
        track.FilePath + QLatin1Char('/') + track.FileName, KnownTrack { track.id, track.Added });
}

void ZelSearchMedia::numberTouchedAlbums(ZelMediaDb &db)
{
    if (m_albumsTouched.isEmpty())
        return;
    db.beginTransaction();
    for (const qint64 albumId : std::as_const(m_albumsTouched)) {
        QList<ZelTrack> tracks = db.getTrackFromAlbum(albumId, m_idLibrary, true).toList();
        std::stable_sort(tracks.begin(), tracks.end(),
            [](const ZelTrack &a, const ZelTrack &b) { return a.Modified < b.Modified; });
        const bool numbered = std::any_of(
            tracks.cbegin(), tracks.cend(), [](const ZelTrack &track) { return track.TrackNumber != 0; });
        if (numbered)
            continue;
        quint32 number = 0;
        for (ZelTrack &track : tracks) {
            if (track.id < 0)
                continue;
            track.TrackNumber = ++number;
            db.updateTrack(track);
        }
    }
    db.commitTransaction();
}

bool ZelSearchMedia::rescanAllPaths()
{
    Logger::message(QStringLiteral("Try to rescan all locations"));
    setProgressLabel(QStringLiteral("Rescan all locations"));
    buildFileTree(QString(), QStringLiteral("Rescan all locations"), false);
    if (isCancelled())
        return false;

    bool error = false;
    ZelMediaDb db;
    db.beginTransaction();
    {
        QMutexLocker locker(&m_mutex);
        db.forEachTrack(m_idLibrary, [this](const ZelTrack &track) {
            if (track.id >= 0)
                addKnownTrack(track);
        });
        m_filesTotal = int(m_knownTracks.size());
        Logger::message(QStringLiteral("Files count: ") + QString::number(m_filesTotal));
    }
    QStringList locations;
    for (const ZelLibrary &library : db.getLibraries(false).toList()) {
        if (library.id < 0)
            continue;
        m_affectedLibraries.insert(library.id);
        locations.append(library.Path);
        const QSharedPointer<ZelFileTree> tree
            = ZelFileTree::create(library.Path, ZelScanCanceller([this] { return isCancelled(); }));
        if (tree.isNull()) {
            error = true;
            continue;
        }
        tree->sortTree();
        if (searchAndUpdateProgress(tree, library.id, db, true, false) == 0)
            error = true;
    }
    if (!error && !isCancelled())
        removeKnownTracksUnder(locations, db);
    db.commitTransaction();
    m_knownTracks.clear();
    clearBusy();
    if (error)
        Logger::warning(QStringLiteral("Something was wrong during ZelSearchMedia::rescanAllPaths()"));
    return !error;
}

void ZelSearchMedia::run()
{
    zelRunThreadBody(QStringLiteral("ZelSearchMedia::run()"), [this] {
        {
            QMutexLocker locker(&m_mutex);
            m_cancelled = false;
        }
        ZelMediaDb db;
        QString reportKind = QStringLiteral("RefreshLibrary(es)");
        Logger::message(QStringLiteral("ZelSearchMedia::run():"));
        Logger::message(QStringLiteral("Action: %1").arg(m_action));
        Logger::message(QStringLiteral("Path: ") + m_path);

        bool report = true;
        switch (m_action) {
        case AddLibrary:
            addLibrary(db, reportKind);
            break;
        case RefreshPath:
        case RescanLibrary:
            report = refreshPath(db, reportKind);
            break;
        case AddFiles:
            addFiles(db);
            reportKind = QStringLiteral("AddTracks");
            break;
        case RescanAllLocations:
            rescanAllPaths();
            break;
        default:
            break;
        }
        // The tracks of vanished files leave the playlists too, as tracks the
        // user removes do: left there, each was listed as a row without a
        // name, title or length.
        if (!m_removedTracks.isEmpty()) {
            db.removeOrphanPlaylistEntries(false);
            // The media server's playlists listed them until refilled.
            ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
        }
        if (report && m_finalReport)
            sendReport(reportKind);
    });
}

bool ZelSearchMedia::isInStoreFolder(const QString &path)
{
    // Compared as given and against the store's resolved path; callers that
    // take paths from a peer resolve the path's own links first.
    const QString store = QDir::cleanPath(appStoreDir());
    if (store.isEmpty() || store == QLatin1String("."))
        return false;
    const QString cleaned = QDir::cleanPath(path);
    if (isSameOrInside(cleaned, store))
        return true;
    const QString canonicalStore = appStoreCanonicalDir();
    return !canonicalStore.isEmpty() && isSameOrInside(cleaned, canonicalStore);
}

void ZelSearchMedia::addLibrary(ZelMediaDb &db, QString &reportKind)
{
    // The store holds the transcoder's work files and the log: as a library
    // it would index them and refresh itself with every log line.
    const QString canonical = QFileInfo(m_path).canonicalFilePath();
    if (isInStoreFolder(m_path) || (!canonical.isEmpty() && isInStoreFolder(canonical))) {
        Logger::error(QStringLiteral("The server's store folder cannot be a library: ") + m_path);
        return;
    }
    ZelLibrary library = findLibraryForPath(db, m_path, false, QString());
    if (library.Path != m_path)
        library = ZelLibrary();
    if (library.id != -1) {
        Logger::message(QStringLiteral("Adding existing library (undelete?)"));
        m_affectedLibraries.insert(library.id);
        library.Deleted = false;
        db.updateLibrary(library);
        if (db.getTrackCount(library.id) != 0) {
            m_idLibrary = library.id;
            sendState(1, 0, tr("Updating UPnP"));
            ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
            for (const ZelTrack &track : db.getTracks(library.id).toList()) {
                if (track.id >= 0)
                    controller->addTrack(ZelTrackRef(&db, track.id));
            }
            sendState(2, 0, QString());
            // Hiding the library took its folder off the watch list; without
            // it back, nothing changed there is noticed until a restart.
            ZelNativeMediaWatcher::instance()->addDirectory(library.Path);
            reportKind = QStringLiteral("UndeleteLibrary");
            return;
        }
    }
    Logger::message(QStringLiteral("Adding a library"));
    library = findLibraryForPath(db, m_path, true, m_libraryName);
    m_idLibrary = library.id;
    if (m_idLibrary < 0)
        return;
    m_affectedLibraries.insert(m_idLibrary);
    setProgressLabel(QStringLiteral("Loading the Music Library"));
    if (searchAndUpdateRetrieveInfo(m_path, m_recursive, true, false) != 0) {
        Logger::warning(QStringLiteral("Erasing the (unadded) library."));
        // The rows go with the library; the tracks it had committed leave
        // the category tree first, or the tree would keep dead entries.
        ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
        for (const ZelTrack &track : db.getTracks(m_idLibrary).toList()) {
            if (track.id >= 0)
                controller->removeTrack(ZelTrackRef(&db, track.id));
        }
        db.beginTransaction();
        db.deleteLibrary(m_idLibrary);
        // The playlists the scan read from the library's folders listed its
        // tracks: they go with them, as at a library's removal.
        db.removeOrphanPlaylistEntries(true);
        db.commitTransaction();
        ZelDbMediaServerController::instance()->updateCategory(ctPlaylists);
        m_removedLibraries.insert(m_idLibrary);
    }
    Logger::debug(QStringLiteral("Search finished"));
}

bool ZelSearchMedia::refreshPath(ZelMediaDb &db, QString &reportKind)
{
    Logger::message(QStringLiteral("Refresh path: ") + m_path);
    const QList<ZelLibrary> libraries = findLibrariesForPath(db, m_path, false, QString());
    if (libraries.isEmpty()) {
        Logger::debug(QStringLiteral("No more such library."));
        return false;
    }
    for (ZelLibrary library : libraries) {
        if (isCancelled())
            break;
        m_idLibrary = library.id;
        if (m_path.startsWith(library.Path))
            Logger::debug(QStringLiteral("...path removed"));
        const bool exists = QFileInfo::exists(m_path);
        Logger::message(QStringLiteral("Refresh library path: ") + library.Path);
        Logger::message(QStringLiteral("Is path exist: ") + QString::number(exists ? 1 : 0));
        // A library whose own folder is missing or empty (an unmounted drive,
        // a folder moved away) is hidden with its tracks kept, also when a
        // folder inside it is what is refreshed: a scan there finds nothing
        // and would drop the tracks, and with them their edits.
        const bool ownFolderGone = !folderHasEntries(library.Path);
        if (ownFolderGone && (library.Path == m_path || !library.Deleted)) {
            Logger::message(QStringLiteral("Set path as deleted"));
            reportKind = QStringLiteral("Refresh all Libraries");
            library.Deleted = true;
            db.updateLibrary(library);
            m_removedLibraries.insert(library.id);
            continue;
        }
        if (library.Deleted) {
            Logger::message(QStringLiteral("Rescan of the library been deleted, do nothing?"));
            continue;
        }
        Logger::message(QStringLiteral("Rescan path"));
        setProgressLabel(QStringLiteral("Reloading the Music Library"));
        if (searchAndUpdateRetrieveInfo(m_path, m_recursive, true, false) != 0)
            Logger::warning(QStringLiteral("There was an error during the rescan, but we will not erase the "
                                           "library. Hm. Delete code is commented"));
        m_affectedLibraries.insert(library.id);
    }
    return true;
}

void ZelSearchMedia::sendReport(const QString &kind)
{
    QList<ZelLibrary> libraries;
    {
        ZelMediaDb db;
        for (const qint64 id : std::as_const(m_affectedLibraries))
            libraries.append(db.getLibrary(id));
    }
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(ZEL_STREAM_VERSION);
    stream << kind << m_affectedLibraries << m_removedLibraries << libraries << m_updatedTracks
           << m_removedTracks;
    sendState(4, 0, QString(), data);
    if (!m_albumsWithoutCover.isEmpty() && ServerSettings::autoDownloadCovers())
        emit downloadCovers(m_albumsWithoutCover);
}

bool ZelSearchMedia::isAcceptableEntry(const QString &path, const QString &libraryFolder) const
{
    const QFileInfo info(path);
    if (!QDir::isAbsolutePath(path) || !info.exists() || !(info.isFile() || info.isDir()))
        return false;
    const QString canonical = info.canonicalFilePath();
    if (canonical == QLatin1String("/") || isInStoreFolder(canonical))
        return false;
    // A folder that holds the library would be copied into itself until the
    // disk is full.
    const QString library = QFileInfo(libraryFolder).canonicalFilePath();
    return !(info.isDir() && (library.isEmpty() || isSameOrInside(library, canonical)));
}

void ZelSearchMedia::addFiles(ZelMediaDb &db)
{
    db.beginTransaction();
    sendState(3, 0, QStringLiteral("Adding files"));
    const QString libraryFolder = db.getLibrary(m_idLibrary).Path;
    ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();

    QStringList entries;
    QList<int> counts;
    int expected = 0;
    for (QString entry : std::as_const(m_files)) {
        entry.replace(QLatin1String("//"), QLatin1String("/"));
        if (entry.isEmpty())
            continue;
        if (!isAcceptableEntry(entry, libraryFolder)) {
            Logger::warning(QStringLiteral("Not added to the library, refused: ") + entry);
            continue;
        }
        const bool isFile = QFileInfo(entry).isFile();
        int count = 1;
        if (!isFile) {
            const QSharedPointer<ZelFileTree> tree
                = ZelFileTree::create(entry, ZelScanCanceller([this] { return isCancelled(); }));
            count = tree ? tree->fileCount() : 0;
        }
        entries.append(entry);
        counts.append(count);
        expected += count;
    }

    int done = 0;
    for (int i = 0; i < entries.size() && !isCancelled(); ++i) {
        const QString &path = entries.at(i);
        m_affectedLibraries.insert(m_idLibrary);
        setProgressLabel(QStringLiteral("Loading the Music Library"));
        if (QFileInfo(path).isFile()) {
            const QString name = fileNameOfPath(path);
            const QString sourceFolder = folderOfPath(path);
            QString destination = libraryFolder;
            {
                ZelTag tag;
                if (!tag.open(path, ZelTag::WavInfo::Read))
                    continue;
                if (!tag.albumArtist().isEmpty() && !tag.album().isEmpty()) {
                    for (const QString &part : { tag.albumArtist(), tag.album() }) {
                        destination += QLatin1Char('/') + libraryFolderName(part);
                        QDir().mkdir(destination);
                    }
                } else {
                    destination += QLatin1Char('/') + libraryFolderName(fileNameOfPath(sourceFolder));
                    QDir().mkdir(destination);
                }
            }
            ZelTrack track;
            if (processFile(fileStatus(path), track, destination, m_idLibrary, db) == 0) {
                {
                    QMutexLocker locker(&m_mutex);
                    m_filesDone = 0;
                    m_filesTotal = 1;
                }
                watcher->removeDirectory(sourceFolder);
                if (copyFileIntoPath(sourceFolder, name, destination, done, expected, db) && track.id >= 0) {
                    track.FilePath = destination;
                    db.updateTrack(track);
                }
                watcher->addDirectory(sourceFolder);
                ++done;
            }
        } else {
            const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const QString name = parts.last();
            const QString sourceFolder
                = QLatin1Char('/') + parts.mid(0, parts.size() - 1).join(QLatin1Char('/'));
            {
                QMutexLocker locker(&m_mutex);
                m_filesDone = 0;
                m_filesTotal = counts.at(i);
            }
            watcher->removeDirectory(sourceFolder);
            if (copyFileIntoPath(sourceFolder, name, libraryFolder, done, expected, db)) {
                // The scan writes through its own connection: this one's
                // batch goes first, or the two would wait for each other.
                db.commitTransaction();
                searchAndUpdateRetrieveInfo(libraryFolder + QLatin1Char('/') + name, true, false, true);
                db.beginTransaction();
            }
            watcher->addDirectory(sourceFolder);
            done += counts.at(i);
        }
    }
    db.commitTransaction();
}

QString ZelSearchMedia::libraryFolderName(const QString &name)
{
    QString stripped = name;
    for (const QChar c : QStringLiteral("/\\:*?\"<>|"))
        stripped.remove(c);
    // Nothing left, or only dots: "." or ".." would lead out of the library.
    if (stripped.count(QLatin1Char('.')) == stripped.size())
        return QStringLiteral("Unknown");
    // An album or artist name too long for a folder name made no folder,
    // and the file was not copied.
    return fitFileName(sanitizeFileName(name));
}

bool ZelSearchMedia::copyFileIntoPath(const QString &sourceFolder, const QString &name,
    const QString &destinationFolder, int done, int total, ZelMediaDb &db)
{
    const QString root = QFileInfo(sourceFolder + QLatin1Char('/') + name).canonicalFilePath();
    return copyEntry(sourceFolder, name, destinationFolder, done, total, db, QStringList { root });
}

bool ZelSearchMedia::copyEntry(const QString &sourceFolder, const QString &name,
    const QString &destinationFolder, int done, int total, ZelMediaDb &db, const QStringList &trail)
{
    Logger::debug(QStringLiteral("copyFileIntoPath: ") + sourceFolder + QStringLiteral(" | ") + name
        + QStringLiteral(" | ") + destinationFolder);
    int percent = 0;
    QString text;
    {
        QMutexLocker locker(&m_mutex);
        if (m_cancelled)
            return false;
        percent = (done + m_filesDone) * 100 / qMax(total, 1);
        text = QStringLiteral("%1 files (%2 of %3)")
                   .arg(m_moveFiles ? QStringLiteral("Moving") : QStringLiteral("Copying"))
                   .arg(done + m_filesDone)
                   .arg(total);
    }
    Logger::message(text);
    sendState(5, percent, text);

    const QString source = sourceFolder + QLatin1Char('/') + name;
    const QString target = destinationFolder + QLatin1Char('/') + name;
    const QFileInfo info(source);
    if (info.isFile()) {
        {
            QMutexLocker locker(&m_mutex);
            ++m_filesDone;
        }
        Logger::debug(QStringLiteral("Copy file: ") + source + QStringLiteral(" | ") + target);
        return copyOneFile(source, target, db);
    }
    if (info.isDir()) {
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() && !targetInfo.isDir())
            return false;
        if (!targetInfo.exists() && !QDir(destinationFolder).mkdir(name))
            return false;
        const QDir folder(source);
        const QFileInfoList list
            = folder.entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : list) {
            QStringList entryTrail = trail;
            if (entry.isDir()) {
                // A link back to the copied folder or above it would copy
                // the folder into itself over and over.
                const QString canonical = entry.canonicalFilePath();
                if (ZelFileTree::classifySubFolder(entry.filePath(), canonical, trail)
                    != ZelFileTree::WalkedFolder)
                    continue;
                entryTrail.append(canonical);
            }
            if (!copyEntry(source, entry.fileName(), target, done, total, db, entryTrail))
                return false;
        }
        return true;
    }
    return true;
}

bool ZelSearchMedia::copyOneFile(const QString &source, const QString &target, ZelMediaDb &db)
{
    const QFileInfo targetInfo(target);
    // The file is already where it should go: copying it onto itself would
    // delete it first, and a move would delete it twice.
    if (targetInfo.exists() && targetInfo.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return true;
    if (targetInfo.exists() && !targetInfo.isFile())
        return false;

    // Written beside the target under a hidden name and renamed over it only
    // when complete: a failed or interrupted copy leaves the old target.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString temporary
        = targetInfo.absolutePath() + QStringLiteral("/.") + targetInfo.fileName() + QStringLiteral(".part");
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::error(QStringLiteral("Copy failed, cannot write ") + temporary);
        return false;
    }
    bool ok = true;
    QByteArray block;
    while (ok && !(block = in.read(1024 * 1024)).isEmpty())
        ok = out.write(block) == block.size();
    ok = ok && in.error() == QFileDevice::NoError && out.flush() && out.size() == in.size();
    out.close();
    if (!ok
        || ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        Logger::error(QStringLiteral("Copy failed: ") + source + QStringLiteral(" | ") + target);
        QFile::remove(temporary);
        return false;
    }
    if (!m_moveFiles)
        return true;
    in.close();
    QFile::remove(source);
    // The rows of the moved-away file leave the published tree first, as a
    // scan's removal does: a row gone from under the tree would be listed
    // without a name and answer 404.
    ZelDbMediaServerController *controller = ZelDbMediaServerController::instance();
    for (const qint64 trackId : db.getTrackIdsByFilePath(source, -1)) {
        m_affectedLibraries.insert(db.getTrack(trackId).idLibrary);
        m_removedTracks.insert(trackId);
        controller->removeTrack(ZelTrackRef(&db, trackId));
        db.deleteTrack(trackId);
    }
    return true;
}
