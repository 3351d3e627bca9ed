// Times Browse and Search of the media server over loopback against a
// synthetic library of 100 000 tracks: one album of 20 000 tracks and 4 000
// albums of 20, each track with an artist and a genre.
// - the floor: GetSystemUpdateID, a SOAP round trip that reads nothing;
// - Browse of the big album: the first 100, the last 100, and all of it
//   (RequestedCount 0);
// - BrowseMetadata of one track;
// - a title Search over every track (All Tracks), in parentheses and as
//   players send it, after a class clause without parentheses.
// Medians over the runs, one request at a time, each on a new connection,
// also as ratios to the floor: the machines are noisy.
//
// Usage: bench_mediaserver [runs, default 21]
// BENCH_ONLY=TEXT times only the cases whose name holds TEXT (and the floor),
// the delegate alone likewise, and skips the closing look at Browse all.
// BENCH_DUMP=FOLDER writes each case's answer body there (1.xml, 2.xml ...),
// to compare the answers of two builds byte for byte.
// Run it inside scripts/isolated.sh: it listens on loopback. The store folder
// and the settings live in a temporary folder.

#include "appstoredir.h"
#include "serversettings.h"
#include "upnpcontrol.h"
#include "zelcategorytree.h"
#include "zeldbmediaserver.h"
#include "zelhttprequestcontext.h"
#include "zelmediadb.h"
#include "zelmediaserverdelegate.h"
#include "zelupnpaction.h"
#include "zelupnphost.h"
#include "zelupnpservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

namespace {
// BENCH_SMALL=1 makes a library a tenth of the size for a quick look; the
// figures the targets speak of are for the default.
const int scale = qEnvironmentVariableIsSet("BENCH_SMALL") ? 10 : 1;
const int bigAlbumTracks = 20000 / scale;
const int smallAlbums = 4000 / scale;
constexpr int smallAlbumTracks = 20;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

qint64 fill(ZelMediaDb &db)
{
    db.beginTransaction();
    ZelLibrary library(-1, QStringLiteral("Music"), QStringLiteral("/music"));
    db.insertLibrary(library);
    QList<qint64> artists;
    for (int i = 0; i < 2000; ++i) {
        ZelArtist artist(-1, QStringLiteral("Artist %1").arg(i));
        db.insertArtist(artist);
        artists.append(artist.id);
    }
    QList<qint64> genres;
    for (const ZelGenre &genre : db.getGenres(-1, true).toList())
        genres.append(genre.id);
    qint64 bigAlbum = -1;
    int number = 0;
    for (int a = 0; a <= smallAlbums; ++a) {
        const bool big = a == 0;
        ZelAlbum album(-1, library.id, big ? QStringLiteral("Everything") : QStringLiteral("Album %1").arg(a),
            QStringLiteral("/music/Album %1").arg(a));
        album.Year = 1960 + a % 60;
        db.insertAlbum(album);
        db.setAlbumArtist(album.id, artists.at(a % artists.size()));
        if (big)
            bigAlbum = album.id;
        const int tracks = big ? bigAlbumTracks : smallAlbumTracks;
        for (int t = 0; t < tracks; ++t, ++number) {
            ZelTrack track;
            track.idLibrary = library.id;
            track.idAlbum = album.id;
            track.FilePath = album.Path;
            track.FileName = QStringLiteral("%1 Track %2.flac").arg(t + 1).arg(number);
            track.Title = QStringLiteral("Track %1").arg(number);
            track.Duration = 180 + number % 240;
            track.TrackNumber = t + 1;
            track.DiscNumber = 1;
            track.SampleRate = 44100;
            track.BitsPerSample = 16;
            db.insertTrack(track);
            db.setTrackArtists(track.id, { artists.at(a % artists.size()) });
            db.setTrackGenre(track.id, genres.at(a % genres.size()));
        }
    }
    db.commitTransaction();
    return bigAlbum;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Milliseconds of each run, from connecting to the answer's last byte (the
// answer is read as a control point then would, after the clock stops); a
// failed answer stops the program.
QList<double> timeRuns(
    int runs, quint16 port, const QByteArray &request, const QString &name, QByteArray *body = nullptr)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        RawHttpClient client;
        client.connectTo(port);
        const RawHttpReply reply = client.exchange(request);
        times.append(clock.nsecsElapsed() / 1e6);
        const UpnpTest::XmlTexts texts = UpnpTest::readXmlTexts(reply.body);
        if (reply.status != 200 || !texts.wellFormed) {
            out() << name << ": answer " << reply.status << Qt::endl;
            std::exit(1);
        }
        if (body)
            *body = reply.body;
    }
    return times;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 21;
    QTemporaryDir home;
    setAppStoreDir(home.path() + QStringLiteral("/"));
    ServerSettings::setStoreFile(home.filePath(QStringLiteral("settings.ini")));
    ServerSettings::setToggleGapless(0);

    out() << "Filling " << (bigAlbumTracks + smallAlbums * smallAlbumTracks) << " tracks..." << Qt::endl;
    qint64 bigAlbum = -1;
    qint64 someTrack = -1;
    {
        ZelMediaDb db;
        bigAlbum = fill(db);
        // As the program does at its start.
        db.prepareCaches();
        const QList<qint64> ids = db.getTrackIds(-1);
        someTrack = ids.value(ids.size() / 2);
    }
    QElapsedTimer buildClock;
    buildClock.start();
    QSharedPointer<ZelMediaServerDelegate> delegate(new ZelMediaServerDelegate);
    out() << "Tree built in " << buildClock.elapsed() << " ms" << Qt::endl;
    auto device = std::make_shared<ZelDbMediaServer>(delegate, QStringLiteral("Bench"));
    ZelUpnpHost host;
    host.addDevice(device);
    if (host.start() != 0) {
        out() << "The device cannot start" << Qt::endl;
        return 1;
    }
    const quint16 port = device->port();
    const QString album = QStringLiteral("%20%21%21Albums/Everything$id$%1$").arg(bigAlbum);
    const QString allTracks = QStringLiteral("%20%21%21All%20Tracks");
    auto browse = [](const QString &id, quint32 start, quint32 count) {
        return UpnpTest::soapRequest(UpnpTest::contentDirectory, "Browse",
            UpnpTest::browseArguments(id, "BrowseDirectChildren", start, count));
    };

    struct Case
    {
        QString name;
        QByteArray request;
        double target; // ms
    };
    const QList<Case> cases = {
        { QStringLiteral("floor: GetSystemUpdateID"),
            UpnpTest::soapRequest(UpnpTest::contentDirectory, "GetSystemUpdateID", {}), 0 },
        { QStringLiteral("Browse first 100 of %1").arg(bigAlbumTracks), browse(album, 0, 100), 2 },
        { QStringLiteral("Browse last 100 of %1").arg(bigAlbumTracks),
            browse(album, bigAlbumTracks - 100, 100), 5 },
        { QStringLiteral("Browse all %1 (count 0)").arg(bigAlbumTracks), browse(album, 0, 0), 300 },
        { QStringLiteral("BrowseMetadata of one track"),
            UpnpTest::soapRequest(UpnpTest::contentDirectory, "Browse",
                UpnpTest::browseArguments(
                    allTracks + QStringLiteral("/%1.track.flac").arg(someTrack), "BrowseMetadata", 0, 0)),
            0.5 },
        { QStringLiteral("title Search over %1").arg(bigAlbumTracks + smallAlbums * smallAlbumTracks),
            UpnpTest::soapRequest(UpnpTest::contentDirectory, "Search",
                UpnpTest::searchArguments(
                    QStringLiteral("0"), QStringLiteral("(dc:title contains \"Track 12345\")"), 0, 0)),
            50 },
        // As players send it: a class clause first, no parentheses.
        { QStringLiteral("class and title Search over %1")
                .arg(bigAlbumTracks + smallAlbums * smallAlbumTracks),
            UpnpTest::soapRequest(UpnpTest::contentDirectory, "Search",
                UpnpTest::searchArguments(QStringLiteral("0"),
                    QStringLiteral("upnp:class derivedfrom \"object.item.audioItem\" and dc:title contains "
                                   "\"Track 12345\""),
                    0, 0)),
            50 },
    };

    double floor = 0;
    const QString dump = qEnvironmentVariable("BENCH_DUMP");
    out() << Qt::endl << "median over " << runs << " runs:" << Qt::endl;
    const QString only = qEnvironmentVariable("BENCH_ONLY");
    for (const Case &c : cases) {
        if (!only.isEmpty() && &c != cases.constData() && !c.name.contains(only))
            continue;
        QByteArray body;
        timeRuns(2, port, c.request, c.name, &body); // warm caches
        if (!dump.isEmpty()) {
            QFile file(QStringLiteral("%1/%2.xml").arg(dump).arg(&c - cases.constData() + 1));
            if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
                out() << "Cannot write " << file.fileName() << Qt::endl;
                return 1;
            }
        }
        const double ms = median(timeRuns(runs, port, c.request, c.name));
        if (floor == 0)
            floor = ms;
        out() << QStringLiteral("  %1: %2 ms, %3 x floor")
                     .arg(c.name, -32)
                     .arg(ms, 0, 'f', 3)
                     .arg(ms / floor, 0, 'f', 1);
        if (c.target > 0)
            out() << QStringLiteral("  (target %1 ms)").arg(c.target);
        out() << Qt::endl;
    }
    // The delegate alone, without HTTP and SOAP, for the share of the answer
    // that is the listing itself.
    const auto service = device->findServiceByType(UpnpTest::contentDirectory);
    const auto description = service->findAction("Browse");
    ZelHttpRequestContext context;
    context.localAddress = QStringLiteral("127.0.0.1");
    for (quint32 count : { 100u, 0u }) {
        const QString name = QStringLiteral("delegate alone, Browse count %1").arg(count);
        if (!only.isEmpty() && !name.contains(only))
            continue;
        QList<double> times;
        for (int i = 0; i < runs; ++i) {
            ZelUpnpAction action(service, *description, {});
            QElapsedTimer clock;
            clock.start();
            delegate->onBrowseDirectChildren(
                action, album, QStringLiteral("*"), 0, count, QString(), context);
            times.append(clock.nsecsElapsed() / 1e6);
        }
        out() << QStringLiteral("  %1: %2 ms").arg(name).arg(median(times), 0, 'f', 3) << Qt::endl;
    }
    if (!only.isEmpty()) {
        host.stop();
        return 0;
    }
    const UpnpTest::XmlTexts all = UpnpTest::soapCall(port, UpnpTest::contentDirectory, "Browse",
        UpnpTest::browseArguments(album, "BrowseDirectChildren", 0, 0));
    QElapsedTimer parseClock;
    parseClock.start();
    UpnpTest::readXmlTexts(all.body);
    out() << "client parse of Browse all: " << parseClock.nsecsElapsed() / 1e6 << " ms" << Qt::endl;
    out() << "Browse all: " << all.value("NumberReturned") << " returned, " << all.body.size() / 1024
          << " KiB answer" << Qt::endl;
    host.stop();
    return 0;
}
