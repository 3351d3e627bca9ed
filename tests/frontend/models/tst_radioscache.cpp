// The radios cache with replies fed directly and its requests read back from
// the task manager's queue.

#include "appstoredir.h"
#include "cachefeed.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zelplaylist.h"
#include "zelradioscontainer.h"
#include "zeltasktype.h"

#include <QSignalSpy>
#include <QtTest>

using namespace CacheFeed;

namespace {

// Checks that the radios cache polls, replaces its stations only when a reply differs, and keeps
// stream information beside them. Replies go in through deliver, and Requests shows what the cache
// queued in return. A list that counts as changed sets off two things, an updateList signal and a
// ttGetRadioInfos request; the answer to that request fills a store of its own, looked up by
// station id. Edits go out as requests and reach the list with the reply.
ZelRadio station(qint64 id, const QString &title, qint64 genreId = 3, const QString &genreName = "Jazz")
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = title;
    radio.Url = QStringLiteral("http://radio.example.invalid/") + title;
    radio.genre = ZelGenre(genreId, -1, genreName);
    return radio;
}

// A category reply opens with the query it answers; the cache tells stations from playlists by it.
QByteArray stationsReply(const QList<ZelRadio> &radios)
{
    return payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), radios);
}

QStringList titles(const QList<ZelRadio> &radios)
{
    QStringList result;
    for (const ZelRadio &radio : radios)
        result.append(radio.Title);
    return result;
}

const QList<ZelRadio> twoStations { station(1, "Harbour"), station(2, "Rivet", 4, "Rock") };

} // namespace

class TestRadiosCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startWithoutLink()); }

    void pollsEveryFiveMinutes()
    {
        Requests requests;
        ZelRadiosContainer cache;
        // The timer runs from construction, yet nothing is queued until it fires or refreshData is
        // called. 300000 ms are the five minutes.
        QVERIFY(cache.refreshTimer().isActive());
        QCOMPARE(cache.refreshTimer().interval(), 300000);
        QVERIFY(requests.all().isEmpty());

        cache.refreshData();
        QCOMPARE(requests.types(), QList<int> { ttGetDbItems });
        const ZelDbItemsQuery query = readPayload<ZelDbItemsQuery>(requests.last());
        QCOMPARE(query.type, quint64(ctRadios));
        QCOMPARE(query.library.id, qint64(-1));
        QVERIFY(query.showUnused);
        QCOMPARE(requests.last()->listenerId, cache.listenerId());
    }

    void pollReplacesOnlyAChangedList_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("changed");

        QTest::newRow("same stations")
            << stationsReply(twoStations) << QStringList { "Harbour", "Rivet" } << false;
        // Genres are compared by id: Smooth in place of Jazz under id 3 is no change, while id 9
        // under the same name, further down, is one.
        QTest::newRow("renamed genre, same id")
            << stationsReply({ station(1, "Harbour", 3, "Smooth"), station(2, "Rivet", 4, "Rock") })
            << QStringList { "Harbour", "Rivet" } << false;
        // The order counts: the same two stations the other way round replace the list.
        QTest::newRow("other order") << stationsReply({ twoStations.at(1), twoStations.at(0) })
                                     << QStringList { "Rivet", "Harbour" } << true;
        QTest::newRow("other genre id") << stationsReply({ station(1, "Harbour", 9), twoStations.at(1) })
                                        << QStringList { "Harbour", "Rivet" } << true;
        QTest::newRow("retitled") << stationsReply({ station(1, "Port"), twoStations.at(1) })
                                  << QStringList { "Port", "Rivet" } << true;
        QTest::newRow("one more") << stationsReply(twoStations + QList<ZelRadio> { station(5, "Third") })
                                  << QStringList { "Harbour", "Rivet", "Third" } << true;
        // An empty list is a change like the others, so it too is followed by a request for stream
        // information.
        QTest::newRow("none left") << stationsReply({}) << QStringList() << true;
        QTest::newRow("playlists category")
            << payloadOf(ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), QList<ZelPlaylist>())
            << QStringList { "Harbour", "Rivet" } << false;
    }

    void pollReplacesOnlyAChangedList()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, expected);
        QFETCH(bool, changed);

        ZelRadiosContainer cache;
        Requests requests;
        QSignalSpy updates(&cache, &ZelRadiosContainer::updateList);
        QCOMPARE(deliver(cache, ttGetDbItems, stationsReply(twoStations)), 0);
        QCOMPARE(titles(cache.radios()), (QStringList { "Harbour", "Rivet" }));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(updates.first().at(0).toInt(), 4);
        QCOMPARE(requests.types(), QList<int> { ttGetRadioInfos });
        QCOMPARE(requests.last()->listenerId, cache.listenerId());

        // From here on only the second reply counts; the first one, met by an empty cache, was a
        // change in each row.
        requests.mark();
        updates.clear();
        QCOMPARE(deliver(cache, ttGetDbItems, payload), 0);
        QCOMPARE(titles(cache.radios()), expected);
        QCOMPARE(updates.count(), changed ? 1 : 0);
        QCOMPARE(requests.types(), changed ? QList<int> { ttGetRadioInfos } : QList<int>());
    }

    void editsChangeTheListWithTheReply_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("update") << int(ttUpdateRadio);
        QTest::newRow("removal") << int(ttRemoveRadio);
    }

    void editsChangeTheListWithTheReply()
    {
        QFETCH(int, type);
        ZelRadiosContainer cache;
        deliver(cache, ttGetDbItems, stationsReply(twoStations));
        Requests requests;
        // A removal sends the bare id, an update the whole station. The station with id -1 is a
        // new one.
        if (type == ttRemoveRadio) {
            cache.removeRadio(2);
            QCOMPARE(readPayload<qint64>(requests.last()), qint64(2));
        } else {
            cache.updateRadio(station(-1, "New"));
            QCOMPARE(readPayload<ZelRadio>(requests.last()).Title, QStringLiteral("New"));
        }
        QCOMPARE(requests.types(), QList<int> { type });
        QCOMPARE(requests.last()->listenerId, cache.listenerId());
        QCOMPARE(titles(cache.radios()), (QStringList { "Harbour", "Rivet" }));

        // The answer is the server's whole list, even when nothing changed.
        QSignalSpy updates(&cache, &ZelRadiosContainer::updateList);
        requests.mark();
        // The answer leaves out both Rivet and New, for the update as well: the cache takes the
        // list it is given and does not add its own edit.
        QCOMPARE(deliver(cache, type, payloadOf(QList<ZelRadio> { twoStations.first() })), 0);
        QCOMPARE(titles(cache.radios()), QStringList { "Harbour" });
        QCOMPARE(updates.count(), 1);
        QCOMPARE(requests.types(), QList<int> { ttGetRadioInfos });
    }

    void lookUpsAndStreamInformation()
    {
        ZelRadiosContainer cache;
        deliver(cache, ttGetDbItems, stationsReply(twoStations));
        QCOMPARE(cache.getRadio(2).genre.Name, QStringLiteral("Rock"));
        // An unknown id gives a station with -1 as its id and its genre's id, and no texts.
        const ZelRadio none = cache.getRadio(8);
        QCOMPARE(none.id, qint64(-1));
        QVERIFY(none.Title.isEmpty() && none.Url.isEmpty());
        QCOMPARE(none.genre.id, qint64(-1));

        ZelRadioInfo info;
        info.idRadio = 1;
        info.Bitrate = 128;
        info.Name = QStringLiteral("Harbour stream");
        QSignalSpy updates(&cache, &ZelRadiosContainer::updateList);
        Requests requests;
        QCOMPARE(deliver(cache, ttGetRadioInfos, payloadOf(QList<ZelRadioInfo> { info })), 0);
        QCOMPARE(updates.count(), 1);
        // Stream information is announced but asks for nothing further. A request here would bring
        // another reply and so go round without end.
        QVERIFY(requests.all().isEmpty());
        QCOMPARE(cache.getRadioInfo(1).Name, QStringLiteral("Harbour stream"));
        // A station the server has not analysed yet.
        const ZelRadioInfo missing = cache.getRadioInfo(2);
        // The same holds as for an unknown station: -1, zero and empty texts, so idRadio tells
        // missing information from a stream with bitrate 0.
        QCOMPARE(missing.idRadio, qint64(-1));
        QCOMPARE(missing.Bitrate, 0.0);
        QVERIFY(missing.Name.isEmpty() && missing.MediaFormat.isEmpty());

        // The information stays when the stations are emptied.
        cache.clear();
        QVERIFY(cache.radios().isEmpty());
        // So a caller may still get information for a station that the list no longer holds.
        QCOMPARE(cache.getRadioInfo(1).Bitrate, 128.0);

        // A reply of a type never asked for is only marked done.
        updates.clear();
        QCOMPARE(deliver(cache, ttGetScaledCoverArts, payloadOf(quint32(0))), 0);
        QCOMPARE(updates.count(), 0);
    }
};

QTEST_MAIN(TestRadiosCache)
#include "tst_radioscache.moc"
