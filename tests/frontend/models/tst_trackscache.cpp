// The tracks cache with replies fed directly (the synthetic library of
// trackscachefeed.h) and its requests read back from the task manager's
// queue.

#include "appstoredir.h"
#include "logcapture.h"
#include "trackscachefeed.h"
#include "tracktreefixture.h"
#include "zelallcoverartscontainer.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"
#include "zelwaitcursor.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

using namespace CacheFeed;
using namespace TracksFeed;

namespace {

// The key under which the tracks cache enters itself with the wait cursor, as an int because the
// callers are counted by number.
constexpr int TRACKS_CURSOR = ZelWaitCursor::AllTracksContainer;

// How often the caller is entered with the wait cursor at the moment. The cursor is process-wide,
// so an entry left behind by one test would show in the next one's count.
int cursorCount(int caller = TRACKS_CURSOR)
{
    return int(ZelWaitCursor::instance()->callers().count(caller));
}

// 60 tracks on 6 albums: albums 1, 3, 5 in library 1, 2, 4, 6 in library 2.
// Track 21 (album 3) has two artists (3, 10) and the genre path 1, 2, 3.
const Library &smallLibrary()
{
    // Built on first use and shared by the tests as a constant; one that wants changes copies it
    // first. Ids count from 1 and names from 0: track 21 is at index 20 of the list, is called
    // "Track 20", and lies on album 3, called "Album 2".
    static const Library library = syntheticLibrary(60, 6);
    return library;
}

// Keeps order and duplicates, so comparing the result with a list checks both.
QList<qint64> idsOf(const QList<ZelTrack> &tracks)
{
    QList<qint64> ids;
    for (const ZelTrack &track : tracks)
        ids.append(track.id);
    return ids;
}

// A full record has its track's id one level deeper, in its track member, which is why it needs an
// overload of its own and cannot go through recordIds.
QList<qint64> idsOf(const QList<ZelFullTrackInfo> &tracks)
{
    QList<qint64> ids;
    for (const ZelFullTrackInfo &track : tracks)
        ids.append(track.track.id);
    return ids;
}

// Works for records that carry their id directly, such as artists, genres, covers, playlists and
// radios.
template <typename T> QList<qint64> recordIds(const QList<T> &records)
{
    QList<qint64> ids;
    for (const T &record : records)
        ids.append(record.id);
    return ids;
}

// The four caches as the library area makes them.
using TrackTreeFixture::Caches;

// The names of the signals in the order the cache emitted them.
class SignalOrder : public QObject
{
public:
    // One list for the different signals, because separate signal spies would not tell in which
    // order they came. Signals sent before this object is made are not recorded, so tests create
    // it right before the step they examine. The connections end with this object, which is their
    // context.
    explicit SignalOrder(ZelAllTracksContainer *cache)
    {
        connect(cache, &ZelAllTracksContainer::beginResetTracks, this, [this] { names.append("begin"); });
        connect(cache, &ZelAllTracksContainer::endResetTracks, this, [this] { names.append("end"); });
        connect(
            cache, &ZelAllTracksContainer::updateList, this, [this](int caller, const ZelLibrary &library) {
                // Writes the arguments into the entry: "update 1 -1" is caller 1 and library -1.
                names.append(QStringLiteral("update %1 %2").arg(caller).arg(library.id));
            });
        connect(cache, &ZelAllTracksContainer::removeTracks, this, [this](const QList<ZelTrack> &tracks) {
            names.append(QStringLiteral("remove %1").arg(tracks.size()));
        });
        connect(cache, &ZelAllTracksContainer::addTracks, this,
            [this](const QList<ZelTrack> &tracks, bool fresh) {
                // The flag is written as 1 or 0, so "add 30 1" is thirty fresh tracks, and "add 1
                // 0" is one track changed by an update.
                names.append(QStringLiteral("add %1 %2").arg(tracks.size()).arg(fresh));
            });
        connect(cache, &ZelAllTracksContainer::setProgressText, this,
            [this](const QString &text) { names.append(QStringLiteral("text '%1'").arg(text)); });
    }
    // Public, so a test can clear it between two steps.
    QStringList names;
};

// What the cache answers of one track, texts with their nullness (the
// stream form tells a null text from an empty one).
QByteArray trackAnswers(ZelAllTracksContainer &cache, qint64 id)
{
    // Joins the answers into one byte string, so a single comparison covers the full record with
    // its resolved names, the raw links and three fields of the track. These three are appended on
    // their own so that a difference in them shows whatever the stream form of a track carries. An
    // unknown id is fine too: the default records are streamed then.
    const ZelTrack track = cache.getTrack(id);
    return streamBytes(cache.getFullTrackInfo(id)) + streamBytes(cache.findTrackLinks(id))
        + payloadOf(track.Size, track.NeedToUpdate, qint32(track.GaplessCount));
}

// A change made to a library before it is sent again.
using LibraryChange = std::function<void(Library &)>;

} // namespace

// Lets a test data column hold a function. The macro specialises a Qt template, so it has to stand
// at global scope, after the unnamed namespace is closed.
Q_DECLARE_METATYPE(LibraryChange)

class TestTracksCache : public QObject
{
    Q_OBJECT

private slots:
    // If this fails, QtTest skips the test functions, so none of them runs without the types
    // registered and the start done.
    void initTestCase()
    {
        registerZelMetaTypes();
        QVERIFY(startWithoutLink());
    }

    // Follows one load from request to signals, then replaces the list by an empty one. The
    // recorders are made before refreshData, since the first progress text is sent by the request
    // itself.
    void refreshAndFullList()
    {
        LogCapture log;
        Caches caches;
        SignalOrder order(caches.tracks.get());
        Requests requests;
        caches.tracks->refreshData();
        QCOMPARE(requests.types(), QList<int> { ttGetFullTrackInfos });
        // The request carries the cache's listener id, which ties the reply to this cache.
        QCOMPARE(requests.last()->listenerId, caches.tracks->listenerId());
        // The cursor entry lasts from the request to the processed reply: 1 here, 0 after the list
        // is fed.
        QCOMPARE(cursorCount(), 1);

        // Leaves the list request behind, so the later check sees just what processing the reply
        // has queued.
        requests.mark();
        feedFullList(*caches.tracks, smallLibrary());
        // The first text comes from refreshData, the other entries from the reply. The reset opens
        // before the update signal, and the empty text at the end clears the progress display.
        QCOMPARE(order.names,
            (QStringList { "text 'Requesting all tracks from the server'",
                "text 'Track list got. Processing...'", "begin", "update 1 -1", "text ''" }));
        QCOMPARE(cursorCount(), 0);
        // One more than the 60 tracks fed, because the default record under id -1 is counted as
        // well. The empty list further down logs 1 for the same reason.
        QVERIFY(log.contains(QStringLiteral("Tracks loaded: 61")));
        QVERIFY(log.contains(QStringLiteral("ZelAllTracksContainer: all tracks was got")));
        // The covers of every album with one are asked for.
        QCOMPARE(requests.types(), QList<int> { ttGetScaledCoverArts });
        // The request carries album ids, not cover ids; newTracksBringTheirRecords uses different
        // numbers for the two and shows it.
        QCOMPARE(readPayload<QSet<qint64>>(requests.last()), (QSet<qint64> { 1, 2, 3, 4, 5, 6 }));

        QList<qint64> all;
        for (qint64 id = 1; id <= 60; ++id)
            all.append(id);
        // The default record is in the logged count but not in the ids.
        QCOMPARE(caches.tracks->getTrackIds(-1), all);
        QCOMPARE(caches.tracks->getTrackIds(1).size(), 30);
        for (const qint64 id : caches.tracks->getTrackIds(2))
            QCOMPARE(caches.tracks->getTrack(id).idLibrary, qint64(2));
        QVERIFY(caches.tracks->getTrackIds(3).isEmpty());

        // An empty list leaves only the default records.
        log.clear();
        feedFullList(*caches.tracks, Library());
        QVERIFY(log.contains(QStringLiteral("Tracks loaded: 1")));
        QVERIFY(caches.tracks->getTrackIds(-1).isEmpty());
        // A look-up of a track from the earlier list gives the default record, so nothing of that
        // list stays reachable.
        QCOMPARE(caches.tracks->getTrack(1).id, qint64(-1));
        QCOMPARE(caches.tracks->getAlbumArtistId(1), qint64(-1));
    }

    // Each row names a look-up from the table in lookUps, the id to ask for and the answer. An
    // unknown id gives -1 where one record or id is asked for and an empty list where ids are;
    // callers have to test for these values.
    void lookUps_data()
    {
        QTest::addColumn<QString>("lookUp");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QVariant>("expected");

        using Ids = QList<qint64>;
        QTest::newRow("track") << "getTrack" << qint64(21) << QVariant(qint64(21));
        QTest::newRow("unknown track") << "getTrack" << qint64(999) << QVariant(qint64(-1));
        QTest::newRow("album") << "getAlbum" << qint64(3) << QVariant(qint64(3));
        QTest::newRow("unknown album") << "getAlbum" << qint64(99) << QVariant(qint64(-1));
        QTest::newRow("library") << "getLibrary" << qint64(2) << QVariant(qint64(2));
        QTest::newRow("artist") << "getArtist" << qint64(10) << QVariant(qint64(10));
        QTest::newRow("composer") << "getComposer" << qint64(1) << QVariant(qint64(1));
        QTest::newRow("unknown composer") << "getComposer" << qint64(501) << QVariant(qint64(-1));
        QTest::newRow("genre") << "getGenre" << qint64(3) << QVariant(qint64(3));
        QTest::newRow("cover art") << "getCoverArt" << qint64(6) << QVariant(qint64(6));
        QTest::newRow("grouping") << "getGrouping" << qint64(1) << QVariant(qint64(1));
        QTest::newRow("instrument") << "getInstrument" << qint64(1) << QVariant(qint64(1));
        QTest::newRow("conductor") << "getConductor" << qint64(1) << QVariant(qint64(1));
        QTest::newRow("orchestra") << "getOrchestra" << qint64(1) << QVariant(qint64(1));
        QTest::newRow("track artists")
            << "getTrackArtistIds" << qint64(21) << QVariant::fromValue(Ids { 3, 10 });
        QTest::newRow("unknown track artists")
            << "getTrackArtistIds" << qint64(999) << QVariant::fromValue(Ids());
        QTest::newRow("instruments") << "getTrackInstrumentIds" << qint64(1)
                                     << QVariant::fromValue(Ids { 1 });
        QTest::newRow("album covers") << "getAlbumCoverArtIds" << qint64(4) << QVariant::fromValue(Ids { 4 });
        QTest::newRow("unknown album covers")
            << "getAlbumCoverArtIds" << qint64(99) << QVariant::fromValue(Ids());
        QTest::newRow("album artist") << "getAlbumArtistId" << qint64(5) << QVariant(qint64(5));
        QTest::newRow("unlinked album artist") << "getAlbumArtistId" << qint64(99) << QVariant(qint64(-1));
        QTest::newRow("composer id") << "getTrackComposerId" << qint64(4) << QVariant(qint64(4));
        QTest::newRow("no composer") << "getTrackComposerId" << qint64(2) << QVariant(qint64(-1));
        QTest::newRow("conductor id") << "getTrackConductorId" << qint64(14) << QVariant(qint64(14));
        QTest::newRow("orchestra id") << "getTrackOrchestraId" << qint64(14) << QVariant(qint64(14));
        // -1 although this track has a genre path: the single genre id is not worked out from the
        // path, which has its own look-up, getTrackGenrePathIds.
        QTest::newRow("genre id of a cached track")
            << "getTrackGenreId" << qint64(21) << QVariant(qint64(-1));
        QTest::newRow("grouping id") << "getTrackGroupingId" << qint64(12) << QVariant(qint64(12));
        QTest::newRow("album id") << "getTrackAlbumId" << qint64(21) << QVariant(qint64(3));
        QTest::newRow("unknown album id") << "getTrackAlbumId" << qint64(999) << QVariant(qint64(-1));
        QTest::newRow("library id") << "getTrackLibraryId" << qint64(2) << QVariant(qint64(2));
        QTest::newRow("genre path") << "getTrackGenrePathIds" << qint64(21)
                                    << QVariant::fromValue(Ids { 1, 2, 3 });
        QTest::newRow("unknown genre path")
            << "getTrackGenrePathIds" << qint64(999) << QVariant::fromValue(Ids());
        // All of a track's links at once, as the look-ups above give them.
        QTest::newRow("links: album and library")
            << "getTrackLinksOf" << qint64(21) << QVariant::fromValue(Ids { 21, 3, 1 });
        // Conductor, orchestra and composer, in that order. Track 14 has the first two and no
        // composer, hence the -1 at the end.
        QTest::newRow("links: people")
            << "getTrackLinksOf people" << qint64(14) << QVariant::fromValue(Ids { 14, 14, -1 });
        // The 0 separates two lists: artists 3 and 10 before it, genre path 1, 2, 3 after it.
        QTest::newRow("links: artists and genre path")
            << "getTrackLinksOf lists" << qint64(21) << QVariant::fromValue(Ids { 3, 10, 0, 1, 2, 3 });
        // getTrackLinksOf hands back the id it was asked for, 999, with -1 for the rest.
        // findTrackLinks gives -1 as the track id in this case, so the two cannot be swapped where
        // the id is used to tell whether a track exists.
        QTest::newRow("links of an unknown track")
            << "getTrackLinksOf" << qint64(999) << QVariant::fromValue(Ids { 999, -1, -1 });
    }

    // Finds the row's look-up by name in a table of functions and runs it on a freshly loaded
    // cache. The answers are wrapped in a QVariant, so one comparison serves single ids and lists.
    void lookUps()
    {
        QFETCH(QString, lookUp);
        QFETCH(qint64, id);
        QFETCH(QVariant, expected);

        using C = ZelAllTracksContainer;
        using LookUp = std::function<QVariant(C &, qint64)>;
        // Makes a table entry from a getter that returns a list of ids.
        const auto ids = [](QList<qint64> (C::*get)(qint64)) {
            return LookUp([get](C &c, qint64 id) { return QVariant::fromValue((c.*get)(id)); });
        };
        // The same for a getter that returns a single id.
        const auto one = [](qint64 (C::*get)(qint64)) {
            return LookUp([get](C &c, qint64 id) { return QVariant((c.*get)(id)); });
        };
        const QHash<QString, LookUp> lookUps {
            { "getTrack", [](C &c, qint64 id) { return QVariant(c.getTrack(id).id); } },
            { "getAlbum", [](C &c, qint64 id) { return QVariant(c.getAlbum(id).id); } },
            { "getLibrary", [](C &c, qint64 id) { return QVariant(c.getLibrary(id).id); } },
            { "getArtist", [](C &c, qint64 id) { return QVariant(c.getArtist(id).id); } },
            { "getComposer", [](C &c, qint64 id) { return QVariant(c.getComposer(id).id); } },
            { "getGenre", [](C &c, qint64 id) { return QVariant(c.getGenre(id).id); } },
            { "getCoverArt", [](C &c, qint64 id) { return QVariant(c.getCoverArt(id).id); } },
            { "getGrouping", [](C &c, qint64 id) { return QVariant(c.getGrouping(id).id); } },
            { "getInstrument", [](C &c, qint64 id) { return QVariant(c.getInstrument(id).id); } },
            { "getConductor", [](C &c, qint64 id) { return QVariant(c.getConductor(id).id); } },
            { "getOrchestra", [](C &c, qint64 id) { return QVariant(c.getOrchestra(id).id); } },
            { "getTrackArtistIds", ids(&C::getTrackArtistIds) },
            { "getTrackInstrumentIds", ids(&C::getTrackInstrumentIds) },
            { "getAlbumCoverArtIds", ids(&C::getAlbumCoverArtIds) },
            { "getTrackGenrePathIds", ids(&C::getTrackGenrePathIds) },
            { "getAlbumArtistId", one(&C::getAlbumArtistId) },
            { "getTrackComposerId", one(&C::getTrackComposerId) },
            { "getTrackConductorId", one(&C::getTrackConductorId) },
            { "getTrackOrchestraId", one(&C::getTrackOrchestraId) },
            { "getTrackGenreId", one(&C::getTrackGenreId) },
            { "getTrackGroupingId", one(&C::getTrackGroupingId) },
            { "getTrackAlbumId", one(&C::getTrackAlbumId) },
            { "getTrackLibraryId", one(&C::getTrackLibraryId) },
            { "getTrackLinksOf",
                [](C &c, qint64 id) {
                    // The links are fetched in one call and spread over three table entries, since
                    // they hold more fields than one short list could show clearly.
                    const ZelTrackLinks links = c.getTrackLinksOf(id);
                    return QVariant::fromValue(
                        QList<qint64> { links.idTrack, links.idAlbum, links.idLibrary });
                } },
            { "getTrackLinksOf people",
                [](C &c, qint64 id) {
                    const ZelTrackLinks links = c.getTrackLinksOf(id);
                    return QVariant::fromValue(
                        QList<qint64> { links.conductorId, links.orchestraId, links.composerId });
                } },
            { "getTrackLinksOf lists",
                [](C &c, qint64 id) {
                    const ZelTrackLinks links = c.getTrackLinksOf(id);
                    // 0 works as a separator because a record never has the id 0, so it cannot be
                    // taken for an artist or a genre.
                    return QVariant::fromValue(links.artistIds + QList<qint64> { 0 } + links.genrePathIds);
                } },
        };
        // A name missing from the table would give an empty function below, and calling that
        // throws. This check fails with a readable message first.
        QVERIFY(lookUps.contains(lookUp));
        Caches caches;
        feedFullList(*caches.tracks, smallLibrary());
        QCOMPARE(lookUps.value(lookUp)(*caches.tracks, id), expected);
    }

    // getFullTrackInfo follows a track's links and puts the records themselves in place of the
    // ids. The test compares both forms for one track, then the result for an unknown one.
    void fullRecords()
    {
        Caches caches;
        feedFullList(*caches.tracks, smallLibrary());
        ZelAllTracksContainer &cache = *caches.tracks;

        const ZelFullTrackInfo info = cache.getFullTrackInfo(21);
        QCOMPARE(info.track.Title, QStringLiteral("Track 20"));
        QCOMPARE(info.album.Name, QStringLiteral("Album 2"));
        QCOMPARE(info.library.Name, QStringLiteral("Library 1"));
        QCOMPARE(info.albumArtist.id, qint64(3));
        QCOMPARE(recordIds(info.artists), (QList<qint64> { 3, 10 }));
        // The path runs from the top genre down, so the last one is the most specific, "Genre
        // 0.0.1".
        QCOMPARE(recordIds(info.genres), (QList<qint64> { 1, 2, 3 }));
        QCOMPARE(info.genres.last().Name, QStringLiteral("Genre 0.0.1"));
        QCOMPARE(recordIds(info.coverArts), QList<qint64> { 3 });
        // A missing single record is present as a default one with id -1, so its id has to be
        // checked before it is used.
        QCOMPARE(info.composer.id, qint64(-1));

        const ZelFullTrackInfo none = cache.getFullTrackInfo(999);
        QCOMPARE(none.track.id, qint64(-1));
        QCOMPARE(none.album.id, qint64(-1));
        // Lists behave differently from single records: for an unknown track they are empty and
        // hold no default entry.
        QVERIFY(none.artists.isEmpty() && none.genres.isEmpty() && none.coverArts.isEmpty());
        QCOMPARE(cache.findTrackLinks(999).idTrack, qint64(-1));
        QCOMPARE(cache.findTrackLinks(21).genrePathIds, (QList<qint64> { 1, 2, 3 }));

        // Index 20 holds the track with id 21.
        const ZelTrack track = smallLibrary().tracks.at(20);
        QCOMPARE(cache.findFullTrackInfoByFile(track.FilePath, track.FileName).track.id, qint64(21));
        // Path and file name both have to match with their case; changing the case of either one
        // alone finds nothing.
        QCOMPARE(
            cache.findFullTrackInfoByFile(track.FilePath.toUpper(), track.FileName).track.id, qint64(-1));
        QCOMPARE(
            cache.findFullTrackInfoByFile(track.FilePath, track.FileName.toLower()).track.id, qint64(-1));

        // Playlists and stations come from their caches.
        deliver(caches.playlists, ttUpdatePlaylist, payloadOf(QList<ZelPlaylist> { ZelPlaylist(3, "Mix") }));
        ZelRadio radio;
        radio.id = 8;
        radio.Title = QStringLiteral("Harbour");
        deliver(caches.radios, ttUpdateRadio, payloadOf(QList<ZelRadio> { radio }));
        QCOMPARE(cache.getPlaylist(3).Name, QStringLiteral("Mix"));
        QCOMPARE(cache.getPlaylist(4).id, qint64(-1));
        QCOMPARE(cache.getRadio(8).Title, QStringLiteral("Harbour"));
        // The station is known, but nothing has delivered its playing information, so that part is
        // still the default.
        QCOMPARE(cache.getRadioInfo(8).idRadio, qint64(-1));
        QCOMPARE(recordIds(cache.getPlaylists()), QList<qint64> { 3 });
        QCOMPARE(recordIds(cache.getRadios()), QList<qint64> { 8 });
    }

    // Three kinds of reply one after the other: a whole library, the same library with a track
    // missing, and single tracks by id. The first two say which tracks a library has, so a cached
    // track absent from the reply is dropped. The steps build on each other, so their order
    // matters.
    void libraryReplies()
    {
        LogCapture log;
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, smallLibrary());
        Requests requests;
        cache.loadLibrary(1);
        QVERIFY(log.contains(QStringLiteral("Load library:1")));
        QCOMPARE(requests.types(), QList<int> { ttGetTracks });
        // A library load is a track query with no flags and -1 as its single id, which leaves the
        // library as the one thing that limits it.
        const ZelTracksQuery query = readPayload<ZelTracksQuery>(requests.last());
        QCOMPARE(query.flags, quint64(0));
        QCOMPARE(query.ids, QList<qint64> { -1 });
        QCOMPARE(query.library.id, qint64(1));
        QCOMPARE(cursorCount(), 1);

        // Ids in cache order, kept to show that a reply replaces records without moving them.
        const QList<qint64> before = cache.getTrackIds(-1);
        QList<ZelFullTrackInfo> library1 = smallLibrary().libraryTracks(1);
        SignalOrder order(&cache);
        feedLibraryTracks(cache, 1, library1);
        QCOMPARE(cursorCount(), 0);
        // The first removal is for the tracks the reply brings, the second for those it lacks,
        // here none. Both are sent even when there is nothing to remove, and the tracks come back
        // in one fresh addition.
        QCOMPARE(order.names, (QStringList { "remove 30", "remove 0", "add 30 1" }));
        // Tracks the cache held already are replaced where they stand.
        QCOMPARE(cache.getTrackIds(-1), before);

        // Track 21 is gone from the server: announced and dropped.
        const ZelFullTrackInfo gone = library1.takeAt(idsOf(library1).indexOf(21));
        QSignalSpy removed(&cache, &ZelAllTracksContainer::removeTracks);
        feedLibraryTracks(cache, 1, library1);
        // The count stays at two signals. The second one, at index 1, carries the stale tracks, so
        // track 21 is looked for there.
        QCOMPARE(removed.count(), 2);
        QCOMPARE(idsOf(removed.at(1).first().value<QList<ZelTrack>>()), QList<qint64> { 21 });
        QVERIFY(!cache.getTrackIds(-1).contains(21));
        QCOMPARE(cache.getTrackIds(-1).size(), 59);
        QCOMPARE(cache.getTrack(21).id, qint64(-1));
        // The links go together with the track, so no album id can be found for it any more.
        QCOMPARE(cache.getTrackAlbumId(21), qint64(-1));
        // The other library is untouched.
        QCOMPARE(cache.getTrackIds(2).size(), 30);

        // By id: no query, so nothing counts as stale.
        order.names.clear();
        cache.requestTracksByIds({ 21 });
        QCOMPARE(requests.last()->taskType, int(ttGetTracksByIds));
        QCOMPARE(readPayload<QSet<qint64>>(requests.last()), QSet<qint64> { 21 });
        feedTracksByIds(cache, { gone });
        // "remove 1" is sent although track 21 is not cached at this point: the first removal
        // names the tracks of the reply without regard to whether they are held. Receivers must
        // cope with a removal of a track they do not have.
        QCOMPARE(order.names, (QStringList { "remove 1", "remove 0", "add 1 1" }));
        QCOMPARE(cache.getTrackIds(-1).size(), 60);
        QCOMPARE(cache.getTrackIds(-1).count(21), 1);
        // The links return with the record, so the genre path is complete again.
        QCOMPARE(cache.getTrackGenrePathIds(21), (QList<qint64> { 1, 2, 3 }));
        // Feeding the same track twice replaces it and does not add a second entry.
        feedTracksByIds(cache, { gone });
        QCOMPARE(cache.getTrackIds(-1).count(21), 1);
        QCOMPARE(cursorCount(), 0);
    }

    // Feeds one track into a cache that has loaded nothing, so whatever can be looked up
    // afterwards came with that single record.
    void newTracksBringTheirRecords()
    {
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        ZelFullTrackInfo fresh = smallLibrary().fullTrack(0);
        // The new ids 500, 70, 71 and 72 are all different, so a mix-up of track, album, artist
        // and cover ids would show.
        fresh.track.id = 500;
        fresh.album = ZelAlbum(70, 1, QStringLiteral("New Album"));
        fresh.albumArtist = ZelArtist(71, QStringLiteral("New Artist"));
        fresh.artists = { fresh.albumArtist };
        // A composer with a name but the id 0, to see that a name alone does not make a record.
        fresh.composer = ZelComposer(0, QStringLiteral("No id"));
        fresh.coverArts = { ZelCoverArt(72, QString(), QString(), QString(), 70) };
        Requests requests;
        feedTracksByIds(cache, { fresh });
        QCOMPARE(cache.getTrackIds(-1), QList<qint64> { 500 });
        QCOMPARE(cache.getAlbum(70).Name, QStringLiteral("New Album"));
        QCOMPARE(cache.getAlbumArtistId(70), qint64(71));
        QCOMPARE(cache.getArtist(71).Name, QStringLiteral("New Artist"));
        QCOMPARE(cache.getCoverArt(72).idAlbum, qint64(70));
        // A record with id 0 is no record.
        QCOMPARE(cache.getComposer(0).id, qint64(-1));
        // The link still keeps the 0 it was given. A caller can therefore get 0 as well as -1 for
        // a missing composer, and both lead to the default record.
        QCOMPARE(cache.getTrackComposerId(500), qint64(0));
        // The album's cover is asked for.
        QCOMPARE(requests.types(), QList<int> { ttGetScaledCoverArts });
        // 70 is the album; the cover's own id is 72.
        QCOMPARE(readPayload<QSet<qint64>>(requests.last()), QSet<qint64> { 70 });
    }

    // announced tells whether the change reaches the views. File name, BPM and modified time are
    // stored but cause no signal, in line with the fields isSameTrack ignores.
    void updates_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("announced");
        QTest::newRow("title") << "title" << true;
        QTest::newRow("album artist name") << "albumArtist" << true;
        QTest::newRow("genre name") << "genre" << true;
        QTest::newRow("file name") << "fileName" << false;
        QTest::newRow("BPM") << "bpm" << false;
        QTest::newRow("modified time") << "modified" << false;
        QTest::newRow("nothing") << "nothing" << false;
        QTest::newRow("track not cached") << "uncached" << false;
    }

    // Takes a cached record, changes one thing and feeds it back as an update. Apart from the
    // uncached row, the new values must be in the cache whether or not the views were told.
    void updates()
    {
        QFETCH(QString, change);
        QFETCH(bool, announced);
        LogCapture log;
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, smallLibrary());
        ZelFullTrackInfo edited = cache.getFullTrackInfo(21);
        if (change == "title")
            edited.track.Title = QStringLiteral("Renamed");
        else if (change == "albumArtist") {
            // One artist record: the track's artist of that id too.
            edited.albumArtist.Name = QStringLiteral("Someone");
            // Track 21 has artist 3 both as the album's artist and as its own. The cache has one
            // record per artist id, so two different names for one id in a single reply would
            // contradict each other.
            for (ZelArtist &artist : edited.artists) {
                if (artist.id == edited.albumArtist.id)
                    artist.Name = edited.albumArtist.Name;
            }
        } else if (change == "genre")
            edited.genres.last().Name = QStringLiteral("Other");
        else if (change == "fileName")
            edited.track.FileName = QStringLiteral("renamed.flac");
        else if (change == "bpm")
            edited.track.BPM = 128;
        else if (change == "modified")
            edited.track.Modified = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        else if (change == "uncached")
            edited.track.id = 777;

        // Made after the full list, whose signals would otherwise come first in the names.
        SignalOrder order(&cache);
        feedUpdatedTracks(cache, { edited });
        // The reset pair encloses each update, also one that announces nothing. The 0 in "add 1 0"
        // marks a changed track as opposed to a fresh one.
        if (announced)
            QCOMPARE(order.names, (QStringList { "begin", "remove 1", "add 1 0", "end" }));
        else
            QCOMPARE(order.names, (QStringList { "begin", "end" }));
        // Counts the tracks in the reply, so it is 1 even for the track the cache does not have;
        // the next line counts those announced.
        QVERIFY(log.contains(QStringLiteral("Tracks to update in model: 1")));
        QVERIFY(log.contains(QStringLiteral("Tracks to update in vies: %1").arg(announced ? 1 : 0)));

        // An update changes what is cached and does not add to it. Unknown tracks have to come by
        // a library reply or by id.
        if (change == "uncached") {
            QCOMPARE(cache.getTrack(777).id, qint64(-1));
            QCOMPARE(cache.getTrackIds(-1).size(), 60);
            QCOMPARE(cache.getTrack(21).Title, QStringLiteral("Track 20"));
            return;
        }
        const ZelFullTrackInfo now = cache.getFullTrackInfo(21);
        QCOMPARE(now.track.Title, edited.track.Title);
        QCOMPARE(now.track.FileName, edited.track.FileName);
        QCOMPARE(now.track.BPM, edited.track.BPM);
        QCOMPARE(now.albumArtist.Name, edited.albumArtist.Name);
        QCOMPARE(now.genres.last().Name, edited.genres.last().Name);
        // Set by the update itself, even when the reply changed nothing. fullListOverAnother uses
        // this to mark tracks before a new list is read.
        QVERIFY(now.track.NeedToUpdate);
        QCOMPARE(cache.getTrackIds(-1).size(), 60);
    }

    // The first list has the fields whose change makes two records differ, the second those that
    // may change unnoticed. A field added to either list also needs an entry under the same name
    // in the table of changes in isSameTrack.
    void isSameTrack_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("same");
        const QStringList compared { "Title", "BitsPerSample", "Deleted", "DiscNumber", "Duration",
            "SampleRate", "TrackNumber", "idAlbum", "album id", "album Name", "TracksTotal", "Year",
            "album artist id", "album artist name", "artist count", "artist name", "composer", "conductor",
            "cover count", "first cover id", "grouping", "orchestra", "instrument name", "genre id",
            "genre count" };
        // Of the covers just the count and the first id are compared, so another id on the second
        // cover still gives the same track.
        const QStringList ignored { "FilePath", "FileName", "BPM", "Size", "Added", "Modified", "Active",
            "NeedToUpdate", "library", "album Path", "ReleaseDate", "DiscsTotal", "Compilation", "Gapless",
            "second cover id", "track id" };
        for (const QString &field : compared)
            QTest::newRow(qPrintable(field)) << field << false;
        for (const QString &field : ignored)
            QTest::newRow(qPrintable(field)) << field << true;
    }

    // Changes a single field in a copy and compares it with the original in both directions, as
    // the answer must not depend on which record comes first.
    void isSameTrack()
    {
        QFETCH(QString, field);
        QFETCH(bool, same);
        ZelFullTrackInfo a = smallLibrary().fullTrack(0);
        // The records added here give the changes below something to work on. Without a second
        // cover "second cover id" would change the first one, and without an instrument first()
        // would be called on an empty list.
        a.coverArts.append(ZelCoverArt(40));
        a.instruments = { ZelInstrument(1, "Oboe") };
        a.grouping = ZelGrouping(2, "G");
        a.conductor = ZelConductor(3, "C");
        a.orchestra = ZelOrchestra(4, "O");
        QVERIFY(ZelAllTracksContainer::isSameTrack(a, a));
        ZelFullTrackInfo b = a;
        // Refers to the track inside b, so the changes below act on b and leave a as it was.
        ZelTrack &t = b.track;
        // The functions hold b and t by reference and nothing happens until one is called. Only
        // the row's own entry is run, so the two records differ in one field.
        const QHash<QString, std::function<void()>> changes {
            { "Title", [&] { t.Title += "x"; } },
            { "BitsPerSample", [&] { t.BitsPerSample = 24; } },
            { "Deleted", [&] { t.Deleted = true; } },
            { "DiscNumber", [&] { t.DiscNumber = 2; } },
            { "Duration", [&] { t.Duration += 1; } },
            { "SampleRate", [&] { t.SampleRate = 48000; } },
            { "TrackNumber", [&] { t.TrackNumber += 1; } },
            { "idAlbum", [&] { t.idAlbum = 99; } },
            { "album id", [&] { b.album.id = 99; } },
            { "album Name", [&] { b.album.Name += "x"; } },
            { "TracksTotal", [&] { b.album.TracksTotal = 12; } },
            { "Year", [&] { b.album.Year += 1; } },
            { "album artist id", [&] { b.albumArtist.id = 99; } },
            { "album artist name", [&] { b.albumArtist.Name += "x"; } },
            { "artist count", [&] { b.artists.append(ZelArtist(5, "E")); } },
            { "artist name", [&] { b.artists.last().Name += "x"; } },
            { "composer", [&] { b.composer = ZelComposer(9, "Z"); } },
            { "conductor", [&] { b.conductor.Name += "x"; } },
            { "cover count", [&] { b.coverArts.removeLast(); } },
            { "first cover id", [&] { b.coverArts.first().id = 99; } },
            { "grouping", [&] { b.grouping.id = 9; } },
            { "orchestra", [&] { b.orchestra.Name += "x"; } },
            { "instrument name", [&] { b.instruments.first().Name += "x"; } },
            { "genre id", [&] { b.genres.first().id = 99; } },
            { "genre count", [&] { b.genres.append(ZelGenre(50)); } },
            { "FilePath", [&] { t.FilePath += "x"; } },
            { "FileName", [&] { t.FileName += "x"; } },
            { "BPM", [&] { t.BPM = 99; } },
            { "Size", [&] { t.Size = 99; } },
            { "Added", [&] { t.Added = QDateTime::currentDateTimeUtc(); } },
            { "Modified", [&] { t.Modified = QDateTime::currentDateTimeUtc(); } },
            { "Active", [&] { t.Active = false; } },
            { "NeedToUpdate", [&] { t.NeedToUpdate = true; } },
            { "library", [&] { b.library = ZelLibrary(9, "L", "/l"); } },
            { "album Path", [&] { b.album.Path += "x"; } },
            { "ReleaseDate", [&] { b.album.ReleaseDate = QDateTime::currentDateTimeUtc(); } },
            { "DiscsTotal", [&] { b.album.DiscsTotal = 3; } },
            { "Compilation", [&] { b.album.Compilation = true; } },
            { "Gapless", [&] { b.album.Gapless = 1; } },
            { "second cover id", [&] { b.coverArts.last().id = 99; } },
            { "track id", [&] { t.id = 99; } },
        };
        // Catches a field name in the data that has no change here, before the empty function
        // would be called.
        QVERIFY(changes.contains(field));
        changes.value(field)();
        QCOMPARE(ZelAllTracksContainer::isSameTrack(a, b), same);
        QCOMPARE(ZelAllTracksContainer::isSameTrack(b, a), same);
    }

    // Library 2 has the albums 2, 4 and 6, so clearing it leaves the covers of 1, 3 and 5 and half
    // of the 60 tracks. An id no library has leaves both caches as they were.
    void clearingDropsCovers_data()
    {
        QTest::addColumn<qint64>("library");
        QTest::addColumn<QList<qint64>>("coversLeft");
        QTest::addColumn<int>("tracksLeft");
        QTest::newRow("every library") << qint64(-1) << QList<qint64>() << 0;
        QTest::newRow("library 2") << qint64(2) << QList<qint64> { 1, 3, 5 } << 30;
        QTest::newRow("no such library") << qint64(9) << QList<qint64> { 1, 2, 3, 4, 5, 6 } << 60;
    }

    // Clearing goes through the tracks cache, but the check is on the cover cache as well, because
    // the previews of the albums that are dropped have to go along with them.
    void clearingDropsCovers()
    {
        QFETCH(qint64, library);
        QFETCH(QList<qint64>, coversLeft);
        QFETCH(int, tracksLeft);
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, smallLibrary());
        // Previews are keyed by album id, and QMap keeps them in ascending order.
        QMap<qint64, QImage> previews;
        for (qint64 id = 1; id <= 6; ++id) {
            QImage image(48, 48, QImage::Format_RGB32);
            image.fill(Qt::red);
            previews.insert(id, image);
        }
        deliver(caches.covers, ttGetScaledCoverArts, payloadOf(previews));
        QCOMPARE(caches.covers.imageCount(), 6);

        cache.clearData(library);
        QList<qint64> left;
        // Asks in ascending order, so the ids found can be compared directly with the expected
        // list.
        for (qint64 id = 1; id <= 6; ++id) {
            if (caches.covers.hasCoverArt(id))
                left.append(id);
        }
        QCOMPARE(left, coversLeft);
        QCOMPARE(cache.getTrackIds(-1).size(), tracksLeft);
        // For -1 no ids are left and the loop does nothing; the count above covers that row.
        for (const qint64 id : cache.getTrackIds(-1))
            QVERIFY(cache.getTrackLibraryId(id) != library);
        // Albums of a cleared library are gone; artists stay.
        QCOMPARE(cache.getAlbum(2).id, library == -1 || library == 2 ? qint64(-1) : qint64(2));
        // An artist does not belong to one library, so artist 2 survives the clearing of library 2
        // and goes just when everything is cleared.
        QCOMPARE(cache.getArtist(2).id, library == -1 ? qint64(-1) : qint64(2));
    }

    // The cover cache has to outlive the tracks cache, which empties it on its way out. Caches
    // owns both, and resetting the pointer here ends the tracks cache while the covers are still
    // there to be asked.
    void destructionEmptiesTheCoverCache()
    {
        Caches caches;
        feedFullList(*caches.tracks, smallLibrary());
        QImage image(48, 48, QImage::Format_RGB32);
        deliver(caches.covers, ttGetScaledCoverArts, payloadOf(QMap<qint64, QImage> { { 1, image } }));
        QVERIFY(caches.covers.hasCoverArt(1));
        caches.tracks.reset();
        QCOMPARE(caches.covers.imageCount(), 0);
    }

    // The value 4 in an album's flags is the one switched; the other bits must come through
    // unchanged. For the first row 4, 8 and 1 make 13, and clearing 4 leaves 9. For the second, 2
    // with 4 set is 6, and for the third, 5 without 4 is 1.
    void gaplessSwitch_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<quint32>("before");
        QTest::addColumn<quint32>("after");
        QTest::newRow("off clears bit 4 only") << 8 << quint32(4 | 8 | 1) << quint32(8 | 1);
        QTest::newRow("on sets bit 4") << 4 << quint32(2) << quint32(6);
        QTest::newRow("none clears bit 4") << 0 << quint32(5) << quint32(1);
    }

    void gaplessSwitch()
    {
        QFETCH(int, flag);
        QFETCH(quint32, before);
        QFETCH(quint32, after);
        Library library = smallLibrary();
        // All albums start from the same flags, so one expected value serves the whole loop below.
        for (ZelAlbum &album : library.albums)
            album.Gapless = before;
        Caches caches;
        feedFullList(*caches.tracks, library);
        caches.tracks->changeGlobalGaplessInCache(ZelAlbum::GAPLESS_FLAGS(flag));
        for (qint64 id = 1; id <= 6; ++id)
            QCOMPARE(caches.tracks->getAlbum(id).Gapless, after);
        // The default record under -1 is not an album, so the switch must pass it by. The row that
        // sets the bit is the one where this check could fail.
        QCOMPARE(caches.tracks->getAlbum(-1).Gapless, quint32(0));
    }

    // Album 2 starts without a cover and album 3 with one. Both are reported as downloaded, which
    // tells the filling of a gap from the treatment of a cover already known.
    void coverMarks()
    {
        Library library = smallLibrary();
        // Album 2's tracks have no cover yet.
        for (ZelTrackLinks &link : library.links) {
            if (link.idAlbum == 2)
                link.coverArtIds.clear();
        }
        // Index 1 is the cover of album 2. It is taken out along with the links above, so that
        // neither points to the other.
        library.coverArts.removeAt(1);
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, library);
        QVERIFY(cache.getAlbumCoverArtIds(2).isEmpty());

        // Made after the full list, so the covers requested by that load are not in it.
        Requests requests;
        cache.coverArtsDownloaded({ 2, 3 });
        // Track 2 is on album 2 and had no covers. The 1 it gets is a mark that there is one, and
        // not the id of a cover record, although album 1's cover happens to have that id. Track 3
        // keeps the real id it had.
        QCOMPARE(cache.findTrackLinks(2).coverArtIds, QList<qint64> { 1 });
        QCOMPARE(cache.findTrackLinks(3).coverArtIds, QList<qint64> { 3 });
        // Forced: album 3 is asked for again although it was asked for.
        QCOMPARE(requests.types(), QList<int> { ttGetScaledCoverArts });
        QCOMPARE(readPayload<QSet<qint64>>(requests.last()), (QSet<qint64> { 2, 3 }));

        // Albums with a preview count as albums with a cover.
        QImage image(48, 48, QImage::Format_RGB32);
        deliver(caches.covers, ttGetScaledCoverArts,
            payloadOf(QMap<qint64, QImage> { { 2, image }, { 3, image } }));
        // -1 stands for a cover that is known through its preview alone, with no record behind it.
        // Album 3 has a record and still answers with that record's id.
        QCOMPARE(cache.getAlbumCoverArtIds(2), QList<qint64> { -1 });
        QCOMPARE(cache.getAlbumCoverArtIds(3), QList<qint64> { 3 });
    }

    // A full list read over the one cached reuses the records it replaces:
    // nothing of the old records may show through.
    void fullListOverAnother_data()
    {
        // A function per row that alters a copy of the small library before it is sent.
        // updatedBefore says whether tracks of library 1 get their NeedToUpdate mark first, which
        // the new list must take away again.
        QTest::addColumn<LibraryChange>("change");
        QTest::addColumn<bool>("updatedBefore");
        QTest::newRow("same list") << LibraryChange([](Library &) {}) << false;
        QTest::newRow("same list, tracks marked by an update before")
            << LibraryChange([](Library &) {}) << true;
        QTest::newRow("fewer tracks") << LibraryChange([](Library &library) {
            // Tracks and links go in step, so both lists are cut to the same length.
            library.tracks.resize(25);
            library.links.resize(25);
        }) << false;
        // Grows past the 60 records held, so some are reused and others have to be made.
        QTest::newRow("more tracks") << LibraryChange([](Library &library) {
            library = syntheticLibrary(90, 8);
        }) << true;
        QTest::newRow("texts longer, shorter, empty and null") << LibraryChange([](Library &library) {
            for (qsizetype i = 0; i < library.tracks.size(); ++i) {
                // Lengths change with the index: odd ones lose their title, even ones have it
                // doubled, and paths are cut to two characters at each third index. A record that
                // kept part of its old text would differ from a fresh one.
                ZelTrack &track = library.tracks[i];
                track.Title = i % 2 ? QString() : track.Title + track.Title;
                track.FilePath = i % 3 ? QLatin1String("") : track.FilePath.left(2);
                track.FileName = QString();
            }
        }) << false;
        QTest::newRow("id lists shorter, longer and empty") << LibraryChange([](Library &library) {
            for (qsizetype i = 0; i < library.links.size(); ++i) {
                ZelTrackLinks &links = library.links[i];
                links.artistIds = i % 2 ? QList<qint64> {} : QList<qint64> { 1, 2, 3, 4 };
                // Needs a path with at least one genre in each link; removeLast must not be called
                // on an empty list.
                links.genrePathIds.removeLast();
                links.coverArtIds.clear();
                links.instrumentIds = { 1 };
            }
        }) << false;
        QTest::newRow("dates set") << LibraryChange([](Library &library) {
            for (qsizetype i = 0; i < library.tracks.size(); ++i) {
                // The remainder keeps the day between 1 and 28, valid in each month: index 59
                // gives 59 % 28 = 3, so January 4. Added is in UTC and Modified in local time, so
                // both kinds of time are covered.
                library.tracks[i].Added = QDateTime(QDate(2020, 1, 1 + int(i % 28)), QTime(10, 0), Qt::UTC);
                library.tracks[i].Modified = QDateTime(QDate(2021, 2, 3), QTime(4, 5));
            }
        }) << false;
        QTest::newRow("emptied") << LibraryChange([](Library &library) { library = Library(); }) << true;
    }

    // Loads one cache twice and another once with the second list, then expects the same answers
    // from both. The fresh cache is the measure, so the test needs no expected values of its own
    // for each change.
    void fullListOverAnother()
    {
        QFETCH(LibraryChange, change);
        QFETCH(bool, updatedBefore);
        Caches reused(smallLibrary());
        if (updatedBefore) {
            // An update with unchanged tracks is enough to set the mark, as the "nothing" row of
            // updates shows.
            feedUpdatedTracks(*reused.tracks, smallLibrary().libraryTracks(1));
            QVERIFY(reused.tracks->getTrack(1).NeedToUpdate);
        }
        Library next = smallLibrary();
        change(next);
        feedFullList(*reused.tracks, next);
        Caches fresh(next);

        QCOMPARE(reused.tracks->getTrackIds(-1), fresh.tracks->getTrackIds(-1));
        QCOMPARE(reused.tracks->trackCount(), fresh.tracks->trackCount());
        // The range takes in the default record at -1, the unused 0, the largest list's last id 90
        // and some ids beyond it, so answers for missing tracks are compared too.
        for (qint64 id = -1; id <= 100; ++id)
            QCOMPARE(trackAnswers(*reused.tracks, id), trackAnswers(*fresh.tracks, id));
    }

    void removingTracks()
    {
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, smallLibrary());
        // Bound to what the cache gives before the removal and read again after it, to show that
        // removing other tracks does not disturb this one.
        const ZelTrackLinks &kept = cache.findTrackLinks(60);
        QSignalSpy removed(&cache, &ZelAllTracksContainer::removeTracks);
        // Two of these ids are cached and 999 is not, so 60 becomes 58 and the unknown id is
        // passed over.
        cache.removeTracksFromCache({ 1, 21, 999 });
        // Removing from the cache sends no signal, unlike a library reply that lacks a track.
        // Whoever calls this has to update the views by other means.
        QCOMPARE(removed.count(), 0);
        QCOMPARE(cache.getTrackIds(-1).size(), 58);
        QCOMPARE(cache.getTrack(21).id, qint64(-1));
        QVERIFY(cache.getTrackArtistIds(1).isEmpty());
        // Other records keep their place.
        QCOMPARE(kept.idTrack, qint64(60));
        // Track 21 was on album 3; the album's record stays when one of its tracks goes.
        QCOMPARE(cache.getAlbum(3).id, qint64(3));
    }

    // One thread reads while the test's thread swaps two libraries back and forth. Each reader
    // round holds the lock over several look-ups, so it must see one library or the other and
    // never a mixture. Inconsistencies are counted and checked at the end, because the check
    // macros return from the function they stand in.
    void readerThreadSeesWholeStates()
    {
        Caches caches;
        ZelAllTracksContainer &cache = *caches.tracks;
        feedFullList(cache, smallLibrary());
        // 90 tracks against the 60 of the small library, so the number of ids tells which of the
        // two is loaded.
        const Library other = syntheticLibrary(90, 9);
        std::atomic<bool> stop { false };
        std::atomic<int> reads { 0 };
        std::atomic<int> torn { 0 };
        QThread *reader = QThread::create([&] {
            while (!stop.load()) {
                // Several look-ups under one hold agree with each other.
                cache.lock();
                // The look-ups run while this thread holds the lock, so they must be callable
                // under it without blocking.
                const QList<qint64> ids = cache.getTrackIds(-1);
                for (const qint64 id : ids) {
                    // Three ways to be inconsistent: the id leads to another track or to none, the
                    // links belong to another track, or the resolved album is not the linked one.
                    if (cache.getTrack(id).id != id || cache.findTrackLinks(id).idTrack != id
                        || cache.getFullTrackInfo(id).album.id != cache.getTrackAlbumId(id))
                        ++torn;
                }
                if (ids.size() != 60 && ids.size() != 90)
                    ++torn;
                cache.unlock();
                ++reads;
            }
        });
        reader->start();
        // The reader's rounds are the event waited for, with a generous
        // deadline on a loaded machine.
        const QDeadlineTimer deadline(60000);
        // Runs for at least 40 swaps and goes on until the reader has finished 20 rounds, unless
        // the deadline ends it. The small library comes in odd rounds and the larger one in even
        // rounds, starting with the larger.
        for (int round = 0; (round < 40 || reads.load() < 20) && !deadline.hasExpired(); ++round) {
            feedFullList(cache, round % 2 ? smallLibrary() : other);
            // Takes the track from the library just loaded, so it replaces one and the count stays
            // at 60 or 90. The remainder keeps the index below 60, which is valid for both.
            feedTracksByIds(cache, { (round % 2 ? smallLibrary() : other).fullTrack(round % 60) });
        }
        // The flag comes first, then the wait, then the delete. The reader uses the cache and the
        // counters by reference, so no check that could return early stands between its start and
        // the wait.
        stop = true;
        reader->wait();
        delete reader;
        // Makes sure the reader did run; without it, no inconsistencies could simply mean no
        // rounds.
        QVERIFY(reads.load() >= 20);
        QCOMPARE(torn.load(), 0);
    }

    void abandonReleasesTheCursor()
    {
        Caches caches;
        caches.tracks->refreshData();
        caches.tracks->loadLibrary(2);
        // Two requests are open but the cache is entered once, so the count does not grow with the
        // number of requests. Giving them up therefore has one entry to release, with no reply
        // needed.
        QCOMPARE(cursorCount(), 1);
        caches.tracks->abandonRequests();
        QCOMPARE(cursorCount(), 0);
    }
};

// The moc output follows here because the Q_OBJECT class is defined in this source file and not in
// a header. SignalOrder needs none, as it declares no signals or slots of its own.
QTEST_MAIN(TestTracksCache)
#include "tst_trackscache.moc"
