/*
 * Checks how a media server answers file requests for tracks, covers, station icons and
 * gapless-album documents. initTestCase stores rows and files in a scratch library and starts the
 * server last; the cases then build a path from the server's category tree, send it over a raw
 * HTTP connection, and compare status, headers and body with the files on disk and the captured
 * log. The database, server, log and recorded ids are shared between cases, so a case that looks
 * for a log line repeated elsewhere clears the log first. Name parsing, gapless runs and the
 * mobile cover writer are also called directly, without HTTP.
 */
#include "appstoredir.h"
#include "audiofiles.h"
#include "filesizelimit.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "loopbackmediaserver.h"
#include "peerprocess.h"
#include "rawhttpclient.h"
#include "scratchfiles.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "zelcategorytree.h"
#include "zelfulltrackinfo.h"
#include "zeliphonecover.h"
#include "zelmediadb.h"
#include "zelmediaserverdelegate.h"
#include "zelplaylist.h"
#include "zelradio.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// The pattern engine's compiler to machine code hides backtracking on this
// machine; a host without it (or once its memory runs out) runs the
// interpreter. Every match here runs in the interpreter, so that a request
// name's cost is the same as there. Read once, at the first pattern.
const bool interpretedPatterns = qputenv("QT_ENABLE_REGEXP_JIT", "0");

// One track of the fixture: where it sits in its album and how it sounds.
struct FixtureTrack
{
    // Names the folder below the music directory as well as the album; the album artist is this
    // name with "Band " in front.
    QString album;
    QString fileName;
    quint32 disc = 1;
    // A gapless run follows these numbers: a gap between two of them ends it.
    quint32 number = 1;
    // A change of sample rate or of sample size within an album also ends a gapless run.
    quint32 sampleRate = 44100;
    quint32 bits = 16;
    // Start positions in a gapless document are sums of these, so tracks of 200 and 180 put the
    // third one at 380.
    quint32 duration = 100;
    QStringList artists;
};

// A gapless-album document as a player reads it.
struct GaplessDocument
{
    QString version;
    QString currentTitle;
    QString album;
    QString albumArtist;
    // The four lists run in parallel, one entry per listed track. An empty element adds an empty
    // string, which keeps the indexes in step.
    QStringList titles;
    QStringList artists;
    QStringList durations;
    QStringList positions;
    // Stays false until the text has been read to its end without an XML error.
    bool ok = false;
};

// Walks the XML once and keeps the names of the open elements in a stack, so a value is recognised
// by where it stands and not by its element name alone: "title" occurs both for the current track
// and in the track list.
GaplessDocument parseGaplessDocument(const QByteArray &xml)
{
    GaplessDocument document;
    QXmlStreamReader reader(xml);
    // Start elements push and end elements pop, so the last entry is the innermost open element.
    QStringList path;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            path.append(reader.name().toString());
            const QString where = path.join(QLatin1Char('/'));
            if (where == QLatin1String("DrovanAudioGaplessAlbumInfo"))
                document.version = reader.attributes().value("version").toString();
        } else if (reader.isEndElement()) {
            path.removeLast();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            // The current track and album values are matched by the end of their path, which
            // leaves their depth below the root open.
            const QString where = path.join(QLatin1Char('/'));
            const QString text = reader.text().toString();
            if (where.endsWith(QLatin1String("CurrentTrack/title")))
                document.currentTitle = text;
            else if (where.endsWith(QLatin1String("Album/album")))
                document.album = text;
            else if (where.endsWith(QLatin1String("Album/albumArtist")))
                document.albumArtist = text;
        }
        // Fields of the listed tracks lie exactly four deep, with "track" as the third name.
        // CurrentTrack/title does not get in here because its third name is the field itself.
        if (reader.isStartElement() && path.size() == 4 && path.at(2) == QLatin1String("track")) {
            const QString field = path.last();
            // readElementText reads past the end tag, so the loop does not see that tag and the
            // name has to be popped here by hand. A child element inside the field would raise a
            // reader error and leave ok false.
            const QString text = reader.readElementText();
            path.removeLast();
            if (field == QLatin1String("title"))
                document.titles.append(text);
            else if (field == QLatin1String("artists"))
                document.artists.append(text);
            else if (field == QLatin1String("duration"))
                document.durations.append(text);
            else if (field == QLatin1String("position"))
                document.positions.append(text);
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not prove that the document
    // was well formed; the error state does.
    document.ok = !reader.hasError();
    return document;
}

// Gives an invalid size for bytes that are not a readable picture, so a comparison with real
// dimensions fails cleanly.
QSize imageSize(const QByteArray &bytes)
{
    // The buffer is not opened here: QImageReader opens a closed device itself, for reading.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return reader.size();
}
} // namespace

// File requests against the real device on loopback, over a small library:
// a playable album, covers, a station and albums made for gapless runs.
// Gapless serving is off and transcoding too unless a case says otherwise.
class TestZelMediaServerFiles : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it is constructed before the members below and destroyed after them.
    ScratchStore m_store;
    LogCapture m_log;
    // Null until initTestCase creates it. The data functions run after that, so they may use the
    // database and the ids below.
    std::unique_ptr<ZelMediaDb> m_db;
    LoopbackMediaServer m_server;
    // Tracks by "album/file name".
    QMap<QString, qint64> m_tracks;
    // This id and the two cover ids stay -1 until initTestCase has stored the rows.
    qint64 m_station = -1;
    qint64 m_cover = -1;
    qint64 m_plainPreviewCover = -1;
    QString m_coverFile;
    QString m_previewFile;
    QString m_oddPreviewFile;
    // Both the raw client and the mpv player connect here, so the server has to listen on the
    // default port.
    const quint16 m_port = ServerSettings::DEFAULT_PORT;

    // Ends in a slash, so callers append album or file names directly.
    QString musicDir() const { return m_store.dir() + QStringLiteral("music/"); }

    // Stores the database rows of one track and creates no audio file. Album "Plain" with
    // "song.flac" gives the artist "Band Plain", the title "Plain song.flac" and the key
    // "Plain/song.flac" in m_tracks. A failed store is only a warning here.
    qint64 addTrack(const FixtureTrack &fixture)
    {
        ZelFullTrackInfo info;
        // Looked up before it is created, so tracks added later under the same name join the same
        // album. The two-disc albums, filled by two addAlbum calls, depend on this.
        info.album = m_db->findOrCreateAlbum(QStringLiteral("Band ") + fixture.album,
            ZelAlbum(-1, 1, fixture.album, musicDir() + fixture.album), true, false);
        info.albumArtist = ZelArtist(-1, QStringLiteral("Band ") + fixture.album);
        // Fixed to the id of the library that initTestCase stores first; it checks that the id
        // really is 1.
        info.track.idLibrary = 1;
        info.track.Title = fixture.album + QLatin1Char(' ') + fixture.fileName;
        info.track.FileName = fixture.fileName;
        info.track.FilePath = musicDir() + fixture.album;
        info.track.Duration = fixture.duration;
        info.track.SampleRate = fixture.sampleRate;
        info.track.BitsPerSample = fixture.bits;
        info.track.DiscNumber = fixture.disc;
        info.track.TrackNumber = fixture.number;
        for (const QString &artist : fixture.artists)
            info.artists.append(ZelArtist(-1, artist));
        if (!m_db->updateFullTrackInfo(info))
            qWarning("track %s not stored whole", qPrintable(fixture.fileName));
        // The id is filled in by updateFullTrackInfo, so it can be recorded only after that call.
        m_tracks.insert(fixture.album + QLatin1Char('/') + fixture.fileName, info.track.id);
        return info.track.id;
    }

    // An album of tracks numbered from 1 (or as given), one disc.
    void addAlbum(const QString &album, const QList<quint32> &numbers, quint32 disc = 1,
        const QMap<quint32, quint32> &rates = {}, const QMap<quint32, quint32> &bits = {})
    {
        // File names carry disc and number, such as "d2t11.flac", and the expected runs are
        // written in the same form. The maps are keyed by track number: { 4, 48000 } changes track
        // 4 and leaves the others at 44100.
        for (quint32 number : numbers) {
            FixtureTrack fixture;
            fixture.album = album;
            fixture.fileName = QStringLiteral("d%1t%2.flac").arg(disc).arg(number);
            fixture.disc = disc;
            fixture.number = number;
            fixture.sampleRate = rates.value(number, 44100);
            fixture.bits = bits.value(number, 16);
            addTrack(fixture);
        }
    }

    // Gives -1 and a warning for an unknown key. containerOf reads -1 as "any item node", so a
    // mistyped key can still produce a path; the warning is the sign to look for.
    qint64 track(const QString &key) const
    {
        const qint64 id = m_tracks.value(key, -1);
        if (id < 0)
            qWarning("no track %s", qPrintable(key));
        return id;
    }

    // The object id of the first item node of the category that lists the
    // id (any item node when id is -1).
    QString containerOf(int category, qint64 id = -1)
    {
        const ZelCategoryNodeRef top = m_server.delegate->tree().categoryNodeRef(ZelCategoryType(category));
        // A queue: nodes are taken from the front and children added at the back, so the search
        // goes level by level and the node nearest the top wins. The category's own node is tested
        // first.
        QList<ZelCategoryNodeRef> pending { top };
        while (!pending.isEmpty()) {
            const ZelCategoryNodeRef node = pending.takeFirst();
            if (node.isItem() && (id < 0 || node.hasItem(id)))
                return ZelMediaServerDelegate::joinObjectId(node.path());
            // as_const keeps the range loop from detaching a shared Qt container.
            for (const auto &child : std::as_const(node.node->children))
                pending.append(ZelCategoryNodeRef(child, &m_server.delegate->tree()));
        }
        qWarning("no node of category %d holds %lld", category, id);
        return QString();
    }

    // Builds the request path of a track from its container and a file name. The form takes the id
    // at %1: for id 12, "%1.3.track.wav" becomes "12.3.track.wav", and no form gives
    // "12.track.flac".
    QByteArray trackPath(const QString &key, int category = ctAllTracks, const QString &form = {})
    {
        const qint64 id = track(key);
        const QString name = form.isEmpty() ? QStringLiteral("%1.track.flac").arg(id) : form.arg(id);
        return ('/' + containerOf(category, id) + '/' + name).toUtf8();
    }

    // Sends one request on a connection of its own. Header lines in extra must each end in CRLF. A
    // failed connection gives an empty reply instead of ending the case, so callers check the
    // status first.
    RawHttpReply get(const QByteArray &path, const QByteArray &extra = {}, const QByteArray &method = "GET")
    {
        RawHttpClient client;
        if (!client.connectTo(m_port))
            return {};
        // A HEAD reply may state a Content-Length without sending a body, so the client is told
        // not to expect one.
        return client.exchange(httpRequest(method, path, extra), method != "HEAD");
    }

private slots:
    // The order matters: tracks refer to the library id, covers need the album ids of stored
    // tracks, the playlist needs a track id, and the server starts when the rows and files are
    // complete.
    void initTestCase()
    {
        ServerSettings::setToggleGapless(0);
        ServerSettings::setTranscoding(false);
        m_db = std::make_unique<ZelMediaDb>();
        ZelLibrary library(-1, QStringLiteral("Music"), musicDir(), true, false);
        QVERIFY(m_db->updateLibrary(library));
        // addTrack writes library id 1 into its rows, so any other id would leave them without
        // their library.
        QCOMPARE(library.id, qint64(1));

        // Playable files.
        QVERIFY(QDir().mkpath(musicDir() + "Plain"));
        QVERIFY(makeAudioFile(musicDir() + "Plain/song.flac"));
        // The same bytes under a second name, for the case of an extension written in upper case.
        QVERIFY(QFile::copy(musicDir() + "Plain/song.flac", musicDir() + "Plain/LOUD.FLAC"));
        addTrack({ "Plain", "song.flac", 1, 1 });
        addTrack({ "Plain", "LOUD.FLAC", 1, 2 });
        // In the database only: its file is missing.
        addTrack({ "Other", "gone.mp3", 1, 1 });

        // Gapless runs.
        addAlbum("Gap", { 1, 2, 3, 5, 6 });
        addAlbum("Twelve", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 });
        // More tracks than the 30 that the gapless cases expect as the longest run. The albums for
        // gapless runs exist as rows only.
        QList<quint32> long35;
        for (quint32 number = 1; number <= 35; ++number)
            long35.append(number);
        addAlbum("Long", long35);
        // Track 4 changes the sample rate here, and track 3 the sample size in the next album. The
        // runs are expected to stop just before them.
        addAlbum("Rate", { 1, 2, 3, 4, 5, 6 }, 1, { { 4, 48000 } });
        addAlbum("Bits", { 1, 2, 3, 4 }, 1, {}, { { 3, 24 } });
        // Both discs count from 1 to 10 here, while "Continued" goes on with 11 on its second
        // disc. This pair shows when a run may cross from one disc to the next.
        addAlbum("TwoDiscs", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 1);
        addAlbum("TwoDiscs", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 2);
        addAlbum("Continued", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 1);
        addAlbum("Continued", { 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }, 2);
        // Three different durations and three, no and one artist, so that a mixed-up entry in the
        // document shows.
        FixtureTrack doc { "Doc", "first.flac", 1, 1, 44100, 16, 200, { "Ann", "Bob", "Cy" } };
        addTrack(doc);
        addTrack({ "Doc", "second.flac", 1, 2, 44100, 16, 180 });
        addTrack({ "Doc", "third.flac", 1, 3, 44100, 16, 240, { "Dee" } });

        // Covers: the picture, its preview and its device bitmap.
        m_coverFile = appCoversDir() + "Band Plain/Plain.png";
        // The mobile copy's name comes from this one, with "_iPhone" in place of "_scaled":
        // Plain_scaled.png leads to Plain_iPhone.png.
        m_previewFile = appCoversDir() + "Band Plain/Plain_scaled.png";
        QVERIFY(writeFileBytes(m_coverFile, imageBytes(Qt::red, "PNG", 320, 200)));
        QVERIFY(writeFileBytes(m_previewFile, imageBytes(Qt::red, "PNG", 48, 30)));
        // Not a real bitmap. The server passes the file on as it is, so comparing bytes is enough.
        QVERIFY(writeFileBytes(appCoversDir() + "Band Plain/Plain.bmp", "BMfake"));
        ZelCoverArt cover(-1, m_coverFile, m_previewFile, appCoversDir() + "Band Plain/Plain.bmp",
            m_db->getTrack(track("Plain/song.flac")).idAlbum);
        QVERIFY(m_db->insertCoverArt(cover));
        m_cover = cover.id;
        // A preview named without "_scaled".
        m_oddPreviewFile = appCoversDir() + "Band Plain/Plain_small.png";
        // Blue where the cover is red, so writing a copy of the cover over this preview would
        // change its bytes.
        QVERIFY(writeFileBytes(m_oddPreviewFile, imageBytes(Qt::blue, "PNG", 48, 30)));
        // An album keeps one cover: this one is another album's.
        ZelCoverArt odd(
            -1, m_coverFile, m_oddPreviewFile, QString(), m_db->getTrack(track("Other/gone.mp3")).idAlbum);
        QVERIFY(m_db->insertCoverArt(odd));
        // insertCoverArt fills in the id, as it does for the first cover.
        m_plainPreviewCover = odd.id;

        // The station icons start-up makes.
        QVERIFY(writeFileBytes(appRadioPicturesDir() + "fstream-icon.png", imageBytes(Qt::green)));
        QVERIFY(writeFileBytes(appRadioPicturesDir() + "fstream-icon.bmp", "BMicon"));
        ZelRadio station;
        station.Title = QStringLiteral("Night Jazz");
        station.Url = QStringLiteral("http://127.0.0.1:9/jazz");
        station.genre.Name = QStringLiteral("Jazz");
        QVERIFY(m_db->updateRadio(station));
        m_station = station.id;

        ZelPlaylist playlist(-1, QStringLiteral("Mix"));
        // Lists song.flac, the same track that the playlist case of rejectedRequests asks for.
        playlist.entries = { ZelPlaylistEntry(1, track("Plain/song.flac")) };
        QVERIFY(m_db->updatePlaylist(playlist));

        QVERIFY(m_server.start());
    }

    // Stops the server while the database and the scratch files still exist.
    void cleanupTestCase() { m_server.stop(); }

    // Qt Test runs this after every data row, including failed ones. A failed check returns from
    // the case at once, so resetting the settings inside the case would be skipped.
    void cleanup()
    {
        ServerSettings::setToggleGapless(0);
        ServerSettings::setTranscoding(false);
    }

    void otherMethodsAreInternalErrors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("PUT") << QByteArray("PUT");
        // HTTP method names are case-sensitive, so "get" is an unknown method and not a GET.
        QTest::newRow("lower-case get") << QByteArray("get");
        QTest::newRow("POST") << QByteArray("POST");
    }

    void otherMethodsAreInternalErrors()
    {
        QFETCH(QByteArray, method);
        // The path is one that GET serves, so the status 500 can come from the method alone.
        const RawHttpReply reply = get(trackPath("Plain/song.flac"), {}, method);
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
    }

    void rejectedRequests_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("logged");
        // Ids and containers can be looked up here because data functions run after initTestCase.
        const qint64 song = track("Plain/song.flac");
        const QString allTracks = containerOf(ctAllTracks);
        QTest::newRow("root") << QByteArray("/") << QStringLiteral("Queried '/', rejected");
        QTest::newRow("radio item")
            << ('/' + containerOf(ctRadios, m_station) + QStringLiteral("/%1.radio").arg(m_station)).toUtf8()
            << QStringLiteral("Unknown media type in the query");
        // The container is the album that holds song.flac, while the requested track belongs to
        // "Other". Both exist, but not together.
        QTest::newRow("track of another album") << ('/' + containerOf(ctAlbums, song)
            + QStringLiteral("/%1.track.mp3").arg(track("Other/gone.mp3")))
                                                       .toUtf8()
                                                << QStringLiteral("rejected: not found in our tree");
        QTest::newRow("track under a playlist")
            << ('/' + containerOf(ctPlaylists) + QStringLiteral("/%1.track.flac").arg(song)).toUtf8()
            << QStringLiteral("rejected: not found in our tree");
        // The id is the station's own and its node lists it, yet the name asks for a track, so a
        // matching number is not enough.
        QTest::newRow("track under the stations")
            << ('/' + containerOf(ctRadios, m_station) + QStringLiteral("/%1.track.flac").arg(m_station))
                   .toUtf8()
            << QStringLiteral("rejected: not found in our tree");
        QTest::newRow("id 0") << ('/' + allTracks + QStringLiteral("/0.track.flac")).toUtf8()
                              << QStringLiteral("/0.track.flac', rejected");
        QTest::newRow("id not a number") << ('/' + allTracks + QStringLiteral("/abc.track")).toUtf8()
                                         << QStringLiteral("/abc.track', rejected");
        QTest::newRow("unknown cover")
            << QByteArray("/987654.cover") << QStringLiteral("rejected: cover art not found");
        // This track is listed in its container, so it passes the tree check that stops the rows
        // above and fails later, at the file.
        QTest::newRow("missing file")
            << trackPath("Other/gone.mp3", ctAllTracks, QStringLiteral("%1.track.mp3"))
            << QStringLiteral("rejected: some error occured (-20101)");
    }

    void rejectedRequests()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, logged);
        const RawHttpReply reply = get(path);
        QCOMPARE(reply.status, 404);
        QCOMPARE(reply.reason, QByteArray("Not found"));
        QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
        // Every row gives the same 404; the logged text tells which check turned the request down.
        QVERIFY2(m_log.anyContains(logged), qPrintable(path));
    }

    void rangeOfAPlainFile_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("HEAD") << QByteArray("HEAD");
    }

    void rangeOfAPlainFile()
    {
        QFETCH(QByteArray, method);
        const QByteArray file = readFileBytes(musicDir() + "Plain/song.flac");
        // The file must be longer than the range, or the reply would not show that it was cut.
        QVERIFY(file.size() > 100);
        const RawHttpReply reply = get(trackPath("Plain/song.flac"), "Range: bytes=0-99\r\n", method);
        QCOMPARE(reply.status, 206);
        QCOMPARE(reply.header("Content-Range"), "bytes 0-99/" + QByteArray::number(file.size()));
        QCOMPARE(reply.header("Content-Type"), QByteArray("audio/flac"));
        // Both ends of a byte range are included, so 0-99 is 100 bytes.
        QCOMPARE(reply.header("Content-Length"), QByteArray("100"));
        QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
        // HEAD must give the same headers as GET, including the length of 100, with no body.
        QCOMPARE(reply.body, method == "GET" ? file.left(100) : QByteArray());
        QVERIFY(m_log.anyContains(QStringLiteral("[upnp_file] Range: bytes=0-99")));
    }

    void servedTracks_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("toggleGapless");
        QTest::addColumn<bool>("transcoding");
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("file");
        const QString song = QStringLiteral("Plain/song.flac");
        QTest::newRow("bare id") << trackPath(song, ctAllTracks, QStringLiteral("%1.track")) << 0 << false
                                 << "simple" << song;
        // Transcoding is off in this row: the wav extension alone selects the transcoded way.
        QTest::newRow("count and wav") << trackPath(song, ctAllTracks, QStringLiteral("%1.3.track.wav")) << 0
                                       << false << "transcoded" << song;
        // A count that is not a number does not make the name invalid; the parser reads it as 0.
        QTest::newRow("count not a number") << trackPath(song, ctAllTracks, QStringLiteral("%1.x.track.wav"))
                                            << 0 << false << "transcoded" << song;
        QTest::newRow("upper-case extension")
            << trackPath("Plain/LOUD.FLAC", ctAllTracks, "%1.track.FLAC") << 0 << false << "simple"
            << "Plain/LOUD.FLAC";
        // Turns the encoded slash inside the category name into a plain one. The server must still
        // find the container, although the path now seems to have one more level.
        QTest::newRow("undecoded Artists/Albums")
            << trackPath(song, ctArtistsAlbums).replace("%2F", "/") << 0 << false << "simple" << song;
        QTest::newRow("plus for a blank")
            << trackPath(song, ctAllTracks).replace("%20", "+") << 0 << false << "simple" << song;
        QTest::newRow("under its album") << trackPath(song, ctAlbums) << 0 << false << "simple" << song;
        QTest::newRow("transcoding on") << trackPath(song) << 0 << true << "transcoded" << song;
        QTest::newRow("every album gapless") << trackPath(song) << 1 << false << "gapless" << song;
    }

    void servedTracks()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, toggleGapless);
        QFETCH(bool, transcoding);
        QFETCH(QString, way);
        QFETCH(QString, file);
        // The settings have to be in place before the request; cleanup puts them back.
        ServerSettings::setToggleGapless(uint(toggleGapless));
        ServerSettings::setTranscoding(transcoding);
        // Other rows log the same "serving" lines, so the line checked below has to come from this
        // request.
        m_log.clear();
        const RawHttpReply reply = get(path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
        // The transcoded and gapless streams fall back to the file itself.
        QCOMPARE(reply.header("Content-Type"), QByteArray("audio/flac"));
        QCOMPARE(reply.body, readFileBytes(musicDir() + file));
        QVERIFY(m_log.anyContains(QStringLiteral("[upnp_file] %1 serving").arg(way)));
    }

    void fileNameForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("extension");
        using Name = ZelMediaServerDelegate::FileRequestName;
        // The count is -1 when the name has none, and 0 when the count's place holds something
        // that is not a number. Without an extension, extension() gives the form word itself, here
        // "track".
        QTest::newRow("bare track") << "42.track" << int(Name::Track) << qint64(42) << -1 << "track";
        QTest::newRow("track with extension")
            << "42.track.flac" << int(Name::Track) << qint64(42) << -1 << "flac";
        QTest::newRow("count 3") << "42.3.track.wav" << int(Name::Track) << qint64(42) << 3 << "wav";
        QTest::newRow("count not a number")
            << "42.x.track.wav" << int(Name::Track) << qint64(42) << 0 << "wav";
        QTest::newRow("cover") << "7.cover" << int(Name::Cover) << qint64(7) << -1 << "cover";
        QTest::newRow("cover with extension")
            << "7.cover.png" << int(Name::Cover) << qint64(7) << -1 << "png";
        QTest::newRow("gapless document")
            << "9.gapless.xml" << int(Name::GaplessDocument) << qint64(9) << -1 << "xml";
        QTest::newRow("gapless document with count")
            << "9.4.gapless.xml" << int(Name::GaplessDocument) << qint64(9) << 4 << "xml";
        QTest::newRow("radio item") << "9.radio" << int(Name::Unknown) << qint64(0) << -1 << "";
        QTest::newRow("letter case counts") << "42.Track" << int(Name::Unknown) << qint64(0) << -1 << "";
        QTest::newRow("cover without digits") << "x.cover" << int(Name::Unknown) << qint64(0) << -1 << "";
        // A pattern ending in "$" would accept a final line feed; the name has to match as a
        // whole.
        QTest::newRow("line feed after the form") << "42.track\n"
                                                  << int(Name::Unknown) << qint64(0) << -1 << "";
        // A track name needs no digits before its form word and then has id 0, while a cover name
        // without digits is unknown.
        QTest::newRow("form word alone") << ".track" << int(Name::Track) << qint64(0) << -1 << "track";
        QTest::newRow("empty extension") << "42.track." << int(Name::Unknown) << qint64(0) << -1 << "";
        QTest::newRow("two extensions") << "42.track.flac.mp3" << int(Name::Unknown) << qint64(0) << -1 << "";
        // The id comes from the first dotted piece, so this is 1 and not the 3 that stands next to
        // "cover".
        QTest::newRow("dotted cover id") << "1.2.3.cover.png" << int(Name::Cover) << qint64(1) << -1 << "png";
        QTest::newRow("line feed in the extension")
            << "9.gapless.x\ny" << int(Name::GaplessDocument) << qint64(9) << -1 << "x\ny";
    }

    // The forms as whole-name patterns: every name made of the characters
    // that matter to them is read the same way by the parser.
    void fileNameFormsAsPatterns()
    {
        using Name = ZelMediaServerDelegate::FileRequestName;
        // The first form that matches decides, so the order counts: "4.cover.track" fits Track and
        // also Cover with the extension "track", and is expected to be a Track. anchoredPattern
        // ties a pattern to the whole name, and the dot option lets it run across line feeds.
        const QList<QPair<Name::Kind, QRegularExpression>> forms {
            { Name::Track,
                QRegularExpression(
                    QRegularExpression::anchoredPattern(QStringLiteral(".*\\.track(\\.[^.]+)?")),
                    QRegularExpression::DotMatchesEverythingOption) },
            { Name::Cover,
                QRegularExpression(
                    QRegularExpression::anchoredPattern(QStringLiteral(".*\\d+\\.cover(\\.[^.]+)?")),
                    QRegularExpression::DotMatchesEverythingOption) },
            { Name::GaplessDocument,
                QRegularExpression(
                    QRegularExpression::anchoredPattern(QStringLiteral(".*\\d+\\.gapless(\\.[^.]+)?")),
                    QRegularExpression::DotMatchesEverythingOption) },
        };
        // The last piece is an Arabic-Indic digit. QChar::isDigit accepts it, but \d without the
        // Unicode option does not, so a parser that tests digits the first way would differ from
        // the patterns.
        const QStringList pieces { QStringLiteral("."), QStringLiteral("4"), QStringLiteral("x"),
            QStringLiteral("\n"), QStringLiteral("track"), QStringLiteral("cover"), QStringLiteral("gapless"),
            QStringLiteral("\u0663") };
        // A fixed seed gives the same names in every run, so a failure can be repeated.
        QRandomGenerator random(20261214);
        for (int i = 0; i < 20000; ++i) {
            QString name;
            // The upper bound is excluded: a name has one to eight pieces.
            for (int length = random.bounded(1, 9); length > 0; --length)
                name += pieces.at(random.bounded(int(pieces.size())));
            Name::Kind expected = Name::Unknown;
            for (const auto &form : forms) {
                if (form.second.match(name).hasMatch()) {
                    expected = form.first;
                    break;
                }
            }
            // Percent-encoded in the message, so that line feeds and the non-ASCII digit can be
            // read.
            QVERIFY2(ZelMediaServerDelegate::parseFileRequestName(name).kind == expected,
                name.toUtf8().toPercentEncoding().constData());
        }
    }

    void fileNameCostIsLinear_data()
    {
        QTest::addColumn<QString>("unit");
        // The units fill a long name with near matches, where a pattern search would try again
        // from many positions.
        QTest::newRow("digits") << QStringLiteral("1");
        QTest::newRow("dotted digits") << QStringLiteral("1.");
        QTest::newRow("form words") << QStringLiteral("5.cover");
        QTest::newRow("track words") << QStringLiteral(".track.");
    }

    // A request name of 8 KiB costs about 80 times one of 100 bytes, not
    // thousands of times.
    void fileNameCostIsLinear()
    {
        QFETCH(QString, unit);
        // Times many calls and gives the nanoseconds for one. The lowest of five rounds counts,
        // since interruptions by other processes can only add time.
        const auto nanosecondsPerName = [](const QString &name) {
            qint64 best = std::numeric_limits<qint64>::max();
            for (int round = 0; round < 5; ++round) {
                QElapsedTimer timer;
                timer.start();
                qint64 calls = 0;
                // Repeats for at least 20 ms, which makes the clock's resolution negligible. The
                // body runs once even when a single call takes longer than that.
                do {
                    ZelMediaServerDelegate::parseFileRequestName(name);
                    ++calls;
                } while (timer.nsecsElapsed() < 20000000);
                best = qMin(best, timer.nsecsElapsed() / calls);
            }
            // At least 1, so the limit derived from the short name's cost cannot become 0.
            return qMax<qint64>(1, best);
        };
        // One repeat more than the division gives, then cut to length: a unit of 7 characters is
        // repeated 15 times, making 105, and cut to 100.
        const QString shortName = unit.repeated(100 / unit.size() + 1).left(100);
        const QString longName = unit.repeated(8192 / unit.size() + 1).left(8192);
        const qint64 shortCost = nanosecondsPerName(shortName);
        const qint64 longCost = nanosecondsPerName(longName);
        // Linear cost gives a factor of about 82 (8192 / 100), quadratic cost about 6700. A limit
        // of 200 tells them apart and leaves room for timing noise.
        QVERIFY2(longCost < 200 * shortCost,
            qPrintable(QStringLiteral("%1 ns against %2 ns").arg(longCost).arg(shortCost)));
    }

    void fileNameForms()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(qint64, id);
        QFETCH(int, count);
        QFETCH(QString, extension);
        const ZelMediaServerDelegate::FileRequestName parsed
            = ZelMediaServerDelegate::parseFileRequestName(name);
        QCOMPARE(int(parsed.kind), kind);
        QCOMPARE(parsed.id, id);
        QCOMPARE(parsed.gaplessCount, count);
        QCOMPARE(parsed.extension(), extension);
    }

    void stationIcons_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("icon");
        QTest::newRow("Wget gets the bitmap") << QByteArray("Wget/1.21") << m_station << "fstream-icon.bmp";
        QTest::newRow("VLC gets the picture")
            << QByteArray("VLC/3.0.18 LibVLC/3.0.18") << m_station << "fstream-icon.png";
        QTest::newRow("no agent") << QByteArray() << m_station << "fstream-icon.png";
        // The fixture stores no station with this id. The container makes it a station icon, and
        // the id has no say in which file is sent.
        QTest::newRow("any id") << QByteArray("Wget/1.21") << qint64(555) << "fstream-icon.bmp";
    }

    void stationIcons()
    {
        QFETCH(QByteArray, agent);
        QFETCH(qint64, id);
        QFETCH(QString, icon);
        // The station's container in front is what separates this from an album cover, which
        // coverVariants asks for with the same kind of name directly below the root.
        const QByteArray path
            = ('/' + containerOf(ctRadios, m_station) + QStringLiteral("/%1.cover").arg(id)).toUtf8();
        const RawHttpReply reply
            = get(path, agent.isEmpty() ? QByteArray() : "User-Agent: " + agent + "\r\n");
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, readFileBytes(appRadioPicturesDir() + icon));
    }

    void coverVariants_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<bool>("oddPreview");
        QTest::addColumn<QString>("served");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no agent: the picture") << QByteArray() << false << "cover" << QSize(320, 200);
        // No size is given because the fixture's bitmap is not a readable picture; its bytes are
        // compared instead.
        QTest::newRow("Wget: the device bitmap") << QByteArray("Wget/1.21") << false << "bitmap" << QSize();
        // The copy is scaled with its proportions kept: 320x200 times 0.8 is 256x160.
        QTest::newRow("PlugPlayer: the mobile copy")
            << QByteArray("PlugPlayer/5") << false << "mobile" << QSize(256, 160);
        QTest::newRow("iPhone: the mobile copy")
            << QByteArray("Mozilla (iPhone)") << false << "mobile" << QSize(256, 160);
        // Without "_scaled" in the preview's name there is no separate name for a mobile copy, so
        // the full picture is sent.
        QTest::newRow("preview without _scaled: the picture")
            << QByteArray("PlugPlayer/5") << true << "cover" << QSize(320, 200);
    }

    void coverVariants()
    {
        QFETCH(QByteArray, agent);
        QFETCH(bool, oddPreview);
        QFETCH(QString, served);
        QFETCH(QSize, size);
        const QString mobile = appCoversDir() + "Band Plain/Plain_iPhone.png";
        // Removed first, so that finding it afterwards proves that this request wrote it.
        QFile::remove(mobile);
        const QByteArray oddPreviewBytes = readFileBytes(m_oddPreviewFile);
        const qint64 id = oddPreview ? m_plainPreviewCover : m_cover;
        const RawHttpReply reply = get(QStringLiteral("/%1.cover").arg(id).toUtf8(),
            agent.isEmpty() ? QByteArray() : "User-Agent: " + agent + "\r\n");
        QCOMPARE(reply.status, 200);
        if (served == QLatin1String("bitmap")) {
            QCOMPARE(reply.body, QByteArray("BMfake"));
            QCOMPARE(reply.header("Content-Type"), QByteArray("image/bmp"));
        } else {
            QCOMPARE(reply.header("Content-Type"), QByteArray("image/png"));
            QCOMPARE(imageSize(reply.body), size);
        }
        if (served == QLatin1String("mobile"))
            QCOMPARE(reply.body, readFileBytes(mobile));
        if (served == QLatin1String("cover"))
            QCOMPARE(reply.body, readFileBytes(m_coverFile));
        // Checks both directions: the copy exists for mobile agents, and the other agents do not
        // cause one to be written.
        QCOMPARE(QFile::exists(mobile), served == QLatin1String("mobile"));
        // Nothing overwrote the preview itself.
        QCOMPARE(readFileBytes(m_oddPreviewFile), oddPreviewBytes);
    }

    // Sets file times by hand to follow the copy through three requests. The cover is an hour old
    // and the copy is made; the copy is dated 60 seconds back and kept; the cover is dated 30
    // seconds back, newer than the copy, and the copy is made again.
    void mobileCoverIsWrittenOnce()
    {
        const QString mobile = appCoversDir() + "Band Plain/Plain_iPhone.png";
        QFile::remove(mobile);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        {
            // setFileTime needs an open file. The block closes it again before the server reads
            // it.
            QFile cover(m_coverFile);
            QVERIFY(cover.open(QIODevice::ReadWrite));
            QVERIFY(cover.setFileTime(now.addSecs(-3600), QFileDevice::FileModificationTime));
        }
        const QByteArray agent = "User-Agent: PlugPlayer/5\r\n";
        const QByteArray path = QStringLiteral("/%1.cover").arg(m_cover).toUtf8();
        QCOMPARE(get(path, agent).status, 200);
        QVERIFY(QFile::exists(mobile));

        // Newer than its cover: served as it stands. A marked file shows
        // whether it was written again.
        const QDateTime stamp = now.addSecs(-60);
        {
            QFile file(mobile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        QCOMPARE(get(path, agent).status, 200);
        // Whole seconds are compared, as a file system may store times more coarsely than
        // QDateTime does.
        QCOMPARE(QFileInfo(mobile).lastModified().toUTC().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());

        // A cover changed since: the copy is made again.
        {
            QFile cover(m_coverFile);
            QVERIFY(cover.open(QIODevice::ReadWrite));
            QVERIFY(cover.setFileTime(now.addSecs(-30), QFileDevice::FileModificationTime));
        }
        QCOMPARE(get(path, agent).status, 200);
        QVERIFY(QFileInfo(mobile).lastModified().toUTC().toSecsSinceEpoch() > stamp.toSecsSinceEpoch());
        // No temporary file stays beside it.
        QCOMPARE(QDir(appCoversDir() + "Band Plain").entryList(QDir::Files).size(), 5);
    }

    void mobileCoverFailures()
    {
        const QString target = m_store.dir() + "mobile/none_iPhone.png";
        // The result is judged by the target file: for a missing source and for an unreadable one,
        // none may appear.
        writeIPhoneCover(m_store.dir() + "no-such.png", target);
        QVERIFY(!QFile::exists(target));
        QVERIFY(writeFileBytes(m_store.dir() + "mobile/broken.png", "not a picture"));
        writeIPhoneCover(m_store.dir() + "mobile/broken.png", target);
        QVERIFY(!QFile::exists(target));
        QVERIFY(m_log.anyContains(QStringLiteral("Can't open image ") + m_store.dir() + "mobile/broken.png"));

        // A copy that cannot be written whole (the disk full) leaves the one
        // before it: a cut copy is newer than its cover and was served for
        // good.
        const QString source = m_store.dir() + "mobile/source.png";
        QImage picture(300, 300, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(source));
        writeIPhoneCover(source, target);
        const QByteArray whole = readFileBytes(target);
        // Must exceed the 16-byte limit set below, or the second copy would fit and nothing would
        // be cut.
        QVERIFY(whole.size() > 16);
        // Another colour, so a second copy that did get written would differ from the first.
        picture.fill(Qt::red);
        QVERIFY(picture.save(source));
        {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Dates the source a minute after the copy. Both were saved moments apart, and equal
            // times could make the copy look current.
            QVERIFY(file.setFileTime(
                QFileInfo(target).lastModified().addSecs(60), QFileDevice::FileModificationTime));
        }
        {
            // The limit holds for this block only, so reading back and the later cases are not
            // affected.
            FileSizeLimit limit(16);
            QVERIFY(limit.isActive());
            writeIPhoneCover(source, target);
        }
        QCOMPARE(readFileBytes(target), whole);
    }

    void gaplessRuns_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("run");
        QTest::addColumn<QString>("logged");
        // Builds the expected file names with both ends included: numbers(1, 3, 6) is d1t3.flac to
        // d1t6.flac.
        auto numbers = [](int disc, int first, int last) {
            QStringList names;
            for (int number = first; number <= last; ++number)
                names.append(QStringLiteral("d%1t%2.flac").arg(disc).arg(number));
            return names;
        };
        QTest::newRow("gap in the numbers") << "Gap/d1t1.flac" << -1 << numbers(1, 1, 3) << QString();
        // The count includes the starting track, so 4 from track 3 ends at track 6. Counts 0 and 1
        // both leave the starting track alone.
        QTest::newRow("count 4") << "Twelve/d1t3.flac" << 4 << numbers(1, 3, 6) << QString();
        QTest::newRow("count 0") << "Twelve/d1t3.flac" << 0 << numbers(1, 3, 3) << QString();
        QTest::newRow("count 1") << "Twelve/d1t3.flac" << 1 << numbers(1, 3, 3) << QString();
        // A run has at most 30 tracks, even when more are asked for and the album has 35. A
        // negative count such as -5 sets no smaller limit and ends at the same 30.
        QTest::newRow("count 99") << "Long/d1t1.flac" << 99 << numbers(1, 1, 30) << QString();
        QTest::newRow("count -5") << "Long/d1t1.flac" << -5 << numbers(1, 1, 30) << QString();
        QTest::newRow("from the middle to the end")
            << "Long/d1t20.flac" << -1 << numbers(1, 20, 35) << QString();
        QTest::newRow("another sample rate")
            << "Rate/d1t2.flac" << -1 << numbers(1, 2, 3) << "Different BPS or SR. Stop making gapless.";
        QTest::newRow("another sample size")
            << "Bits/d1t1.flac" << -1 << numbers(1, 1, 2) << "Different BPS or SR. Stop making gapless.";
        QTest::newRow("discs numbered alike") << "TwoDiscs/d1t9.flac" << -1 << numbers(1, 9, 10) << QString();
        // Track 11 on disc 2 follows track 10 on disc 1, so the run goes on to the album's end: 2
        // + 10 = 12 tracks.
        QTest::newRow("discs numbered on")
            << "Continued/d1t9.flac" << -1 << numbers(1, 9, 10) + numbers(2, 11, 20) << QString();
        // The run still has one member, the track that was passed in, whose file name is empty.
        QTest::newRow("unknown track")
            << "" << -1 << QStringList(QString()) << "Couldn't find track in album. Fix me!";
    }

    void gaplessRuns()
    {
        QFETCH(QString, start);
        QFETCH(int, count);
        QFETCH(QStringList, run);
        QFETCH(QString, logged);
        m_log.clear();
        ZelTrack first = m_db->getTrack(start.isEmpty() ? 987654 : track(start));
        // The wanted count travels inside the track itself; -1 stands for no count, as in the
        // parser's result.
        first.GaplessCount = count;
        const QList<ZelTrack> tracks = ZelMediaServerDelegate::getGaplessTracks(*m_db, first);
        QStringList names;
        for (const ZelTrack &member : tracks)
            names.append(member.FileName);
        QCOMPARE(names, run);
        // Comes after the comparison of names, which ends the case on a mismatch, so first() is
        // not reached with an empty list.
        QCOMPARE(tracks.first().id, first.id);
        if (!logged.isEmpty())
            QVERIFY(m_log.anyContains(logged));
    }

    void gaplessDocument_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("whole run") << QStringLiteral("%1.gapless.xml")
                                   << QStringList { "Doc first.flac", "Doc second.flac", "Doc third.flac" };
        // The count in the name cuts the document to its first two tracks.
        QTest::newRow("count 2") << QStringLiteral("%1.2.gapless.xml")
                                 << QStringList { "Doc first.flac", "Doc second.flac" };
    }

    void gaplessDocument()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, titles);
        const RawHttpReply reply = get(trackPath("Doc/first.flac", ctAllTracks, form));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
        QCOMPARE(reply.header("Accept-Ranges"), QByteArray("bytes"));
        QVERIFY(reply.body.startsWith(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE DrovanAudioGaplessAlbumInfo>\n"));
        const GaplessDocument document = parseGaplessDocument(reply.body);
        QVERIFY(document.ok);
        QCOMPARE(document.version, QStringLiteral("1.0"));
        QCOMPARE(document.currentTitle, QStringLiteral("Doc first.flac"));
        QCOMPARE(document.album, QStringLiteral("Doc"));
        QCOMPARE(document.albumArtist, QStringLiteral("Band Doc"));
        QCOMPARE(document.titles, titles);
        // mid() cuts the expected lists to the length of the run, so one set of values serves both
        // rows. The empty second entry belongs to the track without artists.
        QCOMPARE(document.artists, QStringList({ "Ann, Bob, Cy", "", "Dee" }).mid(0, titles.size()));
        QCOMPARE(document.durations, QStringList({ "200", "180", "240" }).mid(0, titles.size()));
        // A position is the sum of the durations before it: 0, then 200, then 200 + 180 = 380.
        QCOMPARE(document.positions, QStringList({ "0", "200", "380" }).mid(0, titles.size()));
        QVERIFY(QDir(appGaplessDir()).entryList(QDir::Files).isEmpty());
    }

    // Unlike an unknown cover, which gets a 404, an unknown track gets status 200 and a
    // well-formed document with one untitled entry at position 0.
    void gaplessDocumentOfAnUnknownTrack()
    {
        const RawHttpReply reply
            = get(('/' + containerOf(ctAllTracks) + QStringLiteral("/987654.gapless.xml")).toUtf8());
        QCOMPARE(reply.status, 200);
        const GaplessDocument document = parseGaplessDocument(reply.body);
        QVERIFY(document.ok);
        QCOMPARE(document.titles, QStringList(QString()));
        QCOMPARE(document.positions, QStringList("0"));
        QVERIFY(m_log.anyContains(QStringLiteral("Couldn't find track in album. Fix me!")));
        // Nothing is written for it: the document lives only in the answer.
        QVERIFY(QDir(appGaplessDir()).entryList(QDir::Files).isEmpty());
    }

    // A player from Debian's packages plays a track and shows a cover from
    // the server. It runs with null outputs, in a process namespace of its
    // own, with a time limit.
    void realPlayerPlaysATrackAndItsCover()
    {
        const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
        // A missing player fails the case instead of skipping it.
        QVERIFY2(!mpv.isEmpty(), "mpv is not installed (scripts/debian-packages.txt lists it)");
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
        // Earlier cases log "simple serving" too; after clearing, the line can only come from the
        // player's request.
        m_log.clear();
        const PeerResult played = playToTheEnd(mpv, base + QString::fromUtf8(trackPath("Plain/song.flac")));
        QVERIFY2(played.finished, qPrintable(played.output));
        QCOMPARE(played.exitCode, 0);
        // The player names the codec it found, which shows that it decoded the stream and did not
        // merely download it.
        QVERIFY2(played.output.contains(QLatin1String("(flac")), qPrintable(played.output));
        QVERIFY2(
            played.output.contains(QLatin1String("Exiting... (End of file)")), qPrintable(played.output));
        QVERIFY(m_log.anyContains(QStringLiteral("[upnp_file] simple serving")));

        // One frame is enough for a still picture and lets the player end by itself; the null
        // outputs need no display or sound device.
        const PeerResult shown = runPeer(mpv,
            { "--no-config", "--ao=null", "--vo=null", "--frames=1",
                base + QStringLiteral("/%1.cover").arg(m_cover) },
            60000);
        QVERIFY2(shown.finished, qPrintable(shown.output));
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.output));
        // The full size shows that this player was sent the picture itself and not the smaller
        // mobile copy.
        QVERIFY2(shown.output.contains(QLatin1String("VO: [null] 320x200")), qPrintable(shown.output));
    }
};

// Runs with a core application, so no display is needed; QImage works without a GUI application.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestZelMediaServerFiles)
#include "tst_zelmediaserverfiles.moc"
