#include "logcapture.h"
#include "loopbackhttp.h"
#include "publishedtracks.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelradiolistwatcher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct Station
{
    QString genre;
    QString name;
    QString url;
    QString description;
    QJsonValue bitrate = QStringLiteral("128");
};

QByteArray stationList(const QList<Station> &stations)
{
    QJsonObject genres;
    int number = 0;
    for (const Station &station : stations) {
        QJsonObject genre = genres.value(station.genre).toObject();
        QJsonObject entries = genre.value(QStringLiteral("Station-Information")).toObject();
        entries.insert(QString::number(++number),
            QJsonObject { { QStringLiteral("Station-Name"), station.name },
                { QStringLiteral("Station-URL"), station.url },
                { QStringLiteral("Station-Description"), station.description },
                { QStringLiteral("Station-Bitrate"), station.bitrate } });
        genre.insert(QStringLiteral("Station-Information"), entries);
        genres.insert(station.genre, genre);
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("Stations"), genres } }).toJson();
}

} // namespace

// The station-list watcher against a station list served on loopback, over a
// database in a scratch store.
class TestZelRadioListWatcher : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScratchStore> m_store;
    std::unique_ptr<ZelMediaDb> m_db;
    std::unique_ptr<LoopbackHttp> m_http;
    LogCapture m_log;

    const QByteArray listPath = ZelRadioListWatcher::listPath().toUtf8();

    void serveList(const QByteArray &document)
    {
        m_http->setHttp(listPath, 200, "application/json", document);
    }

    // One run of a new watcher over what the server now serves; the run's
    // "changed" verdict.
    bool run()
    {
        ZelRadioListWatcher watcher;
        QSignalSpy finished(&watcher, &ZelRadioListWatcher::runFinished);
        if (!finished.wait(15000))
            return false;
        return finished.first().first().toBool();
    }

    ZelRadio stored(const QString &title)
    {
        for (const ZelRadio &radio : m_db->getRadios()) {
            if (radio.Title == title)
                return radio;
        }
        return ZelRadio();
    }

    ZelRadio storeStation(const QString &title, const QString &url, bool autopopulated)
    {
        ZelRadio radio;
        radio.Title = title;
        radio.Url = url;
        radio.genre.Name = QStringLiteral("Jazz");
        radio.Autopopulated = autopopulated;
        m_db->updateRadio(radio);
        ZelRadioInfo info;
        info.idRadio = radio.id;
        info.Bitrate = 128;
        info.Description = QStringLiteral("Smooth");
        m_db->updateRadioInfo(info);
        return radio;
    }

private slots:
    void init()
    {
        m_store = std::make_unique<ScratchStore>();
        // Every test has a database of its own; nothing cached may outlive it.
        ZelMediaDbCache::instance().clear();
        m_db = std::make_unique<ZelMediaDb>();
        m_http = std::make_unique<LoopbackHttp>();
        ServerSettings::setRadioListUrl(m_http->base());
        m_log.clear();
    }

    void cleanup()
    {
        m_http.reset();
        m_db.reset();
        m_store.reset();
    }

    // Without a base address no request is ever made.
    void noAddressSendsNothing()
    {
        ServerSettings::setRadioListUrl(QString());
        ZelRadioListWatcher watcher;
        QSignalSpy finished(&watcher, &ZelRadioListWatcher::runFinished);
        QVERIFY(!finished.wait(300));
        QCOMPARE(m_http->requests(listPath), 0);
        QVERIFY(!m_log.contains(QStringLiteral("Quering for radio API")));
    }

    void listsThatSayNothingChangeNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty body") << 200 << QByteArray();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>busy</html>");
        QTest::newRow("no stations") << 200 << QByteArray(R"({"Stations": {}})");
        QTest::newRow("server error with a list")
            << 500 << stationList({ { "Rock", "Other", "http://other/stream", "", "64" } });
        QTest::newRow("above 4 MiB") << 200
                                     << stationList({ { "Rock", "Other", "http://other/stream",
                                            QString(4 * 1024 * 1024, QLatin1Char('x')), "64" } });
    }

    void listsThatSayNothingChangeNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        const ZelRadio mine
            = storeStation(QStringLiteral("Smooth FM"), QStringLiteral("http://smooth/"), true);
        m_http->setHttp(listPath, status, "application/json", body);
        QCOMPARE(run(), false);
        QCOMPARE(stored(QStringLiteral("Smooth FM")).id, mine.id);
        QCOMPARE(int(m_db->getRadios().size()), 1);
    }

    void aServerThatIsNotThereChangesNothing()
    {
        const ZelRadio mine
            = storeStation(QStringLiteral("Smooth FM"), QStringLiteral("http://smooth/"), true);
        ServerSettings::setRadioListUrl(QStringLiteral("http://127.0.0.1:1"));
        QCOMPARE(run(), false);
        QCOMPARE(stored(QStringLiteral("Smooth FM")).id, mine.id);
    }

    // Members are visited by name: the station under "Rock" comes after the
    // one under "Jazz" and replaces it.
    void twoStationsOfOneNameKeepTheLast()
    {
        serveList(stationList({ { "Rock", "Radio One", "http://rock/stream", "Loud", "128" },
            { "Jazz", "Radio One", "http://jazz/stream", "Soft", "64" } }));
        QCOMPARE(run(), true);
        const ZelRadio radio = stored(QStringLiteral("Radio One"));
        QCOMPARE(radio.Url, QStringLiteral("http://rock/stream"));
        QCOMPARE(radio.genre.Name, QStringLiteral("Rock"));
        QVERIFY(radio.Autopopulated);
        QCOMPARE(m_db->getRadioInfo(radio.id).Bitrate, 128.0);
        QCOMPARE(m_db->getRadioInfo(radio.id).Description, QStringLiteral("Loud"));
        QVERIFY(m_log.contains(QStringLiteral("Adding radio Radio One")));
    }

    void theUsersStationIsLeftAlone()
    {
        const ZelRadio mine
            = storeStation(QStringLiteral("Radio One"), QStringLiteral("http://mine/"), false);
        serveList(stationList({ { "Rock", " Radio One ", "http://rock/stream", "Loud", "128" } }));
        QCOMPARE(run(), false);
        QCOMPARE(int(m_db->getRadios().size()), 1);
        QCOMPARE(stored(QStringLiteral("Radio One")).Url, QStringLiteral("http://mine/"));
        QVERIFY(!stored(QStringLiteral("Radio One")).Autopopulated);
    }

    // The station goes from the database and from the published Radios:
    // Browse lists no nameless station. The run's verdict speaks of
    // additions and new details only.
    void aStationGoneFromTheListLeavesThePublishedTree()
    {
        const ZelRadio gone = storeStation(QStringLiteral("Gone FM"), QStringLiteral("http://gone/"), true);
        const ZelRadio kept = storeStation(QStringLiteral("Kept FM"), QStringLiteral("http://kept/"), true);
        rebuildPublishedTree();
        const auto published = [] {
            return ZelDbMediaServerController::instance()
                ->delegate()
                ->tree()
                .nodeRefByPath({ QStringLiteral(" !!Radios"), QStringLiteral("Jazz") })
                .itemIds();
        };
        QCOMPARE(published(), QList<qint64>({ gone.id, kept.id }));
        serveList(stationList({ { "Jazz", "Kept FM", "http://kept/", "Smooth", "128" } }));
        QCOMPARE(run(), false);
        QCOMPARE(stored(QStringLiteral("Gone FM")).id, qint64(-1));
        QCOMPARE(stored(QStringLiteral("Kept FM")).id, kept.id);
        QCOMPARE(published(), QList<qint64> { kept.id });
    }

    void aNewAddressRewritesTheStationWithoutRebuild()
    {
        const ZelRadio radio = storeStation(QStringLiteral("Smooth FM"), QStringLiteral("http://old/"), true);
        serveList(stationList({ { "Jazz", "Smooth FM", "http://new/", "Smooth", "128" } }));
        QCOMPARE(run(), false);
        QCOMPARE(stored(QStringLiteral("Smooth FM")).Url, QStringLiteral("http://new/"));
        QCOMPARE(stored(QStringLiteral("Smooth FM")).id, radio.id);
        QVERIFY(m_log.contains(QStringLiteral("Updating general info for Smooth FM")));
        QVERIFY(!m_log.contains(QStringLiteral("Updating additional info for Smooth FM")));
    }

    void bitrates_data()
    {
        QTest::addColumn<QJsonValue>("bitrate");
        QTest::addColumn<double>("kept");
        QTest::newRow("text") << QJsonValue(QStringLiteral("96")) << 96.0;
        QTest::newRow("number") << QJsonValue(96) << 96.0;
        QTest::newRow("text that is no number") << QJsonValue(QStringLiteral("fast")) << 0.0;
    }

    // The second run over the same list finds nothing to rewrite.
    void bitrates()
    {
        QFETCH(QJsonValue, bitrate);
        QFETCH(double, kept);
        serveList(stationList({ { "Jazz", "Smooth FM", "http://smooth/", "Smooth", bitrate } }));
        QCOMPARE(run(), true);
        QCOMPARE(m_db->getRadioInfo(stored(QStringLiteral("Smooth FM")).id).Bitrate, kept);
        m_log.clear();
        QCOMPARE(run(), false);
        QVERIFY(!m_log.contains(QStringLiteral("Updating additional info for Smooth FM")));
    }

    void textIsReadAsUtf8()
    {
        serveList(stationList({ { "Chanson", "Radio Café", "http://cafe/", "", "64" } }));
        QCOMPARE(run(), true);
        QVERIFY(stored(QStringLiteral("Radio Café")).id != -1);
    }

    // A ".pls" address is replaced by the playlist's first stream, found
    // through a chain of redirections; everything after its first "=" is the
    // address.
    void aPlaylistIsResolvedThroughRedirections()
    {
        m_http->setRedirect("/a.pls", m_http->base().toUtf8() + "/b.pls");
        m_http->setRedirect("/b.pls", "/c.pls");
        m_http->setHttp("/c.pls", 200, "audio/x-scpls",
            "[playlist]\r\nNumberOfEntries=1\r\nFile1=http://stream.example/live?id=7\r\n");
        serveList(stationList({ { "Jazz", "Listed FM", m_http->base() + "/a.pls", "", "64" } }));
        QCOMPARE(run(), true);
        QCOMPARE(stored(QStringLiteral("Listed FM")).Url, QStringLiteral("http://stream.example/live?id=7"));
    }

    // A playlist that cannot be resolved neither rewrites nor deletes the
    // stored station, and a new one is not added.
    void anUnresolvedPlaylistKeepsTheStoredStation_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("redirection to itself") << QByteArray("/self.pls");
        QTest::newRow("no playlist") << QByteArray("/html.pls");
        QTest::newRow("no File line") << QByteArray("/empty.pls");
        QTest::newRow("not found") << QByteArray("/missing.pls");
    }

    void anUnresolvedPlaylistKeepsTheStoredStation()
    {
        QFETCH(QByteArray, path);
        m_http->setRedirect("/self.pls", "/self.pls");
        m_http->setHttp("/html.pls", 200, "text/html", "<html></html>");
        m_http->setHttp("/empty.pls", 200, "audio/x-scpls", "[playlist]\nNumberOfEntries=0\n");
        const ZelRadio kept = storeStation(QStringLiteral("Kept FM"), QStringLiteral("http://kept/"), true);
        const QString address = m_http->base() + QString::fromUtf8(path);
        serveList(stationList(
            { { "Jazz", "Kept FM", address, "Smooth", "128" }, { "Jazz", "New FM", address, "", "64" } }));
        QCOMPARE(run(), false);
        QCOMPARE(stored(QStringLiteral("Kept FM")).Url, QStringLiteral("http://kept/"));
        QCOMPARE(stored(QStringLiteral("Kept FM")).id, kept.id);
        QCOMPARE(stored(QStringLiteral("New FM")).id, qint64(-1));
    }

    // A station's playlist address, or the stream address its playlist
    // gives, may carry a user, a password or a key: the database keeps them
    // whole, and no log line holds them.
    void aPlaylistsSecretsAreNotLogged_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("storedUrl");
        const QString stream
            = QStringLiteral("http://streamer:StreamPass@stream.example/live.mp3?key=StreamKey");
        QTest::newRow("resolved") << QByteArray("/secret.pls") << stream;
        QTest::newRow("not found") << QByteArray("/missing.pls") << QString();
        QTest::newRow("redirected to itself") << QByteArray("/self.pls") << QString();
    }

    void aPlaylistsSecretsAreNotLogged()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, storedUrl);
        m_http->setHttp("/secret.pls", 200, "audio/x-scpls",
            "[playlist]\nNumberOfEntries=1\nFile1=http://streamer:StreamPass@stream.example/live.mp3?key="
            "StreamKey\n");
        m_http->setRedirect("/self.pls", "/self.pls");
        QString address = m_http->base() + QString::fromUtf8(path);
        address.replace(QStringLiteral("http://"), QStringLiteral("http://listener:ListPass@"));
        serveList(stationList({ { "Jazz", "Locked FM", address, "", "64" } }));
        QCOMPARE(run(), !storedUrl.isEmpty());
        QCOMPARE(stored(QStringLiteral("Locked FM")).Url, storedUrl);
        QVERIFY(m_log.anyContains(QStringLiteral("ZelRadioListWatcher::parserPlaylist")));
        for (const QString secret : { "listener", "ListPass", "streamer", "StreamPass", "StreamKey" })
            QVERIFY2(!m_log.anyContains(secret), qPrintable(m_log.lines().filter(secret).join('\n')));
    }
};

QTEST_GUILESS_MAIN(TestZelRadioListWatcher)
#include "tst_zelradiolistwatcher.moc"
