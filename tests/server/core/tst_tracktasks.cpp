/*
 * Sends a client's track, library and scan requests to the running task manager and checks each
 * against the reply, the database rows, the log or the published media server tree. A small
 * fixture of libraries is stored before the server starts, and the read tests compare exact lists
 * against it. Editing tests work mostly on albums of their own, built by editableAlbum and sent
 * back through update. Qt Test runs the functions in the order they are declared, and some depend
 * on it: the early ones count the fixture's rows, and the last one removes the libraries.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "nametemplate.h"
#include "publishedtracks.h"
#include "scratchstore.h"
#include "streamhelpers.h"
#include "taskrequests.h"
#include "taskserver.h"
#include "zelcommunicationservercontroller.h"
#include "zeldbitemsquery.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelnativemediawatcher.h"
#include "zeltagfields.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltracklinks.h"
#include "zeltracksquery.h"
#include "zeltracktaskhandlers.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::Reply;
using LinkTest::TaskClient;

namespace {

// Keeps order and repeats, so comparing the result with a list checks the sequence of the records
// as well as their number.
QList<qint64> trackIdsOf(const QList<ZelFullTrackInfo> &records)
{
    QList<qint64> ids;
    for (const ZelFullTrackInfo &record : records)
        ids.append(record.track.id);
    return ids;
}

// Creates the file or empties an existing one, and returns false when its folder is missing. The
// content is no real audio; the tests look only at whether the file exists.
bool touch(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("data");
    return true;
}

} // namespace

// The track and library requests, sent over the link to the real task manager
// with a database in a scratch store.
class TestTrackTasks : public QObject
{
    Q_OBJECT

private:
    // Declared first, so it exists before the database is opened and, as members are destroyed in
    // reverse order, outlives it.
    ScratchStore m_store;
    LogCapture m_log;
    TaskClient m_client;
    std::unique_ptr<ZelMediaDb> m_db;
    // Works on the database behind m_db and is declared after it, so it is destroyed before it.
    std::unique_ptr<MediaDbRows> m_rows;

    // The library made at the start: two live libraries, one hidden.
    qint64 m_jazz = -1;
    qint64 m_rock = -1;
    qint64 m_hidden = -1;
    qint64 m_jazzAlbum = -1;
    qint64 m_rockAlbum = -1;
    qint64 m_artist = -1;
    qint64 m_genre = -1;
    // In order of insertion. Expected results index the jazz tracks followed by the rock tracks,
    // which is also the order of the server's full list.
    QList<qint64> m_jazzTracks;
    QList<qint64> m_rockTracks;
    // A row marked as deleted. It must stay out of the replies, which the exact comparisons of id
    // lists would show.
    qint64 m_deletedTrack = -1;
    // A live track in the hidden library, to be left out of the replies like the deleted one.
    qint64 m_hiddenTrack = -1;

    // Waits for the reply, so it suits only requests that get one; those that stay silent go
    // through m_client.send.
    Reply request(int type, const QByteArray &payload = QByteArray()) { return m_client.ask(type, payload); }

    // A track of the jazz library stored for a real file.
    qint64 trackAt(const QString &folder, const QString &fileName, bool deleted)
    {
        // The -1 leaves the track without an album.
        return DbRows::track(*m_db, m_jazz, -1, folder, fileName, deleted);
    }

    // For a request without a reply, the log is the sign that it was handled. Lines stay in the
    // log until it is cleared, so clear it before sending if the same line could already be there.
    bool logged(const QString &text)
    {
        return QTest::qWaitFor([&] { return m_log.contains(text); }, 5000);
    }

    // Builds the exact line the server logs for a queued action: queued(7, "/Jazz") gives New task
    // (7) for dir "/Jazz" added. The path is filled in last, so a percent sign in it is not taken
    // for a placeholder.
    static QString queued(int action, const QString &path)
    {
        return QStringLiteral("New task (%1) for dir \"%2\" added").arg(action).arg(path);
    }

    // Three tracks of one album in a library of their own; the records as a
    // frontend holds them.
    QList<ZelFullTrackInfo> editableAlbum(const QString &name)
    {
        // Library and album share the name, and the tracks 0.flac to 2.flac lie in a folder of
        // that name. Give each test row its own name, so that no row meets the albums of another.
        const qint64 library = DbRows::library(*m_db, name);
        const qint64 album = DbRows::album(*m_db, library, name);
        QList<ZelFullTrackInfo> records;
        for (int i = 0; i < 3; ++i) {
            const qint64 id = DbRows::track(
                *m_db, library, album, QStringLiteral("/") + name, QStringLiteral("%1.flac").arg(i));
            // Read back from the database, so every field a test leaves alone goes to the server
            // with its stored value and is no edit.
            records.append(m_db->getFullTrackInfo(ZelTrack(id)));
        }
        return records;
    }

    // The answer need not match what was sent: an edit of a shared field also brings back the
    // other tracks it touches, and an edit of an unknown track brings back nothing.
    QList<ZelFullTrackInfo> update(const QList<ZelFullTrackInfo> &records)
    {
        return readBytes<QList<ZelFullTrackInfo>>(request(ttUpdateTracks, payloadOf(records)).payload);
    }

    // The dump's twelve lists written one record at a time.
    QByteArray dumpOfRecordForms()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // Must be the version the server writes with, or equal values could give different bytes.
        out.setVersion(ZEL_STREAM_VERSION);
        ZelMediaDb &db = *m_db;
        const QList<ZelTrack> tracks = db.getTracks(-1).toList();
        // Runs parallel to the tracks: the links at position n belong to the track at position n.
        QList<ZelTrackLinks> links;
        for (const ZelTrack &track : tracks)
            links.append(db.getTrackLinks(track));
        // The order of these twelve calls is part of the format, since nothing in the stream names
        // a list. It has to stay the same as in fullDumpHasTwelveListsInOrder.
        zelWriteList(out, tracks);
        zelWriteList(out, links);
        zelWriteList(out, db.getAlbums(-1, false).toList());
        zelWriteList(out, db.getLibraries(false).toList());
        zelWriteList(out, db.getArtists(-1, true).toList());
        zelWriteList(out, db.getCoverArts().toList());
        zelWriteList(out, db.getComposers(-1, false).toList());
        zelWriteList(out, db.getGenres(-1, false).toList());
        zelWriteList(out, db.getGroupings(-1, false).toList());
        zelWriteList(out, db.getInstruments(-1, false).toList());
        zelWriteList(out, db.getConductors(-1, false).toList());
        zelWriteList(out, db.getOrchestras(-1, false).toList());
        return bytes;
    }

    // Reads the link table by SQL, so the tests compare the reply with what is really stored.
    qint64 genreLinkOf(qint64 idTrack)
    {
        return m_rows->value(QStringLiteral("select idGenre from Track_Genre where idTrack = ?"), { idTrack })
            .toLongLong();
    }

private slots:
    // The rows are stored before the server starts, so its first reads already find the complete
    // fixture. If a check fails here, Qt Test skips the test functions.
    void initTestCase()
    {
        m_db = std::make_unique<ZelMediaDb>();
        m_rows = std::make_unique<MediaDbRows>(*m_db);
        MediaDbRows &rows = *m_rows;
        m_jazz = rows.library(QStringLiteral("Jazz"));
        m_rock = rows.library(QStringLiteral("Rock"));
        // The flag hides this library; the tests then expect two libraries instead of three.
        m_hidden = rows.library(QStringLiteral("Hidden"), true);
        m_jazzAlbum = rows.album(m_jazz, QStringLiteral("Blue"));
        m_rockAlbum = rows.album(m_rock, QStringLiteral("Loud"));
        m_artist = rows.named(QStringLiteral("Artist"), QStringLiteral("Miles"));
        m_genre = rows.genre(QStringLiteral("Cool Jazz"));
        for (int i = 0; i < 3; ++i)
            m_jazzTracks.append(rows.track(m_jazz, m_jazzAlbum, QStringLiteral("Jazz %1").arg(i)));
        for (int i = 0; i < 2; ++i)
            m_rockTracks.append(rows.track(m_rock, m_rockAlbum, QStringLiteral("Rock %1").arg(i)));
        m_deletedTrack = rows.track(m_jazz, m_jazzAlbum, QStringLiteral("Gone"), true);
        m_hiddenTrack = rows.track(m_hidden, -1, QStringLiteral("Hidden"));
        // These links decide the expected rows of tracksOfSeveralRecordsFollowTheIds. Counted over
        // jazz 0 to 2 and rock 3 to 4, the artist is on tracks 0 and 4 and the genre on track 1.
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), m_jazzTracks.at(0), { m_artist }));
        QVERIFY(rows.slotRow(QStringLiteral("Track_Artist"), m_rockTracks.at(1), { m_artist }));
        QVERIFY(rows.link(QStringLiteral("Track_Genre"), m_jazzTracks.at(1), m_genre));

        // Creates the manager before connections are accepted, so it is there for the first
        // request.
        ZelTaskManager::instance();
        QCOMPARE(ZelCommunicationServerController::instance()->slotStart(), 1);
        QVERIFY(m_client.connect());
    }

    void cleanupTestCase()
    {
        // Taken down from the outside in: the client, then the connections, then the manager that
        // serves them.
        m_client.client().close();
        ZelCommunicationServerController::instance()->stop();
        ZelTaskManager::instance()->stop();
    }

    void everyLiveTrackEndsWithTheQuery()
    {
        // Without flags and with the single id -1, the query asks for every live track.
        const ZelTracksQuery query(0, { -1 }, ZelLibrary());
        const Reply reply = request(ttGetTracks, payloadOf(query));
        PayloadReader reader(reply.payload);
        const QList<ZelFullTrackInfo> records = reader.read<QList<ZelFullTrackInfo>>();
        // Three jazz tracks and then two rock tracks: neither the deleted nor the hidden one is
        // among them.
        QCOMPARE(trackIdsOf(records), m_jazzTracks + m_rockTracks);
        // The query follows the records unchanged, which lets a client see what the answer belongs
        // to.
        QVERIFY(reply.payload.endsWith(payloadOf(query)));
        // Each record comes complete, with the album and library rows its track points to.
        QCOMPARE(records.first().album.Name, QStringLiteral("Blue"));
        QCOMPARE(records.first().library.Name, QStringLiteral("Jazz"));
    }

    void tracksOfSeveralRecordsFollowTheIds_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<qint64>("library");
        QTest::addColumn<QList<qint64>>("expected");
        // Filled in the test, from the ids made at the start.
        QTest::newRow("one artist everywhere") << quint64(ZelTracksQuery::qfArtist) << QList<qint64> { 0 }
                                               << qint64(-1) << QList<qint64> { 0, 4 };
        // The 1 is a symbol as well and stands for the rock library. It cuts the artist's tracks 0
        // and 4 down to 4.
        QTest::newRow("artist in one library")
            << quint64(ZelTracksQuery::qfArtist) << QList<qint64> { 0 } << qint64(1) << QList<qint64> { 4 };
        // The rock album is asked for first, so its tracks 3 and 4 come before the jazz tracks 0
        // to 2: the ids set the order, not the libraries.
        QTest::newRow("two albums in id order") << quint64(ZelTracksQuery::qfAlbum) << QList<qint64> { 2, 1 }
                                                << qint64(-1) << QList<qint64> { 3, 4, 0, 1, 2 };
        QTest::newRow("genre") << quint64(ZelTracksQuery::qfGenre) << QList<qint64> { 3 } << qint64(-1)
                               << QList<qint64> { 1 };
        // Without ids the list is empty, but a reply still comes and still ends with the query.
        QTest::newRow("no ids") << quint64(0) << QList<qint64> {} << qint64(-1) << QList<qint64> {};
        QTest::newRow("a repeated id once, where it first appears")
            << quint64(ZelTracksQuery::qfAlbum) << QList<qint64> { 2, 1, 2, 1 } << qint64(-1)
            << QList<qint64> { 3, 4, 0, 1, 2 };
    }

    void tracksOfSeveralRecordsFollowTheIds()
    {
        QFETCH(quint64, flags);
        QFETCH(QList<qint64>, ids);
        QFETCH(qint64, library);
        QFETCH(QList<qint64>, expected);
        // Symbolic ids: 0 the artist, 1 the jazz album, 2 the rock album, 3
        // the genre; expected tracks index jazz 0..2 then rock 3..4.
        const QList<qint64> symbols { m_artist, m_jazzAlbum, m_rockAlbum, m_genre };
        // Turns the symbols into stored ids, so { 2, 1 } becomes the rock album followed by the
        // jazz album.
        QList<qint64> realIds;
        for (qint64 id : ids)
            realIds.append(symbols.at(int(id)));
        const QList<qint64> tracks = m_jazzTracks + m_rockTracks;
        QList<qint64> expectedIds;
        for (qint64 index : expected)
            expectedIds.append(tracks.at(int(index)));
        ZelLibrary inLibrary;
        // With -1 the query is not tied to a library.
        inLibrary.id = library == 1 ? m_rock : -1;

        const ZelTracksQuery query(flags, realIds, inLibrary);
        const Reply reply = request(ttGetTracks, payloadOf(query));
        QCOMPARE(trackIdsOf(readBytes<QList<ZelFullTrackInfo>>(reply.payload)), expectedIds);
        QVERIFY(reply.payload.endsWith(payloadOf(query)));
    }

    // Ten thousand copies of -1 ask for the same tracks ten thousand times:
    // they are answered once, and the query goes back as sent.
    void copiesOfOneIdAreAnsweredOnce()
    {
        // The round brackets matter: they ask for 10000 elements of value -1, where braces would
        // make a list of the two numbers.
        const ZelTracksQuery query(0, QList<qint64>(10000, -1), ZelLibrary());
        const Reply reply = request(ttGetTracks, payloadOf(query));
        PayloadReader reader(reply.payload);
        QCOMPARE(trackIdsOf(reader.read<QList<ZelFullTrackInfo>>()), m_jazzTracks + m_rockTracks);
        // Only the work is reduced to distinct ids; the query in the reply still has all 10000.
        QCOMPARE(reader.read<ZelTracksQuery>().ids.size(), 10000);
        QVERIFY(reader.atEnd());
    }

    void dbItemsAfterTheQuery_data()
    {
        QTest::addColumn<quint64>("category");
        QTest::addColumn<qint64>("library");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("none") << quint64(0) << qint64(-1) << QByteArray();
        QTest::newRow("artists/albums") << quint64(4) << qint64(-1) << QByteArray();
        QTest::newRow("libraries") << quint64(14) << qint64(-1) << QByteArray();
        QTest::newRow("playback queue") << quint64(15) << qint64(-1) << QByteArray();
        // The only row with data behind the query: a single qint64, which equals the number of
        // live tracks in the rock library.
        QTest::newRow("all tracks of one library") << quint64(2) << m_rock << payloadOf(qint64(2));
    }

    void dbItemsAfterTheQuery()
    {
        QFETCH(quint64, category);
        QFETCH(qint64, library);
        QFETCH(QByteArray, data);
        // The name is not that of any stored library. The reply has to repeat the query as it was
        // sent, not as the database would fill it in.
        const ZelDbItemsQuery query(category, ZelLibrary(library, QStringLiteral("Some"), QString()), false);
        // Compares the whole payload, so a stray byte after the query fails as well as a missing
        // one.
        QCOMPARE(request(ttGetDbItems, payloadOf(query)).payload, payloadOf(query) + data);
    }

    void dbItemsListTheCategory()
    {
        const ZelDbItemsQuery query(quint64(7), ZelLibrary(), false);
        PayloadReader reader(request(ttGetDbItems, payloadOf(query)).payload);
        // The query stands in front of the list and has to be read off before the list can be.
        reader.read<ZelDbItemsQuery>();
        QList<ZelLibrary> libraries;
        zelReadList(reader.stream(), libraries);
        // The hidden library is not listed.
        QCOMPARE(libraries.size(), 2);
        QCOMPARE(libraries.at(0).Name, QStringLiteral("Jazz"));
        QVERIFY(reader.atEnd());

        const ZelDbItemsQuery artists(3, ZelLibrary(), false);
        PayloadReader artistReader(request(ttGetDbItems, payloadOf(artists)).payload);
        artistReader.read<ZelDbItemsQuery>();
        QList<ZelArtist> used;
        zelReadList(artistReader.stream(), used);
        // The artist is on two tracks but is listed once.
        QCOMPARE(used.size(), 1);
        QCOMPARE(used.first().Name, QStringLiteral("Miles"));
    }

    // The lists follow each other with nothing to tell them apart, so reading them in another
    // order than they were written would shift everything behind the mistake.
    void fullDumpHasTwelveListsInOrder()
    {
        PayloadReader reader(request(ttGetFullTrackInfos).payload);
        QList<ZelTrack> tracks;
        QList<ZelTrackLinks> links;
        QList<ZelAlbum> albums;
        QList<ZelLibrary> libraries;
        QList<ZelArtist> artists;
        QList<ZelCoverArt> covers;
        QList<ZelComposer> composers;
        QList<ZelGenre> genres;
        QList<ZelGrouping> groupings;
        QList<ZelInstrument> instruments;
        QList<ZelConductor> conductors;
        QList<ZelOrchestra> orchestras;
        QDataStream &in = reader.stream();
        zelReadList(in, tracks);
        zelReadList(in, links);
        zelReadList(in, albums);
        zelReadList(in, libraries);
        zelReadList(in, artists);
        zelReadList(in, covers);
        zelReadList(in, composers);
        zelReadList(in, genres);
        zelReadList(in, groupings);
        zelReadList(in, instruments);
        zelReadList(in, conductors);
        zelReadList(in, orchestras);
        // Together these two checks prove the layout: no read ran past the end, and no byte is
        // left over after the twelfth list.
        QVERIFY(reader.ok());
        QVERIFY(reader.atEnd());

        QList<qint64> trackIds;
        for (const ZelTrack &track : tracks)
            trackIds.append(track.id);
        QCOMPARE(trackIds, m_jazzTracks + m_rockTracks);
        // A track without any links still has its entry, as the two lists are matched by position.
        QCOMPARE(links.size(), tracks.size());
        QCOMPARE(albums.size(), 2);
        QCOMPARE(libraries.size(), 2);
        QCOMPARE(artists.size(), 1);
        QCOMPARE(genres.size(), 1);
        QCOMPARE(genres.first().id, m_genre);
        QVERIFY(m_log.contains(QStringLiteral("Serialize all conductor")));
    }

    // A set announcing two billion ids and carrying one reserves nothing.
    void anAnnouncedIdCountIsNotReserved()
    {
        // A serialised set is its element count followed by the elements. Here the count says
        // 2147483647 and a single id follows; room for that many 8-byte ids would take about 17
        // GB.
        const QByteArray payload = QByteArray::fromHex("7fffffff") + payloadOf(m_rockTracks.at(1));
        const QList<ZelFullTrackInfo> records
            = readBytes<QList<ZelFullTrackInfo>>(request(ttGetTracksByIds, payload).payload);
        // The one id that really arrived is still answered.
        QCOMPARE(trackIdsOf(records), QList<qint64> { m_rockTracks.at(1) });
    }

    // The dump streams its rows and reads the links in batches: its bytes
    // are those of the twelve lists written one record at a time, on the
    // first request and on a later one (which reuses the size it learnt).
    void fullDumpBytesMatchTheRecordForms()
    {
        const QByteArray first = request(ttGetFullTrackInfos).payload;
        QCOMPARE(first, dumpOfRecordForms());
        // Compared with the first reply: whatever the server remembers from the earlier dump must
        // not change a byte.
        QCOMPARE(request(ttGetFullTrackInfos).payload, first);
    }

    // The links of a dump of several batches are built beside the track
    // rows from the cache; when the cache lacks a link of a track in the
    // middle batch, that batch and the ones after it are looked up instead,
    // and the bytes stay those of the record forms.
    void fullDumpOverSeveralBatchesWithALinkNotCached()
    {
        // A library for this test alone, since its 9000 tracks would upset the exact lists of the
        // other tests.
        const qint64 library = m_rows->library(QStringLiteral("Many"));
        const qint64 album = m_rows->album(library, QStringLiteral("Many"));
        const qint64 composer = m_rows->named(QStringLiteral("Composer"), QStringLiteral("Many hands"));
        // The recursive query counts from 1 to 9000 and feeds one insert, which spares 9000
        // separate statements.
        QVERIFY(m_rows->exec(
            QStringLiteral(
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 9000) "
                "insert into Track (idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, "
                "TrackNumber, DiscNumber, BPM, SampleRate, BitsPerSample, Deleted) "
                "select ?, ?, i || '.flac', '/many', '2012-01-01T00:00:00', 'Many ' || i, 60, 1, 1, "
                "0, 44100, 16, 0 from n"),
            { library, album }));
        // Links about every third track, so that tracks with and without a composer are mixed
        // throughout the batches.
        QVERIFY(m_rows->exec(QStringLiteral("insert into Track_Composer select id, ? from Track where "
                                            "idLibrary = ? and id % 3 = 0"),
            { composer, library }));
        // Runs on every way out, including a failed check that returns early. Links and tracks go
        // before the rows they refer to, and the cache is cleared because these statements change
        // the tables behind its back.
        const auto removeMany = qScopeGuard([&] {
            m_rows->exec(QStringLiteral("delete from Track_Composer where idComposer = ?"), { composer });
            m_rows->exec(QStringLiteral("delete from Track where idLibrary = ?"), { library });
            m_rows->exec(QStringLiteral("delete from Album where id = ?"), { album });
            m_rows->exec(QStringLiteral("delete from Library where id = ?"), { library });
            m_rows->exec(QStringLiteral("delete from Composer where id = ?"), { composer });
            ZelMediaDbCache::instance().clear();
        });

        // The first dump fills the cache through the look-ups; the next
        // one takes every link from the cache.
        const QByteArray expected = dumpOfRecordForms();
        QCOMPARE(request(ttGetFullTrackInfos).payload, expected);
        const QString lookedUp = QStringLiteral("batches of tracks looked up");
        // Forgets the look-ups logged by the first dump, so that the check below speaks of the
        // second dump alone.
        m_log.clear();
        QCOMPARE(request(ttGetFullTrackInfos).payload, expected);
        QVERIFY(!m_log.anyContains(lookedUp));

        // The 5001st of the 9000 tracks by id, so there are batches both before it and after it.
        const qint64 middle = m_rows
                                  ->value(QStringLiteral("select id from Track where idLibrary = ? "
                                                         "order by id limit 1 offset 5000"),
                                      { library })
                                  .toLongLong();
        ZelMediaDbCache &cache = ZelMediaDbCache::instance();
        // Takes out just the composer entry of this one track; its other links and all other
        // tracks stay cached.
        cache.remove(cache.trackComposerIds, middle);
        QCOMPARE(request(ttGetFullTrackInfos).payload, expected);
        // Equal bytes alone would not show which way they were made. The log line proves that the
        // dump really fell back to look-ups.
        QVERIFY(m_log.anyContains(lookedUp));
    }

    void tracksByIdsAndOneTrack()
    {
        // A set has no order, so the received ids are compared as a set. The size is checked
        // separately, because turning them into a set would hide a track sent twice.
        QSet<qint64> ids { m_jazzTracks.at(2), m_rockTracks.at(0) };
        const QList<ZelFullTrackInfo> records
            = readBytes<QList<ZelFullTrackInfo>>(request(ttGetTracksByIds, payloadOf(ids)).payload);
        const QList<qint64> received = trackIdsOf(records);
        QCOMPARE(QSet<qint64>(received.begin(), received.end()), ids);
        QCOMPARE(received.size(), 2);

        const ZelFullTrackInfo one = readBytes<ZelFullTrackInfo>(
            request(ttGetTrack, payloadOf(ZelTrack(m_jazzTracks.at(0)))).payload);
        QCOMPARE(one.track.Title, QStringLiteral("Jazz 0"));
        QCOMPARE(one.artists.value(0).Name, QStringLiteral("Miles"));
        // An id that is not stored is answered with an empty record, recognisable by its id of -1,
        // so the client is not left waiting.
        const ZelFullTrackInfo none
            = readBytes<ZelFullTrackInfo>(request(ttGetTrack, payloadOf(ZelTrack(987654))).payload);
        QCOMPARE(none.track.id, qint64(-1));
    }

    void librariesAreListedAndRenamed()
    {
        QList<ZelLibrary> libraries = readBytes<QList<ZelLibrary>>(request(ttGetLibraries).payload);
        // The hidden library does not count, and the library of the large dump has been removed by
        // its scope guard.
        QCOMPARE(libraries.size(), 2);
        QVERIFY(m_log.contains(QStringLiteral("Libs was sent: 2")));

        ZelLibrary jazz = readBytes<ZelLibrary>(request(ttGetLibrary, payloadOf(m_jazz)).payload);
        QCOMPARE(jazz.Name, QStringLiteral("Jazz"));
        // Without a payload there is no id to read, and the answer is an empty library with id -1.
        QCOMPARE(readBytes<ZelLibrary>(request(ttGetLibrary).payload).id, qint64(-1));

        jazz.Name = QStringLiteral("Jazz and Blues");
        // The answer to an update is the whole list of libraries, not only the changed one.
        libraries = readBytes<QList<ZelLibrary>>(request(ttUpdateLibrary, payloadOf(jazz)).payload);
        QCOMPARE(libraries.size(), 2);
        QCOMPARE(libraries.at(0).Name, QStringLiteral("Jazz and Blues"));
        // Gives the fixture its name back for the tests that follow.
        jazz.Name = QStringLiteral("Jazz");
        request(ttUpdateLibrary, payloadOf(jazz));
    }

    // A renamed library is published under its new name wherever the media
    // server shows it: its folder in Libraries and its album folders in
    // Folders.
    void aRenamedLibraryIsPublishedUnderItsNewName()
    {
        const QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Named once"));
        // Brings the published tree in line with the rows just inserted, so that a difference
        // found later comes from the rename.
        rebuildPublishedTree();
        // The answer comes once the name is stored; the published tree
        // follows it, and the server says when it has.
        LinkTest::ProgressListener progress;
        // The listener has to be in place before the request is sent, or the closing message could
        // pass unnoticed.
        QVERIFY(LinkTest::listenFromNow(progress, m_log));
        ZelLibrary library = records.first().library;
        library.Name = QStringLiteral("Named twice");
        request(ttUpdateLibrary, payloadOf(library));
        // The reply alone is too early a moment to compare, since the tree is still being updated
        // then.
        QVERIFY(progress.waitForJobEnd(QStringLiteral("Updating UPnP...")));
        // An empty text means that the tree is as it should be; any other text describes the
        // difference and becomes the failure message.
        const QString difference = publishedTreeDifference({ QStringLiteral("library renamed") });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // The number in each expected line is the queued action: 5 for all libraries, 3 for a single
    // one and 1 for a new path. Only the id -1 stands for all of them; 0 is an ordinary library.
    void scansAreQueuedWithoutReply_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("queuedLines");
        ZelLibrary all(-1, QStringLiteral("All"), QStringLiteral("/music/all"));
        ZelLibrary first(0, QStringLiteral("First"), QStringLiteral("/music/first"));
        QTest::newRow("rescan every library") << int(ttRescanLibrary) << payloadOf(all)
                                              << QStringList { queued(5, QStringLiteral("/music/all")) };
        QTest::newRow("rescan library 0") << int(ttRescanLibrary) << payloadOf(first)
                                          << QStringList { queued(3, QStringLiteral("/music/first")) };
        // Only a folder that exists becomes a library.
        const QString folder = QDir::homePath() + QStringLiteral("/music/new");
        // The data function runs before the test function, so the folder is there when the request
        // arrives.
        QDir().mkpath(folder);
        QTest::newRow("search a path")
            << int(ttSearchPath) << payloadOf(folder) << QStringList { queued(1, folder) };
    }

    void scansAreQueuedWithoutReply()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, queuedLines);
        // Without this, an equal line from an earlier row or test would satisfy the wait at once.
        m_log.clear();
        m_client.send(type, payload);
        for (const QString &line : queuedLines)
            QVERIFY2(logged(line), qPrintable(line));
        // No reply may come. One that did would also be taken for the answer to the next request
        // on this shared connection.
        QVERIFY(m_client.staysQuiet(300));
    }

    // The queue carries the removal out: a library of its own keeps the
    // fixture's libraries for the tests after this one.
    void removingOneLibraryQueuesAnEmptyPath()
    {
        const qint64 spare = m_rows->library(QStringLiteral("Spare"));
        m_log.clear();
        m_client.send(ttRemoveLibrary, payloadOf(ZelLibrary(spare, QStringLiteral("Spare"), QString())));
        QVERIFY(logged(QStringLiteral("Remove library: %1").arg(spare)));
        // A single library is queued with an empty path, unlike the removal of all libraries,
        // where each is queued with its own.
        QVERIFY(logged(queued(7, QString())));
        QVERIFY(m_client.staysQuiet(300));
    }

    // An id that names no library has no folder to unwatch; the folders of
    // the libraries that exist stay watched.
    void removingAnUnknownLibraryUnwatchesNothing()
    {
        // The watcher takes only folders that exist, and none inside the
        // store folder.
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        // Written in sorted order, because the list they are compared with is sorted.
        const QStringList folders { outside.filePath(QStringLiteral("watched/Jazz")),
            outside.filePath(QStringLiteral("watched/Rock")) };
        ZelNativeMediaWatcher *watcher = ZelNativeMediaWatcher::instance();
        // Starts from an empty watcher, so folders left by earlier tests cannot disturb the
        // comparison.
        watcher->removeAllDirectories();
        for (const QString &folder : folders) {
            QVERIFY(QDir().mkpath(folder));
            watcher->addDirectory(folder);
        }
        // Sorts the paths, so the comparison does not depend on the order in which the watcher
        // reports them.
        const auto watched = [watcher] {
            QStringList paths = watcher->watchedDirectories();
            paths.sort();
            return paths;
        };
        // Adding a folder may take effect only later, so the check is repeated until both are
        // there. Starting too early would make the final comparison worthless.
        QTRY_COMPARE(watched(), folders);
        m_log.clear();
        m_client.send(ttRemoveLibrary, payloadOf(ZelLibrary(987654, QStringLiteral("None"), QString())));
        QVERIFY(logged(QStringLiteral("Remove library: 987654")));
        QVERIFY(logged(queued(7, QString())));
        // A removal asked from the task thread reaches the watcher while the
        // event loop runs here.
        QVERIFY(m_client.staysQuiet(300));
        // Checked after the quiet time, in which a wrongly queued unwatching would have been
        // carried out.
        QCOMPARE(watched(), folders);
        // Lets go of the folders before the temporary directory deletes them at the end of the
        // function.
        watcher->removeAllDirectories();
    }

    // The path in the request is the peer's; only the stored track's own
    // file may go. A frontend removing tracks "from the disk" sends the edit
    // that removes their rows first, then the file removal.
    void removeTracksDeletesOnlyTheStoredFile_data()
    {
        QTest::addColumn<bool>("rowRemovedBefore");
        QTest::newRow("row still stored") << false;
        QTest::newRow("row removed by the edit before") << true;
    }

    void removeTracksDeletesOnlyTheStoredFile()
    {
        QFETCH(bool, rowRemovedBefore);
        // A folder for each row, so the second row does not meet the track or file of the first.
        const QString folder = m_store.dir() + QStringLiteral("remove/") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QString own = folder + QStringLiteral("/own.flac");
        const QString victim = m_store.filePath(QStringLiteral("victim.flac"));
        QVERIFY(touch(own));
        QVERIFY(touch(victim));
        const qint64 stored = trackAt(folder, QStringLiteral("own.flac"), false);
        QVERIFY(stored > 0);

        // Carries the id of the stored track but the location of the victim. The server has to go
        // by the id and ignore the location.
        ZelFullTrackInfo forged;
        forged.track.id = stored;
        forged.track.Deleted = true;
        // The store's path ends with a slash, which is cut off because a track's folder is kept
        // without one.
        forged.track.FilePath = m_store.dir().chopped(1);
        forged.track.FileName = QStringLiteral("victim.flac");
        if (rowRemovedBefore) {
            // Marked as deleted, so this edit takes the row away. The following file removal must
            // still find the file that belonged to this id.
            update({ forged });
            QCOMPARE(
                m_rows->value(QStringLiteral("select count(*) from Track where id = ?"), { stored }).toInt(),
                0);
            // Removing the row is not removing the file; that is left to the second request.
            QVERIFY(QFile::exists(own));
        }
        // The same forged location under an id that was never stored. It comes first in the list,
        // so it also shows that such a record does not stop the one behind it.
        ZelFullTrackInfo unknown = forged;
        unknown.track.id = 987655;
        const QByteArray payload = payloadOf(QList<ZelFullTrackInfo> { unknown, forged });

        // The records come back byte for byte as sent, whether or not a file was deleted for them.
        QCOMPARE(request(ttRemoveTracks, payload).payload, payload);
        QVERIFY(QFile::exists(victim));
        QVERIFY(!QFile::exists(own));
    }

    // A path counts as movable only if it is absolute, exists, is a file and has an audio
    // extension in either case.
    void movableFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("movable");
        QTest::newRow("audio file") << QStringLiteral("song.flac") << true;
        QTest::newRow("upper-case extension") << QStringLiteral("SONG.MP3") << true;
        // Only a marker; the test replaces it with a path that does not start at the root.
        QTest::newRow("relative path") << QStringLiteral("<relative>") << false;
        QTest::newRow("missing file") << QStringLiteral("missing.flac") << false;
        // A directory with the name of an audio file, so the extension alone must not decide.
        QTest::newRow("folder") << QStringLiteral("folder.flac") << false;
        QTest::newRow("not audio") << QStringLiteral("notes.txt") << false;
        // The link has an audio name but points to notes.txt: what counts is the target.
        QTest::newRow("link to a non-audio file") << QStringLiteral("link.flac") << false;
    }

    void movableFiles()
    {
        QFETCH(QString, file);
        QFETCH(bool, movable);
        const QString dir = m_store.dir() + QStringLiteral("move/");
        // Creates the parent folder on the way, which the files below need.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("folder.flac")));
        QVERIFY(touch(dir + QStringLiteral("song.flac")));
        QVERIFY(touch(dir + QStringLiteral("SONG.MP3")));
        QVERIFY(touch(dir + QStringLiteral("notes.txt")));
        // From the second row on the link already exists and this call fails. The result is
        // ignored because the first link is still good.
        QFile::link(dir + QStringLiteral("notes.txt"), dir + QStringLiteral("link.flac"));
        const QString path
            = file == QStringLiteral("<relative>") ? QStringLiteral("move/song.flac") : dir + file;
        // Calls the filter directly, without a request. It returns the accepted paths unchanged,
        // so one path gives either a list of that path or an empty one.
        QCOMPARE(
            ZelTrackTaskHandlers::movableFiles({ path }), movable ? QStringList { path } : QStringList());
    }

    void addTracksQueuesFilesAndRepliesEmpty()
    {
        m_log.clear();
        // An existing file on many systems, but without an audio extension, so the filter used for
        // moving turns it down.
        const QStringList files { QStringLiteral("/etc/passwd") };
        const Reply reply
            = request(ttAddTracks, payloadOf(files, ZelLibrary(m_jazz, QString(), QString()), true));
        QVERIFY(reply.payload.isEmpty());
        QVERIFY(m_log.contains(QStringLiteral("Add tracks.")));
        // The task is queued all the same, as action 4 without a path; only the move of the file
        // is refused.
        QVERIFY(logged(queued(4, QString())));
        QVERIFY(m_log.anyContains(QStringLiteral("Not moving \"/etc/passwd\"")));
    }

    // The row goes, the record comes back as sent, and the file stays.
    void updateRemovesADeletedMarkedRow()
    {
        const QString file = m_store.filePath(QStringLiteral("kept.flac"));
        QVERIFY(touch(file));
        const qint64 id = trackAt(m_store.dir().chopped(1), QStringLiteral("kept.flac"), false);
        // Holds just the id, the mark and a title. The id is enough for the server to find the row
        // to remove.
        ZelFullTrackInfo record;
        record.track.id = id;
        record.track.Deleted = true;
        record.track.Title = QStringLiteral("As sent");
        const QList<ZelFullTrackInfo> reply = readBytes<QList<ZelFullTrackInfo>>(
            request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record })).payload);
        QCOMPARE(reply.size(), 1);
        // The title differs from the stored one, which shows that the reply carries the sent
        // record and not one read from the database.
        QCOMPARE(reply.first().track.Title, QStringLiteral("As sent"));
        QCOMPARE(m_rows->value(QStringLiteral("select count(*) from Track where id = ?"), { id }).toInt(), 0);
        QVERIFY(QFile::exists(file));
    }

    // An edit names the file of its track, but the tag write-back writes into
    // the stored file and a later file removal deletes it: a forged location
    // must not become the row's, nor a row of its own.
    void updateKeepsTheStoredFileOfATrack_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored track") << true;
        QTest::newRow("track not stored") << false;
    }

    void updateKeepsTheStoredFileOfATrack()
    {
        QFETCH(bool, stored);
        const QString folder = m_store.dir() + QStringLiteral("located/") + QTest::currentDataTag();
        QVERIFY(QDir().mkpath(folder));
        const QString own = folder + QStringLiteral("/own.flac");
        const QString victim = m_store.filePath(QStringLiteral("located-victim.flac"));
        QVERIFY(touch(own));
        QVERIFY(touch(victim));
        const qint64 id = trackAt(folder, QStringLiteral("own.flac"), false);
        QVERIFY(id > 0);

        ZelFullTrackInfo record = m_db->getFullTrackInfo(ZelTrack(id));
        // An id without a row must not make the server insert the record as a new track.
        if (!stored)
            record.track.id = 987321;
        record.track.Title = QStringLiteral("Edited");
        // The title is an honest edit, while folder and name point to the victim, so one request
        // mixes a change to accept with one to ignore.
        record.track.FilePath = m_store.dir().chopped(1);
        record.track.FileName = QStringLiteral("located-victim.flac");
        const QList<ZelFullTrackInfo> reply = update({ record });

        // Searches the whole table by file name. This catches both an existing row that took over
        // the location and a new row made from it.
        QCOMPARE(m_rows
                     ->value(QStringLiteral("select count(*) from Track where FileName = ?"),
                         { QStringLiteral("located-victim.flac") })
                     .toInt(),
            0);
        // Holds in both rows of the test: with the other id, the real track was not meant at all.
        QCOMPARE(m_rows->value(QStringLiteral("select FileName from Track where id = ?"), { id }).toString(),
            QStringLiteral("own.flac"));
        QCOMPARE(m_rows->value(QStringLiteral("select FilePath from Track where id = ?"), { id }).toString(),
            folder);
        if (stored) {
            // The edit itself is stored.
            QCOMPARE(reply.size(), 1);
            QCOMPARE(reply.first().track.Title, QStringLiteral("Edited"));
            // The reply has the stored location, so the client's copy is put right as well.
            QCOMPARE(reply.first().track.FileName, QStringLiteral("own.flac"));
        } else {
            // Nothing was stored, so there is no record to report.
            QVERIFY(reply.isEmpty());
        }

        // Removing the track from the disk afterwards deletes its own file.
        record.track.Deleted = true;
        // The record still names the victim, as a client that ignored the correction would send
        // it.
        request(ttRemoveTracks, payloadOf(QList<ZelFullTrackInfo> { record }));
        QVERIFY(QFile::exists(victim));
    }

    void newGenresAreCreatedOnce_data()
    {
        QTest::addColumn<QStringList>("genres");
        QTest::addColumn<int>("distinctGenres");
        QTest::newRow("one new genre for all") << QStringList { QStringLiteral("Quartz Fusion"),
            QStringLiteral("Quartz Fusion"), QStringLiteral("Quartz Fusion") }
                                               << 1;
        // Each record keeps the genre typed for it.
        QTest::newRow("different new genres") << QStringList { QStringLiteral("Glacier Soul"),
            QStringLiteral("Marsh Polka"), QStringLiteral("Glacier Soul") }
                                              << 2;
    }

    void newGenresAreCreatedOnce()
    {
        QFETCH(QStringList, genres);
        QFETCH(int, distinctGenres);
        QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Genres ") + QTest::currentDataTag());
        // The id -1 marks a name that was typed: the server has to find the genre by its name or
        // create it.
        for (int i = 0; i < records.size(); ++i)
            records[i].genres = { ZelGenre(-1, -1, genres.at(i)) };

        const QList<ZelFullTrackInfo> reply = update(records);
        QCOMPARE(reply.size(), records.size());
        for (int i = 0; i < records.size(); ++i) {
            // The link in the database is checked first for its name and then against the reply,
            // so the client learns the new id and not the -1 it sent.
            const qint64 idGenre = genreLinkOf(records.at(i).track.id);
            QCOMPARE(m_rows->value(QStringLiteral("select Name from GenreTree where id = ?"), { idGenre })
                         .toString(),
                genres.at(i));
            QCOMPARE(reply.at(i).genres.value(0).id, idGenre);
        }
        // Reduces the names to distinct ones: Glacier Soul, Marsh Polka and Glacier Soul give two.
        QSet<QString> names(genres.begin(), genres.end());
        // Three records with the same new name must share one row. Creating a genre per record
        // would give a count of 3.
        for (const QString &name : names)
            QCOMPARE(m_rows->value(QStringLiteral("select count(*) from GenreTree where Name = ?"), { name })
                         .toInt(),
                1);
        // Checks the table of rows itself: the names really are as many as the row claims.
        QCOMPARE(int(names.size()), distinctGenres);
        // Edited tracks are marked for the next tag write-back: their genre.
        QCOMPARE(m_rows
                     ->value(QStringLiteral("select NeedToUpdate from Track where id = ?"),
                         { records.first().track.id })
                     .toLongLong(),
            qint64(ZelTagFields::Genre));
    }

    void renamingAWholeAlbumKeepsItsId()
    {
        QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Whole"));
        const qint64 idAlbum = records.first().track.idAlbum;
        for (ZelFullTrackInfo &record : records) {
            // Name changed and id cleared, in all three tracks of the album. As no track stays
            // behind under the old name, the server renames the row instead of making a new album.
            record.album.id = -1;
            record.album.Name = QStringLiteral("Whole, remastered");
        }
        const QList<ZelFullTrackInfo> reply = update(records);
        QCOMPARE(reply.size(), 3);
        for (const ZelFullTrackInfo &record : reply) {
            // The tracks still point to the same album, so whatever else refers to its id stays
            // valid.
            QCOMPARE(record.track.idAlbum, idAlbum);
            QCOMPARE(record.album.Name, QStringLiteral("Whole, remastered"));
        }
        QCOMPARE(m_rows->value(QStringLiteral("select Name from Album where id = ?"), { idAlbum }).toString(),
            QStringLiteral("Whole, remastered"));

        // The edit marked the tracks for the next tag write-back.
        const ZelLibrary library(records.first().track.idLibrary, QString(), QString());
        // Only the library's id is filled in, which is enough to select its tracks waiting for a
        // write-back.
        const QList<ZelTrack> toUpdate
            = readBytes<QList<ZelTrack>>(request(ttGetTracksForUpdate, payloadOf(library)).payload);
        QCOMPARE(toUpdate.size(), 3);
        // The answer is the library as it was sent, not a list of tracks.
        QCOMPARE(request(ttEmbedTagsToTracks, payloadOf(library)).payload, payloadOf(library));
    }

    void anEditOfOneTrackIsDueInEveryFileItChanges_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("storedGapless");
        // Whose files are due: "album" every track's, "track" the edited
        // one's, "none".
        QTest::addColumn<QString>("due");
        QTest::addColumn<quint32>("fields");
        // The last column is the exact mask expected in NeedToUpdate. A row with none has 0 there,
        // as no mark is compared for it.
        QTest::newRow("year") << "year" << 0u << "album" << quint32(ZelTagFields::Year);
        QTest::newRow("tracks total") << "tracksTotal" << 0u << "album" << quint32(ZelTagFields::TracksTotal);
        QTest::newRow("discs total") << "discsTotal" << 0u << "album" << quint32(ZelTagFields::DiscsTotal);
        QTest::newRow("gapless mark set") << "gapless" << 0u << "album" << quint32(ZelTagFields::Gapless);
        // The files held "0": the bit of the server's global switch is no
        // mark of the album's own.
        QTest::newRow("gapless mark set on an album under the global switch")
            << "gapless" << quint32(ZelAlbum::gfAllGapless) << "album" << quint32(ZelTagFields::Gapless);
        // Written as "1" either way.
        QTest::newRow("gapless mark kept, the switch's bit dropped")
            << "gapless" << quint32(1 | ZelAlbum::gfAllGapless) << "none" << 0u;
        QTest::newRow("title") << "title" << 0u << "track" << quint32(ZelTagFields::Title);
        QTest::newRow("disc number") << "disc" << 0u << "track" << quint32(ZelTagFields::DiscNumber);
        // The album's folder is in no file.
        QTest::newRow("album folder") << "path" << 0u << "none" << 0u;
    }

    // An album's fields are stored once for all of its tracks: changed from
    // one track, they are due in the file of every track of the album. A
    // field of the track alone is due in its own file.
    void anEditOfOneTrackIsDueInEveryFileItChanges()
    {
        QFETCH(QString, field);
        QFETCH(quint32, storedGapless);
        QFETCH(QString, due);
        QFETCH(quint32, fields);
        const QList<ZelFullTrackInfo> records
            = editableAlbum(QStringLiteral("Due ") + QTest::currentDataTag());
        const qint64 idAlbum = records.first().track.idAlbum;
        ZelAlbum album = m_db->getAlbum(idAlbum);
        // Puts the gapless value of the row into the database first, as the state that the edit
        // starts from.
        album.Gapless = storedGapless;
        QVERIFY(m_db->updateAlbum(album));
        // Read after the album was changed, so the record differs from the database only in the
        // field edited below. It is the second of three tracks, with a sibling on each side.
        ZelFullTrackInfo record = m_db->getFullTrackInfo(ZelTrack(records.at(1).track.id));
        // Each branch changes one field. The field named path has no branch of its own and ends up
        // in the last one.
        if (field == QLatin1String("year"))
            record.album.Year = 2022;
        else if (field == QLatin1String("tracksTotal"))
            record.album.TracksTotal = 12;
        else if (field == QLatin1String("discsTotal"))
            record.album.DiscsTotal = 2;
        else if (field == QLatin1String("gapless"))
            record.album.Gapless = 1;
        else if (field == QLatin1String("title"))
            record.track.Title = QStringLiteral("Renamed");
        else if (field == QLatin1String("disc"))
            record.track.DiscNumber = 2;
        else
            record.album.Path += QStringLiteral("/elsewhere");

        const QList<ZelFullTrackInfo> reply = update({ record });
        QVERIFY(!reply.isEmpty());
        // Each due file is due for the field changed, and nothing else of it.
        QList<qint64> marked;
        // Goes through the tracks in stored order, so the marked ids can be compared as a list.
        for (const ZelFullTrackInfo &each : records) {
            const qint64 mark = m_rows
                                    ->value(QStringLiteral("select NeedToUpdate from Track where id = ?"),
                                        { each.track.id })
                                    .toLongLong();
            if (mark == 0)
                continue;
            marked.append(each.track.id);
            // Equality, not a test of one bit: a further field marked by mistake would have the
            // server write more than was edited.
            QCOMPARE(quint32(mark), fields);
        }
        // The three cases of the due column: all tracks of the album, the edited track alone, or
        // an empty list.
        const QList<qint64> expected = due == QLatin1String("album") ? trackIdsOf(records)
            : due == QLatin1String("track")                          ? QList<qint64> { record.track.id }
                                                                     : QList<qint64>();
        QCOMPARE(marked, expected);
        // The reply carries every track whose file is due.
        for (const qint64 id : std::as_const(marked))
            QVERIFY(trackIdsOf(reply).contains(id));
    }

    void aTrackJoiningAStoredAlbumLeavesItsValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<quint32>("joinedField");
        QTest::newRow("compilation flag") << "compilation" << quint32(ZelTagFields::Compilation);
        QTest::newRow("year") << "year" << quint32(ZelTagFields::Year);
    }

    // A track picked into a stored album, as the tag editor sends it (the
    // album's name and id, the other boxes still showing the values of the
    // album it leaves), joins the album as it is: the album keeps its year
    // and its compilation flag, no other file of it is due, and the track's
    // own file is due for the album's values. The album took the track's
    // compilation flag, every file of it was marked and written, and a flag
    // set so took the album's artist away.
    void aTrackJoiningAStoredAlbumLeavesItsValues()
    {
        QFETCH(QString, field);
        QFETCH(quint32, joinedField);
        const QList<ZelFullTrackInfo> records
            = editableAlbum(QStringLiteral("Joined ") + QTest::currentDataTag());
        const qint64 idAlbum = records.first().track.idAlbum;
        ZelAlbum album = m_db->getAlbum(idAlbum);
        // Only the field under test gets a value on the album; the other keeps its neutral one. In
        // the year row the album has 2021 and no compilation flag.
        album.Compilation = field == QLatin1String("compilation");
        album.Year = field == QLatin1String("year") ? 2021 : 0;
        QVERIFY(m_db->updateAlbum(album));
        const qint64 library = records.first().track.idLibrary;
        // The album the track comes from, in the same library and without the value under test.
        const qint64 strayAlbum
            = DbRows::album(*m_db, library, QStringLiteral("Stray ") + QTest::currentDataTag());
        // Filed in the folder of the album it is about to join, so the location gives no reason to
        // keep the two apart.
        const qint64 stray
            = DbRows::track(*m_db, library, strayAlbum, album.Path, QStringLiteral("stray.flac"));

        ZelFullTrackInfo record = m_db->getFullTrackInfo(ZelTrack(stray));
        // A copy, because the next line overwrites the record's album and the old values are
        // needed after that.
        const ZelAlbum own = record.album;
        // Takes over the target's id and name, then puts back the values of the old album. The
        // record thus contradicts the stored album in the field under test.
        record.album = album;
        record.album.Year = own.Year;
        record.album.TracksTotal = own.TracksTotal;
        record.album.DiscsTotal = own.DiscsTotal;
        record.album.Compilation = own.Compilation;
        record.album.Gapless = own.Gapless;
        record.track.idAlbum = idAlbum;
        QVERIFY(!update({ record }).isEmpty());

        const ZelAlbum joined = m_db->getAlbum(idAlbum);
        // Had the server taken the sent values as an edit of the album, the flag or the year would
        // be gone here.
        QCOMPARE(joined.Compilation, album.Compilation);
        QCOMPARE(joined.Year, album.Year);
        QCOMPARE(m_db->getTrack(stray).idAlbum, idAlbum);
        // The album's own files already hold its values, so none of them may be marked.
        for (const ZelFullTrackInfo &each : records) {
            QCOMPARE(
                m_rows->value(
                          QStringLiteral("select NeedToUpdate from Track where id = ?"), { each.track.id })
                    .toLongLong(),
                qint64(0));
        }
        const qint64 mark
            = m_rows->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { stray })
                  .toLongLong();
        // Tests a single bit, because joining an album may make the file due for further fields,
        // such as the album's name. On failure the mask is shown in hexadecimal.
        QVERIFY2(quint32(mark) & joinedField, qPrintable(QString::number(mark, 16)));
    }

    void aPartialAlbumEditMovesTheTracks()
    {
        const QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Partial"));
        const qint64 idAlbum = records.first().track.idAlbum;
        // One of three tracks. With two staying behind, the album itself cannot be renamed, so the
        // track has to move to another one.
        ZelFullTrackInfo moved = records.first();
        moved.album.id = -1;
        moved.album.Name = QStringLiteral("Partial B-sides");

        const QList<ZelFullTrackInfo> reply = update({ moved });
        // Only the moved track is reported; the two that stay have not changed.
        QCOMPARE(reply.size(), 1);
        const qint64 newAlbum = reply.first().track.idAlbum;
        QVERIFY(newAlbum > 0);
        QVERIFY(newAlbum != idAlbum);
        QCOMPARE(reply.first().album.Name, QStringLiteral("Partial B-sides"));
        QCOMPARE(m_rows->value(QStringLiteral("select Name from Album where id = ?"), { idAlbum }).toString(),
            QStringLiteral("Partial"));
        // The tracks left out of the edit keep the old album.
        QCOMPARE(
            m_rows->value(
                      QStringLiteral("select idAlbum from Track where id = ?"), { records.at(1).track.id })
                .toLongLong(),
            idAlbum);

        // The same edit of another track finds that album instead of making
        // a second one.
        ZelFullTrackInfo second = records.at(1);
        // Again only a name without an id, so the album can be found by nothing but its name.
        second.album.id = -1;
        second.album.Name = QStringLiteral("Partial B-sides");
        QCOMPARE(update({ second }).first().track.idAlbum, newAlbum);
    }

    // A name typed over one track in another spelling of a stored name (other
    // case, other punctuation) is stored as that name's new spelling: the row
    // is shared, so every track that names it is published under the new
    // spelling, not only the edited one.
    void aRespelledNameRefilesEveryTrackOfIt_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        // The tracks besides the edited one whose files now hold another
        // text: "sibling" (the edited track's album), "other" (another
        // album).
        QTest::addColumn<QStringList>("rewritten");
        // Only the edited track and the one in the other album have this artist, so the sibling is
        // not affected.
        QTest::newRow("artist in capitals") << "artist"
                                            << "the beatles"
                                            << "The Beatles" << QStringList { "other" };
        QTest::newRow("artist with punctuation") << "artist"
                                                 << "ac dc"
                                                 << "AC/DC" << QStringList { "other" };
        // This name is linked to both albums and not to tracks, so every track of either album
        // holds it, the sibling included.
        QTest::newRow("album artist") << "albumArtist"
                                      << "the kinks"
                                      << "The Kinks" << QStringList { "sibling", "other" };
        QTest::newRow("composer") << "composer"
                                  << "j. s. bach"
                                  << "J. S. Bach" << QStringList { "other" };
        QTest::newRow("grouping") << "grouping"
                                  << "live takes"
                                  << "Live Takes" << QStringList { "other" };
        QTest::newRow("conductor") << "conductor"
                                   << "karajan"
                                   << "Karajan" << QStringList { "other" };
        QTest::newRow("orchestra") << "orchestra"
                                   << "berlin phil"
                                   << "Berlin Phil" << QStringList { "other" };
        QTest::newRow("instrument") << "instrument"
                                    << "oboe"
                                    << "Oboe" << QStringList { "other" };
        // The spelling belongs to one album, so the track in the other album is untouched.
        QTest::newRow("album of one of its tracks") << "album"
                                                    << "abbey road"
                                                    << "Abbey Road" << QStringList { "sibling" };
        // The mark is the album's: every track of it is a compilation's.
        QTest::newRow("compilation mark on one of its tracks") << "compilation"
                                                               << "First"
                                                               << "First" << QStringList { "sibling" };
        // No stored spelling here: the album had no artist before, so nothing is prepared for this
        // row.
        QTest::newRow("album artist given to one of its tracks")
            << "newAlbumArtist"
            << ""
            << "Someone New" << QStringList { "sibling" };
    }

    void aRespelledNameRefilesEveryTrackOfIt()
    {
        QFETCH(QString, field);
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QStringList, rewritten);
        const QString tag = QStringLiteral("Respelled ") + QTest::currentDataTag();
        const qint64 library = m_rows->library(tag);
        // Two album folders side by side in the library's folder.
        const QString folder = QStringLiteral("/") + tag + QStringLiteral("/one");
        const QString otherFolder = QStringLiteral("/") + tag + QStringLiteral("/two");
        // For the album row, the stored spelling is the album's own name; the others need just
        // some name.
        const QString albumName = field == QLatin1String("album") ? stored : QStringLiteral("First");
        const qint64 first = DbRows::album(*m_db, library, albumName, folder);
        const qint64 second = DbRows::album(*m_db, library, QStringLiteral("Second"), otherFolder);
        const qint64 edited = DbRows::track(*m_db, library, first, folder, QStringLiteral("1.flac"));
        const qint64 sibling = DbRows::track(*m_db, library, first, folder, QStringLiteral("2.flac"));
        const qint64 other = DbRows::track(*m_db, library, second, otherFolder, QStringLiteral("3.flac"));
        QVERIFY(edited > 0 && sibling > 0 && other > 0);
        // Stored as the server stores names, by their template.
        QVERIFY(m_rows->exec(QStringLiteral("update Album set Template = ? where id = ?"),
            { nameTemplate(albumName), first }));

        // Maps the field to the table that holds its names; album artists share one with the
        // artists. A field without an entry has no shared name to prepare, and the block below is
        // skipped.
        const QHash<QString, QString> tables { { "artist", "Artist" }, { "albumArtist", "Artist" },
            { "composer", "Composer" }, { "grouping", "Grouping" }, { "conductor", "Conductor" },
            { "orchestra", "Orchestra" }, { "instrument", "Instrument" } };
        const QString table = tables.value(field);
        if (!table.isEmpty()) {
            const qint64 id = m_rows->named(table, stored);
            QVERIFY(id > 0);
            // The template is what the two spellings have in common, so the typed name can find
            // this row instead of making a new one.
            QVERIFY(m_rows->exec(QStringLiteral("update %1 set Template = ? where id = ?").arg(table),
                { nameTemplate(stored), id }));
            // The sibling is left out on purpose: it must not be marked for a name it does not
            // have.
            for (const qint64 track : { edited, other }) {
                // Artists and instruments are stored as a list of ids per track, the other names
                // as a single link.
                if (field == QLatin1String("artist") || field == QLatin1String("instrument"))
                    QVERIFY(m_rows->slotRow(QStringLiteral("Track_") + table, track, { id }));
                else if (field != QLatin1String("albumArtist"))
                    QVERIFY(m_rows->link(QStringLiteral("Track_") + table, track, id));
            }
            if (field == QLatin1String("albumArtist")) {
                // Linked to both albums, so a change made from the first one has to reach the
                // second.
                QVERIFY(m_rows->link(QStringLiteral("Album_Artist"), first, id));
                QVERIFY(m_rows->link(QStringLiteral("Album_Artist"), second, id));
            }
        }
        // The rows were written by SQL, past the server, so the tree is brought up to date before
        // the edit.
        rebuildPublishedTree();

        // As the tag editor sends a typed name: without an id.
        ZelFullTrackInfo record = m_db->getFullTrackInfo(ZelTrack(edited));
        if (field == QLatin1String("artist"))
            record.artists = { ZelArtist(-1, typed) };
        else if (field == QLatin1String("albumArtist"))
            record.albumArtist = ZelArtist(-1, typed);
        else if (field == QLatin1String("composer"))
            record.composer = ZelComposer(-1, typed);
        else if (field == QLatin1String("grouping"))
            record.grouping = ZelGrouping(-1, typed);
        else if (field == QLatin1String("conductor"))
            record.conductor = ZelConductor(-1, typed);
        else if (field == QLatin1String("orchestra"))
            record.orchestra = ZelOrchestra(-1, typed);
        else if (field == QLatin1String("instrument"))
            record.instruments = { ZelInstrument(-1, typed) };
        else if (field == QLatin1String("newAlbumArtist"))
            record.albumArtist = ZelArtist(-1, typed);
        else if (field == QLatin1String("compilation"))
            record.album.Compilation = true;
        else {
            // Without the id, the album is looked up by the typed name, which has to lead back to
            // the same row.
            record.album.id = -1;
            record.album.Name = typed;
        }
        const QList<ZelFullTrackInfo> reply = update({ record });
        QVERIFY(!reply.isEmpty());
        // The edited track comes first; others that share the changed row may follow.
        QCOMPARE(reply.first().track.id, edited);

        const QString difference = publishedTreeDifference({ field + QStringLiteral(" typed as ") + typed });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        // The files of the tracks that share the row are due to be written
        // with the edited one's: the library and the files would disagree.
        QStringList due;
        // The fixed order of edited, sibling and other matches the way the expected names are
        // listed, so the lists can be compared directly.
        for (const auto &[name, id] : { std::pair { "edited", edited }, std::pair { "sibling", sibling },
                 std::pair { "other", other } }) {
            // Any mark other than 0 counts; which field it stands for is checked elsewhere.
            if (m_rows->value(QStringLiteral("select NeedToUpdate from Track where id = ?"), { id }).toInt())
                due.append(QString::fromLatin1(name));
        }
        // The edited track is due in every row, so the table lists only the others.
        QCOMPARE(due, QStringList { "edited" } + rewritten);
    }

    // The playlists that the media server publishes hold a track as an edit
    // leaves it: with its new texts, or no longer when the edit removed it.
    void playlistsArePublishedAsEdited_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("removed track") << true;
        QTest::newRow("retitled track") << false;
    }

    void playlistsArePublishedAsEdited()
    {
        QFETCH(bool, remove);
        QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Listed ") + QTest::currentDataTag());
        const qint64 playlist
            = DbRows::insert(*m_db, QStringLiteral("insert into Playlist (Name, FileName) values (?, '')"),
                { QTest::currentDataTag() });
        QVERIFY(playlist > 0);
        // All three tracks go into the playlist in order, so the edited one stands in the middle
        // and a removal leaves an entry on each side.
        for (int i = 0; i < records.size(); ++i) {
            QVERIFY(m_rows->exec(QStringLiteral("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, "
                                                "OrderKey) values (?, 1, ?, ?)"),
                { playlist, records.at(i).track.id, i }));
        }
        // Publishes the new playlist first, so the edit meets a tree that already holds the track.
        rebuildPublishedTree();

        ZelFullTrackInfo edited = records.at(1);
        if (remove)
            edited.track.Deleted = true;
        else
            edited.track.Title = QStringLiteral("Retitled");
        // A removed track is reported like a changed one, so both rows expect one record.
        QCOMPARE(update({ edited }).size(), 1);

        const QString difference = publishedTreeDifference({ QTest::currentDataTag() });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // An edit whose payload ends inside a record is refused whole, without a
    // reply: the part read would be stored as the tracks' new state, a track
    // without its title, album or artists.
    void aCutEditChangesNothing_data()
    {
        QTest::addColumn<QString>("cut");
        QTest::newRow("after the track of a record") << "after the track";
        QTest::newRow("inside the last field of a record") << "last field";
        QTest::newRow("inside the second of two records") << "second record";
    }

    void aCutEditChangesNothing()
    {
        QFETCH(QString, cut);
        QList<ZelFullTrackInfo> records = editableAlbum(QStringLiteral("Cut ") + QTest::currentDataTag());
        // Every record gets the new title, so a part stored by mistake would show in whichever
        // track it reached.
        for (ZelFullTrackInfo &record : records)
            record.track.Title = QStringLiteral("Edited");
        QByteArray payload;
        if (cut == QLatin1String("after the track")) {
            // The count says one record, but only its track follows. The track itself is complete,
            // so a reader that did not check for the end would accept it.
            payload = payloadOf(quint32(1), records.first().track);
        } else if (cut == QLatin1String("last field")) {
            // Two bytes short, so everything up to the last field can still be read.
            payload = payloadOf(QList<ZelFullTrackInfo> { records.first() });
            payload.chop(2);
        } else {
            // The first record is whole and only the second is cut. Even so, the first must not be
            // stored.
            payload = payloadOf(records.mid(0, 2));
            payload.chop(2);
        }
        m_client.send(ttUpdateTracks, payload);

        // The next reply on the connection answers the next request.
        Reply reply;
        // Also serves as a barrier: tasks run in order, so the cut edit has been dealt with once
        // this reply is here.
        QVERIFY(m_client.request(ttGetTrack, payloadOf(records.first().track), &reply));
        for (const ZelFullTrackInfo &record : records) {
            const qint64 id = record.track.id;
            // The title given when the track was stored, for example Title of 0.flac.
            QCOMPARE(m_rows->value(QStringLiteral("select Title from Track where id = ?"), { id }).toString(),
                QStringLiteral("Title of %1").arg(record.track.FileName));
            QCOMPARE(
                m_rows->value(QStringLiteral("select idAlbum from Track where id = ?"), { id }).toLongLong(),
                record.track.idAlbum);
        }
    }

    // A write the database refuses undoes the whole edit: nothing of it is
    // stored, and the reply and the published tree hold the records as
    // stored. A value refused by design (an album artist without a name)
    // keeps the rest of its edit.
    void refusedWritesUndoTheEdit_data()
    {
        QTest::addColumn<bool>("refusedByDatabase");
        QTest::newRow("a write the database refuses") << true;
        QTest::newRow("an album artist without a name") << false;
    }

    void refusedWritesUndoTheEdit()
    {
        QFETCH(bool, refusedByDatabase);
        QList<ZelFullTrackInfo> records
            = editableAlbum(QStringLiteral("Refusals ") + QTest::currentDataTag());
        // Kept as stored, because the records are changed below.
        const QList<ZelFullTrackInfo> before = records;
        // Makes the database refuse a single kind of write: setting a title to Refused. In the
        // second row no such title is sent, so the trigger is there but does not fire.
        QVERIFY(m_rows->exec(QStringLiteral(
            "create trigger refuseTitle before update of Title on Track when new.Title = 'Refused' "
            "begin select raise(abort, 'refused by the test'); end")));
        records[0].track.Title = QStringLiteral("First, edited");
        // An artist without a name cannot be stored. The server leaves this part out and goes on
        // with the rest, which is not the same as a write that failed.
        records[0].albumArtist = ZelArtist();
        // The refused title sits in the second record, so the first has a title to take back and
        // the third a removal to undo.
        records[1].track.Title
            = refusedByDatabase ? QStringLiteral("Refused") : QStringLiteral("Second, edited");
        records[2].track.Deleted = true;
        // The first row logs the refusal, and the second row must not find that line.
        m_log.clear();
        const QList<ZelFullTrackInfo> reply = update(records);
        // Dropped before the checks, since one that fails returns early and would leave the
        // trigger for the tests that follow.
        QVERIFY(m_rows->exec(QStringLiteral("drop trigger refuseTitle")));

        const auto title = [&](qint64 id) {
            return m_rows->value(QStringLiteral("select Title from Track where id = ?"), { id }).toString();
        };
        const QList<qint64> ids = trackIdsOf(before);
        // Taken after the edit, so it tells which tracks the media server shows now.
        const QList<qint64> published = publishedTrackIds();
        if (refusedByDatabase) {
            QVERIFY(m_log.anyContains(QStringLiteral("the database refused a write")));
            // All three are reported, including the one whose removal was undone.
            QCOMPARE(trackIdsOf(reply), ids);
            for (int i = 0; i < before.size(); ++i) {
                QCOMPARE(title(ids.at(i)), before.at(i).track.Title);
                QCOMPARE(reply.at(i).track.Title, before.at(i).track.Title);
                QVERIFY(!reply.at(i).track.Deleted);
                // Neither the edited titles nor the removal may take a track out of the tree.
                QVERIFY2(published.contains(ids.at(i)), qPrintable(QString::number(ids.at(i))));
            }
        } else {
            QVERIFY(!m_log.anyContains(QStringLiteral("the database refused a write")));
            // The removed track is part of the answer here too, so the ids are the same in both
            // rows.
            QCOMPARE(trackIdsOf(reply), ids);
            QCOMPARE(title(ids.at(0)), QStringLiteral("First, edited"));
            QCOMPARE(reply.at(0).track.Title, QStringLiteral("First, edited"));
            QCOMPARE(title(ids.at(1)), QStringLiteral("Second, edited"));
            QCOMPARE(m_rows->value(QStringLiteral("select count(*) from Track where id = ?"), { ids.at(2) })
                         .toInt(),
                0);
            QVERIFY(published.contains(ids.at(0)) && published.contains(ids.at(1)));
            QVERIFY(!published.contains(ids.at(2)));
        }
    }

    // The start message reaches the listeners before the work, the reply
    // follows, and the stop message comes last.
    void updateProgressSurroundsTheReply()
    {
        LinkTest::Client &client = m_client.client();
        // Uses the underlying client, because the test picks the numbers itself: 50000 for the
        // listener and 50001 for the edit tell the messages apart below.
        client.send(ttListenProgress, 50000);
        QVERIFY(QTest::qWaitFor(
            [&] { return m_log.anyContains(QStringLiteral("Add listener for thread")); }, 5000));
        // An empty edit is enough: start and stop are reported even when there is nothing to
        // store.
        client.send(ttUpdateTracks, 50001, payloadOf(QList<ZelFullTrackInfo> {}));
        const QList<Reply> replies = client.takeReplies(3);
        QCOMPARE(replies.size(), 3);
        // The expected sequence is 50000, 50001, 50000: the start message, the reply, the stop
        // message.
        QCOMPARE(replies.at(0).seqNumber(), 50000u);
        QCOMPARE(readBytes<sProgressState>(replies.at(0).payload).state, 1);
        QCOMPARE(readBytes<sProgressState>(replies.at(0).payload).text, QStringLiteral("Updating tracks..."));
        QCOMPARE(replies.at(1).seqNumber(), 50001u);
        QCOMPARE(replies.at(2).seqNumber(), 50000u);
        QCOMPARE(readBytes<sProgressState>(replies.at(2).payload).state, 2);
    }

    // Every live library is removed with its own path. The queue carries the
    // removals out, so this stays the last test.
    void removingEveryLibraryQueuesOneTaskEach()
    {
        m_log.clear();
        // The id -1 means all libraries. The path given here names none of them and must not
        // appear in the queue.
        m_client.send(
            ttRemoveLibrary, payloadOf(ZelLibrary(-1, QStringLiteral("All"), QStringLiteral("/music/all"))));
        for (const QString &line : { queued(7, QStringLiteral("/Jazz")), queued(7, QStringLiteral("/Rock")) })
            QVERIFY2(logged(line), qPrintable(line));
        // No reply; the client still listens for progress (see the test
        // before), and the removals' closing message is the only thing due.
        for (const Reply &arrived : m_client.client().takeReplies(100, 300)) {
            // A reply to the removal would carry a number of its own and fail here.
            QCOMPARE(arrived.seqNumber(), 50000u);
            QCOMPARE(readBytes<sProgressState>(arrived.payload).state, 4);
        }
    }
};

// Runs without a GUI application. The moc output is included below because the class with Q_OBJECT
// is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTrackTasks)
#include "tst_tracktasks.moc"
