// The radio list over a radios cache fed with replies in-process; removals
// are read back from the task manager's queue.

#include "appstoredir.h"
#include "cachefeed.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelradioscontainer.h"
#include "zelradiotreemodel.h"
#include "zeltasktype.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace CacheFeed;

namespace {

// Checks the two-level radio list: genre rows on top, stations below them. A reply fills the
// cache, updateRadioList builds the rows from it, and the tests read them through roles, drag data
// and changes of the playing station. Removals go the other way, from the model through the cache
// into the task queue, and leave the rows as they are until a reply comes. The playing station is
// kept by id beside the rows, so it outlives a rebuild.
ZelRadio station(qint64 id, const QString &title, qint64 genreId, const QString &genreName)
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = title;
    radio.Url = QStringLiteral("http://radio.example.invalid/%1").arg(id);
    radio.genre = ZelGenre(genreId, -1, genreName);
    return radio;
}

void feedStations(ZelRadiosContainer &cache, const QList<ZelRadio> &radios)
{
    // On failure QCOMPARE leaves just this helper; the calling test goes on, though it is marked
    // as failed.
    QCOMPARE(
        deliver(cache, ttGetDbItems, payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), radios)), 0);
}

// Each top-level row as "genre: station|station".
QStringList layout(const QAbstractItemModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Column 0 is used because children hang under that column alone; another one would show
        // genres without stations.
        const QModelIndex genre = model.index(row, 0);
        QStringList stations;
        for (int child = 0; child < model.rowCount(genre); ++child)
            stations.append(model.index(child, 0, genre).data(ZelRadioTreeModel::RoleName).toString());
        rows.append(genre.data(ZelRadioTreeModel::RoleName).toString() + QStringLiteral(": ")
            + stations.join(QLatin1Char('|')));
    }
    return rows;
}

// The model with its cache and a tester that checks every change.
struct RadioList
{
    // The order of the members matters: the model takes the cache's address and the tester the
    // model's, and they are destroyed in reverse.
    ZelRadiosContainer cache;
    ZelRadioTreeModel model { &cache };
    QAbstractItemModelTester tester { &model, QAbstractItemModelTester::FailureReportingMode::QtTest };

    void show(const QList<ZelRadio> &radios)
    {
        // The cache comes first, since updateRadioList builds from what it holds at that moment.
        feedStations(cache, radios);
        model.updateRadioList();
    }
};

} // namespace

class TestRadioTreeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    void groupsStationsByGenre_data()
    {
        QTest::addColumn<QList<ZelRadio>>("stations");
        QTest::addColumn<QStringList>("expected");

        // Ids 1 and 3 share genre 5 and form one group, with a before b. The five spaces in the
        // expected text are one from layout and four the model puts before a station's name.
        QTest::newRow("titles sorted without case, genres by name") << QList<ZelRadio> {
            station(1, "b Jazz", 5, "Jazz"), station(2, "A Rock", 6, "Rock"), station(3, "a Jazz", 5, "Jazz")
        } << QStringList { "Jazz:     a Jazz|    b Jazz", "Rock:     A Rock" };
        // A new group goes after an equally named one: titles stay in order.
        // A blank genre row was an empty line: the station under it looked
        // missing.
        QTest::newRow("stations without genre keep rows of their own, in title order") << QList<ZelRadio> {
            station(2, "Two", -1, ""), station(1, "One", -1, ""), station(3, "Three", -1, "")
        } << QStringList { "Unknown:     One", "Unknown:     Three", "Unknown:     Two" };
        // A name of one space counts as blank like an empty one. Both rows turn into Unknown and
        // come before Zydeco, but they stay apart, as do their genre ids -1 and 9.
        QTest::newRow("a blank genre row is named and sorted by that name") << QList<ZelRadio> {
            station(1, "x", 7, "Zydeco"), station(2, "y", -1, ""), station(3, "z", 9, " ")
        } << QStringList { "Unknown:     y", "Unknown:     z", "Zydeco:     x" };
        QTest::newRow("genre names compared without case") << QList<ZelRadio> {
            station(1, "x", 7, "rock"), station(2, "y", 8, "Blues"), station(3, "z", 9, "Pop")
        } << QStringList { "Blues:     y", "Pop:     z", "rock:     x" };
        // Groups go by genre id: 7 and 8 give two rows although both are named Jazz.
        QTest::newRow("same genre name, other id: in title order")
            << QList<ZelRadio> { station(1, "Alpha", 7, "Jazz"), station(2, "Beta", 8, "Jazz") }
            << QStringList { "Jazz:     Alpha", "Jazz:     Beta" };
        QTest::newRow("no stations") << QList<ZelRadio>() << QStringList();
    }

    void groupsStationsByGenre()
    {
        QFETCH(QList<ZelRadio>, stations);
        QFETCH(QStringList, expected);

        RadioList list;
        // One pair of signals for one rebuild, by which a view can keep its position.
        QSignalSpy saved(&list.model, &ZelRadioTreeModel::saveCurrentPosition);
        QSignalSpy restored(&list.model, &ZelRadioTreeModel::restoreCurrentPosition);
        list.show(stations);
        QCOMPARE(layout(list.model), expected);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(restored.count(), 1);
    }

    void answersTheRolesOfGenreAndStationRows()
    {
        RadioList list;
        ZelRadioInfo info;
        info.idRadio = 2;
        info.MediaFormat = "audio/mpeg";
        info.Bitrate = 128.5;
        info.Name = "Stream two";
        info.Description = "All night";
        // The information may arrive before its station; the cache keeps it by id until the row
        // asks for it.
        QCOMPARE(deliver(list.cache, ttGetRadioInfos, payloadOf(QList<ZelRadioInfo> { info })), 0);
        list.show({ station(2, "Second", 5, "Jazz"), station(1, "First", 5, "Jazz") });

        const QModelIndex genre = list.model.index(0, 3);
        QCOMPARE(genre.data(ZelRadioTreeModel::RoleKind).toInt(), 4);
        QCOMPARE(genre.data(ZelRadioTreeModel::RoleCategoryType).toInt(), 13);
        QCOMPARE(genre.data(ZelRadioTreeModel::RoleGroup).toInt(), -1);
        // A genre row has no id or address, so these answer with an invalid value, while its group
        // role holds -1. Station rows do the reverse: an id, but no group.
        QVERIFY(!genre.data(ZelRadioTreeModel::RoleId).isValid());
        QVERIFY(!genre.data(ZelRadioTreeModel::RoleUrl).isValid());
        QVERIFY(!genre.data(Qt::DisplayRole).isValid());

        // Row 1, as First sorts before Second although it came later in the reply.
        const QModelIndex withInfo = list.model.index(1, 4, list.model.index(0, 0));
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleKind).toInt(), 3);
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleCategoryType).toInt(), 13);
        QVERIFY(!withInfo.data(ZelRadioTreeModel::RoleGroup).isValid());
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleId).toLongLong(), 2);
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleName).toString(), QString("    Second"));
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleBitrate).toDouble(), 128.5);
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleGenre).toString(), QString("Jazz"));
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleFormat).toString(), QString("audio/mpeg"));
        QCOMPARE(
            withInfo.data(ZelRadioTreeModel::RoleUrl).toString(), QString("http://radio.example.invalid/2"));
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleInfoName).toString(), QString("Stream two"));
        QCOMPARE(withInfo.data(ZelRadioTreeModel::RoleDescription).toString(), QString("All night"));

        // A station the server has no stream information for.
        const QModelIndex bare = list.model.index(0, 0, list.model.index(0, 0));
        QCOMPARE(bare.data(ZelRadioTreeModel::RoleBitrate).toDouble(), 0.0);
        QCOMPARE(bare.data(ZelRadioTreeModel::RoleFormat).toString(), QString());
        QCOMPARE(bare.data(ZelRadioTreeModel::RoleDescription).toString(), QString());
    }

    void stationsHangOnlyUnderTheFirstColumn()
    {
        RadioList list;
        list.show({ station(1, "First", 5, "Jazz") });
        const QModelIndex genreName = list.model.index(0, 5);
        QCOMPARE(list.model.rowCount(list.model.index(0, 0)), 1);
        // By Qt's convention only the first column carries children, and views depend on it. The
        // genre's other cells therefore report none and give no child index.
        QCOMPARE(list.model.rowCount(genreName), 0);
        QVERIFY(!list.model.index(0, 0, genreName).isValid());
        QVERIFY(!list.model.index(0, 6).isValid());
    }

    void headers_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("text");

        // The data columns are declared as int, and QTest wants the exact type, so the enum value
        // is turned into one first.
        const int horizontal = Qt::Horizontal;
        QTest::newRow("0") << 0 << horizontal << "Name";
        QTest::newRow("1") << 1 << horizontal << "Url";
        QTest::newRow("2") << 2 << horizontal << "Radio Info Name";
        QTest::newRow("3") << 3 << horizontal << "Description";
        QTest::newRow("4") << 4 << horizontal << "Format";
        QTest::newRow("5") << 5 << horizontal << "Bit Depth";
        QTest::newRow("beyond the columns") << 6 << horizontal << QString();
        QTest::newRow("vertical") << 0 << int(Qt::Vertical) << QString();
    }

    void headers()
    {
        QFETCH(int, section);
        QFETCH(int, orientation);
        QFETCH(QString, text);

        ZelRadiosContainer cache;
        ZelRadioTreeModel model(&cache);
        const auto direction = Qt::Orientation(orientation);
        QCOMPARE(model.headerData(section, direction, Qt::DisplayRole).toString(), text);
        QCOMPARE(model.headerData(section, direction, Qt::ToolTipRole).toString(), text);
        // Alignment is given just where there is a text; past the last column and for vertical
        // headers both stay empty.
        QCOMPARE(model.headerData(section, direction, Qt::TextAlignmentRole).isValid(), !text.isEmpty());
        if (!text.isEmpty())
            QCOMPARE(model.headerData(section, direction, Qt::TextAlignmentRole).toInt(),
                int(Qt::AlignLeft | Qt::AlignVCenter));
    }

    void dragsStationIds_data()
    {
        QTest::addColumn<QList<QList<int>>>("picked"); // {row, column} or {genre row, station row, column}
        QTest::addColumn<QString>("expected");

        // The genre stands for its stations in the order shown: a has id 3, b has id 1.
        QTest::newRow("a genre drags all its stations") << QList<QList<int>> { { 0, 0 } } << "3,1";
        QTest::newRow("a station") << QList<QList<int>> { { 1, 0, 0 } } << "2";
        // The list is not freed of repeats: b gives 1, then its genre adds 3 and 1.
        QTest::newRow("a station and its genre: listed twice")
            << QList<QList<int>> { { 0, 1, 0 }, { 0, 0 } } << "1,3,1";
        // A selected row brings one index per column, so only column 0 may count; otherwise a
        // station would be listed once for each column.
        QTest::newRow("other columns add nothing") << QList<QList<int>> { { 0, 2 }, { 1, 0, 4 } } << "";
    }

    void dragsStationIds()
    {
        QFETCH(QList<QList<int>>, picked);
        QFETCH(QString, expected);

        RadioList list;
        list.show({ station(1, "b", 5, "Jazz"), station(2, "c", 6, "Rock"), station(3, "a", 5, "Jazz") });
        QModelIndexList indexes;
        for (const QList<int> &pick : picked) {
            // Two numbers are a genre cell and three a station cell, whose parent is taken in
            // column 0, the one with children.
            if (pick.size() == 2)
                indexes.append(list.model.index(pick.at(0), pick.at(1)));
            else
                indexes.append(list.model.index(pick.at(1), pick.at(2), list.model.index(pick.at(0), 0)));
            QVERIFY(indexes.last().isValid());
            QVERIFY(list.model.flags(indexes.last()) & Qt::ItemIsDragEnabled);
        }
        std::unique_ptr<QMimeData> mime(list.model.mimeData(indexes));
        QCOMPARE(list.model.mimeTypes(), QStringList { "__internal/radio" });
        QVERIFY(mime->hasFormat("__internal/radio"));
        QCOMPARE(QString::fromUtf8(mime->data("__internal/radio")), expected);
    }

    void removesStationsWithoutAsking_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<bool>("sent");

        QTest::newRow("category type role") << int(ZelRadioTreeModel::RoleCategoryType) << true;
        QTest::newRow("group role") << int(ZelRadioTreeModel::RoleGroup) << true;
        QTest::newRow("display role") << int(Qt::EditRole) << false;
    }

    void removesStationsWithoutAsking()
    {
        QFETCH(int, role);
        QFETCH(bool, sent);

        RadioList list;
        list.show({ station(7, "Seven", 5, "Jazz") });
        Requests requests;
        // setData serves as the removal command: the role starts it and the value carries the
        // station id. Here the index is the genre's row, so the id comes from the value. The edit
        // role returns true too but queues nothing.
        QVERIFY(list.model.setData(list.model.index(0, 0), qint64(7), role));
        QCOMPARE(requests.types(), sent ? QList<int> { ttRemoveRadio } : QList<int>());
        if (sent)
            QCOMPARE(readPayload<qint64>(requests.last()), qint64(7));
        // The list changes only when the cache's reply comes.
        QCOMPARE(layout(list.model), QStringList { "Jazz:     Seven" });
    }

    void deletesDroppedStationsInOrder()
    {
        RadioList list;
        Requests requests;
        QMimeData dropped;
        // The cache holds no stations here: ids are passed on as they are, without a look at the
        // list.
        dropped.setData("__internal/radio", "12,4,9");
        list.model.deleteRadios(&dropped);
        QCOMPARE(requests.types(), (QList<int> { ttRemoveRadio, ttRemoveRadio, ttRemoveRadio }));
        QList<qint64> ids;
        for (const ZelTaskPtr &task : requests.all())
            ids.append(readPayload<qint64>(task));
        QCOMPARE(ids, (QList<qint64> { 12, 4, 9 }));

        // Data without the radio format queues nothing; mark sets the earlier requests aside, so
        // the list must be empty.
        requests.mark();
        QMimeData tracks;
        tracks.setData("__internal/rows", "1,2");
        list.model.deleteRadios(&tracks);
        QVERIFY(requests.all().isEmpty());
    }

    void marksPlayingStations()
    {
        RadioList list;
        list.show({ station(2, "b", 5, "Jazz"), station(1, "a", 5, "Jazz"), station(3, "c", 6, "Rock") });
        const QModelIndex jazz = list.model.index(0, 0);
        const QModelIndex rock = list.model.index(1, 0);
        const QModelIndex first = list.model.index(0, 0, jazz);
        const QModelIndex second = list.model.index(1, 0, jazz);
        QSignalSpy changed(&list.model, &QAbstractItemModel::dataChanged);

        list.model.setPlayingId(2);
        // One signal spans both genre rows and all six columns; station rows are not named in it,
        // though their playing role changed as well.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>(), list.model.index(0, 0));
        QCOMPARE(changed.first().at(1).value<QModelIndex>(), list.model.index(1, 5));
        QVERIFY(second.data(ZelRadioTreeModel::RolePlaying).toBool());
        QVERIFY(!first.data(ZelRadioTreeModel::RolePlaying).toBool());
        // A genre row stands for its first station by title.
        QVERIFY(!jazz.data(ZelRadioTreeModel::RolePlaying).toBool());

        // A new id replaces the old one: station 1 comes first under Jazz, so the genre now shows
        // as playing and b no longer does.
        list.model.setPlayingId(1);
        QVERIFY(jazz.data(ZelRadioTreeModel::RolePlaying).toBool());
        QVERIFY(!second.data(ZelRadioTreeModel::RolePlaying).toBool());

        changed.clear();
        // The result tells whether the id was marked: true once, false when asked again. No
        // dataChanged is sent, so a view is not told of this change.
        QVERIFY(list.model.removePlayingId(1));
        QVERIFY(!list.model.removePlayingId(1));
        QCOMPARE(changed.count(), 0);
        QVERIFY(!first.data(ZelRadioTreeModel::RolePlaying).toBool());

        list.model.setPlayingId(3);
        QVERIFY(rock.data(ZelRadioTreeModel::RolePlaying).toBool());
        list.model.setPlayingId(-1);
        QVERIFY(!rock.data(ZelRadioTreeModel::RolePlaying).toBool());
        QVERIFY(!list.model.index(0, 0, rock).data(ZelRadioTreeModel::RolePlaying).toBool());
    }

    void rebuildsWhenTheCacheChanges()
    {
        RadioList list;
        list.show({ station(1, "a", 5, "Jazz") });
        list.model.setPlayingId(1);
        // The rebuild makes new rows. The mark is found again because it goes by id 1, not by row
        // or index.
        list.show({ station(1, "a", 5, "Jazz"), station(2, "b", 6, "Rock") });
        QCOMPARE(layout(list.model), (QStringList { "Jazz:     a", "Rock:     b" }));
        QVERIFY(list.model.index(0, 0, list.model.index(0, 0)).data(ZelRadioTreeModel::RolePlaying).toBool());
        list.show({});
        QCOMPARE(list.model.rowCount(), 0);
        // With no rows there is no cell range to announce; the call must still pass the tester
        // without an invalid index.
        list.model.setPlayingId(2);
    }
};

QTEST_MAIN(TestRadioTreeModel)
#include "tst_radiotreemodel.moc"
