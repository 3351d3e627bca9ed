/*
 * Tests of the category tree, run against an in-memory database whose records the tests edit
 * directly. The usual path is to fill a fake database, let a tree place tracks from it one at a
 * time or in a build, and then read nodes back by path or by category and compare their keys,
 * values and entries. Several tests use a freshly built tree as the reference for one that was
 * changed step by step. The tree works out a track's places from the current records, so these
 * tests take a track out before they edit its records and place it again afterwards. The threaded
 * tests hold the tree's read lock while they walk nodes.
 */
#include "categorytreelines.h"
#include "fakemediadb.h"
#include "logger.h"
#include "zelcategorytree.h"
#include "zelplayingqueryinterface.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <QTextStream>
#include <QtTest>
#include <atomic>
#include <functional>

namespace {

// Stands in for the player: the two queries return the same list, so a test gets the same queue
// whichever of them the tree asks. It is passed to the tree by pointer and has to outlive it,
// which the tests ensure by declaring the queue before the tree.
class FakePlayQueue : public ZelPlayingQueryInterface
{
public:
    // Each pair is (id, kind), where kind 1 is a track and kind 2 a radio station; the play queue
    // test shows that a pair of another kind is skipped. A ZelPlaylistEntry takes its arguments
    // the other way round, kind first.
    QList<QPair<qlonglong, int>> items;
    QList<QPair<qlonglong, int>> playingItems() override { return items; }
    QList<QPair<qlonglong, int>> queueItems() override { return items; }
};

// Keys in the order of the references. A reference without a node becomes the text "<null>", so a
// wrong result shows up in the failed comparison instead of crashing the test.
QStringList keysOf(const QList<ZelCategoryNodeRef> &refs)
{
    QStringList keys;
    for (const ZelCategoryNodeRef &ref : refs)
        keys.append(ref.node ? ref.node->key : QStringLiteral("<null>"));
    return keys;
}

// A null node gives an empty list, the same answer as a node without entries. Where the difference
// matters, a test has to check the node itself first, as the playlists test does.
QList<qint64> valuesOf(const QSharedPointer<ZelCategoryNode> &node)
{
    return node ? node->entries.values() : QList<qint64>();
}

// Names the nodes directly below this one as they are stored, which can differ from what
// childItems lists: a leaf or a category with only "Unknown" in it has children here and none
// there. A null node gives an empty list.
QStringList childKeysOf(const QSharedPointer<ZelCategoryNode> &node)
{
    return node ? node->children.keys() : QStringList();
}

// A library that meets the awkward cases of every category: names shared by
// several records, empty names and names equal to the tree's own ("Unknown",
// "All other tracks"), two missing albums, compilations with and without an
// album artist, genre paths of none to three levels, repeated instruments,
// tracks equal in album, disc, number and title, and folders that lie inside
// the folders of other tracks. With interleaved set, consecutive tracks
// belong to different albums.
void fillVariedLibrary(FakeMediaDb &db, bool interleaved)
{
    // One library path is written without a trailing slash and the other with one, because cutting
    // the library path off a folder has to work for both spellings.
    const qint64 music = db.addLibrary("Music", "/music");
    const qint64 slash = db.addLibrary("Slash", "/data/");
    QList<qint64> people;
    // "Amy" is added twice and gets two ids, so two artist records share one name and one key in
    // the tree. The list also holds an empty name and a real artist called "Unknown", which meets
    // the key used for tracks without an artist.
    for (const char *name : { "Amy", "Bob", "", "Amy", "Unknown", "Zoe" })
        people.append(db.addArtist(QString::fromLatin1(name)));
    QList<qint64> composers;
    for (const char *name : { "Bach", "", "Unknown", "Bach" })
        composers.append(db.addComposer(QString::fromLatin1(name)));
    // The second of the conductors and of the groupings has an empty name, while the two
    // orchestras are separate records of the same name.
    const QList<qint64> conductors = { db.addConductor("Solti"), db.addConductor("") };
    const QList<qint64> orchestras = { db.addOrchestra("LSO"), db.addOrchestra("LSO") };
    const QList<qint64> groupings = { db.addGrouping("Live"), db.addGrouping("") };
    QList<qint64> instruments;
    for (const char *name : { "Piano", "", "Guitar", "Piano" })
        instruments.append(db.addInstrument(QString::fromLatin1(name)));
    // Rock, Punk and Hardcore form a chain, so tracks get genre paths of one, two or three levels.
    // The -1 at index 0 means no genre and is left out when the tracks are linked below. One child
    // of Rock is named like the level the tree itself adds for tracks that have only a top genre.
    const qint64 rock = db.addGenre("Rock");
    const qint64 punk = db.addGenre("Punk", rock);
    const QList<qint64> genres = { -1, rock, punk, db.addGenre("Hardcore", punk), db.addGenre(""),
        db.addGenre("All other tracks", rock), db.addGenre("Jazz") };

    // Holds the 24 album ids first and then two ids without a record, 26 in total; tracks are
    // spread over this list by index. The local name hides nothing here, since the key constant of
    // the same name is declared further down.
    QList<qint64> albums;
    const QStringList names = { "Album", "Same", "", "Same", " !!Odd", "Unknown" };
    for (int a = 0; a < 24; ++a) {
        // Even albums belong to the library at /music and odd ones to the one at /data/.
        const bool inMusic = a % 2 == 0;
        QString path = inMusic ? QStringLiteral("/music/Pop/x%1").arg(a) : QStringLiteral("/data/x%1").arg(a);
        // Albums 3, 10 and 17 lie outside the folder of the library they belong to.
        if (a % 7 == 3)
            path = QStringLiteral("/other/x%1").arg(a);
        // Album 5 is an odd one, so this path is exactly the folder of its own library, trailing
        // slash included, and no folder name remains once the library path is cut off.
        if (a == 5)
            path = QStringLiteral("/data/");
        // Album 8 sits in the parent folder of the other albums below /music/Pop, so that one
        // folder has both tracks and sub-folders. Which of them the Libraries category takes
        // depends on which arrives first.
        if (a == 8)
            path = QStringLiteral("/music/Pop");
        // The number is added to each fourth album only, which leaves other albums with equal
        // names. For example album 0 is "Album0" and album 8 is "8", while albums 1 and 3 are both
        // "Same" and differ by id alone.
        const QString name = names.at(a % names.size()) + (a % 4 == 0 ? QString::number(a) : QString());
        // The two conditions overlap on purpose of coverage: album 0 is a compilation with an
        // album artist, album 9 a compilation without one, album 5 has neither mark nor artist,
        // and album 2 has an artist but no mark.
        albums.append(db.addAlbum(
            inMusic ? music : slash, name, path, a % 3 == 0, a % 4 == 1 ? -1 : people.at(a % people.size())));
    }
    // Not in the database: both read as one unknown album, of one key.
    albums.append(999999);
    albums.append(999998);

    const int trackCount = 600;
    for (int n = 0; n < trackCount; ++n) {
        // Interleaved, track n goes to album n % 26, so neighbours differ in album. Otherwise n *
        // 26 / 600 gives blocks: tracks 0 to 23 go to album 0 and track 24, with 624 / 600 = 1,
        // starts album 1.
        const qint64 album = albums.at(interleaved ? n % albums.size() : n * albums.size() / trackCount);
        // For the two ids without a record this yields a default album, so the tracks get their
        // folder and library from default values and the choice below puts them into the music
        // library unless the default id equals the other one.
        const ZelAlbum record = db.albums.value(album);
        QString folder = record.Path;
        // One track in five lies a level deeper than its album, for example n = 1 in CD2 and n = 6
        // in CD1. This gives album folders that hold tracks and a sub-folder at the same time.
        if (n % 5 == 1)
            folder += QStringLiteral("/CD%1").arg(n % 2 + 1);
        const qint64 id = db.addTrack(record.idLibrary == slash ? slash : music, album,
            QStringLiteral("t%1").arg(n % 7), folder, quint32(n % 4), quint32(n % 3));
        // The second artist is -1 except on each third track. For n = 3 the artists are people 3
        // and 1; for n = 0 both are person 0, so the same artist is linked twice.
        db.trackArtists[id]
            = { people.at(n % people.size()), n % 3 ? -1 : people.at((n / 3) % people.size()) };
        // Tracks with n % 3 == 2 get no composer link at all, which differs from a link to the
        // composer with the empty name.
        if (n % 3 != 2)
            db.trackComposer[id] = composers.at(n % composers.size());
        // Only one track in four has a conductor and an orchestra. Dividing by 4 first makes the
        // two records alternate: n = 0 takes index 0, n = 4 index 1, n = 8 index 0 again.
        if (n % 4 == 0) {
            db.trackConductor[id] = conductors.at(n / 4 % 2);
            db.trackOrchestra[id] = orchestras.at(n / 4 % 2);
        }
        if (n % 6 != 0)
            db.trackGrouping[id] = groupings.at(n % 2);
        // Yields none, one or two instruments. n = 2 gives mid(2, 2), Guitar and the second Piano;
        // n = 11 gives mid(3, 2), which is cut at the end of the list to one Piano; a multiple of
        // 3 gives an empty list.
        db.trackInstruments[id] = instruments.mid(n % 4, n % 3);
        if (genres.at(n % genres.size()) != -1)
            db.trackGenre[id] = genres.at(n % genres.size());
    }
}

// Builds a track entry from the fields that the order compares, plus the artists text, which it
// does not. The disc number comes before the track number here, the order in which they are
// compared, while FakeMediaDb::addTrack takes the track number first.
ZelCategoryEntry entry(qint64 albumId, const QString &artists, const QString &album, int disc, int track,
    const QString &title, qint64 id, const QString &albumArtist = QString())
{
    ZelCategoryEntry e;
    e.kind = ZelCategoryEntry::KindTrack;
    e.position = 0;
    e.albumId = albumId;
    e.artists = artists;
    e.albumArtist = albumArtist;
    e.album = album;
    e.discNumber = disc;
    e.trackNumber = track;
    e.title = title;
    e.id = id;
    return e;
}

// Keys of the category nodes, as nodeRefByPath expects them at the start of a path. The " !!" mark
// sets the tree's own group names apart from item names, and parseCategoryKey takes it off again
// for display. Some tests declare locals called albums or artists, which hide these constants
// inside that scope.
const QString albums = QStringLiteral(" !!Albums");
const QString artists = QStringLiteral(" !!Artists");
const QString artistsAlbums = QStringLiteral(" !!Artists/Albums");
const QString genresKey = QStringLiteral(" !!Genres");
const QString folders = QStringLiteral(" !!Folders");
const QString librariesKey = QStringLiteral(" !!Libraries");
const QString instrumentsKey = QStringLiteral(" !!Instruments");
const QString composersKey = QStringLiteral(" !!Composers");
const QString playlistsKey = QStringLiteral(" !!Playlists");
const QString radiosKey = QStringLiteral(" !!Radios");

// A database that runs onList while the tree reads the playlists or the
// stations from it.
class WatchedMediaDb : public FakeMediaDb
{
public:
    // Called on the thread that updates the tree, before the list is returned, and so in the
    // middle of the update. While it is empty the class acts like its base.
    std::function<void()> onList;

    QList<ZelPlaylist> getPlaylists() override
    {
        // Calling an empty std::function throws, so the hook is tested first; the test fills the
        // category once before it sets one.
        if (onList)
            onList();
        return FakeMediaDb::getPlaylists();
    }

    QList<ZelRadio> getRadios() override
    {
        if (onList)
            onList();
        return FakeMediaDb::getRadios();
    }
};

// Counts the entries of the node and of its whole subtree by recursion, with 0 for a null node. It
// takes no lock of its own, so a caller on a second thread has to hold the tree's read lock for
// the whole call.
int entriesBelow(const QSharedPointer<ZelCategoryNode> &node)
{
    if (!node)
        return 0;
    int count = int(node->entries.size());
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(node->children))
        count += entriesBelow(child);
    return count;
}

} // namespace

// Qt Test runs initTestCase once, then the test slots in the order they are declared, with init
// before each slot and each data row. A slot ending in _data only fills the table for the slot of
// the same name. The order matters here: concurrentUse has to stay the first test, and the shared
// library is filled once and then only read by the tests.
class TestZelCategoryTree : public QObject
{
    Q_OBJECT

private:
    // One fixture library for the placement table; tracks are found by title.
    FakeMediaDb m_db;
    // Maps a track's title to its id in the shared library. It is filled in initTestCase, so
    // titles have to be unique there.
    QHash<QString, qint64> m_track;
    // Holds the log file of this run; QTemporaryDir deletes the directory together with the test
    // object.
    QTemporaryDir m_logDir;

    // Reads the file anew on each call, so lines written since the last call are included. Blank
    // lines are dropped, and a file that cannot be opened gives an empty list, the same as an
    // empty log.
    QStringList logLines() const
    {
        QFile file(Logger::fileName());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Compares the end of each line, so whatever the logger writes in front of the message does
    // not matter and the text must reach to the end of the line. "tracks processed: 1000"
    // therefore does not match a line that goes on after it.
    int logCount(const QString &text) const
    {
        int count = 0;
        for (const QString &line : logLines())
            count += line.endsWith(text) ? 1 : 0;
        return count;
    }

    // Uses value() rather than the index operator, so a mistyped title gives -1 and does not add
    // an item to the hash.
    qint64 track(const QString &title) const { return m_track.value(title, -1); }

private slots:
    // Each test and data row starts with no log file, so the counts of logCount belong to that row
    // alone. The name is set first because the removal asks the logger for it.
    void init()
    {
        Logger::setFileName(m_logDir.filePath("tree.log"));
        Logger::setEnabled(true);
        QFile::remove(Logger::fileName());
    }

    // Fills the shared library for the placement table. Each track stands for one rule and is
    // found by its title, so a change here has to be matched by the rows of trackPaths_data and by
    // the counts in concurrentUse, which expects nine albums.
    void initTestCase()
    {
        FakeMediaDb &db = m_db;
        const qint64 music = db.addLibrary("My Music", "/music");
        const qint64 slash = db.addLibrary("Slash", "/data/");
        const qint64 beatles = db.addArtist("Beatles");
        const qint64 john = db.addArtist("John");
        const qint64 paul = db.addArtist("Paul");
        const qint64 cher = db.addArtist("Cher");
        const qint64 various = db.addArtist("Various");
        const qint64 nameless = db.addArtist("");
        const qint64 rock = db.addGenre("Rock");
        const qint64 punk = db.addGenre("Punk", rock);
        const qint64 unnamedGenre = db.addGenre("");

        // The album has an album artist while its track lists a nameless artist and John, so the
        // expected place under "Beatles" shows that the album artist goes before the track's own
        // artists.
        const qint64 abbey = db.addAlbum(music, "Abbey Road", "/music/Pop/Beatles", false, beatles);
        m_track["plain"] = db.addTrack(music, abbey, "plain", "/music/Pop/Beatles");
        db.trackArtists[track("plain")] = { nameless, john };
        db.trackGenre[track("plain")] = rock;
        db.trackComposer[track("plain")] = db.addComposer("Lennon");

        const qint64 mix = db.addAlbum(music, "Mix", "/music/Mix");
        m_track["noAlbumArtist"] = db.addTrack(music, mix, "noAlbumArtist", "/music/Mix");
        // The first two artists are a missing one and a nameless one. The track belongs under
        // "Paul", the first with a name, and not under John.
        db.trackArtists[track("noAlbumArtist")] = { -1, nameless, paul, john };
        m_track["noArtists"] = db.addTrack(music, mix, "noArtists", "/music/Mix");

        // Two compilations: without an album artist the track's own named artist, Cher, is the one
        // that counts; with an album artist "Various" is used even though the track lists Cher.
        const qint64 hits = db.addAlbum(music, "Hits", "/music/Hits", true);
        m_track["compilation"] = db.addTrack(music, hits, "compilation", "/music/Hits");
        db.trackArtists[track("compilation")] = { nameless, cher };
        const qint64 hitsVarious = db.addAlbum(music, "More Hits", "/music/More", true, various);
        m_track["compilationAlbumArtist"]
            = db.addTrack(music, hitsVarious, "compilationAlbumArtist", "/music/More");
        db.trackArtists[track("compilationAlbumArtist")] = { cher };

        m_track["instruments"] = db.addTrack(music, mix, "instruments", "/music/Mix");
        // Two different records are named Piano and one has no name. The expected paths name Piano
        // twice and leave the nameless one out, since paths are made per record and not per
        // distinct name.
        db.trackInstruments[track("instruments")] = { db.addInstrument("Piano"), db.addInstrument(""),
            db.addInstrument("Guitar"), db.addInstrument("Piano") };

        m_track["punk"] = db.addTrack(music, mix, "punk", "/music/Mix");
        db.trackGenre[track("punk")] = punk;
        m_track["unnamedGenre"] = db.addTrack(music, mix, "unnamedGenre", "/music/Mix");
        db.trackGenre[track("unnamedGenre")] = unnamedGenre;

        const qint64 abba = db.addAlbum(music, "Gold", "/music/Pop/Abba");
        m_track["abba"] = db.addTrack(music, abba, "abba", "/music/Pop/Abba");
        // The folder /musical/x begins with the text /music without lying inside that library, so
        // a plain comparison of the beginnings would take it for a folder of the library.
        const qint64 musical = db.addAlbum(music, "Cats", "/musical/x");
        m_track["musical"] = db.addTrack(music, musical, "musical", "/musical/x");
        const qint64 elsewhere = db.addAlbum(music, "Away", "/other/y");
        m_track["elsewhere"] = db.addTrack(music, elsewhere, "elsewhere", "/other/y");
        const qint64 jazz = db.addAlbum(slash, "Blue", "/data/Jazz");
        m_track["trailingSlash"] = db.addTrack(slash, jazz, "trailingSlash", "/data/Jazz");
        // The album's path equals the library path, slash included, so nothing remains below the
        // library and the track belongs to the library's own node.
        const qint64 root = db.addAlbum(slash, "Loose", "/data/");
        m_track["libraryRoot"] = db.addTrack(slash, root, "libraryRoot", "/data/");
    }

    // Runs first, so the first placement of the program happens in several
    // threads at once, as in the server.
    void concurrentUse()
    {
        // Four trees share one database, and each is built on its own thread. The list keeps the
        // trees alive while the threads use plain pointers to them.
        QList<QSharedPointer<ZelCategoryTree>> trees;
        QList<QThread *> threads;
        for (int i = 0; i < 4; ++i) {
            trees.append(
                QSharedPointer<ZelCategoryTree>::create(&m_db, nullptr, -1, ZelCategoryTree::ServerHost));
            ZelCategoryTree *tree = trees.last().data();
            threads.append(QThread::create([tree] { tree->build(); }));
        }
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            // Waits up to a minute per thread, so a deadlock fails the test instead of hanging it.
            // The thread object may be deleted only after wait() has returned true.
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        // The first tree supplies the expected keys and the others must agree. Nine is the number
        // of albums in the shared library.
        const QStringList expected = childKeysOf(trees.first()->categoryNode(ctAlbums));
        QCOMPARE(expected.size(), 9);
        for (const auto &tree : trees) {
            QCOMPARE(childKeysOf(tree->categoryNode(ctAlbums)), expected);
            // Only top genres appear at this level: the Punk track lies below Rock, and both the
            // tracks without a genre and the one with a nameless genre come under Unknown.
            QCOMPARE(childKeysOf(tree->categoryNode(ctGenres)), (QStringList { " !!Rock", " !!Unknown" }));
        }

        // A reader that holds the read lock walks safely beside a writer.
        ZelCategoryTree &tree = *trees.first();
        // Shared with the reader thread, which captures them by reference; the thread therefore
        // has to be stopped and waited for before these variables go out of scope.
        std::atomic<bool> stop { false };
        std::atomic<int> walks { 0 };
        std::atomic<qint64> checksum { 0 };
        QThread *reader = QThread::create([&] {
            while (!stop) {
                // A new lock for each walk, released at the end of the loop body. Held across
                // walks it would keep the writer out; released earlier, nodes could change under
                // the iterators below.
                const QSharedPointer<QReadLocker> locker = tree.readLocker();
                // The list serves as a stack of nodes still to visit, so the tree is walked depth
                // first without recursion. It starts with what the root lists, not with the root
                // itself.
                QList<ZelCategoryNodeRef> pending = tree.childItems(tree.nodeRefByPath({}));
                qint64 sum = 0;
                while (!pending.isEmpty()) {
                    const ZelCategoryNodeRef ref = pending.takeLast();
                    // Reads both the value and the text of each entry, so the walk touches the
                    // entries' storage and not just the nodes. The sum is checked only to be above
                    // zero, as its size depends on when the walk ran.
                    for (auto it = ref.node->entries.cbegin(); it != ref.node->entries.cend(); ++it)
                        sum += it.value() + it.key().title.size();
                    pending += tree.childItems(ref);
                }
                checksum += sum;
                ++walks;
            }
        });
        reader->start();
        const QList<qint64> ids = m_track.values();
        QElapsedTimer timer;
        timer.start();
        // Change the tree until the reader has walked it often, within bounds.
        while ((walks < 500 || timer.elapsed() < 200) && timer.elapsed() < 3000) {
            // The loop lasts at least 200 ms and until there were 500 walks, but no longer than
            // about 3 s: 500 walks after 50 ms still go on to 200 ms, while a slow machine stops
            // at 3 s with fewer. Each round takes out the whole library and then puts it back, so
            // the reader meets the tree at many stages, and the loop ends with the tree full
            // again.
            for (qint64 id : ids)
                tree.removeTrackFromTree(ZelTrackRef(&m_db, id));
            for (qint64 id : ids)
                tree.addTrackToTree(ZelTrackRef(&m_db, id));
        }
        // Set only after the last round has placed the tracks again; the reader sees it before its
        // next walk and finishes the one it is in.
        stop = true;
        QVERIFY(reader->wait(60000));
        delete reader;
        QVERIFY(walks > 0);
        QVERIFY(checksum > 0);
        // The keys must be the nine from the start, which shows that the rounds of removing and
        // adding neither lost a node nor left one behind.
        QCOMPARE(childKeysOf(tree.categoryNode(ctAlbums)), expected);
    }

    // The id is read from the last key of a path and only when the "$id$N$" group closes that key.
    // Anything else gives -1: an empty path, a name alone, text after the group, or a number that
    // does not fit into 64 bits.
    void parseItemKey_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<qint64>("id");
        QTest::newRow("album") << QStringList { " !!Albums", "Abbey Road$id$12$" } << qint64(12);
        QTest::newRow("plain name") << QStringList { " !!Artists", "Beatles" } << qint64(-1);
        QTest::newRow("empty path") << QStringList() << qint64(-1);
        // In "A$id$7$B$id$9$" the name itself contains a group, "A$id$7$B", and 9 is the id.
        // Reading the first group would give 7.
        QTest::newRow("last id group wins") << QStringList { "A$id$7$B$id$9$" } << qint64(9);
        QTest::newRow("text after the id") << QStringList { "X$id$5$ " } << qint64(-1);
        QTest::newRow("negative id") << QStringList { "Unknown$id$-1$" } << qint64(-1);
        QTest::newRow("slash in the name") << QStringList { " !!Albums", "AC/DC$id$4$" } << qint64(4);
        QTest::newRow("id too large") << QStringList { "A$id$99999999999999999999$" } << qint64(-1);
    }

    void parseItemKey()
    {
        QFETCH(QStringList, path);
        QFETCH(qint64, id);
        QCOMPARE(ZelCategoryTree::parseItemKey(path), id);
    }

    // Splits one key into a name to show and an id. A leading " !!" marks a group, which loses the
    // mark and has no id; otherwise a closing "$id$N$" is cut off and read, negative numbers
    // included. If neither applies the whole key is the name and the id is -1.
    void parseCategoryKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("id");
        QTest::newRow("item") << "Beatles$id$12$"
                              << "Beatles" << qint64(12);
        QTest::newRow("group") << " !!All Tracks"
                               << "All Tracks" << qint64(-1);
        QTest::newRow("no digits") << "x$id$$"
                                   << "x$id$$" << qint64(-1);
        QTest::newRow("plain name") << "Beatles"
                                    << "Beatles" << qint64(-1);
        QTest::newRow("negative id") << "Unknown$id$-1$"
                                     << "Unknown" << qint64(-1);
        // Shows that a negative id is read as such: the result is -7, which the common -1 of the
        // other rows would not prove.
        QTest::newRow("negative item id") << "Odd$id$-7$"
                                          << "Odd" << qint64(-7);
        QTest::newRow("text after the id") << "X$id$5$ "
                                           << "X$id$5$ " << qint64(-1);
        // The group mark is looked at first, so what follows it stays whole as the name, even
        // where it looks like an item key.
        QTest::newRow("group holding an id") << " !!A$id$3$"
                                             << "A$id$3$" << qint64(-1);
        QTest::newRow("one blank only") << " !All"
                                        << " !All" << qint64(-1);
        QTest::newRow("case matters") << "A$ID$3$"
                                      << "A$ID$3$" << qint64(-1);
        QTest::newRow("id too large") << "A$id$99999999999999999999$"
                                      << "A$id$99999999999999999999$" << qint64(-1);
        // The closing "$" must be the very last character. A line break after it makes the whole
        // text the name, while a line break inside the name, in the next row, does no harm.
        QTest::newRow("line break after the key") << "A$id$3$\n"
                                                  << "A$id$3$\n"
                                                  << qint64(-1);
        QTest::newRow("line break in the name") << "a\nb$id$2$"
                                                << "a\nb" << qint64(2);
    }

    void parseCategoryKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(qint64, id);
        // None of the rows expects 99, so a call that leaves the id unwritten is noticed even
        // where the expected id is -1.
        qint64 parsed = 99;
        QCOMPARE(::parseCategoryKey(key, &parsed), name);
        QCOMPARE(parsed, id);
        // The pointer is optional: with a null pointer the same name has to come back.
        QCOMPARE(::parseCategoryKey(key, nullptr), name);
    }

    // A default reference holds no node, and its queries must still answer, with zero, an empty
    // list or an empty name. Looking up a path that does not exist gives such a reference and must
    // not create the node; nodeByPath with true is the call that creates.
    void nodeReferences()
    {
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        const ZelCategoryNodeRef null;
        QVERIFY(!null.isValid());
        QCOMPARE(null.type(), 0);
        QCOMPARE(null.itemCount(), qint64(0));
        QCOMPARE(null.itemIds(), QList<qint64>());
        QVERIFY(null.itemEntries().isEmpty());
        QCOMPARE(null.name(), QString());
        QCOMPARE(tree.nodeRefByPath({ albums }).name(), QStringLiteral("Albums"));
        QCOMPARE(tree.nodeRefByPath({ albums }).path(), QStringList { albums });
        QVERIFY(!tree.nodeRefByPath({ albums, "missing" }).isValid());
        QVERIFY(tree.nodeRefByPath({ albums, "missing" }).path().isEmpty());
    }

    // Forms the keys that parseItemKey and parseCategoryKey take apart again: the name, then the
    // id in a "$id$N$" group. Two records of one name thus get different keys.
    void makeItemKey()
    {
        QCOMPARE(ZelCategoryTree::makeItemKey(ZelAlbum(12, -1, "Abbey Road")),
            QStringLiteral("Abbey Road$id$12$"));
        QCOMPARE(ZelCategoryTree::makeItemKey(ZelPlaylist(4, "Party")), QStringLiteral("Party$id$4$"));
    }

    // 16 is the first value past the fifteen categories and -1 lies before them; both get a null
    // or empty text instead of reading beyond the names.
    void categoryNames()
    {
        QCOMPARE(categoryTypeName(ctNone), QStringLiteral("<no category>"));
        QCOMPARE(categoryTypeName(ctArtistsAlbums), QStringLiteral("Artists/Albums"));
        QCOMPARE(categoryTypeName(ctPlaybackQueue), QStringLiteral("Playback Queue"));
        QCOMPARE(categoryTypeName(16), QString());
        QCOMPARE(categoryTypeName(-1), QString());
    }

    // A new tree already has its root and the fifteen category nodes before a track is placed.
    // ctNone stands for the root, the same node as the empty path, and a type out of range gives a
    // null node.
    void categoryNodes()
    {
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        QCOMPARE(tree.categoryNode(ctNone), tree.nodeRefByPath({}).node);
        QVERIFY(tree.categoryNode(ZelCategoryType(16)).isNull());
        QCOMPARE(tree.categoryNode(ctAlbums)->key, albums);
        QCOMPARE(tree.categoryNode(ctPlaybackQueue)->key, QStringLiteral(" !!Playback Queue"));
        QCOMPARE(tree.categoryNode(ctNone)->children.size(), 15);
        QVERIFY(tree.nodeRefByPath({ albums, "missing" }).node.isNull());
        QCOMPARE(tree.nodeRefByPath({ albums }).node, tree.categoryNode(ctAlbums));
    }

    // ctNone and the out-of-range 16 are dropped, while the order and even the repeated ctArtists
    // are kept.
    void setRootCategories()
    {
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        tree.setRootCategories({ ctNone, ZelCategoryType(16), ctArtists, ctArtists, ctPlaybackQueue });
        QCOMPARE(
            tree.rootCategoryTypes(), (QList<ZelCategoryType> { ctArtists, ctArtists, ctPlaybackQueue }));
    }

    // Runs the same four settings for both hosts. Mode 0 and mode 1 use a fixed list each, equal
    // for both, and the hosts differ only in how they treat the Libraries category.
    void rootCategoryTypes_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<QList<ZelCategoryType>>("configured");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<ZelCategoryType>>("expected");

        const QList<ZelCategoryType> classic { ctArtists, ctArtistsAlbums, ctGenres, ctAlbums, ctFolders,
            ctAllTracks, ctPlaylists, ctRadios };
        const QList<ZelCategoryType> genre { ctAllTracks, ctPlaylists, ctRadios, ctGenres };
        const QList<ZelCategoryType> none;
        const QList<ZelCategoryType> configured { ctArtists, ctLibraries, ctAllTracks };
        for (int host : { int(ZelCategoryTree::ServerHost), int(ZelCategoryTree::FrontendHost) }) {
            const bool server = host == ZelCategoryTree::ServerHost;
            const QByteArray name = server ? "server" : "frontend";
            QTest::newRow(name + ", classic") << host << none << 0 << classic;
            QTest::newRow(name + ", genre") << host << none << 1 << genre;
            // In mode 2 the server shows the Libraries category alone. The frontend, which does
            // not show that category, is left with an empty list.
            QTest::newRow(name + ", mode 2")
                << host << none << 2 << (server ? QList<ZelCategoryType> { ctLibraries } : none);
            // Configured as Artists, Libraries, All Tracks, the server moves Libraries to the
            // front and the frontend leaves it out; the other two keep their order.
            QTest::newRow(name + ", configured")
                << host << configured << 0
                << (server ? QList<ZelCategoryType> { ctLibraries, ctArtists, ctAllTracks }
                           : QList<ZelCategoryType> { ctArtists, ctAllTracks });
        }
    }

    void rootCategoryTypes()
    {
        // The host travels through the data table as an int and is cast back for the constructor.
        QFETCH(int, host);
        QFETCH(QList<ZelCategoryType>, configured);
        QFETCH(int, mode);
        QFETCH(QList<ZelCategoryType>, expected);
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1, ZelCategoryTree::Host(host));
        tree.setRootCategories(configured);
        tree.setSortingMode(mode);
        QCOMPARE(tree.rootCategoryTypes(), expected);
    }

    void entryOrder()
    {
        // Different albums: album artist, album name, then album id decide
        // before the numbers; the artists text of the tracks does not.
        QVERIFY(entry(1, "Z", "Z", 9, 9, "t", 9, "A") < entry(2, "A", "A", 1, 1, "t", 1, "B"));
        // The left entry has no album artist, and an empty one sorts before "A", although its
        // album name, numbers and id are all larger.
        QVERIFY(entry(1, "Z", "Z", 9, 9, "t", 9) < entry(2, "A", "A", 1, 1, "t", 1, "A"));
        QVERIFY(entry(1, "Z", "A", 9, 9, "t", 9) < entry(2, "A", "B", 1, 1, "t", 1));
        // Album artist and album name are equal here, so album id 1 before 2 decides, against a
        // larger disc number, track number, title and track id.
        QVERIFY(entry(1, "A", "X", 2, 9, "z", 9) < entry(2, "A", "X", 1, 1, "a", 1));
        // Within one album: disc, track number, title, id.
        QVERIFY(entry(1, "A", "X", 1, 9, "z", 9) < entry(1, "A", "X", 2, 1, "a", 1));
        // On the same disc the track number decides against the title; the next two lines do the
        // same for title against id and for id alone.
        QVERIFY(entry(1, "A", "X", 1, 1, "z", 9) < entry(1, "A", "X", 1, 2, "a", 1));
        QVERIFY(entry(1, "A", "X", 1, 1, "a", 9) < entry(1, "A", "X", 1, 1, "b", 1));
        QVERIFY(entry(1, "A", "X", 1, 1, "a", 1) < entry(1, "A", "X", 1, 1, "a", 9));
        // The same album: artists are not compared.
        QVERIFY(entry(1, "Z", "X", 1, 1, "a", 1) < entry(1, "A", "X", 1, 2, "a", 1));
        // Position and kind come first.
        ZelCategoryEntry queued = entry(1, "A", "A", 1, 1, "a", 1);
        // A higher position goes last whatever the other fields say, which keeps playlists and the
        // play queue in their own order.
        queued.position = 1;
        QVERIFY(entry(1, "Z", "Z", 9, 9, "z", 9) < queued);

        // Equal in every compared field: one key, the later insertion wins.
        ZelCategoryEntry first = entry(1, "Old", "X", 1, 1, "a", 1);
        ZelCategoryEntry second = entry(1, "New", "X", 1, 1, "a", 1);
        // The two differ in the artists text only. Neither being smaller than the other is what a
        // sorted container takes as the same key.
        QVERIFY(!(first < second) && !(second < first));
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "X", "/l/x");
        const qint64 id = db.addTrack(lib, album, "a", "/l/x");
        tree.addTrackToTree(ZelTrackRef(&db, id));
        // The artists are changed without taking the track out first. That is harmless to the All
        // Tracks list because the artists text is not compared: the second placing finds the old
        // entry, replaces it, and the new text is in the key.
        db.trackArtists[id] = { db.addArtist("Someone") };
        tree.addTrackToTree(ZelTrackRef(&db, id));
        const auto allTracks = tree.categoryNode(ctAllTracks);
        QCOMPARE(allTracks->entries.size(), 1);
        QCOMPARE(allTracks->entries.firstKey().artists, QStringLiteral("Someone"));
    }

    // A map needs a strict weak order. Letting the artists text decide
    // between albums gave x < y < z < x for tracks of mixed albums.
    void entryOrderIsAStrictWeakOrder()
    {
        // Few names for many entries, so ties are frequent and the later fields of the comparison
        // get to decide. Albums 1 and 3 are both named "Same", and the album artist names.at(album
        // % 3) is "A" for both album 1 and album 4.
        const QStringList names = { "", "A", "M", "Z" };
        QList<ZelCategoryEntry> entries;
        qint64 id = 1;
        for (qint64 album = 1; album <= 4; ++album) {
            for (int n = 0; n < 6; ++n) {
                entries.append(entry(album, names.at((n + album) % 4), album % 2 ? "Same" : names.at(n % 4),
                    n % 2 + 1, n % 3 + 1, names.at(n % 4), id++, names.at(album % 3)));
            }
        }
        const auto less = [](const ZelCategoryEntry &a, const ZelCategoryEntry &b) { return a < b; };
        // Equality as a sorted container sees it. For a strict weak order this relation has to be
        // transitive too, which is tested apart from the transitivity of less itself.
        const auto same = [&less](const ZelCategoryEntry &a, const ZelCategoryEntry &b) {
            return !less(a, b) && !less(b, a);
        };
        // Goes through all triples of the 24 entries, 24 * 24 * 24 = 13824, checking that no entry
        // is before itself, that no two are before each other, and that both relations carry over
        // from a to c. The three ids in the message name the failing triple.
        for (const ZelCategoryEntry &a : entries) {
            QVERIFY(!less(a, a));
            for (const ZelCategoryEntry &b : entries) {
                QVERIFY(!(less(a, b) && less(b, a)));
                for (const ZelCategoryEntry &c : entries) {
                    if (less(a, b) && less(b, c))
                        QVERIFY2(
                            less(a, c), qPrintable(QStringLiteral("%1 %2 %3").arg(a.id).arg(b.id).arg(c.id)));
                    if (same(a, b) && same(b, c))
                        QVERIFY(same(a, c));
                }
            }
        }
    }

    // Tracks of several albums whose artists differ from track to track, all
    // placed twice: each is one entry, and a node lists each album together.
    void tracksAddedTwiceStayOnce()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const QStringList names = { "Zed", "Amy", "Moe", "Bob", "Kim" };
        QList<qint64> albums;
        // Albums 1 and 3 share a name, and albums 0 and 3 have no album artist, so the order has
        // to fall back on later fields to keep albums apart.
        for (int a = 0; a < 4; ++a) {
            albums.append(db.addAlbum(lib, a % 2 ? "Same" : QStringLiteral("Album %1").arg(a), "/l", false,
                a % 3 ? db.addArtist(names.at(a)) : -1));
        }
        const qint64 genre = db.addGenre("Rock");
        QList<qint64> ids;
        for (int n = 0; n < 40; ++n) {
            const qint64 id = db.addTrack(lib, albums.at(n % 4), QStringLiteral("t%1").arg(n % 7), "/l",
                quint32(n % 5), quint32(n % 2));
            // The artists texts differ within an album because the track's number picks them, for
            // example n = 0 and n = 4 both lie in album 0 with different artists.
            db.trackArtists[id] = { db.addArtist(names.at(n % 5)), db.addArtist(names.at((n * 3) % 5)) };
            db.trackGenre[id] = genre;
            ids.append(id);
        }
        ZelCategoryTree tree(&db, nullptr, -1);
        // The second round places the same tracks over the first; each must replace its own entry,
        // which works only if the search finds it by a consistent order.
        for (int round = 0; round < 2; ++round) {
            for (qint64 id : ids)
                tree.addTrackToTree(ZelTrackRef(&db, id));
        }
        const auto allTracks = tree.categoryNode(ctAllTracks);
        QCOMPARE(allTracks->entries.size(), 40);
        // Iterators of the entries yield the values, here the track ids, so the set shows that the
        // 40 entries are 40 different tracks and not some of them twice.
        QCOMPARE(QSet<qint64>(allTracks->entries.cbegin(), allTracks->entries.cend()),
            QSet<qint64>(ids.cbegin(), ids.cend()));
        // Listed album by album: an album id, once left, never comes back.
        QList<qint64> order;
        // Notes an album id each time it differs from the one before. If entries of two albums
        // were mixed, an id already in the list would turn up again.
        for (auto it = allTracks->entries.cbegin(); it != allTracks->entries.cend(); ++it) {
            if (order.isEmpty() || order.last() != it.key().albumId) {
                QVERIFY(!order.contains(it.key().albumId));
                order.append(it.key().albumId);
            }
        }
        QCOMPARE(order.size(), 4);

        // Each removal has to find its entry by the same order, so an entry left over here would
        // point at a lookup that missed it.
        for (qint64 id : ids)
            tree.removeTrackFromTree(ZelTrackRef(&db, id));
        QVERIFY(allTracks->entries.isEmpty());
    }

    // Checks how the texts of an entry are made from a track: the artists Bob, nameless, Zed, Amy
    // become "Amy, Bob, Zed", sorted and without the nameless one, and the genre path is joined
    // with blanks from the top down, "Rock Punk".
    void entryFromTrack()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "Album", "/l/a", false, db.addArtist("Zed"));
        const qint64 id = db.addTrack(lib, album, "Song", "/l/a", 3, 2);
        db.trackArtists[id]
            = { db.addArtist("Bob"), db.addArtist(""), db.addArtist("Zed"), db.addArtist("Amy") };
        const qint64 top = db.addGenre("Rock");
        db.trackGenre[id] = db.addGenre("Punk", top);

        const ZelCategoryEntry e { ZelTrackRef(&db, id) };
        QCOMPARE(e.position, qint64(0));
        QCOMPARE(e.kind, 1);
        QCOMPARE(e.artists, QStringLiteral("Amy, Bob, Zed"));
        QCOMPARE(e.albumArtist, QStringLiteral("Zed"));
        QCOMPARE(e.album, QStringLiteral("Album"));
        QCOMPARE(e.albumId, album);
        QCOMPARE(e.trackNumber, 3);
        QCOMPARE(e.discNumber, 2);
        QCOMPARE(e.title, QStringLiteral("Song"));
        QCOMPARE(e.genres, QStringLiteral("Rock Punk"));
        QCOMPARE(e.id, id);

        // A radio station has no album and no track number, so those fields are -1, and kind 2
        // tells it from a track even if the ids were equal.
        ZelRadio radio;
        radio.id = 5;
        radio.Title = "Station";
        radio.genre = ZelGenre(1, -1, "Jazz");
        const ZelCategoryEntry r(radio);
        QCOMPARE(r.kind, 2);
        QCOMPARE(r.title, QStringLiteral("Station"));
        QCOMPARE(r.genres, QStringLiteral("Jazz"));
        QCOMPARE(r.id, qint64(5));
        QCOMPARE(r.albumId, qint64(-1));
        QCOMPARE(r.trackNumber, -1);
    }

    // Lists the paths below the root under which a track is placed, one row per rule. "KEY" is the
    // album key handed to trackPaths, so a row shows where that key is used; Artists, Folders,
    // Libraries and All Tracks place a track without it. An empty list means the category does not
    // take the track.
    void trackPaths_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<QStringList>>("paths");
        using Paths = QList<QStringList>;

        QTest::newRow("albums") << "plain" << int(ctAlbums) << Paths { { albums, "KEY" } };
        QTest::newRow("all tracks") << "plain" << int(ctAllTracks) << Paths { { " !!All Tracks" } };
        QTest::newRow("artists: album artist")
            << "plain" << int(ctArtists) << Paths { { artists, "Beatles" } };
        // An album that is not a compilation and has no album artist is still listed under
        // Artists, by the track's first named artist, but the Artists/Albums row below expects no
        // place for it.
        QTest::newRow("artists: first named artist")
            << "noAlbumArtist" << int(ctArtists) << Paths { { artists, "Paul" } };
        QTest::newRow("artists: nobody") << "noArtists" << int(ctArtists) << Paths { { artists, "Unknown" } };
        QTest::newRow("artists/albums: album artist")
            << "plain" << int(ctArtistsAlbums) << Paths { { artistsAlbums, "Beatles", "KEY" } };
        QTest::newRow("artists/albums: no album artist")
            << "noAlbumArtist" << int(ctArtistsAlbums) << Paths {};
        QTest::newRow("artists/albums: compilation")
            << "compilation" << int(ctArtistsAlbums) << Paths { { artistsAlbums, "Cher", "KEY" } };
        QTest::newRow("artists/albums: compilation with album artist")
            << "compilationAlbumArtist" << int(ctArtistsAlbums)
            << Paths { { artistsAlbums, "Various", "KEY" } };
        QTest::newRow("composer") << "plain" << int(ctComposers)
                                  << Paths { { composersKey, "Lennon", "KEY" } };
        QTest::newRow("no composer") << "noArtists" << int(ctComposers)
                                     << Paths { { composersKey, "Unknown", "KEY" } };
        QTest::newRow("no conductor")
            << "plain" << int(ctConductors) << Paths { { " !!Conductors", "Unknown", "KEY" } };
        QTest::newRow("no grouping") << "plain" << int(ctGroupings)
                                     << Paths { { " !!Groupings", "Unknown", "KEY" } };
        QTest::newRow("no orchestra")
            << "plain" << int(ctOrchestras) << Paths { { " !!Orchestras", "Unknown", "KEY" } };
        // One path for each named instrument record in the order of the links, so Piano is there
        // twice and the track is put at that path twice, which leaves one entry.
        QTest::newRow("instruments") << "instruments" << int(ctInstruments)
                                     << Paths { { instrumentsKey, "Piano", "KEY" },
                                            { instrumentsKey, "Guitar", "KEY" },
                                            { instrumentsKey, "Piano", "KEY" } };
        QTest::newRow("no instrument")
            << "plain" << int(ctInstruments) << Paths { { instrumentsKey, "Unknown", "KEY" } };
        // A track with only a top genre gets the level " !!All other tracks" in place of the
        // second genre, so the albums lie at the same depth as for a track with two genre levels.
        QTest::newRow("genre: top only")
            << "plain" << int(ctGenres) << Paths { { genresKey, " !!Rock", " !!All other tracks", "KEY" } };
        QTest::newRow("genre: two levels")
            << "punk" << int(ctGenres) << Paths { { genresKey, " !!Rock", " !!Punk", "KEY" } };
        QTest::newRow("genre: none") << "noArtists" << int(ctGenres)
                                     << Paths { { genresKey, " !!Unknown", " !!All other tracks", "KEY" } };
        QTest::newRow("genre: unnamed")
            << "unnamedGenre" << int(ctGenres)
            << Paths { { genresKey, " !!Unknown", " !!All other tracks", "KEY" } };
        // The Folders category uses one node for the whole path, "My Music/Pop/Abba", with the
        // library's name in place of its folder. Libraries, further down, has one node per folder
        // level.
        QTest::newRow("folder in library")
            << "abba" << int(ctFolders) << Paths { { folders, " !!My Music/Pop/Abba" } };
        // Since the folder is not inside the library's, its full path without the leading slash is
        // the key, and the library's name does not appear.
        QTest::newRow("folder sharing the library's prefix")
            << "musical" << int(ctFolders) << Paths { { folders, " !!musical/x" } };
        QTest::newRow("folder outside the library")
            << "elsewhere" << int(ctFolders) << Paths { { folders, " !!other/y" } };
        QTest::newRow("folder, library path with trailing slash")
            << "trailingSlash" << int(ctFolders) << Paths { { folders, " !!Slash/Jazz" } };
        QTest::newRow("folder is the library's own, with trailing slash")
            << "libraryRoot" << int(ctFolders) << Paths { { folders, " !!Slash" } };
        QTest::newRow("libraries") << "abba" << int(ctLibraries)
                                   << Paths { { librariesKey, " !!My Music", " !!Pop", " !!Abba" } };
        // Libraries goes by the library the track belongs to, so the track is below " !!My Music"
        // even though its folder is outside; the folder levels then come from the full path.
        QTest::newRow("libraries: folder sharing the library's prefix")
            << "musical" << int(ctLibraries)
            << Paths { { librariesKey, " !!My Music", " !!musical", " !!x" } };
        QTest::newRow("libraries: library path with trailing slash")
            << "trailingSlash" << int(ctLibraries) << Paths { { librariesKey, " !!Slash", " !!Jazz" } };
        QTest::newRow("libraries: the library's own folder, with trailing slash")
            << "libraryRoot" << int(ctLibraries) << Paths { { librariesKey, " !!Slash" } };
        // These categories are not filled from tracks, and 16 is no category; each has to give an
        // empty list rather than a path.
        QTest::newRow("none") << "plain" << int(ctNone) << Paths {};
        QTest::newRow("playlists") << "plain" << int(ctPlaylists) << Paths {};
        QTest::newRow("radios") << "plain" << int(ctRadios) << Paths {};
        QTest::newRow("playback queue") << "plain" << int(ctPlaybackQueue) << Paths {};
        QTest::newRow("out of range") << "plain" << 16 << Paths {};
    }

    void trackPaths()
    {
        QFETCH(QString, title);
        QFETCH(int, type);
        QFETCH(QList<QStringList>, paths);
        // Catches a row whose title is not in the shared library, which would otherwise test the
        // paths of a track with id -1.
        QVERIFY(track(title) != -1);
        QCOMPARE(ZelCategoryTree::trackPaths(ZelCategoryType(type), ZelTrackRef(&m_db, track(title)), "KEY"),
            paths);
    }

    // Album 999 has no record. Its tracks are gathered under the name "Unknown" with id -1,
    // whatever the missing id was, and parsing that key gives -1, so it cannot be taken for a real
    // album.
    void albumKeyOfUnknownAlbum()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 id = db.addTrack(lib, 999, "orphan", "/l");
        ZelCategoryTree tree(&db, nullptr, -1);
        tree.addTrackToTree(ZelTrackRef(&db, id));
        const auto node = tree.nodeRefByPath({ albums, "Unknown$id$-1$" }).node;
        QVERIFY(node);
        QCOMPARE(valuesOf(node), QList<qint64> { id });
        QCOMPARE(ZelCategoryTree::parseItemKey({ albums, node->key }), qint64(-1));
    }

    void addTrackToTree()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "", "/l/a");
        const qint64 id = db.addTrack(lib, album, "Song", "/l/a");
        const qint64 gone = db.addTrack(lib, album, "Gone", "/l/a");
        // The record stays in the database but is marked as deleted, so placing it has to do
        // nothing; the lists below expect the other track alone.
        db.tracks[gone].Deleted = true;
        ZelCategoryTree tree(&db, nullptr, -1);
        tree.addTrackToTree(ZelTrackRef(&db, id));
        tree.addTrackToTree(ZelTrackRef(&db, gone));

        // The album exists and merely has no name, so the key says "Unknown" but keeps the real
        // id, unlike the key of an album without a record.
        const QString key = QStringLiteral("Unknown$id$%1$").arg(album);
        QCOMPARE(valuesOf(tree.nodeRefByPath({ albums, key }).node), QList<qint64> { id });
        QCOMPARE(valuesOf(tree.nodeRefByPath({ artists, "Unknown" }).node), QList<qint64> { id });
        QCOMPARE(valuesOf(tree.nodeRefByPath({ librariesKey, " !!L", " !!a" }).node), QList<qint64> { id });
        QCOMPARE(valuesOf(tree.nodeRefByPath({ folders, " !!L/a" }).node), QList<qint64> { id });
        // An empty album name is kept in the entry; only the key says "Unknown".
        QCOMPARE(tree.categoryNode(ctAllTracks)->entries.firstKey().album, QString());
        QVERIFY(tree.categoryNode(ctAllTracks)->leaf);
        // Nothing lands in the categories that are not filled from tracks.
        QVERIFY(tree.categoryNode(ctPlaylists)->children.isEmpty());
        QVERIFY(tree.categoryNode(ctPlaybackQueue)->entries.isEmpty());

        // Placing it again unchanged keeps one entry; with a new title it
        // leaves a second entry of the same track.
        tree.addTrackToTree(ZelTrackRef(&db, id));
        QCOMPARE(tree.categoryNode(ctAllTracks)->entries.size(), 1);
        // The title is part of the compared fields, so the renamed track no longer matches its old
        // entry and gets a second one. This is why a caller takes a track out before changing its
        // record.
        db.tracks[id].Title = "Renamed";
        tree.addTrackToTree(ZelTrackRef(&db, id));
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), (QList<qint64> { id, id }));
    }

    void librariesFoldersAlreadyThere()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        // The two tracks lie in /l/a/b and /l/a, so one folder has both a sub-folder and a track.
        // The ones created first here are placed in the opposite order in the second half.
        const qint64 deep = db.addTrack(lib, album, "deep", "/l/a/b");
        const qint64 shallow = db.addTrack(lib, album, "shallow", "/l/a");
        ZelCategoryTree tree(&db, nullptr, -1, ZelCategoryTree::ServerHost);

        // A folder that already has a sub-folder takes no tracks of its own.
        tree.addTrackToTree(ZelTrackRef(&db, deep));
        tree.addTrackToTree(ZelTrackRef(&db, shallow));
        const ZelCategoryNodeRef folderA = tree.nodeRefByPath({ librariesKey, " !!L", " !!a" });
        QVERIFY(folderA.node->entries.isEmpty());
        QCOMPARE(valuesOf(tree.nodeRefByPath({ librariesKey, " !!L", " !!a", " !!b" }).node),
            QList<qint64> { deep });
        QCOMPARE(keysOf(tree.childItems(folderA)), QStringList { " !!b" });
        // In Libraries this refusal is an expected case and writes no line, unlike in the other
        // categories.
        QCOMPARE(logCount("there're already folders"), 0);

        // A folder that holds tracks still gets the sub-folder, which is
        // then not listed under the leaf.
        FakeMediaDb db2;
        const qint64 lib2 = db2.addLibrary("L", "/l");
        const qint64 album2 = db2.addAlbum(lib2, "A", "/l/a");
        const qint64 shallow2 = db2.addTrack(lib2, album2, "shallow", "/l/a");
        const qint64 deep2 = db2.addTrack(lib2, album2, "deep", "/l/a/b");
        ZelCategoryTree tree2(&db2, nullptr, -1, ZelCategoryTree::ServerHost);
        tree2.addTrackToTree(ZelTrackRef(&db2, shallow2));
        tree2.addTrackToTree(ZelTrackRef(&db2, deep2));
        const ZelCategoryNodeRef folderA2 = tree2.nodeRefByPath({ librariesKey, " !!L", " !!a" });
        QCOMPARE(valuesOf(folderA2.node), QList<qint64> { shallow2 });
        // The sub-folder is in the tree although childItems does not list it: childItems shows
        // nothing below a node that holds tracks itself.
        QCOMPARE(childKeysOf(folderA2.node), QStringList { " !!b" });
        QVERIFY(tree2.childItems(folderA2).isEmpty());

        // Once its own tracks are gone the folder lists the sub-folder, as a
        // tree built without them does.
        tree2.removeTrackFromTree(ZelTrackRef(&db2, shallow2));
        // Marked after the removal, since the tree needs the record to find where the track was
        // placed. The build below then skips the track as well, which makes the two trees
        // comparable.
        db2.tracks[shallow2].Deleted = true;
        QCOMPARE(keysOf(tree2.childItems(folderA2)), QStringList { " !!b" });
        ZelCategoryTree built(&db2, nullptr, -1, ZelCategoryTree::ServerHost);
        built.build();
        QCOMPARE(describeTree(tree2), describeTree(built));
    }

    // The tracks of a hidden library (its drive unplugged) stay in the
    // database but out of the tree; placing one again, as the server does
    // with every track a list edit touched, leaves it out as a build does.
    void tracksOfAHiddenLibraryStayOut()
    {
        FakeMediaDb db;
        const qint64 shown = db.addLibrary("Shown", "/s");
        const qint64 hidden = db.addLibrary("Hidden", "/h");
        // Only the library record is marked; the track in it is not, so the tree has to look at
        // the library to leave that track out.
        db.libraries[hidden].Deleted = true;
        const qint64 artist = db.addArtist("Amy");
        const qint64 here = db.addTrack(shown, db.addAlbum(shown, "A", "/s/a"), "here", "/s/a");
        const qint64 away = db.addTrack(hidden, db.addAlbum(hidden, "B", "/h/b"), "away", "/h/b");
        db.trackArtists[here] = { artist };
        db.trackArtists[away] = { artist };
        ZelCategoryTree tree(&db, nullptr, -1, ZelCategoryTree::ServerHost);
        tree.build();
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), QList<qint64> { here });

        // Both tracks are taken out, although one was not placed. Removing an absent track has to
        // change nothing.
        for (qint64 id : { here, away })
            tree.removeTrackFromTree(ZelTrackRef(&db, id));
        // The rename happens between taking out and placing again, so the tree looks for the old
        // name while it removes and uses the new one while it adds.
        db.artists[artist].Name = QStringLiteral("Amy Lee");
        for (qint64 id : { here, away })
            tree.addTrackToTree(ZelTrackRef(&db, id));
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), QList<qint64> { here });
        ZelCategoryTree built(&db, nullptr, -1, ZelCategoryTree::ServerHost);
        built.build();
        const QStringList kept = describeTree(tree);
        const QStringList expected = describeTree(built);
        QVERIFY2(kept == expected, qPrintable(firstTreeDifference(kept, expected)));
    }

    void otherCategoriesReportFolders()
    {
        // Outside Libraries a node that has sub-nodes refusing a track is a
        // fault worth a line in the log.
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        const qint64 id = db.addTrack(lib, album, "Song", "/l/a");
        ZelCategoryTree tree(&db, nullptr, lib);
        const QString albumKey = QStringLiteral("A$id$%1$").arg(album);
        // Creates a node below the album's node before a track arrives, since placing tracks alone
        // would not give an album sub-nodes. The album then refuses the track, while the other
        // categories still take it.
        tree.nodeByPath({ albums, albumKey, "sub" }, true);
        tree.addTrackToTree(ZelTrackRef(&db, id));
        QVERIFY(tree.nodeRefByPath({ albums, albumKey }).node->entries.isEmpty());
        QCOMPARE(logCount("[ ERROR ] wtf in ZelCategoryTree::addTrack: there're already folders"), 1);
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), QList<qint64> { id });
    }

    // Progress is reported after each full thousand: 2500 tracks give signals at 1000 and 2000 and
    // none at the end. The total is 2500 and not 2501 because the tree is limited to one library
    // and the track of the other is not counted.
    void buildProgress()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 other = db.addLibrary("Other", "/o");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        for (int i = 0; i < 2500; ++i)
            db.addTrack(lib, album, QStringLiteral("t%1").arg(i), "/l/a", quint32(i));
        db.addTrack(other, db.addAlbum(other, "B", "/o/b"), "elsewhere", "/o/b");

        ZelCategoryTree tree(&db, nullptr, lib);
        QSignalSpy spy(&tree, &ZelCategoryTree::TracksAdded);
        tree.build();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0), (QList<QVariant> { 1000, 2500 }));
        QCOMPARE(spy.at(1), (QList<QVariant> { 2000, 2500 }));
        QCOMPARE(tree.categoryNode(ctAllTracks)->entries.size(), 2500);
        QCOMPARE(logCount("[ DEBUG ] tracks processed: 1000"), 1);
        QCOMPARE(logCount("[ DEBUG ] tracks processed: 2000"), 1);
        // 15 is the last category type, so the build gets through to the end of the categories,
        // the play queue included.
        QCOMPARE(logCount("[ DEBUG ] Updating category with id 15"), 1);

        // A second build gives the same tree, not a doubled one.
        tree.build();
        QCOMPARE(tree.categoryNode(ctAllTracks)->entries.size(), 2500);
        QCOMPARE(tree.categoryNode(ctAlbums)->children.size(), 1);
    }

    // A build holds what placing each track in turn gives, node for node and
    // entry for entry, and the two trees change alike afterwards.
    void buildMatchesTrackByTrack_data()
    {
        QTest::addColumn<bool>("interleaved");
        QTest::addColumn<bool>("oneLibrary");
        QTest::newRow("album by album, every library") << false << false;
        QTest::newRow("albums interleaved, every library") << true << false;
        QTest::newRow("albums interleaved, one library") << true << true;
    }

    void buildMatchesTrackByTrack()
    {
        QFETCH(bool, interleaved);
        QFETCH(bool, oneLibrary);
        FakeMediaDb db;
        fillVariedLibrary(db, interleaved);
        const qint64 library = oneLibrary ? db.libraries.keys().first() : -1;
        // Taken before the extra track below is added, so the track-by-track tree gets exactly the
        // tracks that were there for the first build, in the order the database gives them. That
        // order counts where folders lie inside one another.
        const QList<qint64> ids = db.getTrackIds(library);
        QVERIFY(ids.size() > 100);

        ZelCategoryTree built(&db, nullptr, library);
        built.build();
        // Built again over a tree that held a track gone since.
        const qint64 gone = db.addTrack(library, db.addAlbum(library, "Gone", "/music/gone"), "gone");
        // Puts a track into the finished tree and then deletes it in the database without taking
        // it out. The second build has to start from nothing for this entry to go; if it only
        // added, the comparison below would find it.
        built.addTrackToTree(ZelTrackRef(&db, gone));
        db.tracks[gone].Deleted = true;
        built.build();
        ZelCategoryTree placed(&db, nullptr, library);
        for (qint64 id : ids)
            placed.addTrackToTree(ZelTrackRef(&db, id));
        QCOMPARE(describeTree(built), describeTree(placed));

        // Picks each third track, so most albums lose some tracks and keep others, and nodes are
        // left partly filled as well as emptied.
        QList<qint64> changed;
        for (qsizetype i = 0; i < ids.size(); i += 3)
            changed.append(ids.at(i));
        for (ZelCategoryTree *tree : { &built, &placed }) {
            for (qint64 id : changed)
                tree->removeTrackFromTree(ZelTrackRef(&db, id));
        }
        // Compared after removing as well as after adding, so a difference can be put down to one
        // of the two steps.
        QCOMPARE(describeTree(built), describeTree(placed));
        // The titles change only after both trees have let the tracks go. They share the database,
        // so changing them between the two trees would make the second look for titles it does not
        // hold.
        for (qint64 id : changed)
            db.tracks[id].Title += QStringLiteral(" (live)");
        for (ZelCategoryTree *tree : { &built, &placed }) {
            for (qint64 id : changed)
                tree->addTrackToTree(ZelTrackRef(&db, id));
        }
        QCOMPARE(describeTree(built), describeTree(placed));
    }

    // A tree kept up change by change, the way the server and the frontend
    // keep theirs (a changed track is taken out before its records change and
    // placed again after), holds what a tree built afresh from the same
    // records holds: no entry left under an old name, no node left empty, no
    // track missing. The changes are drawn at random from a fixed seed.
    void keptTreeMatchesABuild_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("startBuilt");
        QTest::newRow("seed 1, built first") << quint32(1) << true;
        QTest::newRow("seed 2, built first") << quint32(2) << true;
        QTest::newRow("seed 3, placed first") << quint32(3) << false;
        QTest::newRow("seed 4, placed first") << quint32(4) << false;
    }

    void keptTreeMatchesABuild()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, startBuilt);
        QRandomGenerator random(seed);
        // Draws one element at random; the list must not be empty. Repeated names in a list make
        // equal records and titles more likely.
        const auto pick = [&random](const auto &list) { return list.at(random.bounded(int(list.size()))); };
        FakeMediaDb db;
        // Folders never lie inside one another: where they do, the Libraries
        // category depends on the order tracks arrive in, by design.
        const QList<qint64> libraries = { db.addLibrary("Music", "/music"), db.addLibrary("More", "/more") };
        QList<qint64> people;
        for (const char *name : { "Amy", "Bob", "", "Amy", "Cid", "Unknown" })
            people.append(db.addArtist(QString::fromLatin1(name)));
        QList<qint64> composers;
        for (const char *name : { "Bach", "", "Berg", "Bach" })
            composers.append(db.addComposer(QString::fromLatin1(name)));
        const QList<qint64> conductors = { -1, db.addConductor("Solti"), db.addConductor("Abbado") };
        const QList<qint64> orchestras = { -1, db.addOrchestra("LSO"), db.addOrchestra("") };
        const QList<qint64> groupings = { -1, db.addGrouping("Live"), db.addGrouping("Studio") };
        const QList<qint64> instruments
            = { db.addInstrument("Piano"), db.addInstrument(""), db.addInstrument("Oboe") };
        const qint64 rock = db.addGenre("Rock");
        const qint64 punk = db.addGenre("Punk", rock);
        const QList<qint64> genres
            = { -1, rock, punk, db.addGenre("Hardcore", punk), db.addGenre("Jazz"), db.addGenre("") };
        const QStringList albumNames = { "Gold", "Blue", "", "Gold", "Live" };
        const QStringList titles = { "One", "Two", "Two", "Three" };
        // The folder name contains the next free id of the database, for example "/music/f57",
        // which makes each album's folder its own and keeps the folders side by side. One album in
        // three on average is a compilation, and one in three has no album artist.
        const auto newAlbum = [&] {
            const qint64 library = pick(libraries);
            const QString path = db.libraries.value(library).Path + QStringLiteral("/f%1").arg(db.nextId);
            return db.addAlbum(library, pick(albumNames), path, random.bounded(3) == 0,
                random.bounded(3) == 0 ? -1 : pick(people));
        };
        QList<qint64> albums;
        for (int a = 0; a < 6; ++a)
            albums.append(newAlbum());
        // Gives a track one to three artists, since the loop runs down to 0 inclusive, but none to
        // two instruments, since that loop stops before 0. The same record can be drawn twice, and
        // -1 or a nameless record can be drawn where the list has one.
        const auto setTrackLinks = [&](qint64 id) {
            QList<qint64> artists;
            for (int n = random.bounded(3); n >= 0; --n)
                artists.append(pick(people));
            db.trackArtists[id] = artists;
            db.trackComposer[id] = pick(composers);
            db.trackConductor[id] = pick(conductors);
            db.trackOrchestra[id] = pick(orchestras);
            db.trackGrouping[id] = pick(groupings);
            db.trackGenre[id] = pick(genres);
            QList<qint64> played;
            for (int n = random.bounded(3); n > 0; --n)
                played.append(pick(instruments));
            db.trackInstruments[id] = played;
        };
        // The track takes library and folder from its album, as moveToAlbum does, so the records
        // agree with each other before the tree sees them.
        const auto newTrack = [&] {
            const qint64 album = pick(albums);
            const ZelAlbum record = db.albums.value(album);
            const qint64 id = db.addTrack(record.idLibrary, album, pick(titles), record.Path,
                quint32(random.bounded(4)), quint32(random.bounded(2)));
            setTrackLinks(id);
            return id;
        };
        for (int n = 0; n < 40; ++n)
            newTrack();

        ZelCategoryTree kept(&db, nullptr, -1);
        // Half of the rows start from a build and half from single placements, so the changes
        // below are tried on both ways of making a tree.
        if (startBuilt) {
            kept.build();
        } else {
            for (qint64 id : db.getTrackIds(-1))
                kept.addTrackToTree(ZelTrackRef(&db, id));
        }
        const auto liveTracks = [&db] { return db.getTrackIds(-1); };
        // Leaves out deleted tracks: they are not in the tree, and an edit of their album does not
        // have to move them.
        const auto tracksOfAlbum = [&db](qint64 album) {
            QList<qint64> ids;
            for (const ZelTrack &track : std::as_const(db.tracks)) {
                if (!track.Deleted && track.idAlbum == album)
                    ids.append(track.id);
            }
            return ids;
        };
        // Takes the tracks out, changes the records, places them again.
        const auto change = [&kept, &db](const QList<qint64> &ids, const std::function<void()> &edit) {
            // All tracks go out before the edit, not one by one around it, because one edit can
            // move many of them. After it the tree would look under the new names and miss the old
            // entries. Callers therefore have to pass each track that the edit reaches.
            for (qint64 id : ids)
                kept.removeTrackFromTree(ZelTrackRef(&db, id));
            edit();
            for (qint64 id : ids)
                kept.addTrackToTree(ZelTrackRef(&db, id));
        };
        // A track into an album, with the album's library and folder.
        const auto moveToAlbum = [&db, &change](qint64 id, qint64 album) {
            // Changes album, library and folder in one edit. With only the album changed, Folders
            // and Libraries would still go by the old folder.
            change({ id }, [&] {
                ZelTrack &track = db.tracks[id];
                const ZelAlbum record = db.albums.value(album);
                track.idAlbum = album;
                track.idLibrary = record.idLibrary;
                track.FilePath = record.Path;
            });
        };

        // Records the steps in words. It goes into the message when a comparison fails, which
        // shows the way to the difference together with the seed.
        QStringList done;
        for (int step = 1; step <= 240; ++step) {
            const QList<qint64> live = liveTracks();
            const qint64 id = live.isEmpty() ? -1 : pick(live);
            // Below ten tracks the step adds one, so the library does not run empty and the id -1
            // chosen for an empty list is not used. Otherwise a number from 0 to 11 is drawn,
            // where 11 has no case of its own and takes the default.
            const int what = live.size() < 10 ? 0 : random.bounded(12);
            switch (what) {
            case 0:
                done.append(QStringLiteral("add"));
                kept.addTrackToTree(ZelTrackRef(&db, newTrack()));
                break;
            case 1:
                done.append(QStringLiteral("delete %1").arg(id));
                // Out of the tree first, then marked as deleted: placing and finding a track
                // depend on its record, so the mark must not come first.
                kept.removeTrackFromTree(ZelTrackRef(&db, id));
                db.tracks[id].Deleted = true;
                break;
            case 2:
                done.append(QStringLiteral("links of %1").arg(id));
                change({ id }, [&] { setTrackLinks(id); });
                break;
            case 3:
                done.append(QStringLiteral("title and numbers of %1").arg(id));
                change({ id }, [&] {
                    ZelTrack &track = db.tracks[id];
                    track.Title = pick(titles);
                    track.TrackNumber = quint32(random.bounded(4));
                    track.DiscNumber = quint32(random.bounded(2));
                });
                break;
            case 4: {
                done.append(QStringLiteral("%1 to another album").arg(id));
                // One move in four goes to a new album and the rest to a known one, which may be
                // the album the track is in already; then it is taken out and placed where it was.
                const qint64 album = random.bounded(4) == 0 ? newAlbum() : pick(albums);
                if (!albums.contains(album))
                    albums.append(album);
                moveToAlbum(id, album);
                break;
            }
            case 5: {
                const qint64 album = db.tracks.value(id).idAlbum;
                done.append(QStringLiteral("album artist of %1").arg(album));
                // The album artist decides the place of all tracks of the album and is part of
                // their order, so the whole album is taken out and not just the drawn track.
                change(tracksOfAlbum(album), [&] {
                    if (random.bounded(3) == 0)
                        db.albumArtist.remove(album);
                    else
                        db.albumArtist[album] = pick(people);
                });
                break;
            }
            case 6: {
                const qint64 album = db.tracks.value(id).idAlbum;
                done.append(QStringLiteral("compilation mark of %1").arg(album));
                // The mark changes whether an album without an album artist appears under
                // Artists/Albums at all, so tracks can appear there or vanish with this step.
                change(tracksOfAlbum(album),
                    [&] { db.albums[album].Compilation = !db.albums[album].Compilation; });
                break;
            }
            case 7: {
                const qint64 album = db.tracks.value(id).idAlbum;
                done.append(QStringLiteral("name and year of %1").arg(album));
                // The name is in the album's key and in the entries. Equal names can be drawn
                // again, so the step may also leave the name as it was.
                change(tracksOfAlbum(album), [&] {
                    db.albums[album].Name = pick(albumNames);
                    db.albums[album].Year = quint32(1990 + random.bounded(3));
                });
                break;
            }
            case 8: {
                // A list edit renames one record; every track it reaches is
                // taken out first.
                const qint64 person = pick(people);
                done.append(QStringLiteral("rename artist %1").arg(person));
                QList<qint64> reached;
                for (qint64 track : live) {
                    // An artist reaches a track in two ways, as one of the track's own artists and
                    // as the album artist. Leaving out either would keep entries under the old
                    // name. The default -1 stands for an album without an artist and does not
                    // equal a drawn id.
                    if (db.trackArtists.value(track).contains(person)
                        || db.albumArtist.value(db.tracks.value(track).idAlbum, -1) == person)
                        reached.append(track);
                }
                change(reached, [&] {
                    // The new name can be that of another artist or empty, so nodes may merge into
                    // one or move to "Unknown", and may have to come apart again later.
                    db.artists[person].Name = pick(QStringList { "Amy", "Dee", "", "Bob" });
                });
                break;
            }
            case 9: {
                // mid(1) cuts off the -1 at the front of the list, which is no record to rename.
                const qint64 genre = pick(genres.mid(1));
                done.append(QStringLiteral("rename genre %1").arg(genre));
                QList<qint64> reached;
                for (qint64 track : live) {
                    // Goes by the whole genre path and not only the track's own genre: renaming
                    // Rock has to take out the tracks of Punk and Hardcore below it too.
                    if (db.getTrackGenrePathIds(track).contains(genre))
                        reached.append(track);
                }
                change(reached, [&] {
                    db.genres[genre].Name = pick(QStringList { "Rock", "Pop", "", "Punk" });
                });
                break;
            }
            case 10: {
                const qint64 composer = pick(composers);
                done.append(QStringLiteral("rename composer %1").arg(composer));
                QList<qint64> reached;
                for (qint64 track : live) {
                    // A composer is linked to the track directly, so one comparison is enough to
                    // find the tracks a rename reaches.
                    if (db.trackComposer.value(track, -1) == composer)
                        reached.append(track);
                }
                change(reached, [&] {
                    db.composers[composer].Name = pick(QStringList { "Bach", "Berg", "" });
                });
                break;
            }
            default: {
                done.append(QStringLiteral("%1 to another library folder").arg(id));
                // The new album may be in either library, so the track can change library along
                // with the folder. A new album starts empty, which leaves this track alone in it
                // until others follow.
                const qint64 album = newAlbum();
                albums.append(album);
                moveToAlbum(id, album);
                break;
            }
            }
            // A build at each step would be slow, so twelve of the 240 steps are checked. An error
            // shows up at most 20 steps after it arose, and the list of steps helps to narrow it
            // down.
            if (step % 20 == 0) {
                ZelCategoryTree built(&db, nullptr, -1);
                built.build();
                const QString difference = keptTreeDifference(kept, built, done);
                QVERIFY2(difference.isEmpty(), qPrintable(difference));
            }
        }
    }

    // A rebuild replaces the nodes below the categories and frees the old
    // ones on another thread. A node a view still holds stays whole and
    // readable there, while the tree shows the new node at its path.
    void nodeHeldAcrossRebuilds()
    {
        FakeMediaDb db;
        fillVariedLibrary(db, true);
        ZelCategoryTree tree(&db, nullptr, -1);
        tree.build();
        const QSharedPointer<ZelCategoryNode> albumsNode = tree.categoryNode(ctAlbums);
        QVERIFY(albumsNode->children.size() > 1);
        // Two nodes are held: an album directly below its category, and an album one level further
        // down below an artist. In this way both a child of a category and a deeper node have to
        // outlive the rebuild.
        const ZelCategoryNodeRef held(albumsNode->children.first(), &tree);
        // Path and ids are taken before the first rebuild, as the values to compare with later.
        // The path is needed to find the new node at the same place.
        const QStringList path = held.path();
        const QList<qint64> ids = held.itemIds();
        QVERIFY(!ids.isEmpty());
        const QSharedPointer<ZelCategoryNode> artists = tree.categoryNode(ctArtistsAlbums);
        QVERIFY(!artists->children.isEmpty() && !artists->children.first()->children.isEmpty());
        const ZelCategoryNodeRef deep(artists->children.first()->children.first(), &tree);
        const QList<qint64> deepIds = deep.itemIds();
        QVERIFY(!deepIds.isEmpty());

        std::atomic<bool> stop { false };
        std::atomic<int> reads { 0 };
        QThread *reader = QThread::create([&] {
            while (!stop) {
                for (const ZelCategoryNodeRef &ref : { held, deep }) {
                    // The lock is taken for each node and released before the next, which gives
                    // the rebuilding thread a chance to get in between the two.
                    const QSharedPointer<QReadLocker> locker = tree.readLocker();
                    qint64 sum = 0;
                    for (auto it = ref.node->entries.cbegin(); it != ref.node->entries.cend(); ++it)
                        sum += it.value() + it.key().title.size();
                    // The entries have ids and titles, so a sum of 0 would mean a node that has
                    // lost its entries; the reader stops there and counts no more reads.
                    if (sum == 0)
                        return;
                }
                ++reads;
            }
        });
        reader->start();
        QElapsedTimer timer;
        timer.start();
        int builds = 0;
        // Goes on until there were at least 5 builds and 100 reads, but starts no build after 3 s.
        // With 100 reads after two builds, for example, three more builds follow.
        while ((builds < 5 || reads < 100) && timer.elapsed() < 3000) {
            tree.build();
            ++builds;
        }
        stop = true;
        QVERIFY(reader->wait(60000));
        delete reader;
        QVERIFY(reads > 0);

        // The held nodes still answer with the ids and the path from before, although the tree has
        // been rebuilt several times. The lookup after them finds a different node with the same
        // ids at that path.
        QCOMPARE(held.itemIds(), ids);
        QCOMPARE(held.path(), path);
        QCOMPARE(deep.itemIds(), deepIds);
        const ZelCategoryNodeRef rebuilt = tree.nodeRefByPath(path);
        QVERIFY(rebuilt.isValid());
        QVERIFY(rebuilt.node != held.node);
        QCOMPARE(rebuilt.itemIds(), ids);
    }

    // One build has to fill the categories that do not come from tracks too. The values differ by
    // category: the playlist holds the position 0, while Radios, the play queue and All Tracks
    // hold ids.
    void buildFillsEveryCategory()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        const qint64 id = db.addTrack(lib, album, "Song", "/l/a");
        const qint64 station = db.addRadio("Station", db.addGenre("Jazz"));
        const qint64 playlist = db.addPlaylist("Mine", { ZelPlaylistEntry(1, id) });
        FakePlayQueue queue;
        queue.items = { { station, 2 } };
        ZelCategoryTree tree(&db, &queue, lib);
        tree.build();

        QCOMPARE(
            valuesOf(tree.nodeRefByPath({ playlistsKey, QStringLiteral("Mine$id$%1$").arg(playlist) }).node),
            QList<qint64> { 0 });
        QCOMPARE(valuesOf(tree.nodeRefByPath({ radiosKey, "Jazz" }).node), QList<qint64> { station });
        QCOMPARE(valuesOf(tree.categoryNode(ctPlaybackQueue)), QList<qint64> { station });
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), QList<qint64> { id });
    }

    // A playlist's values are its positions; where a position happens to be
    // the playlist's id it is not kept apart, and paging must not tell.
    void playlistPositionsBesideTheId()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        QList<qint64> tracks;
        for (int i = 0; i < 3; ++i)
            tracks.append(db.addTrack(lib, album, QStringLiteral("Song %1").arg(i), "/l/a"));
        // The playlist's id comes next; two positions past it suffice.
        QList<ZelPlaylistEntry> items;
        QList<qint64> positions;
        // The playlist will get the id nextId, so the positions run from 0 to one past it. If
        // nextId is 7, there are nine positions, 0 to 8, and position 7 equals the playlist's id.
        for (qint64 at = 0; at <= db.nextId + 1; ++at) {
            items.append(ZelPlaylistEntry(1, tracks.at(at % tracks.size())));
            positions.append(at);
        }
        const qint64 playlist = db.addPlaylist("Mine", items);
        // Makes sure the setup does what the test needs: the id and the position after it both
        // have to be positions in the list.
        QVERIFY(playlist + 1 < items.size());
        ZelCategoryTree tree(&db, nullptr, lib);
        tree.build();

        const ZelCategoryNodeRef ref
            = tree.nodeRefByPath({ playlistsKey, QStringLiteral("Mine$id$%1$").arg(playlist) });
        QCOMPARE(ref.itemIds(), positions);
        // A page across the critical position, with one neighbour on each side, so a value that is
        // stored and one that is derived from the id have to come out alike.
        QCOMPARE(ref.itemIds(playlist - 1, 3), QList<qint64>({ playlist - 1, playlist, playlist + 1 }));
        QVERIFY(ref.hasItem(playlist));
        // The number of items is the first position past the end, so it must not be found.
        QVERIFY(!ref.hasItem(items.size()));
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), tracks);
    }

    void removeTrack()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 abba = db.addArtist("Abba");
        const qint64 gold = db.addAlbum(lib, "Gold", "/l/gold", false, abba);
        const qint64 waterloo = db.addAlbum(lib, "Waterloo", "/l/waterloo", false, abba);
        const qint64 one = db.addTrack(lib, gold, "One", "/l/gold");
        const qint64 two = db.addTrack(lib, waterloo, "Two", "/l/waterloo");
        const qint64 three = db.addTrack(lib, waterloo, "Three", "/l/waterloo");
        ZelCategoryTree tree(&db, nullptr, lib);
        tree.build();

        const QString goldKey = QStringLiteral("Gold$id$%1$").arg(gold);
        const QString waterlooKey = QStringLiteral("Waterloo$id$%1$").arg(waterloo);
        // Gold had this one track, so its node goes from Albums and from below Abba, while Abba
        // stays because Waterloo is still there. Both albums lie under one artist to show that
        // removal stops at the first node still in use.
        tree.removeTrackFromTree(ZelTrackRef(&db, one));
        const auto abbaNode = tree.nodeRefByPath({ artistsAlbums, "Abba" }).node;
        QCOMPARE(childKeysOf(abbaNode), QStringList { waterlooKey });
        QVERIFY(tree.nodeRefByPath({ albums, goldKey }).node.isNull());
        // Disc and track numbers are equal, so the title decides and "Three" comes before "Two",
        // against the order in which they were added.
        QCOMPARE(valuesOf(tree.nodeRefByPath({ artists, "Abba" }).node), (QList<qint64> { three, two }));

        tree.removeTrackFromTree(ZelTrackRef(&db, two));
        tree.removeTrackFromTree(ZelTrackRef(&db, three));
        // With the last album gone the artist's node goes as well, but the clearing up ends at the
        // category: the category nodes and the fifteen children of the root stay.
        QVERIFY(tree.nodeRefByPath({ artistsAlbums, "Abba" }).node.isNull());
        QVERIFY(tree.categoryNode(ctArtistsAlbums));
        QVERIFY(tree.categoryNode(ctAlbums)->children.isEmpty());
        QVERIFY(tree.categoryNode(ctGenres)->children.isEmpty());
        QVERIFY(tree.categoryNode(ctLibraries)->children.isEmpty());
        QVERIFY(tree.categoryNode(ctAllTracks)->entries.isEmpty());
        QCOMPARE(tree.categoryNode(ctNone)->children.size(), 15);

        // Removing a track that is not there leaves nothing behind.
        const qint64 stranger = db.addTrack(lib, db.addAlbum(lib, "New", "/l/new"), "Stranger", "/l/new");
        // Looking for the places of a track that was not placed must not create nodes on the way;
        // the empty categories below would show them.
        tree.removeTrackFromTree(ZelTrackRef(&db, stranger));
        QVERIFY(tree.categoryNode(ctAlbums)->children.isEmpty());
        QVERIFY(tree.categoryNode(ctFolders)->children.isEmpty());

        // A track placed under an id the database does not know (a failed
        // insert places id -1) is taken out again like any other.
        tree.addTrackToTree(ZelTrackRef(&db, -1));
        QCOMPARE(valuesOf(tree.categoryNode(ctAllTracks)), QList<qint64> { -1 });
        tree.removeTrackFromTree(ZelTrackRef(&db, -1));
        QVERIFY(tree.categoryNode(ctAllTracks)->entries.isEmpty());
        QVERIFY(tree.categoryNode(ctArtists)->children.isEmpty());
    }

    void playlists()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 song = db.addTrack(lib, db.addAlbum(lib, "A", "/l/a"), "Song", "/l/a");
        const qint64 station = db.addRadio("Station");
        // The playlist is first made from its id alone and then read back by that id, so that it
        // has its name and entries. The entry of kind 9 is neither a track nor a station and has
        // to be skipped.
        ZelPlaylist playlist(db.addPlaylist(
            "Mix", { ZelPlaylistEntry(1, song), ZelPlaylistEntry(9, song), ZelPlaylistEntry(2, station) }));
        playlist = db.getPlaylist(playlist.id);
        ZelCategoryTree tree(&db, nullptr, lib);
        tree.addPlaylist(playlist);

        const QString key = ZelCategoryTree::makeItemKey(playlist);
        const auto node = tree.nodeRefByPath({ playlistsKey, key }).node;
        QVERIFY(node);
        QVERIFY(node->leaf);
        // The values are the positions in the playlist. The skipped entry keeps its number, so the
        // station is at 2 and not at 1, and the value still points at the right item of the
        // playlist.
        QCOMPARE(valuesOf(node), (QList<qint64> { 0, 2 }));
        const QList<ZelCategoryEntry> entries = node->entries.keys();
        QCOMPARE(entries.at(0).position, qint64(0));
        QCOMPARE(entries.at(0).kind, 1);
        QCOMPARE(entries.at(0).title, QStringLiteral("Song"));
        QCOMPARE(entries.at(1).position, qint64(2));
        QCOMPARE(entries.at(1).kind, 2);
        QCOMPARE(entries.at(1).title, QStringLiteral("Station"));
        // Both entries carry the id of the playlist and not that of the track or the station. The
        // position keeps them apart, even if one track is in the list twice.
        QCOMPARE(entries.at(0).id, playlist.id);
        QCOMPARE(entries.at(1).id, playlist.id);

        tree.removePlaylist(playlist);
        QVERIFY(tree.categoryNode(ctPlaylists)->children.isEmpty());
    }

    void playQueue()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 song = db.addTrack(lib, db.addAlbum(lib, "A", "/l/a"), "Song", "/l/a");
        const qint64 station = db.addRadio("Station");
        FakePlayQueue queue;
        // The item of kind 5 is skipped. In contrast to a playlist, the values are the ids of the
        // track and the station, while the position in the entry still counts the skipped item, 0
        // and then 2.
        queue.items = { { song, 1 }, { song, 5 }, { station, 2 } };
        ZelCategoryTree tree(&db, &queue, lib);
        tree.updateCategory(ctPlaybackQueue);

        const auto node = tree.categoryNode(ctPlaybackQueue);
        QVERIFY(node->leaf);
        QCOMPARE(valuesOf(node), (QList<qint64> { song, station }));
        const QList<ZelCategoryEntry> entries = node->entries.keys();
        QCOMPARE(entries.at(0).position, qint64(0));
        QCOMPARE(entries.at(0).kind, 1);
        QCOMPARE(entries.at(1).position, qint64(2));
        QCOMPARE(entries.at(1).kind, 2);
        QCOMPARE(entries.at(1).id, station);

        // A refresh replaces the queue rather than adding to it.
        queue.items = { { station, 2 } };
        // The node fetched before is used again afterwards: a refresh has to fill the same
        // category node and not put a new one in its place.
        tree.updateCategory(ctPlaybackQueue);
        QCOMPARE(valuesOf(node), QList<qint64> { station });

        // Without a play-queue source (the server) the category stays empty.
        ZelCategoryTree server(&db, nullptr, -1, ZelCategoryTree::ServerHost);
        server.updateCategory(ctPlaybackQueue);
        QVERIFY(server.categoryNode(ctPlaybackQueue)->entries.isEmpty());
    }

    // A reader beside an update of the Radios or Playlists category (a
    // Browse while a station is edited) finds it whole, as it was or as it
    // becomes.
    void updatedCategoryStaysWhole_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("radios") << int(ctRadios);
        QTest::newRow("playlists") << int(ctPlaylists);
    }

    void updatedCategoryStaysWhole()
    {
        QFETCH(int, type);
        const auto category = ZelCategoryType(type);
        WatchedMediaDb db;
        // Either category ends up with two entries: the two stations for Radios, or two playlists
        // with one item each for Playlists.
        const qint64 station = db.addRadio("Station", db.addGenre("Jazz"));
        db.addRadio("Other");
        db.addPlaylist("Mine", { ZelPlaylistEntry(2, station) });
        db.addPlaylist("Yours", { ZelPlaylistEntry(2, station) });
        ZelCategoryTree tree(&db, nullptr, -1, ZelCategoryTree::ServerHost);
        tree.updateCategory(category);
        QCOMPARE(entriesBelow(tree.categoryNode(category)), 2);

        // Written by the reader thread and read by this one. No lock is needed because the wait()
        // below ends before the list is used.
        QList<int> seen;
        // Set after the first update, so it runs in the second one only, when the category is
        // already full. A reader on another thread then counts the entries from within the update:
        // 0 would mean that the category was emptied before the new list was read.
        db.onList = [&] {
            QThread *reader = QThread::create([&] {
                const QSharedPointer<QReadLocker> locker = tree.readLocker();
                seen.append(entriesBelow(tree.categoryNode(category)));
            });
            reader->start();
            // The updating thread itself waits here. If it held the write lock while it read the
            // list, the reader could not get its lock and this would fail after ten seconds.
            QVERIFY(reader->wait(10000));
            delete reader;
        };
        tree.updateCategory(category);
        // Exactly one item, so the list was read once, and the reader saw both entries at that
        // moment.
        QCOMPARE(seen, QList<int> { 2 });
        QCOMPARE(entriesBelow(tree.categoryNode(category)), 2);
    }

    void radios()
    {
        FakeMediaDb db;
        // A genre of blanks counts as no name and goes under "Unknown" with the station that has
        // no genre. " Jazz " keeps its blanks in the key, so blanks are ignored only when deciding
        // whether there is a name.
        const qint64 blank = db.addRadio("Blank", db.addGenre("  "));
        const qint64 padded = db.addRadio("Padded", db.addGenre(" Jazz "));
        const qint64 none = db.addRadio("None");
        ZelCategoryTree tree(&db, nullptr, -1);
        tree.updateCategory(ctRadios);

        const auto radiosNode = tree.categoryNode(ctRadios);
        QCOMPARE(childKeysOf(radiosNode), (QStringList { " Jazz ", "Unknown" }));
        QCOMPARE(
            valuesOf(tree.nodeRefByPath({ radiosKey, "Unknown" }).node), (QList<qint64> { blank, none }));
        QCOMPARE(valuesOf(tree.nodeRefByPath({ radiosKey, " Jazz " }).node), QList<qint64> { padded });

        tree.removeRadio(db.getRadio(padded));
        // The genre's node goes with its last station, even though the category itself stays.
        QCOMPARE(childKeysOf(radiosNode), QStringList { "Unknown" });
        // Only "Unknown" left: the category lists nothing.
        QVERIFY(tree.childItems(tree.categoryNodeRef(ctRadios)).isEmpty());
        tree.removeRadio(db.getRadio(blank));
        tree.removeRadio(db.getRadio(none));
        QVERIFY(radiosNode->children.isEmpty());
    }

    void childItems()
    {
        FakeMediaDb db;
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 rock = db.addGenre("Rock");
        const qint64 jazz = db.addGenre("Jazz");
        const qint64 album = db.addAlbum(lib, "A", "/l/a");
        const qint64 song = db.addTrack(lib, album, "Song", "/l/a");
        // One album with a track in each of two genres, so the album's key appears below both, and
        // taking out one track later empties one genre only.
        db.trackGenre[song] = rock;
        const qint64 other = db.addTrack(lib, album, "Other", "/l/a");
        db.trackGenre[other] = jazz;
        ZelCategoryTree tree(&db, nullptr, lib);
        tree.build();

        // Root in classic mode: the default list, no Libraries in the frontend.
        const ZelCategoryNodeRef root = tree.nodeRefByPath({});
        QCOMPARE(keysOf(tree.childItems(root)),
            (QStringList { artists, artistsAlbums, genresKey, albums, folders, " !!All Tracks", playlistsKey,
                radiosKey }));

        // A genre whose only child is "All other tracks" lists the albums.
        const QString albumKey = QStringLiteral("A$id$%1$").arg(album);
        QCOMPARE(
            keysOf(tree.childItems(tree.nodeRefByPath({ genresKey, " !!Rock" }))), QStringList { albumKey });

        // A category whose only child is "Unknown" lists nothing.
        QCOMPARE(childKeysOf(tree.categoryNode(ctComposers)), QStringList { "Unknown" });
        QVERIFY(tree.childItems(tree.categoryNodeRef(ctComposers)).isEmpty());
        // A leaf and a null reference list nothing.
        QVERIFY(tree.childItems(tree.nodeRefByPath({ albums, albumKey })).isEmpty());
        QVERIFY(tree.childItems(ZelCategoryNodeRef()).isEmpty());

        // Genre mode: the top genres follow the other categories.
        tree.setSortingMode(1);
        // In this mode the Genres category itself is not listed; its children take its place at
        // the end. The root reference from before is used again, so the change of mode acts on a
        // reference that already exists.
        QCOMPARE(keysOf(tree.childItems(root)),
            (QStringList { " !!All Tracks", playlistsKey, radiosKey, " !!Jazz", " !!Rock" }));

        // A node that has left the tree (with its parent) does not pose as the root.
        const ZelCategoryNodeRef level = tree.nodeRefByPath({ genresKey, " !!Rock", " !!All other tracks" });
        // Only this node is held, not its parent. Removing the only Rock track takes the genre out
        // of the tree and frees the parent, which leaves a node without a parent, just like the
        // root; childItems has to tell the two apart.
        QVERIFY(level.isValid());
        tree.removeTrackFromTree(ZelTrackRef(&db, song));
        QVERIFY(level.node->parent.isNull());
        QVERIFY(tree.childItems(level).isEmpty());
    }

    void dump()
    {
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        // The node is made by hand, with known ids and no tracks in the database, so the expected
        // text can be written out in full.
        auto node = ZelCategoryNode::createChild(tree.categoryNode(ctAlbums));
        node->key = "Gold$id$3$";
        node->leaf = true;
        node->entries.insert(entry(3, "", "Gold", 0, 1, "a", 7), 7);
        node->entries.insert(entry(3, "", "Gold", 0, 2, "b", 9), 9);

        QString text;
        QTextStream out(&text);
        // Depth 1 indents both lines by four blanks. The text has the key, the category taken from
        // the parent, the leaf mark and then the values, each followed by a comma and a blank, the
        // last one too.
        tree.dump(ZelCategoryNodeRef(node, &tree), 1, out);
        QCOMPARE(text, QStringLiteral("    'Gold$id$3$' (category 1, leaf: 1)\n    Contains: 7, 9, \n"));

        text.clear();
        // A null reference writes nothing at all, not even an empty line.
        tree.dump(ZelCategoryNodeRef(), 0, out);
        QVERIFY(text.isEmpty());
    }

    // The entries of an album or an artist share one copy of their album,
    // artists and genres texts, whether placed one by one or built: a copy
    // per entry cost memory, and the search answers a shared text once.
    void entriesShareTexts_data()
    {
        QTest::addColumn<bool>("build");
        QTest::newRow("added one by one") << false;
        QTest::newRow("built") << true;
    }

    void entriesShareTexts()
    {
        QFETCH(bool, build);
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        const qint64 lib = db.addLibrary("L", "/l");
        const qint64 first = db.addArtist("First");
        const qint64 second = db.addArtist("Second");
        const qint64 hard = db.addGenre("Hard Rock", db.addGenre("Rock"));
        QList<qint64> ids;
        // Two albums of two tracks with equal artists and genres, so artists and genres can be
        // shared by four entries and each album text by two.
        for (const QString &name : { QStringLiteral("One"), QStringLiteral("Two") }) {
            const qint64 album = db.addAlbum(lib, name, "/l/" + name);
            for (int n = 1; n <= 2; ++n) {
                const qint64 id = db.addTrack(
                    lib, album, QStringLiteral("%1 %2").arg(name).arg(n), "/l/" + name, quint32(n));
                db.trackArtists[id] = { first, second };
                db.trackGenre[id] = hard;
                ids.append(id);
            }
        }
        if (build) {
            tree.build();
        } else {
            for (qint64 id : std::as_const(ids))
                tree.addTrackToTree(ZelTrackRef(&db, id));
        }

        const QList<ZelCategoryEntry> entries = tree.categoryNodeRef(ctAllTracks).itemEntries();
        QCOMPARE(entries.size(), 4);
        for (const ZelCategoryEntry &e : entries) {
            QCOMPARE(e.artists, QStringLiteral("First, Second"));
            QCOMPARE(e.genres, QStringLiteral("Rock Hard Rock"));
            // Compares the addresses of the characters, not the texts: two equal strings made
            // separately would pass the checks above and fail here. With Qt's implicit sharing
            // equal addresses mean one common buffer.
            QCOMPARE(e.artists.constData(), entries.first().artists.constData());
            QCOMPARE(e.genres.constData(), entries.first().genres.constData());
        }
        // The entries are in order, so 0 and 1 belong to album "One" and 2 and 3 to album "Two";
        // each pair must share one album text.
        QCOMPARE(entries.at(1).album.constData(), entries.at(0).album.constData());
        QCOMPARE(entries.at(3).album.constData(), entries.at(2).album.constData());
    }

    // A page of a node's items is what the whole list holds there, walked to
    // from either end.
    void itemIdPages_data()
    {
        // The node has ten entries, so the rows with a start of 2 and of 7 lie on different sides
        // of the middle. A count of -1 means the rest of the list, and a start outside the list or
        // a count of 0 gives an empty page.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("count");
        QTest::newRow("all") << qint64(0) << qint64(-1);
        QTest::newRow("first three") << qint64(0) << qint64(3);
        QTest::newRow("inside, first half") << qint64(2) << qint64(4);
        QTest::newRow("inside, second half") << qint64(7) << qint64(2);
        QTest::newRow("last one") << qint64(9) << qint64(1);
        QTest::newRow("count past the end") << qint64(8) << qint64(100);
        QTest::newRow("rest from the second half") << qint64(6) << qint64(-1);
        QTest::newRow("at the end") << qint64(10) << qint64(5);
        QTest::newRow("past the end") << qint64(11) << qint64(5);
        QTest::newRow("count 0") << qint64(3) << qint64(0);
        QTest::newRow("negative start") << qint64(-1) << qint64(3);
    }

    void itemIdPages()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, count);
        FakeMediaDb db;
        ZelCategoryTree tree(&db, nullptr, -1);
        auto node = ZelCategoryNode::createChild(tree.categoryNode(ctAlbums));
        node->key = "Ten$id$3$";
        node->leaf = true;
        // Entry i has the track number i + 1 and the value 100 + i, so the values come out as 100
        // to 109. A page from 7 with count 2 is therefore 107, 108.
        for (int i = 0; i < 10; ++i)
            node->entries.insert(entry(3, "", "Ten", 0, i + 1, "t", 100 + i), 100 + i);
        const ZelCategoryNodeRef ref(node, &tree);
        const QList<qint64> all = ref.itemIds();
        // A negative start is handled apart because mid(-1, 3) would return the first two items,
        // whereas the node has to give an empty page.
        const QList<qint64> expected
            = from < 0 || count == 0 ? QList<qint64>() : all.mid(from, count < 0 ? -1 : count);
        QCOMPARE(ref.itemIds(from, count), expected);
        // Paging through a reference without a node gives an empty list too, as the call without
        // arguments does.
        QCOMPARE(ZelCategoryNodeRef().itemIds(0, 3), QList<qint64>());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(TestZelCategoryTree)
#include "tst_zelcategorytree.moc"
