// Times the server's largest replies over the real link: the full dump that
// fills a frontend's cache (ttGetFullTrackInfos) and the tracks of one artist
// (ttGetTracks), against a synthetic library of 100 000 tracks, 8 000 albums
// and 2 000 artists with genres, composers and covers.
//
// Usage: [BENCH_LOG=file] bench_tasks [runs]
// Run it inside scripts/isolated.sh: it listens on the link port 1205.
// The store folder and the settings live in a temporary folder.

#include "appstoredir.h"
#include "linkclient.h"
#include "serversettings.h"
#include "taskrequests.h"
#include "zelcommunicationservercontroller.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltracksquery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int trackCount = 100000;
constexpr int albumCount = 8000;
constexpr int artistCount = 2000;
constexpr int composerCount = 500;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

struct Library
{
    QList<qint64> artists;
};

Library fill(ZelMediaDb &db)
{
    Library made;
    db.beginTransaction();
    QList<qint64> libraries;
    for (int i = 0; i < 2; ++i) {
        ZelLibrary library(-1, QStringLiteral("Library %1").arg(i), QStringLiteral("/music/%1").arg(i));
        db.insertLibrary(library);
        libraries.append(library.id);
    }
    for (int i = 0; i < artistCount; ++i) {
        ZelArtist artist(-1, QStringLiteral("Artist %1").arg(i));
        db.insertArtist(artist);
        made.artists.append(artist.id);
    }
    QList<qint64> composers;
    for (int i = 0; i < composerCount; ++i) {
        ZelComposer composer(-1, QStringLiteral("Composer %1").arg(i));
        db.insertComposer(composer);
        composers.append(composer.id);
    }
    // The default genre tree of a new file.
    QList<qint64> genres;
    for (const ZelGenre &genre : db.getGenres(-1, true).toList())
        genres.append(genre.id);

    QList<ZelAlbum> albums;
    for (int i = 0; i < albumCount; ++i) {
        const int artist = i % artistCount;
        ZelAlbum album(-1, libraries.at(i % 2), QStringLiteral("Album %1").arg(i),
            QStringLiteral("/music/%1/Artist %2/Album %3").arg(i % 2).arg(artist).arg(i));
        album.Year = 1960 + i % 60;
        db.insertAlbum(album);
        db.setAlbumArtist(album.id, made.artists.at(artist));
        ZelCoverArt cover(-1, album.Path + QStringLiteral("/cover.jpg"),
            album.Path + QStringLiteral("/cover_scaled.jpg"), QString(), album.id);
        cover.maxAxisResolution = 600;
        db.insertCoverArt(cover);
        albums.append(album);
    }
    for (int i = 0; i < trackCount; ++i) {
        const int albumIndex = i % albumCount;
        const ZelAlbum &album = albums.at(albumIndex);
        ZelTrack track;
        track.idLibrary = album.idLibrary;
        track.idAlbum = album.id;
        track.FilePath = album.Path;
        track.FileName
            = QStringLiteral("%1 Track %2.flac").arg(i / albumCount + 1, 2, 10, QLatin1Char('0')).arg(i);
        track.Title = QStringLiteral("Track %1").arg(i);
        track.Duration = 180 + i % 240;
        track.TrackNumber = i / albumCount + 1;
        track.DiscNumber = 1;
        track.SampleRate = 44100;
        track.BitsPerSample = 16;
        db.insertTrack(track);
        QList<qint64> artists { made.artists.at(albumIndex % artistCount) };
        if (i % 10 == 0)
            artists.append(made.artists.at((albumIndex + 7) % artistCount));
        db.setTrackArtists(track.id, artists);
        db.setTrackGenre(track.id, genres.at(albumIndex % genres.size()));
        if (i % 3 == 0)
            db.setTrackComposer(track.id, composers.at(i % composerCount));
        if (i % 20000 == 0 && i > 0) {
            out() << "  " << i << " tracks" << Qt::endl;
        }
    }
    db.commitTransaction();
    return made;
}

struct Timing
{
    QList<double> ms;
    qsizetype bytes = 0;
};

// Sends the request runs times, one after the other, and times each from the
// moment it is written to the moment the whole reply has arrived.
Timing measure(LinkTest::TaskClient &client, int type, const QByteArray &payload, int runs)
{
    Timing timing;
    for (int run = 0; run < runs; ++run) {
        LinkTest::Reply reply;
        QElapsedTimer timer;
        timer.start();
        if (!client.request(type, payload, &reply, 600000)) {
            out() << "  no reply to task type " << type << Qt::endl;
            break;
        }
        timing.ms.append(timer.nsecsElapsed() / 1e6);
        timing.bytes = reply.payload.size();
    }
    return timing;
}

void report(const QString &name, Timing timing)
{
    if (timing.ms.isEmpty())
        return;
    const double first = timing.ms.first();
    std::sort(timing.ms.begin(), timing.ms.end());
    const double median = timing.ms.at(timing.ms.size() / 2);
    out() << name << ": reply " << timing.bytes << " bytes; first " << QString::number(first, 'f', 1)
          << " ms; min " << QString::number(timing.ms.first(), 'f', 1) << " ms; median "
          << QString::number(median, 'f', 1) << " ms; max " << QString::number(timing.ms.last(), 'f', 1)
          << " ms (" << timing.ms.size() << " runs)" << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    setAppStoreDir(scratch.path() + QLatin1Char('/'));
    ServerSettings::setStoreFile(scratch.filePath(QStringLiteral("settings.ini")));
    // BENCH_LOG=<file> keeps the server's log, whose time stamps show where
    // a reply's time goes; without it logging is off, as it costs time.
    const bool keepLog = qEnvironmentVariableIsSet("BENCH_LOG");
    Logger::setFileName(
        keepLog ? qEnvironmentVariable("BENCH_LOG") : scratch.filePath(QStringLiteral("backend.log")));
    Logger::setEnabled(keepLog);

    out() << "Filling " << trackCount << " tracks, " << albumCount << " albums, " << artistCount
          << " artists..." << Qt::endl;
    QElapsedTimer fillTimer;
    fillTimer.start();
    Library library;
    {
        ZelMediaDb db;
        library = fill(db);
        // As after a start: the cache holds what the start-up load puts in.
        ZelMediaDbCache::instance().clear();
        db.prepareCaches();
    }
    out() << "  filled in " << fillTimer.elapsed() / 1000.0 << " s" << Qt::endl;

    ZelTaskManager::instance();
    if (ZelCommunicationServerController::instance()->slotStart() != 1) {
        out() << "cannot listen on the link port" << Qt::endl;
        return 1;
    }
    LinkTest::TaskClient client;
    if (!client.connect()) {
        out() << "cannot connect" << Qt::endl;
        return 1;
    }

    // The floor set by the link itself: the connection thread and the task
    // manager each poll every 50 ms.
    report(QStringLiteral("ttPing (link floor)"), measure(client, ttPing, QByteArray(), std::max(runs, 20)));
    report(QStringLiteral("ttGetFullTrackInfos"), measure(client, ttGetFullTrackInfos, QByteArray(), runs));
    // An artist with a tenth of its tracks shared with another artist's albums.
    const ZelTracksQuery query(ZelTracksQuery::qfArtist, { library.artists.at(42) }, ZelLibrary());
    report(QStringLiteral("ttGetTracks (one artist)"),
        measure(client, ttGetTracks, LinkTest::payloadOf(query), std::max(runs, 20)));

    client.client().close();
    ZelCommunicationServerController::instance()->stop();
    ZelTaskManager::instance()->stop();
    return 0;
}
