// The playlists cache with replies fed directly and its requests read back
// from the task manager's queue.

#include "appstoredir.h"
#include "cachefeed.h"
#include "logcapture.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelplaylistscontainer.h"
#include "zelradio.h"
#include "zeltasktype.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <limits>

using namespace CacheFeed;

namespace {

// Checks how the playlists cache takes replies, what it asks for, and how it moves entries and
// reads dragged ids. A test hands the cache a payload through deliver, then looks at its list and
// its updateList signal; Requests collects the tasks the cache queues, and readPayload unpacks
// them. The data functions give rows of input and expected result to the test of the same name.
// Requests has to be created before the call under test, as it stands for what was queued since.
ZelPlaylist playlist(qint64 id, const QString &name, const QList<ZelPlaylistEntry> &entries = {})
{
    ZelPlaylist result(id, name);
    result.entries = entries;
    return result;
}

QStringList names(const QList<ZelPlaylist> &list)
{
    QStringList result;
    for (const ZelPlaylist &each : list)
        result.append(each.Name);
    return result;
}

using Entries = QList<QPair<int, qint64>>;

// Reduces the entries to pairs of type code and id, so that the tables below can state them
// briefly and a comparison covers order, kind and repeats.
Entries entriesOf(const ZelPlaylist &list)
{
    Entries result;
    for (const ZelPlaylistEntry &entry : list.entries)
        result.append({ entry.typeCode(), entry.idEntry() });
    return result;
}

ZelPlaylist withEntries(const Entries &entries)
{
    ZelPlaylist result(1, QStringLiteral("p"));
    for (const auto &entry : entries)
        result.entries.append(ZelPlaylistEntry(entry.first, entry.second));
    return result;
}

// Starting content of the cache in two tests, which rely on the ids 4 and 9, on this order and on
// 5 being unused.
const QList<ZelPlaylist> twoLists { playlist(4, "Evening", { ZelPlaylistEntry(1, 10) }),
    playlist(9, "Morning") };

} // namespace

class TestPlaylistsCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startWithoutLink()); }

    void refreshAsksForEveryPlaylist()
    {
        ZelPlaylistsContainer cache;
        Requests requests;
        cache.refreshData();
        QCOMPARE(requests.types(), QList<int> { ttGetDbItems });
        const ZelDbItemsQuery query = readPayload<ZelDbItemsQuery>(requests.last());
        QCOMPARE(query.type, quint64(ctPlaylists));
        QCOMPARE(query.library.id, qint64(-1));
        QVERIFY(query.showUnused);
        QCOMPARE(requests.last()->listenerId, cache.listenerId());
    }

    void repliesReplaceTheList_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("expected");
        // Number of updateList signals the reply must cause: 1 where the list is replaced, 0 where
        // it is kept.
        QTest::addColumn<int>("announced");

        // Answers to an edit hold the list alone, while a category reply has its query in front.
        // The same bytes serve both edit types and the unasked type.
        const QByteArray one = payloadOf(QList<ZelPlaylist> { playlist(2, "Only") });
        QTest::newRow("playlists category") << int(ttGetDbItems)
                                            << payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true),
                                                   QList<ZelPlaylist> { playlist(2, "Only") })
                                            << QStringList { "Only" } << 1;
        QTest::newRow("radios category leaves the list")
            << int(ttGetDbItems)
            << payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), QList<ZelRadio> { ZelRadio() })
            << QStringList { "Evening", "Morning" } << 0;
        QTest::newRow("update answer") << int(ttUpdatePlaylist) << one << QStringList { "Only" } << 1;
        QTest::newRow("removal answer") << int(ttRemovePlaylist) << one << QStringList { "Only" } << 1;
        // An empty list is a full answer and clears the cache; it differs from a payload that ends
        // before the list, as in the row without its list.
        QTest::newRow("empty removal answer")
            << int(ttRemovePlaylist) << payloadOf(QList<ZelPlaylist>()) << QStringList() << 1;
        // A reply cut short or damaged keeps the playlists shown: taken, it
        // showed half a list and the next edit of the playlist cut short
        // sent only its first entries back.
        const QList<ZelPlaylist> three { playlist(2, "Only"), playlist(3, "Second"),
            playlist(5, "Long", { ZelPlaylistEntry(1, 1), ZelPlaylistEntry(1, 2), ZelPlaylistEntry(1, 3) }) };
        // A streamed QList starts with its count, here 3. Five bytes less end inside the last
        // playlist, so the damage shows while reading it.
        const QByteArray whole = payloadOf(three);
        QTest::newRow("update answer cut inside a playlist")
            << int(ttUpdatePlaylist) << whole.left(whole.size() - 5) << QStringList { "Evening", "Morning" }
            << 0;
        // The payload ends exactly where a list of two would, so no playlist is torn. The leading
        // count still says 3, and that alone gives the cut away.
        QTest::newRow("removal answer cut after a playlist")
            << int(ttRemovePlaylist) << whole.left(payloadOf(three.mid(0, 2)).size())
            << QStringList { "Evening", "Morning" } << 0;
        const QByteArray query = payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true));
        QTest::newRow("playlists category cut short")
            << int(ttGetDbItems) << query + whole.left(whole.size() - 5)
            << QStringList { "Evening", "Morning" } << 0;
        QTest::newRow("playlists category without its list")
            << int(ttGetDbItems) << query << QStringList { "Evening", "Morning" } << 0;
        QTest::newRow("type not asked for")
            << int(ttGetRadioInfos) << one << QStringList { "Evening", "Morning" } << 0;
    }

    void repliesReplaceTheList()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, expected);
        QFETCH(int, announced);

        // The cache starts filled, so a kept list can be told from a replaced one, and a refused
        // reply from one that empties the list.
        ZelPlaylistsContainer cache;
        QCOMPARE(deliver(cache, ttGetDbItems,
                     payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), twoLists)),
            0);
        QCOMPARE(names(cache.playlists()), (QStringList { "Evening", "Morning" }));
        QSignalSpy updates(&cache, &ZelPlaylistsContainer::updateList);
        // deliver gives 0 for the damaged replies as well; the list and the signal count tell
        // whether the content was taken.
        QCOMPARE(deliver(cache, type, payload), 0);
        QCOMPARE(names(cache.playlists()), expected);
        QCOMPARE(updates.count(), announced);
        if (announced) {
            QCOMPARE(updates.first().at(0).toInt(), 3);
            QCOMPARE(updates.first().at(1).value<ZelLibrary>().id, qint64(-1));
        }
    }

    // Runs as one sequence: the later checks count on Morning having become Night and on the
    // requests adding up.
    void lookUpsAndRequests()
    {
        ZelPlaylistsContainer cache;
        deliver(cache, ttGetDbItems, payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), twoLists));
        QCOMPARE(cache.getPlaylist(9).Name, QStringLiteral("Morning"));
        // An unknown id gives a playlist with id -1 and an empty name, so callers have to test the
        // id.
        QCOMPARE(cache.getPlaylist(5).id, qint64(-1));
        QVERIFY(cache.getPlaylist(5).Name.isEmpty());

        Requests requests;
        // Without reply: the copy changes at once and nobody takes the answer.
        cache.updatePlaylist(playlist(9, "Night"), true);
        QCOMPARE(cache.getPlaylist(9).Name, QStringLiteral("Night"));
        QCOMPARE(requests.last()->taskType, int(ttUpdatePlaylist));
        QCOMPARE(requests.last()->listenerId, qint64(-1));
        QCOMPARE(readPayload<ZelPlaylist>(requests.last()).Name, QStringLiteral("Night"));

        // A new playlist shows only with the server's answer.
        cache.updatePlaylist(playlist(-1, "New"), false);
        QCOMPARE(names(cache.playlists()), (QStringList { "Evening", "Night" }));
        QCOMPARE(requests.last()->listenerId, cache.listenerId());

        cache.removePlaylist(4, true);
        QCOMPARE(requests.last()->taskType, int(ttRemovePlaylist));
        // The payload holds two values, so it is read by hand: first the id, then the flag, with
        // the project's stream version. Another order or version could misread the bytes.
        QDataStream in(requests.last()->payload());
        in.setVersion(ZEL_STREAM_VERSION);
        qint64 id = 0;
        bool deleteFile = false;
        in >> id >> deleteFile;
        QCOMPARE(id, qint64(4));
        QVERIFY(deleteFile);
        QCOMPARE(names(cache.playlists()), (QStringList { "Evening", "Night" }));
        QCOMPARE(requests.types(), (QList<int> { ttUpdatePlaylist, ttUpdatePlaylist, ttRemovePlaylist }));

        cache.clear();
        QVERIFY(cache.playlists().isEmpty());
    }

    // Kind 0 reads the ids as positions in the source list. With kinds 1 to 3 they are item ids,
    // and the kind becomes the type code of the new entries.
    void movePlItems_data()
    {
        QTest::addColumn<Entries>("source");
        QTest::addColumn<Entries>("target");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<Entries>("sourceAfter");
        QTest::addColumn<Entries>("targetAfter");

        const Entries three { { 1, 11 }, { 2, 22 }, { 1, 33 } };
        // Position 5 lies past the last index 2 and is skipped. Position 1 copies the entry with
        // id 22 behind the one with id 99 and then takes it out of the source.
        QTest::newRow("positions, one out of range, with removal")
            << three << Entries { { 1, 99 } } << 0 << QList<qint64> { 5, 1 } << -1 << true
            << Entries { { 1, 11 }, { 1, 33 } } << Entries { { 1, 99 }, { 2, 22 } };
        // The ids set the order, not the source: 2 then 0 gives 33 before 11, and -1 is skipped.
        QTest::newRow("positions without removal")
            << three << Entries() << 0 << QList<qint64> { 2, 0, -1 } << -1 << false << three
            << Entries { { 1, 33 }, { 1, 11 } };
        // Track ids are no positions: the source keeps every entry.
        QTest::newRow("tracks with removal keep the source")
            << three << Entries() << 1 << QList<qint64> { 1, 2 } << -1 << true << three
            << Entries { { 1, 1 }, { 1, 2 } };
        QTest::newRow("albums with removal keep the source")
            << three << Entries() << 3 << QList<qint64> { 0 } << -1 << true << three << Entries { { 3, 0 } };
        // Ids lose their sign, so -5 becomes 5. Repeats are kept: the target had one entry for
        // track 5 and ends with three.
        QTest::newRow("same track twice, negative id")
            << Entries() << Entries { { 1, 5 } } << 1 << QList<qint64> { 5, -5 } << -1 << false << Entries()
            << Entries { { 1, 5 }, { 1, 5 }, { 1, 5 } };
        // From another program's drag: the smallest id has no absolute value.
        QTest::newRow("smallest negative id")
            << Entries() << Entries() << 1 << QList<qint64> { std::numeric_limits<qint64>::min(), -4 } << -1
            << false << Entries() << Entries { { 1, 4 } };
        // Position -1 appends, as in the rows above; 1 inserts before the second entry. The place
        // moves on with each id, else 8 would land before 7.
        QTest::newRow("inserted run keeps its order")
            << Entries() << Entries { { 1, 1 }, { 1, 2 } } << 2 << QList<qint64> { 7, 8 } << 1 << false
            << Entries() << Entries { { 1, 1 }, { 2, 7 }, { 2, 8 }, { 1, 2 } };
    }

    void movePlItems()
    {
        QFETCH(Entries, source);
        QFETCH(Entries, target);
        QFETCH(int, kind);
        QFETCH(QList<qint64>, ids);
        QFETCH(int, position);
        QFETCH(bool, remove);
        QFETCH(Entries, sourceAfter);
        QFETCH(Entries, targetAfter);

        ZelPlaylistsContainer cache;
        ZelPlaylist from = withEntries(source);
        ZelPlaylist to = withEntries(target);
        Requests requests;
        cache.movePlItems(&from, &to, kind, ids, position, remove);
        QCOMPARE(entriesOf(from), sourceAfter);
        QCOMPARE(entriesOf(to), targetAfter);
        // The two lists are changed in memory only; sending them to the server is left to the
        // caller.
        QVERIFY(requests.all().isEmpty());
    }

    void idsFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("ids");
        // Outer spaces and the empty part between the commas vanish, so two ids remain. A part
        // that is no number is kept as 0, as the next row shows.
        QTest::newRow("spaces and empty parts") << " 3,,7 " << QList<qint64> { 3, 7 };
        QTest::newRow("no number") << "a,4" << QList<qint64> { 0, 4 };
        QTest::newRow("empty") << "" << QList<qint64>();
        // 9000000000 does not fit in 32 bits, so the parts have to be read as 64-bit numbers.
        QTest::newRow("large and negative") << "9000000000,-2" << QList<qint64> { 9000000000LL, -2 };
    }

    void idsFromString()
    {
        QFETCH(QString, text);
        QFETCH(QList<qint64>, ids);
        QCOMPARE(ZelPlaylistsContainer::idsFromString(text), ids);
    }

    void idsFromMimeData_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::addColumn<qint64>("source");

        QTest::newRow("rows") << QStringList { "__internal/rows" } << QStringList { "1,2" } << 1
                              << QList<qint64> { 1, 2 } << qint64(-7);
        // The albums format adds no ids: 4 comes from the rows, 40 is left unused. Its presence
        // turns kind 1 into 3.
        QTest::newRow("rows of albums")
            << QStringList { "__internal/rows", "__internal/albums" } << QStringList { "4", "40" } << 3
            << QList<qint64> { 4 } << qint64(-7);
        QTest::newRow("radio") << QStringList { "__internal/radio" } << QStringList { "6" } << 2
                               << QList<qint64> { 6 } << qint64(-7);
        QTest::newRow("rows win over radio")
            << QStringList { "__internal/radio", "__internal/rows" } << QStringList { "6", "8" } << 1
            << QList<qint64> { 8 } << qint64(-7);
        // The first number is the source playlist, the rest are positions in it: 12,0,2 means
        // entries 0 and 2 of playlist 12.
        QTest::newRow("playlist positions")
            << QStringList { "__internal/plItemNumbers" } << QStringList { "12,0,2" } << 0
            << QList<qint64> { 0, 2 } << qint64(12);
        QTest::newRow("empty playlist positions") << QStringList { "__internal/plItemNumbers" }
                                                  << QStringList { "" } << 0 << QList<qint64>() << qint64(-7);
        QTest::newRow("queue positions")
            << QStringList { "__internal/playingQueueNumbers" } << QStringList { "3,4" } << -1
            << QList<qint64> { 3, 4 } << qint64(-7);
        QTest::newRow("foreign data")
            << QStringList { "text/plain" } << QStringList { "1" } << 0 << QList<qint64>() << qint64(-7);
    }

    void idsFromMimeData()
    {
        QFETCH(QStringList, formats);
        QFETCH(QStringList, texts);
        QFETCH(int, kind);
        QFETCH(QList<qint64>, ids);
        QFETCH(qint64, source);

        QMimeData data;
        for (int i = 0; i < formats.size(); ++i)
            data.setData(formats.at(i), texts.at(i).toUtf8());
        // No row expects 55, so the kind must be written in each case. A source still at -7 shows
        // that it is written just for playlist positions that name a list.
        int gotKind = 55;
        qint64 gotSource = -7;
        QCOMPARE(ZelPlaylistsContainer::idsFromMimeData(&data, &gotKind, &gotSource), ids);
        QCOMPARE(gotKind, kind);
        QCOMPARE(gotSource, source);
    }
};

QTEST_MAIN(TestPlaylistsCache)
#include "tst_playlistscache.moc"
