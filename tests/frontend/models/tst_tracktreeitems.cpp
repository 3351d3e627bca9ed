// The track tree's rows over a tracks cache fed with a synthetic library:
// the values each kind of row shows, the tree operations, sorting, filtering
// and the column tables.

#include "trackinfosorterasc.h"
#include "trackinfosorterdesc.h"
#include "tracktablecolumns.h"
#include "tracktreefixture.h"
#include "tracktreeitemcontainer.h"
#include "tracktreeitemradio.h"
#include "tracktreeitemtrack.h"
#include "zelcategorytype.h"

#include <QtTest>

#include <algorithm>
#include <memory>

using namespace TrackTreeFixture;
using TracksFeed::Library;

namespace {

using Outlines = QList<TrackOutline>;

// Builds a group with the given category and, when a parent is given, appends it there. The
// constructor argument and appendChild go together, so the item knows its parent and the parent
// holds the item. The id defaults to -1, the value the addTrack cases use for a group without an
// id. A new group counts as held but not as shown until filter() has run over the tree.
TrackTreeItemContainer *group(ZelAllTracksContainer *tracks, TrackTreeItemContainer *parent, int type,
    qint64 id = -1, const QString &name = QString())
{
    auto *item = new TrackTreeItemContainer(tracks, 0, parent);
    TrackTreeCategoryInfo info;
    info.type = type;
    info.id = id;
    info.name = name;
    item->setCategoryInfo(info);
    if (parent)
        parent->appendChild(item);
    return item;
}

// Unlike group() this needs a parent, which is dereferenced without a check. The id is not
// compared with the cache. Ids in the test libraries start at 1, so loops over a zero based index
// pass i + 1.
TrackTreeItemTrack *track(ZelAllTracksContainer *tracks, TrackTreeItemContainer *parent, qint64 id)
{
    auto *item = new TrackTreeItemTrack(tracks, 0, parent);
    item->setTrackId(id);
    parent->appendChild(item);
    return item;
}

// The ids of the shown rows of one level: tracks as they are, stations
// negated, groups by their name.
QStringList shownRows(const TrackTreeItem *container)
{
    // The flag true on childCount() and child() selects the shown rows, false the held ones. Only
    // one level is read: a root showing group "a" and station 9 gives "a", "radio 9", and the
    // tracks inside "a" do not appear.
    QStringList rows;
    for (int row = 0; row < container->childCount(true); ++row) {
        const TrackTreeItem *item = container->child(row, true);
        if (item->kind() == TrackTreeItem::KindContainer)
            rows.append(item->categoryInfo().name);
        else if (item->kind() == TrackTreeItem::KindRadio)
            rows.append(QStringLiteral("radio %1").arg(item->radioId()));
        else
            rows.append(QString::number(item->trackId()));
    }
    return rows;
}

// An empty id set puts no restriction on collectTracks(), so this lists the shown tracks of the
// whole tree, depth first in their shown order. Stations and rows taken out by the filter are left
// out. A root with group "a" (tracks 1, 4) followed by track 3 gives 1, 4, 3.
QList<qint64> shownTracks(TrackTreeItem *root)
{
    QList<qint64> ids;
    root->collectTracks(QSet<qint64>(), ids);
    return ids;
}

// Every shown row is also held, knows its row, and every held row that is
// not shown answers -1.
void checkRows(const TrackTreeItem *container)
{
    // The held rows are gathered first, so that both directions can be checked: shown rows against
    // this list, then this list against the shown rows.
    QList<const TrackTreeItem *> all;
    for (int i = 0; i < container->childCount(false); ++i)
        all.append(container->child(i, false));
    for (int row = 0; row < container->childCount(true); ++row) {
        const TrackTreeItem *item = container->child(row, true);
        // A failing check returns from this helper only. The failure is recorded for the running
        // test, but the caller goes on with its next statement.
        QVERIFY(all.contains(item));
        QCOMPARE(item->row(), row);
    }
    for (const TrackTreeItem *item : all) {
        bool shown = false;
        // Searched by pointer and not through row(), because row() is the answer under test.
        for (int row = 0; row < container->childCount(true); ++row)
            shown = shown || container->child(row, true) == item;
        if (!shown)
            QCOMPARE(item->row(), -1);
        // Goes down through the held groups, not just the shown ones, so the rows inside a group
        // the filter has hidden are checked too.
        if (item->kind() == TrackTreeItem::KindContainer)
            checkRows(item);
    }
}

} // namespace

// Qt Test calls each private slot as a test and, where a slot of the same name ending in _data
// exists, once for each row of that table. Tests that build items declare their Caches before the
// root item, so the caches outlive the items that were given raw pointers into them. Roles and
// many category types are written as plain numbers, which pins the values themselves and not just
// the names.
class TestTrackTreeItems : public QObject
{
    Q_OBJECT

private slots:
    // The text has two spaces between number and noun, and the noun changes with the count: 1
    // gives "song", 12 gives "songs". Which noun is used depends on the type and on whether the
    // group holds sub groups or tracks.
    void countText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("tracks");
        QTest::addColumn<int>("subGenres");
        QTest::addColumn<QString>("expected");
        // Zero takes the plural, and the type alone must decide the noun, since there is no row to
        // judge by.
        QTest::newRow("empty group") << int(ctArtistsAlbums) << 0 << 0 << "0  albums";
        QTest::newRow("one song") << 1 << 1 << 0 << "1  song";
        QTest::newRow("twelve songs") << 1 << 12 << 0 << "12  songs";
        QTest::newRow("sub genres") << int(ctGenres) << 0 << 2 << "2  sub genres";
        QTest::newRow("one sub genre") << int(ctGenres) << 0 << 1 << "1  sub genre";
        // A genre holding tracks in place of sub groups speaks of albums. Tracks 1, 2 and 3 lie on
        // albums 1, 2 and 3, so the number of rows and the number of albums are both 3.
        QTest::newRow("genre of tracks") << int(ctGenres) << 3 << 0 << "3  albums";
    }
    void countText()
    {
        QFETCH(int, type);
        QFETCH(int, tracks);
        QFETCH(int, subGenres);
        QFETCH(QString, expected);
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *node = group(caches.tracks.get(), &root, type);
        // Each sub genre gets one track of its own, because the filter below hides groups without
        // rows and a hidden sub genre would not show up as a row of the node.
        for (int i = 0; i < subGenres; ++i)
            track(caches.tracks.get(), group(caches.tracks.get(), node, ctGenres), i + 1);
        for (int i = 0; i < tracks; ++i)
            track(caches.tracks.get(), node, i + 1);
        root.filter(QString());
        // An empty group is hidden by the filter; it is asked directly.
        QCOMPARE(node->data(TrackTreeItem::RoleNumber).toString(), expected);
    }

    // A group shows a value only if its rows agree on it; one differing row makes the text empty.
    // Roles 55 and 56 are not shared values but a count and a sum over the rows.
    void commonValues_data()
    {
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("expected");
        // Tracks 1 and 4 share album 1; track 2 is on album 2.
        QTest::newRow("agreeing albums") << QList<qint64> { 1, 4 } << 51 << "Album 0";
        QTest::newRow("disagreeing albums") << QList<qint64> { 1, 2 } << 51 << "";
        // Agreement is judged on the value and not on the album: tracks 1 and 2 lie on different
        // albums, yet both have 16 bits.
        QTest::newRow("agreeing bit depth") << QList<qint64> { 1, 2 } << 40 << "16 bit";
        QTest::newRow("agreeing year") << QList<qint64> { 1, 4 } << 45 << "1960";
        // The years are 1960, 1960 and 1961. The odd one comes last, so a comparison that stops
        // before the final row would wrongly show 1960.
        QTest::newRow("disagreeing last child") << QList<qint64> { 1, 4, 2 } << 45 << "";
        // With no rows there is nothing to agree on, and the result is an empty text, not a
        // default value.
        QTest::newRow("no rows") << QList<qint64> {} << 51 << "";
        QTest::newRow("count of two") << QList<qint64> { 1, 2 } << 55 << "2  songs";
        // Track 2 lasts 3:01, as the time row of trackRoles shows, so 6:01 leaves 3:00 for track
        // 1.
        QTest::newRow("total time") << QList<qint64> { 1, 2 } << 56 << "06:01";
    }
    void commonValues()
    {
        QFETCH(QList<qint64>, ids);
        QFETCH(int, role);
        QFETCH(QString, expected);
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *node = group(caches.tracks.get(), &root, 1);
        for (qint64 id : ids)
            track(caches.tracks.get(), node, id);
        // The rows have to be shown before the group is asked for its values; appending alone
        // leaves them held but not shown.
        root.filter(QString());
        QCOMPARE(node->data(role).toString(), expected);
    }

    // Each row names one role of one track. Where a value is absent (no composer, no second
    // artist, zero bits, an unknown role or an id the cache does not hold) the text is empty. The
    // ids refer to the library as trackRoles() alters it.
    void trackRoles_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("kind") << qint64(2) << 32 << QVariant(2);
        QTest::newRow("library") << qint64(2) << 34 << QVariant(qint64(2));
        QTest::newRow("album") << qint64(2) << 36 << QVariant(qint64(2));
        QTest::newRow("title") << qint64(2) << 37 << QVariant("Track 1");
        QTest::newRow("bit depth") << qint64(2) << 40 << QVariant("16 bit");
        QTest::newRow("no bit depth") << qint64(3) << 40 << QVariant("");
        QTest::newRow("genre") << qint64(2) << 41 << QVariant("Genre 0");
        QTest::newRow("sub genre") << qint64(2) << 42 << QVariant("Genre 0.0");
        QTest::newRow("no sub genre") << qint64(1) << 42 << QVariant("");
        QTest::newRow("composer") << qint64(1) << 43 << QVariant("Composer 0");
        QTest::newRow("no composer") << qint64(2) << 43 << QVariant("");
        QTest::newRow("format") << qint64(1) << 44 << QVariant("FLAC");
        QTest::newRow("year") << qint64(2) << 45 << QVariant(1961);
        QTest::newRow("path with library")
            << qint64(2) << 46 << QVariant("/music/2/Artist 1/Album 1/01 Track 1.flac");
        // Track 4 loses its library in the test below, and its path is then that of the album's
        // folder, without a file name.
        QTest::newRow("path without library") << qint64(4) << 46 << QVariant("/music/1/Artist 0/Album 0");
        QTest::newRow("first artist") << qint64(1) << 47 << QVariant("Artist 0");
        QTest::newRow("second artist") << qint64(1) << 48 << QVariant("Artist 7");
        QTest::newRow("missing artist") << qint64(2) << 48 << QVariant("");
        QTest::newRow("album name") << qint64(2) << 51 << QVariant("Album 1");
        // Track 5 is the second track on album 2, after track 2, hence the number 2.
        QTest::newRow("number") << qint64(5) << 55 << QVariant(2);
        QTest::newRow("time") << qint64(2) << 56 << QVariant("03:01");
        QTest::newRow("sample rate") << qint64(2) << 57 << QVariant("44.1 kHz");
        QTest::newRow("date added") << qint64(2) << 67 << QVariant("3/4/09 1:05 PM");
        QTest::newRow("date modified") << qint64(2) << 68 << QVariant("12/31/21 11:59 PM");
        QTest::newRow("item text") << qint64(2) << 66 << QVariant("a/b/2.track.wav");
        // The 7 is the position passed to the item's constructor, not its row, which would be 0
        // under this root.
        QTest::newRow("position") << qint64(2) << 74 << QVariant(7);
        QTest::newRow("unknown role") << qint64(2) << 100 << QVariant("");
        QTest::newRow("unknown track") << qint64(99) << 37 << QVariant("");
    }
    void trackRoles()
    {
        QFETCH(qint64, id);
        QFETCH(int, role);
        QFETCH(QVariant, expected);
        // List indexes are one below the ids: tracks[2] is track 3, which loses its bit depth,
        // links[3] belongs to track 4, and tracks[1] is track 2, which gets the two dates. The
        // changes come before Caches is built from the library.
        Library library = TracksFeed::syntheticLibrary(12, 3);
        library.tracks[2].BitsPerSample = 0;
        library.links[3].idLibrary = -1;
        library.tracks[1].Added = QDateTime(QDate(2009, 3, 4), QTime(13, 5));
        library.tracks[1].Modified = QDateTime(QDate(2021, 12, 31), QTime(23, 59));
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        auto *item = new TrackTreeItemTrack(caches.tracks.get(), 7, &root);
        item->setTrackId(id);
        // The id fills the %1, so track 2 gets "a/b/2.track.wav". Role 66 has to return this text
        // whole, with its slashes and both dots.
        item->setItemText(QStringLiteral("a/b/%1.track.wav").arg(id));
        root.appendChild(item);
        const QVariant value = item->data(role);
        // Compared as text, so the number 1961 and the text "1961" count as equal, and an invalid
        // value equals an empty one. The type of the returned value is not checked.
        QCOMPARE(value.toString(), expected.toString());
    }

    // A station answers the same roles as a track: its address stands under the path role 46 and
    // its genre under the first artist role 47. Roles it has no value for, such as 48 and 55, give
    // an empty text.
    void radioRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("expected");
        QTest::newRow("kind") << 32 << "3";
        QTest::newRow("id") << 35 << "5";
        QTest::newRow("title") << 37 << "Harbour";
        QTest::newRow("address") << 46 << "http://127.0.0.1/harbour";
        QTest::newRow("genre") << 47 << "Jazz";
        QTest::newRow("second artist") << 48 << "";
        QTest::newRow("number") << 55 << "";
        QTest::newRow("position") << 74 << "4";
    }
    void radioRoles()
    {
        QFETCH(int, role);
        QFETCH(QString, expected);
        // No tracks library is needed; the item reads from the radio cache alone, which is filled
        // by setRadios() before the first data() call.
        Caches caches;
        ZelRadio station;
        station.id = 5;
        station.Title = QStringLiteral("Harbour");
        station.Url = QStringLiteral("http://127.0.0.1/harbour");
        station.genre = ZelGenre(2, -1, QStringLiteral("Jazz"));
        caches.setRadios({ station });
        // The position 4 is what role 74 returns. With no parent there is no list to look the item
        // up in, and row() answers 0, as it does for a root container.
        TrackTreeItemRadio item(&caches.radios, 4, nullptr);
        item.setRadioId(5);
        QCOMPARE(item.data(role).toString(), expected);
        QCOMPARE(item.row(), 0);
    }

    // Role 58 tells a track inside a group from one at the top; role 71 is
    // the depth below the shown node.
    void levels()
    {
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemTrack *top = track(caches.tracks.get(), &root, 1);
        // The id 1 ties the group to album 1. The path checked at the end comes from that album,
        // while the name "g" is free text.
        TrackTreeItemContainer *album = group(caches.tracks.get(), &root, 1, 1, QStringLiteral("g"));
        TrackTreeItemTrack *inner = track(caches.tracks.get(), album, 4);
        root.filter(QString());
        QCOMPARE(top->data(58).toBool(), false);
        QCOMPARE(inner->data(58).toBool(), true);
        // Groups and tracks count differently for role 71. The group directly under the root
        // answers 0, while a track answers 1 both directly under the root and inside the group.
        QCOMPARE(album->data(71).toInt(), 0);
        QCOMPARE(top->data(71).toInt(), 1);
        QCOMPARE(inner->data(71).toInt(), 1);
        QCOMPARE(album->data(73).toBool(), true);
        QCOMPARE(album->data(46).toString(), QStringLiteral("/music/1/Artist 0/Album 0"));
    }

    // Marks are set on tracks; a group counts as marked when its shown rows are all marked.
    // Marking from the root reaches every level, and each call replaces the marks of the one
    // before.
    void marks()
    {
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *album = group(caches.tracks.get(), &root, 1, 1, QStringLiteral("g"));
        track(caches.tracks.get(), album, 1);
        track(caches.tracks.get(), album, 4);
        track(caches.tracks.get(), &root, 2);
        // A group without tracks, which the filter hides. It must neither count as marked itself
        // nor keep the root from being marked.
        TrackTreeItemContainer *empty = group(caches.tracks.get(), &root, 1, 3, QStringLiteral("e"));
        root.filter(QString());

        root.markTracks({ 1, 4 });
        // Both tracks of the album are marked, so the album is too. The root is not, because track
        // 2 beside it is unmarked.
        QCOMPARE(album->data(69).toBool(), true);
        QCOMPARE(root.data(69).toBool(), false);
        QCOMPARE(empty->data(69).toBool(), false);
        QSet<qint64> marked;
        root.getMarkedTrackIds(marked);
        QCOMPARE(marked, (QSet<qint64> { 1, 4 }));

        root.markTracks({ 1, 4, 2 });
        // All three tracks are marked now, and the root answers true although the empty group
        // below it does not.
        QCOMPARE(root.data(69).toBool(), true);
        // Tracks 1 and 4 are not in the new set and must lose their marks, which shows that a call
        // replaces the marks instead of adding to them.
        root.markTracks({ 2 });
        // The set is cleared by hand, so that ids left from the earlier call cannot hide or fake a
        // result.
        marked.clear();
        root.getMarkedTrackIds(marked);
        QCOMPARE(marked, (QSet<qint64> { 2 }));

        QList<qint64> collected;
        // A set has no order, so the order of the result comes from the tree: track 4 lies in the
        // album, which stands before track 2. Track 1 is left out because it is not in the set.
        // The marks, which at this point cover track 2 alone, play no part.
        root.collectTracks({ 4, 2 }, collected);
        QCOMPARE(collected, (QList<qint64> { 4, 2 }));
    }

    void rowOfHiddenItem()
    {
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemTrack *first = track(caches.tracks.get(), &root, 1);
        TrackTreeItemTrack *second = track(caches.tracks.get(), &root, 2);
        // Held but not yet shown: before the first filter even an item with a parent answers -1.
        QCOMPARE(first->row(), -1);
        root.filter(QString());
        QCOMPARE(second->row(), 1);
        // Track n is titled "Track n-1", so this text keeps track 2 and hides track 1. The
        // remaining row moves up from 1 to 0, so a row number must not be kept across a filter.
        root.filter(QStringLiteral("Track 1"));
        QCOMPARE(first->row(), -1);
        QCOMPARE(second->row(), 0);
        QCOMPARE(root.row(), 0);
    }

    // Whether a track is taken depends on the type and, for album and composer groups, on the
    // group's id matching the track's album. Artists, folders and radios refuse it even when the
    // id would match. An empty name in the last column means the group's category is not checked.
    void addTrack_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("groupId");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        // Track 5 lies on album 2 ("Album 1", album artist "Artist 1").
        QTest::newRow("all tracks") << int(ctAllTracks) << qint64(-1) << qint64(5) << true << "";
        QTest::newRow("artists") << int(ctArtists) << qint64(2) << qint64(5) << false << "";
        QTest::newRow("folders") << int(ctFolders) << qint64(2) << qint64(5) << false << "";
        QTest::newRow("radios") << int(ctRadios) << qint64(2) << qint64(5) << false << "";
        QTest::newRow("album of the track") << 1 << qint64(2) << qint64(5) << true << "Album 1";
        // For this type too the id 2 is matched against the album of the track, and the group is
        // named after the album, not after a composer.
        QTest::newRow("composer group of the album")
            << int(ctComposers) << qint64(2) << qint64(5) << true << "Album 1";
        QTest::newRow("other album") << 1 << qint64(3) << qint64(5) << false << "";
        // Neither the group without an id nor the root takes a track the
        // cache does not hold.
        QTest::newRow("uncached track") << 1 << qint64(-1) << qint64(99) << false << "";
    }
    void addTrack()
    {
        QFETCH(int, type);
        QFETCH(qint64, groupId);
        QFETCH(qint64, id);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        // Root and group get the same type, since addTrack() is called on the root and has to pass
        // the track on to the group that fits.
        TrackTreeCategoryInfo rootInfo;
        rootInfo.type = type;
        root.setCategoryInfo(rootInfo);
        TrackTreeItemContainer *node = group(caches.tracks.get(), &root, type, groupId);
        // Gives the group a row from album 1 beforehand. Its category has to follow the added
        // track 5, not this older row.
        track(caches.tracks.get(), node, 1);

        QCOMPARE(root.addTrack(id), accepted);
        // Added rows wait for the next filter to be shown.
        QCOMPARE(root.childCount(true), 0);
        root.filter(QString());
        QCOMPARE(shownTracks(&root).contains(id), accepted);
        // The group was created without a name, so the name, the second name and the cover album
        // must all have been filled in by addTrack(): "Album 1", "Artist 1" and album 2 for track
        // 5.
        if (!name.isEmpty()) {
            QCOMPARE(node->categoryInfo().name, name);
            QCOMPARE(node->categoryInfo().secondName, QStringLiteral("Artist 1"));
            QCOMPARE(node->categoryInfo().coverAlbumId, qint64(2));
        }
    }

    // Removed rows leave both lists at once and groups left without rows go
    // with them, whether removed one by one or as a set.
    void removeTracks_data()
    {
        // The tree holds group a (tracks 1, 4), group b (tracks 2, 5) and the loose track 3. The
        // held column counts the direct rows of the root, so removing track 1 leaves 3, because a
        // still has track 4, while removing 1 and 4 takes a away and leaves 2.
        QTest::addColumn<QList<qint64>>("removed");
        QTest::addColumn<bool>("asSet");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("held");
        QTest::newRow("one of a group") << QList<qint64> { 1 } << false << QStringList { "a", "b", "3" } << 3;
        QTest::newRow("whole group") << QList<qint64> { 1, 4 } << false << QStringList { "b", "3" } << 2;
        QTest::newRow("whole group as set")
            << QList<qint64> { 1, 4 } << true << QStringList { "b", "3" } << 2;
        QTest::newRow("everything") << QList<qint64> { 1, 4, 2, 3, 5 } << true << QStringList {} << 0;
        // Track 11 is in the library but not in the tree. Removing it must change nothing.
        QTest::newRow("nothing held") << QList<qint64> { 11 } << true << QStringList { "a", "b", "3" } << 3;
    }
    void removeTracks()
    {
        QFETCH(QList<qint64>, removed);
        QFETCH(bool, asSet);
        QFETCH(QStringList, shown);
        QFETCH(int, held);
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        // Kept in a unique_ptr so that the tree can be taken down at a chosen point inside the
        // test, while the caches still exist.
        auto root = std::make_unique<TrackTreeItemContainer>(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *a = group(caches.tracks.get(), root.get(), 1, 1, QStringLiteral("a"));
        track(caches.tracks.get(), a, 1);
        track(caches.tracks.get(), a, 4);
        TrackTreeItemContainer *b = group(caches.tracks.get(), root.get(), 1, 2, QStringLiteral("b"));
        track(caches.tracks.get(), b, 2);
        track(caches.tracks.get(), b, 5);
        track(caches.tracks.get(), root.get(), 3);
        root->filter(QString());

        if (asSet) {
            root->removeTracks(QSet<qint64>(removed.cbegin(), removed.cend()));
        } else {
            for (qint64 id : removed)
                root->removeTrack(id);
        }
        // No filter runs between the removal and this check, so the shown list has to be right on
        // its own, without being rebuilt.
        QCOMPARE(shownRows(root.get()), shown);
        QCOMPARE(root->childCount(false), held);
        checkRows(root.get());
        for (qint64 id : removed)
            QVERIFY(!shownTracks(root.get()).contains(id));
        // Sorting and reading every row touches only live items.
        root->sort(37, Qt::AscendingOrder);
        for (int row = 0; row < root->childCount(true); ++row)
            root->child(row, true)->data(37);
        // Takes the tree down after removals and a sort, so an item that was deleted but is still
        // listed, or listed twice, would come to light inside this test.
        root.reset();
    }

    void updateTrackAndCovers()
    {
        Library library = TracksFeed::syntheticLibrary(12, 3);
        library.coverArts.removeLast();
        // Clearing the ids on the links of album 3 leaves its tracks without a cover, while track
        // 2 on album 2 keeps one.
        for (ZelTrackLinks &links : library.links) {
            if (links.idAlbum == 3)
                links.coverArtIds.clear();
        }
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *noCover = group(caches.tracks.get(), &root, 1, 3, QStringLiteral("n"));
        track(caches.tracks.get(), noCover, 3);
        // Also carries id 3, but holds track 2 as its second row. The cover must be looked for
        // beyond the first row, which has none, and must come from a row's album, not from the
        // group's id.
        TrackTreeItemContainer *mixed = group(caches.tracks.get(), &root, 1, 3, QStringLiteral("m"));
        track(caches.tracks.get(), mixed, 3);
        track(caches.tracks.get(), mixed, 2);
        root.filter(QString());
        // Both sets are passed in empty; the test looks only at what the walk leaves in the
        // groups.
        QSet<qint64> ids;
        QSet<qint64> filled;
        root.updateCoverArts(ids, filled);
        // No row has a cover, so the album id stays at -1, the value for none.
        QCOMPARE(noCover->categoryInfo().coverAlbumId, qint64(-1));
        QCOMPARE(mixed->categoryInfo().coverAlbumId, qint64(2));

        // The group of a changed track takes its names again.
        root.updateTrack(caches.tracks->findTrackLinks(2));
        QCOMPARE(mixed->categoryInfo().name, QStringLiteral("Album 1"));
        // This group does not hold track 2, so its name must stay as the test set it.
        QCOMPARE(noCover->categoryInfo().name, QStringLiteral("n"));
    }

    // An outline gives title, album, disc, number and artist ids, with trailing parts left at
    // their defaults. A track's id is its place in the list counted from 1, so each expected list
    // names outlines by position. Rows that compare equal must keep the order they were added in.
    void sort_data()
    {
        QTest::addColumn<Outlines>("outlines");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<qint64>>("expected");
        const int asc = Qt::AscendingOrder;
        const int desc = Qt::DescendingOrder;
        // Track a is on disc 2 with number 1, b on disc 1 with number 15, c on disc 1 with number
        // 2. Disc first, then number, gives c, b, a; the number alone would put a in front.
        const Outlines discs { { "a", 1, 2, 1 }, { "b", 1, 1, 15 }, { "c", 1, 1, 2 } };
        QTest::newRow("disc before track") << discs << 55 << asc << QList<qint64> { 3, 2, 1 };
        QTest::newRow("disc before track, descending") << discs << 55 << desc << QList<qint64> { 1, 2, 3 };
        // Albums 1 "Album 0", 2 "Album 1"; artists 1 "Artist 0", 2 "Artist 1".
        const Outlines artists { { "a", 1, 1, 1, { 2 } }, { "b", 2, 1, 2, { 2 } }, { "c", 2, 1, 1, { 2 } },
            { "d", 1, 1, 1, { 1 } }, { "e", 2, 2, 1, { 2 } } };
        QTest::newRow("artist, then album, then number")
            << artists << 47 << asc << QList<qint64> { 4, 1, 3, 2, 5 };
        // The direction applies to artist and album but not to the tracks within an album: album 2
        // comes first, yet its tracks still run disc 1 number 1, disc 1 number 2, disc 2 number 1,
        // which is 3, 2, 5.
        QTest::newRow("artist descending, album descending, number ascending")
            << artists << 47 << desc << QList<qint64> { 3, 2, 5, 1, 4 };
        // Tracks 1 and 4 agree on album, disc and number although their artists differ, so they
        // keep their added order.
        QTest::newRow("album, then number") << artists << 51 << asc << QList<qint64> { 1, 4, 3, 2, 5 };
        // Albums 1 and 2 are from 1960 and 1961 in the synthetic library;
        // the years are set in the test.
        const Outlines years { { "a", 1 }, { "b", 2 } };
        QTest::newRow("year 1999 before 2005") << years << 45 << asc << QList<qint64> { 2, 1 };
        QTest::newRow("year descending") << years << 45 << desc << QList<qint64> { 1, 2 };
        // The titles b, a, c and the albums 2, 1, 3 would both sort to 2, 1, 3, so an order of 1,
        // 2, 3 shows that neither is used for these columns.
        const Outlines paths { { "b", 2 }, { "a", 1 }, { "c", 3 } };
        QTest::newRow("path keeps the order") << paths << 46 << asc << QList<qint64> { 1, 2, 3 };
        QTest::newRow("path keeps the order, descending") << paths << 46 << desc << QList<qint64> { 1, 2, 3 };
        QTest::newRow("cover keeps the order") << paths << 39 << asc << QList<qint64> { 1, 2, 3 };
        // Ascending, the two titles count as equal once punctuation is ignored, so whichever came
        // first stays first. Descending, the unaltered texts are compared and "AB x" comes first
        // in both arrangements. The two directions are therefore not mirror images.
        const Outlines punctuation { { "A_B (x)" }, { "AB x" } };
        const Outlines punctuationSwapped { { "AB x" }, { "A_B (x)" } };
        QTest::newRow("punctuation equal ascending") << punctuation << 37 << asc << QList<qint64> { 1, 2 };
        QTest::newRow("punctuation equal ascending, swapped")
            << punctuationSwapped << 37 << asc << QList<qint64> { 1, 2 };
        QTest::newRow("raw texts descending") << punctuation << 37 << desc << QList<qint64> { 2, 1 };
        QTest::newRow("raw texts descending, swapped")
            << punctuationSwapped << 37 << desc << QList<qint64> { 1, 2 };
        // Letter case is ignored, which puts "cat" before "Dog", but É is not treated as E:
        // "Éclair" sorts after "Zebra".
        const Outlines accents { { "Éclair" }, { "Zebra" }, { "cat" }, { "Dog" } };
        QTest::newRow("accented letter kept") << accents << 37 << asc << QList<qint64> { 3, 4, 2, 1 };
        QTest::newRow("accented letter descending") << accents << 37 << desc << QList<qint64> { 1, 2, 4, 3 };
        // Tracks 1 and 2 have artists "Mira" and "mira", which count as the same name. Track 1
        // stays ahead although its title and its number are the higher ones. Track 3 leads because
        // "Artist 0" sorts before both.
        const Outlines caseOnly { { "b", 1, 1, 2, { 3 } }, { "a", 2, 1, 1, { 4 } }, { "c", 3, 1, 1, { 1 } } };
        QTest::newRow("artists differing in case keep their order")
            << caseOnly << 47 << asc << QList<qint64> { 3, 1, 2 };
    }
    void sort()
    {
        QFETCH(Outlines, outlines);
        QFETCH(int, role);
        QFETCH(int, order);
        QFETCH(QList<qint64>, expected);
        Library library = libraryOf(outlines);
        // These assignments run for every row of the table, so libraryOf() has to deliver at least
        // two albums and four artists even when the outlines mention fewer.
        library.albums[0].Year = 2005;
        library.albums[1].Year = 1999;
        // Artists 3 and 4 differ in letter case only.
        library.artists[2].Name = QStringLiteral("Mira");
        library.artists[3].Name = QStringLiteral("mira");
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        for (qsizetype i = 0; i < outlines.size(); ++i)
            track(caches.tracks.get(), &root, i + 1);
        root.filter(QString());
        root.sort(role, Qt::SortOrder(order));
        QCOMPARE(shownTracks(&root), expected);
        checkRows(&root);

        // The sort by keys read once gives the order the item-by-item
        // comparison gives.
        std::unique_ptr<TrackInfoSorter> sorter;
        // The sorter has to match the direction, as descending is a comparison of its own and not
        // the ascending result reversed.
        if (order == Qt::AscendingOrder)
            sorter = std::make_unique<TrackInfoSorterAsc>(role, caches.tracks.get());
        else
            sorter = std::make_unique<TrackInfoSorterDesc>(role, caches.tracks.get());
        // Taken from the held rows, because the shown ones are already in the order under test.
        QList<TrackTreeItem *> items;
        for (qsizetype i = 0; i < outlines.size(); ++i)
            items.append(root.child(int(i), false));
        // The sort must be stable. With std::sort, rows that compare equal, such as tracks 1 and 4
        // in the album case, could come out in either order.
        std::stable_sort(items.begin(), items.end(),
            [&](const TrackTreeItem *a, const TrackTreeItem *b) { return (*sorter)(a, b); });
        QList<qint64> byItems;
        for (const TrackTreeItem *item : items)
            byItems.append(item->trackId());
        QCOMPARE(byItems, expected);
    }

    // Two albums of one name in one artist's group keep their tracks apart,
    // album by album, each in disc and track order: under Name (which sorts
    // such a group's tracks by album) in either direction, and under the
    // album and artist columns.
    void sameNamedAlbumsKeepApart_data()
    {
        // One expected order serves all the rows: with both albums of the same name, neither
        // direction has a difference in album name to turn round.
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("order");
        QTest::newRow("name") << 37 << int(Qt::AscendingOrder);
        QTest::newRow("name, descending") << 37 << int(Qt::DescendingOrder);
        QTest::newRow("album") << 51 << int(Qt::AscendingOrder);
        QTest::newRow("album, descending") << 51 << int(Qt::DescendingOrder);
        QTest::newRow("artist") << 47 << int(Qt::AscendingOrder);
    }

    void sameNamedAlbumsKeepApart()
    {
        QFETCH(int, role);
        QFETCH(int, order);
        // Tracks 1 and 3 on album 1, tracks 2 and 4 on album 3; both
        // albums are called "Album 0".
        Library library
            = libraryOf({ { "d", 1, 1, 1 }, { "c", 3, 1, 1 }, { "b", 1, 1, 2 }, { "a", 3, 1, 2 } });
        // With equal names only the album itself can separate the tracks. By name and number
        // alone, the two first tracks would come before the two second ones, giving 1, 2, 3, 4 in
        // place of 1, 3, 2, 4. The titles d, c, b, a run against the expected order, so a sort by
        // title would show as well.
        library.albums[2].Name = library.albums[0].Name;
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *artist = group(caches.tracks.get(), &root, 1, 1, QStringLiteral("Artist 0"));
        for (qint64 id = 1; id <= 4; ++id)
            track(caches.tracks.get(), artist, id);
        root.filter(QString());
        root.sort(role, Qt::SortOrder(order));
        QCOMPARE(shownRows(artist), (QStringList { "1", "3", "2", "4" }));
    }

    // The rows inside groups are ordered only when read, and then as if every
    // sort had been applied to every level at once: steps "sort <role>
    // <asc|desc>", "read" (the rows of the first shown group), "filter
    // <text>", "remove <track>" and "update" (the covers walk) in turn; two
    // trees built alike, one sorted whole at each sort, must show the same.
    void deferredSorts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("one sort") << QStringList { "sort 37 desc" };
        // Tracks of one year stay in descending title order after the second sort, so the earlier
        // sort may not be forgotten when a later one arrives before the rows are read.
        QTest::newRow("equal years keep the order of the sort before")
            << QStringList { "sort 37 desc", "sort 45 asc" };
        QTest::newRow("three sorts, none read between")
            << QStringList { "sort 55 desc", "sort 37 asc", "sort 45 desc" };
        QTest::newRow("read between sorts") << QStringList { "sort 37 desc", "read", "sort 45 asc", "read" };
        // The filter rebuilds the rows in the order they were added, so the title sort must leave
        // no trace among rows of equal year; only the year sort after it counts.
        QTest::newRow("filter drops the sort before it")
            << QStringList { "sort 37 desc", "filter track 1", "sort 45 asc" };
        QTest::newRow("filter after the last sort") << QStringList { "sort 37 asc", "filter track" };
        QTest::newRow("removal between sorts") << QStringList { "sort 37 desc", "remove 5", "sort 45 asc" };
        QTest::newRow("removal after the last sort") << QStringList { "sort 55 desc", "remove 2" };
        QTest::newRow("covers walk between sorts")
            << QStringList { "sort 37 desc", "update", "sort 45 desc" };
    }
    void deferredSorts()
    {
        QFETCH(QStringList, steps);
        Caches caches(TracksFeed::syntheticLibrary(30, 4));
        ZelAllTracksContainer *tracks = caches.tracks.get();
        // Two levels of groups: albums inside two halves, loose tracks too.
        auto build = [tracks](TrackTreeItemContainer &root) {
            TrackTreeItemContainer *halves[] = { group(tracks, &root, ctGenres, -1, QStringLiteral("First")),
                group(tracks, &root, ctGenres, -1, QStringLiteral("Second")) };
            QHash<qint64, TrackTreeItemContainer *> albums;
            for (qint64 id = 1; id <= 26; ++id) {
                const qint64 album = tracks->getTrackAlbumId(id);
                // A reference into the hash: a missing album is inserted as a null pointer, and
                // the new group is then stored through the reference. Nothing else is inserted
                // while it is in use, so it stays valid.
                TrackTreeItemContainer *&albumGroup = albums[album];
                // The remainder chooses the half: even album ids go into "First", odd ones into
                // "Second". The album group is created when its first track turns up.
                if (!albumGroup)
                    albumGroup
                        = group(tracks, halves[album % 2], 1, album, QStringLiteral("Album %1").arg(album));
                track(tracks, albumGroup, id);
            }
            for (qint64 id = 27; id <= 30; ++id)
                track(tracks, &root, id);
            root.filter(QString());
        };
        TrackTreeItemContainer deferred(tracks, 0, nullptr);
        TrackTreeItemContainer whole(tracks, 0, nullptr);
        build(deferred);
        build(whole);
        // Each step is applied to both trees before the next one, so they differ only in when the
        // inner levels are put in order.
        for (const QString &step : std::as_const(steps)) {
            const QStringList words = step.split(QLatin1Char(' '));
            if (words.first() == QLatin1String("sort")) {
                const int role = words.at(1).toInt();
                if (words.at(2) == QLatin1String("asc")) {
                    deferred.sort(role, Qt::AscendingOrder);
                    // sortWith() orders all levels at once, which makes this tree the reference
                    // for the one sorted by sort().
                    whole.sortWith(TrackInfoSorterAsc(role, tracks));
                } else {
                    deferred.sort(role, Qt::DescendingOrder);
                    whole.sortWith(TrackInfoSorterDesc(role, tracks));
                }
            } else if (words.first() == QLatin1String("read")) {
                // Reading the rows of the first group makes the deferred tree settle that level
                // early, while the other levels still wait. Later sorts then start from different
                // states within one tree.
                const TrackTreeItem *first = deferred.child(0, true);
                QVERIFY(first);
                QCOMPARE(shownRows(first), shownRows(whole.child(0, true)));
            } else if (words.first() == QLatin1String("filter")) {
                // The text is cut from the step and not taken from the words, so that spaces
                // inside it survive: "filter track 1" gives "track 1".
                const QString text = step.mid(words.first().size() + 1);
                deferred.filter(text);
                whole.filter(text);
            } else if (words.first() == QLatin1String("remove")) {
                deferred.removeTrack(words.at(1).toLongLong());
                whole.removeTrack(words.at(1).toLongLong());
            } else {
                QSet<qint64> ids;
                QSet<qint64> filled;
                deferred.updateCoverArts(ids, filled);
                whole.updateCoverArts(ids, filled);
            }
        }
        // Collecting all the tracks reads every shown level, which forces the sorts still waiting.
        // Comparing just the top rows would not notice a wrong order inside a group.
        QCOMPARE(shownTracks(&deferred), shownTracks(&whole));
        QCOMPARE(shownRows(&deferred), shownRows(&whole));
        checkRows(&deferred);
    }

    // Groups and loose tracks at one level sort to one order whatever order
    // they came in; each kind among itself by its own rules.
    // Groups (albums) show the value their rows share as the table writes
    // it ("44.1 kHz", "16 bit", "3/7/24 9:05 PM"); sorted by such a column
    // they go in the order of the values, as their rows would, not in the
    // order of those texts. A group whose rows differ shows no value.
    void groupsSortByTheirValues_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        const int asc = Qt::AscendingOrder;
        const int desc = Qt::DescendingOrder;
        // Group 0: 44.1 kHz, 16 bit, added 1/5/24; group 1: 192 kHz, 24 bit,
        // added 3/1/23; group 2: 96 kHz, 8 bit, added 2/3/24; group 3: rows
        // that differ.
        QTest::newRow("sample rate") << 57 << asc << QStringList { "Mixed", "Group 0", "Group 2", "Group 1" };
        QTest::newRow("sample rate, descending")
            << 57 << desc << QStringList { "Group 1", "Group 2", "Group 0", "Mixed" };
        QTest::newRow("bit depth") << 40 << asc << QStringList { "Mixed", "Group 2", "Group 0", "Group 1" };
        QTest::newRow("date added") << 67 << asc << QStringList { "Mixed", "Group 1", "Group 0", "Group 2" };
        QTest::newRow("date added, descending")
            << 67 << desc << QStringList { "Group 2", "Group 0", "Group 1", "Mixed" };
        QTest::newRow("date modified")
            << 68 << asc << QStringList { "Mixed", "Group 1", "Group 0", "Group 2" };
    }

    void groupsSortByTheirValues()
    {
        QFETCH(int, role);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        Library library = TracksFeed::syntheticLibrary(5, 4);
        const QList<quint32> rates { 44100, 192000, 96000, 44100, 48000 };
        const QList<quint32> bits { 16, 24, 8, 16, 24 };
        const QList<QDateTime> dates { QDateTime(QDate(2024, 1, 5), QTime(9, 0)),
            QDateTime(QDate(2023, 3, 1), QTime(9, 0)), QDateTime(QDate(2024, 2, 3), QTime(9, 0)),
            QDateTime(QDate(2022, 6, 1), QTime(9, 0)), QDateTime(QDate(2025, 6, 1), QTime(9, 0)) };
        // Track i + 1 takes entry i of each list. The first three tracks get a group each, while
        // tracks 4 and 5 share the mixed one and differ in rate, depth and both dates.
        for (int i = 0; i < 5; ++i) {
            library.tracks[i].SampleRate = rates.at(i);
            library.tracks[i].BitsPerSample = bits.at(i);
            library.tracks[i].Added = dates.at(i);
            library.tracks[i].Modified = dates.at(i);
        }
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        for (int i = 0; i < 3; ++i)
            track(caches.tracks.get(),
                group(caches.tracks.get(), &root, 1, i + 1, QStringLiteral("Group %1").arg(i)), i + 1);
        TrackTreeItemContainer *mixed = group(caches.tracks.get(), &root, 1, 4, QStringLiteral("Mixed"));
        track(caches.tracks.get(), mixed, 4);
        track(caches.tracks.get(), mixed, 5);
        root.filter(QString());
        // Makes sure the premise holds for the role in question: the two rows differ, so the group
        // shows nothing.
        QVERIFY(mixed->data(role).toString().isEmpty());
        root.sort(role, Qt::SortOrder(order));
        QCOMPARE(shownRows(&root), expected);
    }

    void mixedLevel_data()
    {
        QTest::addColumn<int>("order");
        QTest::newRow("ascending") << int(Qt::AscendingOrder);
        QTest::newRow("descending") << int(Qt::DescendingOrder);
    }
    void mixedLevel()
    {
        QFETCH(int, order);
        Caches caches(TracksFeed::syntheticLibrary(12, 3));
        // Has to start in ascending order, because next_permutation() ends the loop when it
        // reaches the last arrangement. From here it visits all 720 orders of the six rows.
        QList<int> permutation { 0, 1, 2, 3, 4, 5 };
        QStringList first;
        do {
            TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
            for (int index : permutation) {
                // Indexes 0 to 2 become groups holding tracks 1 to 3, and 3 to 5 become loose
                // tracks 7 to 9, so no track appears twice in a tree.
                if (index < 3) {
                    TrackTreeItemContainer *g = group(
                        caches.tracks.get(), &root, 1, index + 1, QStringLiteral("Group %1").arg(index));
                    track(caches.tracks.get(), g, index + 1);
                } else {
                    track(caches.tracks.get(), &root, index + 4);
                }
            }
            root.filter(QString());
            root.sort(37, Qt::SortOrder(order));
            const QStringList rows = shownRows(&root);
            // The first arrangement sets the order that the others must match; whether that order
            // is the right one is checked after the loop.
            if (first.isEmpty())
                first = rows;
            QCOMPARE(rows, first);
        } while (std::next_permutation(permutation.begin(), permutation.end()));
        const QStringList groups { "Group 0", "Group 1", "Group 2" };
        const QStringList tracks { "7", "8", "9" };
        // Groups stay ahead of tracks in both directions. Only the order within each kind is
        // reversed, so the descending list is not the ascending one read backwards.
        if (order == Qt::AscendingOrder)
            QCOMPARE(first, groups + tracks);
        else
            QCOMPARE(first, (QStringList { "Group 2", "Group 1", "Group 0", "9", "8", "7" }));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<qint64>>("tracks");
        // Group "a": tracks 1, 4 (album 1); group "b": tracks 2, 5 (album 2);
        // track 3 (album 3) and station 9 at the top. Track n is titled
        // "Track n-1"; albums 2 and 3 share the sub-genre.
        QTest::newRow("empty text") << "" << QStringList { "a", "b", "3", "radio 9" }
                                    << QList<qint64> { 1, 4, 2, 5, 3 };
        // The text is found inside "Krautrock", the sub genre of albums 2 and 3, without regard to
        // case. No title, album or artist contains it, so the genre must be searched. Group a has
        // no match left and disappears.
        QTest::newRow("genre name only")
            << "kraut" << QStringList { "b", "3", "radio 9" } << QList<qint64> { 2, 5, 3 };
        // "Track 3" is the title of track 4. Its group stays for that one row, and the station
        // stays whatever the text is.
        QTest::newRow("title") << "track 3" << QStringList { "a", "radio 9" } << QList<qint64> { 4 };
        QTest::newRow("album") << "ALBUM 2" << QStringList { "3", "radio 9" } << QList<qint64> { 3 };
        QTest::newRow("second artist") << "Artist 7" << QStringList { "a", "radio 9" } << QList<qint64> { 1 };
        QTest::newRow("album artist")
            << "Solo Act" << QStringList { "b", "radio 9" } << QList<qint64> { 2, 5 };
        QTest::newRow("composer") << "composer 0" << QStringList { "a", "radio 9" } << QList<qint64> { 1 };
        // The leading space is part of the search. No text of a track contains it in front of
        // "track 3", so no track is left.
        QTest::newRow("no trimming") << " track 3" << QStringList { "radio 9" } << QList<qint64> {};
        QTest::newRow("nothing") << "zzz" << QStringList { "radio 9" } << QList<qint64> {};
    }
    void filter()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        QFETCH(QList<qint64>, tracks);
        Library library = TracksFeed::syntheticLibrary(12, 3);
        // Album 2's tracks have the genre path 1, 2 (Genre 0, Genre 0.0);
        // their sub-genre is renamed, album 2's album artist is a different
        // one from the track artists.
        library.genres[1].Name = QStringLiteral("Krautrock");
        library.artists[1].Name = QStringLiteral("Solo Act");
        // The tracks of album 2 now name artist 12, while the album itself keeps artist 2, renamed
        // "Solo Act". A search for that name can thus only succeed through the album's artist.
        for (ZelTrackLinks &links : library.links) {
            if (links.idAlbum == 2)
                links.artistIds = { 12 };
        }
        Caches caches(library);
        TrackTreeItemContainer root(caches.tracks.get(), 0, nullptr);
        TrackTreeItemContainer *a = group(caches.tracks.get(), &root, 1, 1, QStringLiteral("a"));
        track(caches.tracks.get(), a, 1);
        track(caches.tracks.get(), a, 4);
        TrackTreeItemContainer *b = group(caches.tracks.get(), &root, 1, 2, QStringLiteral("b"));
        track(caches.tracks.get(), b, 2);
        track(caches.tracks.get(), b, 5);
        track(caches.tracks.get(), &root, 3);
        // The station's id is not put into the radio cache. It still has to appear as a row, while
        // shownTracks() passes over it.
        auto *station = new TrackTreeItemRadio(&caches.radios, 0, &root);
        station->setRadioId(9);
        root.appendChild(station);

        // A sort first: an empty text brings back the order rows were added in.
        root.filter(QString());
        // The descending sort leaves the rows in an order other than the one they were added in,
        // so the expected lists can only be met if filter() rebuilds the order.
        root.sort(37, Qt::DescendingOrder);
        root.filter(text);
        QCOMPARE(shownRows(&root), rows);
        QCOMPARE(shownTracks(&root), tracks);
        checkRows(&root);
    }

    void columnRole_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");
        // A column outside the table, too high or negative, answers role 37 and does not read past
        // the end.
        QTest::newRow("all tracks past the end") << 2 << 20 << 37;
        QTest::newRow("radios past the end") << 13 << 6 << 37;
        QTest::newRow("albums past the end") << 1 << 19 << 37;
        QTest::newRow("negative column") << 1 << -1 << 37;
        QTest::newRow("albums number") << 1 << 2 << 55;
        QTest::newRow("all tracks name") << 2 << 0 << 37;
        QTest::newRow("queue artist") << 15 << 1 << 47;
        QTest::newRow("playlists cover") << 12 << 0 << 39;
        QTest::newRow("artists last") << 3 << 19 << 68;
        QTest::newRow("radios last") << 13 << 5 << 40;
        QTest::newRow("genres last") << 8 << 18 << 68;
    }
    void columnRole()
    {
        QFETCH(int, type);
        QFETCH(int, column);
        QFETCH(int, role);
        // The leading :: is needed, because inside the class the plain name means the test slot,
        // which hides the global function.
        QCOMPARE(::columnRole(type, column), role);
        // The way back is checked for real columns only. Column 20 of type 2 falls back to role
        // 37, but that role belongs to column 0, so the two functions are not inverse outside the
        // table.
        if (column >= 0 && column < columnCount(type))
            QCOMPARE(::columnOfRole(type, role), column);
    }

    void columnOfRole_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("column");
        // A role without a column in the given type answers -1. The same role can have one in
        // another type: 59 is column 1 for radios and absent for tracks.
        QTest::newRow("no artist column for albums") << 1 << 47 << -1;
        QTest::newRow("no album column for genres") << 8 << 51 << -1;
        QTest::newRow("radio url") << 13 << 59 << 1;
        QTest::newRow("no url for tracks") << 2 << 59 << -1;
        QTest::newRow("artists album") << 3 << 51 << 2;
    }
    void columnOfRole()
    {
        QFETCH(int, type);
        QFETCH(int, role);
        QFETCH(int, column);
        QCOMPARE(::columnOfRole(type, role), column);
    }

    void headers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("right");
        // Number, bit depth, sample rate and time are aligned to the right, names and dates are
        // not. A column may have an empty header, as the cover and the radio address do.
        QTest::newRow("albums number") << 1 << 2 << "No" << true;
        QTest::newRow("all tracks name") << 2 << 0 << "Name" << false;
        QTest::newRow("albums cover") << 1 << 0 << "" << false;
        QTest::newRow("all tracks bit depth") << 2 << 6 << "Bit Depth" << true;
        QTest::newRow("all tracks sample rate") << 2 << 5 << "Sample Rate" << true;
        QTest::newRow("all tracks time") << 2 << 4 << "Time" << true;
        QTest::newRow("all tracks sub genre") << 2 << 11 << "Sub Genre" << false;
        QTest::newRow("artists date modified") << 3 << 19 << "Date Modified" << false;
        QTest::newRow("radio url has its name elsewhere") << 13 << 1 << "" << false;
    }
    void headers()
    {
        QFETCH(int, type);
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(bool, right);
        // The header functions take a role, so the column is translated first. A wrong entry in
        // the column table would therefore show up here as a wrong name.
        const int role = ::columnRole(type, column);
        QCOMPARE(columnHeaderName(role), name);
        const Qt::Alignment alignment = columnHeaderAlignment(role);
        // Alignment is a set of flags, so single bits are tested: the right flag according to the
        // row, the vertical centre flag for every column.
        QCOMPARE(bool(alignment & Qt::AlignRight), right);
        QVERIFY(alignment & Qt::AlignVCenter);
    }
};

// Supplies main() and runs the slots. The include below has to follow, as the class with Q_OBJECT
// is declared in this source file and not in a header.
QTEST_MAIN(TestTrackTreeItems)
#include "tst_tracktreeitems.moc"
