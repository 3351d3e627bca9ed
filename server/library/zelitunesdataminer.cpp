/*
 * Keeps the iTunes library's file tracks in memory and turns its artwork into album covers. A
 * thread repeats checkLibrary(): a library file that is due is parsed into m_records, the artwork
 * folder is listed into m_artwork, and saveArtwork() pairs the two by persistent id and writes the
 * covers. findTrack() answers from the same records on its caller's thread, so m_mutex guards both
 * lists, while m_stopMutex guards the stop flag. Neither mutex is recursive: a method holding
 * m_mutex must not call another that locks it.
 */
#include "zelitunesdataminer.h"

#include "fileutils.h"
#include "logger.h"
#include "serversettings.h"
#include "zelcoverfiles.h"
#include "zelitunesxmlparser.h"
#include "zelmediadb.h"
#include "zelthreadbody.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>

#include <cstring>

namespace {

constexpr int checkIntervalMs = 5000;
constexpr qint64 blockSize = 1024;
constexpr int coverSide = 512;
// Artwork files hold one picture of a few hundred kilobytes; a larger one is
// not read into memory.
constexpr qint64 maxArtworkSize = 64 * 1048576;
// The cast is needed because 137 does not fit a signed char and braces refuse to narrow. There is
// no terminating zero, so sizeof gives exactly the 4 bytes to look for.
const char pngSignature[] = { char(137), 'P', 'N', 'G' };

QMutex instanceMutex;
ZelITunesDataMiner *theInstance = nullptr;

QString libraryFile(const QString &folder)
{
    // The name is appended as it stands, so the folder must end in "/"; checkLibrary() builds the
    // artwork folder the same way.
    return folder + QStringLiteral("iTunes Music Library.xml");
}

} // namespace

ZelITunesDataMiner *ZelITunesDataMiner::instance()
{
    QMutexLocker locker(&instanceMutex);
    // Created and started under the lock, so two threads asking at once get the same reader,
    // started once.
    if (!theInstance) {
        theInstance = new ZelITunesDataMiner(defaultITunesFolder());
        theInstance->start(QThread::InheritPriority);
    }
    return theInstance;
}

bool ZelITunesDataMiner::shutdown(int msecs)
{
    QMutexLocker locker(&instanceMutex);
    if (!theInstance)
        return true;
    // The stop flag is looked at only between checks, so a long read can outlast msecs and give
    // false. The pointer is kept: instance() goes on returning this reader, with its records, and
    // does not start it again.
    theInstance->stop();
    return theInstance->wait(QDeadlineTimer(msecs));
}

ZelITunesDataMiner::ZelITunesDataMiner(const QString &iTunesFolder, QObject *parent)
    : QThread(parent)
    , m_folder(iTunesFolder)
{ }

ZelITunesDataMiner::~ZelITunesDataMiner()
{
    // The thread uses the members until run() returns, and a QThread must not be destroyed while
    // it runs, so this wait has no time limit.
    stop();
    wait();
}

QString ZelITunesDataMiner::defaultITunesFolder()
{
    return QDir::homePath() + QStringLiteral("/My Documents/My Music/iTunes/");
}

void ZelITunesDataMiner::stop()
{
    // run() holds this mutex from its test of the flag until it sleeps, so the wake cannot fall
    // between the two and be lost.
    QMutexLocker locker(&m_stopMutex);
    m_stop = true;
    m_wake.wakeAll();
}

void ZelITunesDataMiner::run()
{
    zelRunThreadBody(QStringLiteral("ZelITunesDataMiner::run()"), [this] {
        while (true) {
            // A due file that cannot be opened ends the thread; records read earlier stay
            // available to findTrack().
            if (!checkLibrary())
                return;
            QMutexLocker locker(&m_stopMutex);
            // A stop during the check has already sent its wake, so the flag is tested before
            // sleeping; otherwise the thread would first sleep out its 5 seconds.
            if (!m_stop)
                m_wake.wait(&m_stopMutex, checkIntervalMs);
            if (m_stop)
                return;
        }
    });
}

bool ZelITunesDataMiner::checkLibrary()
{
    const QString path = libraryFile(m_folder);
    // This holds the modification time of the file last read, not the time of a check. With 10:00
    // stored, a file still dated 10:00 is not due, one dated 10:01 is.
    const QDateTime lastCheck
        = ServerSettings::value(QStringLiteral("lastCheckTime"), QVariant(), QStringLiteral("iTunes"))
              .toDateTime();
    // Taken before the file is opened and stored at the end: a library written again during the
    // read gets a later time and is due at the next check.
    const QDateTime modified = QFileInfo(path).lastModified();
    // Read once in every run, whatever the stored time: the records live in
    // memory only.
    if (m_readOnce && lastCheck.isValid() && !(modified > lastCheck))
        return true;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::message(QStringLiteral("iTunes parser. File not opened."));
        return false;
    }
    m_readOnce = true;
    Logger::message(QStringLiteral("iTunes parser. Starting parse procedure."));
    int count = 0;
    {
        ZelMediaDb db;
        // Held for the whole parse, because the parser appends straight to m_records and
        // findTrack() must wait for it to end. The block closes before the artwork calls below,
        // which lock the same mutex and would deadlock.
        QMutexLocker locker(&m_mutex);
        m_artwork.clear();
        m_records.clear();
        ZelITunesXMLParser parser(m_records, db);
        // A parse error is only logged; the tracks stored before it are kept and used.
        if (!parser.parse(&file)) {
            Logger::message(QStringLiteral("iTunes parser. Xml NOT parsed"));
            Logger::message(QStringLiteral("iTunes parser. ") + parser.errorString());
        }
        count = int(m_records.size());
    }
    Logger::message(QStringLiteral("iTunes parser. Done."));
    Logger::message(QStringLiteral("iTunes tracks: %1").arg(count));
    collectArtwork(m_folder + QStringLiteral("Album Artwork/"));
    Logger::message(QStringLiteral("iTunes covers: %1").arg(artwork().size()));
    saveArtwork();
    ServerSettings::setValue(QStringLiteral("lastCheckTime"), modified, QStringLiteral("iTunes"));
    return true;
}

void ZelITunesDataMiner::collectArtwork(const QString &folder)
{
    QSet<QString> visited;
    collectArtwork(folder, visited);
}

void ZelITunesDataMiner::collectArtwork(const QString &folder, QSet<QString> &visited)
{
    // Each folder once, by where it really is: a link inside the cache that
    // leads back up it sent the walk round until the path grew too long,
    // listing the same files 41 times, and for minutes with two links.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // The canonical path is empty when the folder does not exist, so a library without an artwork
    // cache adds nothing.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    const QPair<QStringList, QStringList> entries = listFolderEntries(folder);
    for (const QString &subFolder : entries.first)
        collectArtwork(subFolder, visited);
    for (const QString &file : entries.second) {
        if (!file.endsWith(QLatin1String(".itc"), Qt::CaseInsensitive))
            continue;
        // Locked for one file at a time, so findTrack() can get in between during a long walk.
        QMutexLocker locker(&m_mutex);
        m_artwork.append(file);
        Logger::debug(QStringLiteral("Add iTunes cover: ") + file);
    }
}

void ZelITunesDataMiner::saveArtwork()
{
    Logger::message(QStringLiteral("Save covers"));
    QMutexLocker locker(&m_mutex);
    for (const QString &artworkFile : std::as_const(m_artwork)) {
        for (const ZelITunesTrackEntry &entry : std::as_const(m_records)) {
            // Every string contains the empty one, so without the first test a record lacking an
            // id would claim every artwork file.
            if (entry.persistentId.isEmpty() || !artworkFile.contains(entry.persistentId)
                || entry.info.album.Name.isEmpty())
                continue;
            const QString artist = entry.info.artists.isEmpty() ? QString() : entry.info.artists.first().Name;
            const QString target
                = coverFilePath(artist, entry.info.album, QStringLiteral("png"), CoverFolder::Create);
            Logger::debug(QStringLiteral("Save cover: ") + artworkFile + QStringLiteral(" | ") + target);
            // A cover newer than its artwork file is left alone, so later reads do not convert it
            // again. Both times are read afresh for each pair, so a cover just written for one
            // track also counts for the next track with the same target.
            const QFileInfo source(artworkFile);
            const QFileInfo existing(target);
            if (source.exists() && existing.exists() && source.lastModified() < existing.lastModified())
                continue;
            if (readItcCover(artworkFile, target)) {
                // The cover has just been replaced, so the copies derived from it are forced;
                // otherwise ones made from the previous picture could stay in use.
                scaledCoverPath(target, artist, entry.info.album, CoverRefresh::Force);
                deviceCoverPath(target, artist, entry.info.album, CoverRefresh::Force);
            } else {
                Logger::error(QStringLiteral("Save iTunes cover %1 %2 error. The cover is left as it was.")
                                  .arg(artworkFile, target));
            }
        }
    }
    Logger::message(QStringLiteral("Covers saved"));
}

bool ZelITunesDataMiner::findTrack(ZelFullTrackInfo &info)
{
    QMutexLocker locker(&m_mutex);
    for (const ZelITunesTrackEntry &entry : std::as_const(m_records)) {
        const ZelFullTrackInfo &record = entry.info;
        // Name and folder must both match exactly, case included, and the first matching record
        // wins.
        if (record.track.FileName != info.track.FileName || record.track.FilePath != info.track.FilePath)
            continue;
        Logger::message(QStringLiteral("Itunes : ") + record.track.FileName);
        Logger::message(QStringLiteral("track: ") + info.track.FileName);
        if (!record.track.Title.isEmpty())
            info.track.Title = record.track.Title;
        // The first artist also serves as album artist until the next test, which puts the
        // record's own album artist in its place; the two tests must keep this order.
        if (!record.artists.isEmpty() && record.artists.first().id >= 0) {
            info.artists = record.artists;
            info.albumArtist = record.artists.first();
        }
        if (record.albumArtist.id >= 0)
            info.albumArtist = record.albumArtist;
        if (!record.genres.isEmpty())
            info.genres = record.genres;
        if (record.composer.id != -1)
            info.composer = record.composer;
        Logger::debug(QStringLiteral("iTunes track: %1").arg(record.album.id));
        const quint32 tracksTotal = record.album.TracksTotal;
        const quint32 discsTotal = record.album.DiscsTotal;
        // The album is taken over whole, while the title, genres and composer above keep the
        // caller's value when the library has none.
        info.album = record.album;
        info.track.idAlbum = record.album.id;
        // Zero means the library gave no usable number, so the caller's own stays.
        if (record.track.TrackNumber != 0)
            info.track.TrackNumber = record.track.TrackNumber;
        if (record.track.DiscNumber != 0)
            info.track.DiscNumber = record.track.DiscNumber;
        if (tracksTotal != 0)
            info.album.TracksTotal = tracksTotal;
        if (discsTotal != 0)
            info.album.DiscsTotal = discsTotal;
        info.album.Gapless = record.album.Gapless;
        return true;
    }
    return false;
}

QList<ZelITunesTrackEntry> ZelITunesDataMiner::records() const
{
    QMutexLocker locker(&m_mutex);
    return m_records;
}

QStringList ZelITunesDataMiner::artwork() const
{
    QMutexLocker locker(&m_mutex);
    return m_artwork;
}

qint64 findBytes(const char *data, qint64 length, const char *pattern, qint64 patternLength)
{
    if (patternLength <= 0 || length < patternLength)
        return -1;
    // The bound keeps each comparison inside the data: 6 bytes and a pattern of 4 give the
    // positions 0, 1 and 2.
    for (qint64 at = 0; at + patternLength <= length; ++at) {
        if (std::memcmp(data + at, pattern, size_t(patternLength)) == 0)
            return at;
    }
    return -1;
}

bool readItcCover(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return false;
    // The picture is written beside the target first: an artwork file that
    // holds no picture must not cost the album its cover.
    QSaveFile picture(target);
    // With the fallback on, QSaveFile would write straight into the target when it cannot create
    // its temporary file.
    picture.setDirectWriteFallback(false);
    if (!picture.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    QByteArray carry; // the last bytes of the previous block, for a signature split between two
    bool found = false;
    while (!in.atEnd()) {
        const QByteArray block = in.read(blockSize);
        // An empty block before the end means the read failed; without this the loop might not
        // finish.
        if (block.isEmpty())
            break;
        if (found) {
            bytes += block;
            // Leaving without commit() makes QSaveFile discard its temporary file, so the existing
            // cover survives.
            if (bytes.size() > maxArtworkSize)
                return false;
            continue;
        }
        const QByteArray window = carry + block;
        const qint64 at = findBytes(window.constData(), window.size(), pngSignature, sizeof pngSignature);
        if (at >= 0) {
            found = true;
            bytes = window.mid(int(at));
        } else {
            // Three bytes are enough, since a whole signature would have been found. If one starts
            // at byte 1022 of the first block, the carry holds bytes 1021 to 1023 and the next
            // window has the signature at position 1.
            carry = window.right(int(sizeof pngSignature) - 1);
        }
    }
    QImage image;
    if (!found || !image.loadFromData(bytes)) {
        picture.cancelWriting();
        return false;
    }
    // Smaller pictures are enlarged too: 100 x 100 becomes 512 x 512, and 1000 x 500 becomes 512 x
    // 256.
    image = image.scaled(coverSide, coverSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The format is named because QImage cannot take it from a file name when it saves to a
    // device.
    const QByteArray format = QFileInfo(target).suffix().toLatin1();
    // Flushed before the commit: QSaveFile renames the file over the cover
    // even when its last bytes fail at the close (the disk full).
    return image.save(&picture, format.isEmpty() ? "png" : format.constData()) && picture.flush()
        && picture.commit();
}
