/*
 * Sends station updates, removals and info queries to a running task server and checks the
 * answers, the rows left in the database and the published tree. Two channels are used: m_client
 * gets the direct answer to a request, while m_listener gets the report that the later stream
 * probe is finished. A test that sends an update therefore waits for that report before it reads
 * what the probe stored. Rows are also written and read directly through m_db and m_rows, past the
 * server. All tests share one store, so each uses its own titles and looks for its own stations
 * instead of comparing whole lists.
 */
#include "logcapture.h"
#include "loopbackhttp.h"
#include "mediadbrows.h"
#include "publishedtracks.h"
#include "scratchstore.h"
#include "sprogressstate.h"
#include "streamhelpers.h"
#include "taskrequests.h"
#include "taskserver.h"
#include "zelcommunicationservercontroller.h"
#include "zelmediadb.h"
#include "zelradio.h"
#include "zelradioinfo.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QtTest>

#include <memory>

using LinkTest::payloadOf;
using LinkTest::Reply;

namespace {

QStringList titlesOf(const QList<ZelRadio> &radios)
{
    QStringList titles;
    for (const ZelRadio &radio : radios)
        titles.append(radio.Title);
    return titles;
}

} // namespace

// The radio-station requests sent to the real task manager, with stations
// served on loopback for the stream probe that follows a stored station.
class TestRadioTasks : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the store outlives the database connection and
    // the server clients declared after it.
    ScratchStore m_store;
    LogCapture m_log;
    LinkTest::TaskClient m_client;
    LinkTest::Client m_listener;
    std::unique_ptr<LoopbackHttp> m_http;
    std::unique_ptr<ZelMediaDb> m_db;
    // Built on *m_db, so it has to stay declared after m_db and be created after it.
    std::unique_ptr<MediaDbRows> m_rows;

    // Returns the id of the new row, which the tests use as idRadio or idEntry. The insert goes
    // straight to the database, so no request reaches the server and no probe follows.
    qint64 addStation(const QString &title, const QString &url)
    {
        return DbRows::insert(
            *m_db, QStringLiteral("insert into Radio (Title, Url) values (?, ?)"), { title, url });
    }

    // Gives a station an information row with fixed values, so that a later check for its absence
    // has something to lose.
    bool addInfo(qint64 idRadio)
    {
        return m_rows->exec(
            QStringLiteral("insert into RadioInfo (idRadio, Name, Genre) values (?, 'Stored', 'Pop')"),
            { idRadio });
    }

    // Waits for the listener's state 4 that carries "GotRadioInfo".
    bool waitForRadioReport()
    {
        // The 15 seconds apply to each reply, not to the whole wait: every unrelated reply that is
        // skipped starts a new wait. An empty list means that nothing came in time.
        for (;;) {
            const QList<Reply> replies = m_listener.takeReplies(1, 15000);
            if (replies.isEmpty())
                return false;
            const sProgressState state = readBytes<sProgressState>(replies.first().payload);
            // The state is tested first, so the data is read as a string only for state 4; other
            // states may carry something else.
            if (state.state == 4 && readBytes<QString>(state.data) == QLatin1String("GotRadioInfo"))
                return true;
        }
    }

private slots:
    // If a check fails here, QtTest runs none of the test functions.
    void initTestCase()
    {
        m_http = std::make_unique<LoopbackHttp>();
        m_db = std::make_unique<ZelMediaDb>();
        m_rows = std::make_unique<MediaDbRows>(*m_db);

        QVERIFY(LinkTest::startTaskServer(m_client, m_listener, m_log));
    }

    void cleanupTestCase() { LinkTest::stopTaskServer(m_client, m_listener); }

    // The answer is the whole station list; the probe of the stream follows
    // and fills in what the station did not say.
    void updateAnswersEveryStationThenProbes()
    {
        addStation(QStringLiteral("Older"), QStringLiteral("http://127.0.0.1:1/older"));
        // The reply is set raw because its status line starts with ICY instead of an HTTP version.
        // The explicit length 4 keeps the final zero byte; without it QByteArray would stop there
        // and hold 3 bytes.
        m_http->setRaw("/live",
            "ICY 200 OK\r\nicy-name:Loop FM\r\nicy-genre:Jazz\r\ncontent-type: audio/mpeg\r\n\r\n"
                + QByteArray("\xff\xfb\x90\x00", 4) + QByteArray(64, '\x01'));
        ZelRadio radio;
        radio.Title = QStringLiteral("Loop");
        radio.Url = m_http->base() + QStringLiteral("/live");
        // Sent as true so that the check for 0 at the end shows the stored flag was really
        // cleared.
        radio.Autopopulated = true;

        const QList<ZelRadio> stations
            = readBytes<QList<ZelRadio>>(m_client.ask(ttUpdateRadio, payloadOf(radio)).payload);
        QVERIFY(titlesOf(stations).contains(QStringLiteral("Loop")));
        QVERIFY(titlesOf(stations).contains(QStringLiteral("Older")));
        QVERIFY(waitForRadioReport());

        // The station was sent without an id, so its row is found by its title.
        const qint64 id
            = m_rows->value(QStringLiteral("select id from Radio where Title = 'Loop'")).toLongLong();
        QCOMPARE(
            m_rows->value(QStringLiteral("select Name from RadioInfo where idRadio = ?"), { id }).toString(),
            QStringLiteral("Loop FM"));
        // The inner join gives no row for a station without a genre, so this also fails if idGenre
        // was never set.
        QCOMPARE(m_rows
                     ->value(QStringLiteral("select g.Name from Radio r join GenreTree g on g.id = r.idGenre "
                                            "where r.id = ?"),
                         { id })
                     .toString(),
            QStringLiteral("Jazz"));
        QCOMPARE(
            m_rows->value(QStringLiteral("select Autopopulated from Radio where id = ?"), { id }).toInt(), 0);
        QVERIFY(m_log.contains(QStringLiteral("Update radio.")));
    }

    void unreachableStationLosesItsInformation()
    {
        const qint64 id = addStation(QStringLiteral("Gone"), QStringLiteral("http://127.0.0.1:1/gone"));
        QVERIFY(addInfo(id));
        ZelRadio radio;
        radio.id = id;
        radio.Title = QStringLiteral("Gone");
        radio.Url = QStringLiteral("http://127.0.0.1:1/gone");
        m_client.ask(ttUpdateRadio, payloadOf(radio));
        QVERIFY(waitForRadioReport());
        // Only the information goes: the count falls from 1 to 0, while the station's own row
        // stays.
        QCOMPARE(
            m_rows->value(QStringLiteral("select count(*) from RadioInfo where idRadio = ?"), { id }).toInt(),
            0);
        QCOMPARE(m_rows->value(QStringLiteral("select count(*) from Radio where id = ?"), { id }).toInt(), 1);
    }

    void removeAndInfosAnswerWhatIsLeft()
    {
        const qint64 kept = addStation(QStringLiteral("Kept"), QStringLiteral("http://127.0.0.1:1/kept"));
        const qint64 removed
            = addStation(QStringLiteral("Removed"), QStringLiteral("http://127.0.0.1:1/removed"));
        QVERIFY(addInfo(kept));
        QVERIFY(addInfo(removed));

        // A removal takes the bare station id as payload, where an update takes a whole ZelRadio.
        const QList<ZelRadio> left
            = readBytes<QList<ZelRadio>>(m_client.ask(ttRemoveRadio, payloadOf(removed)).payload);
        QVERIFY(titlesOf(left).contains(QStringLiteral("Kept")));
        QVERIFY(!titlesOf(left).contains(QStringLiteral("Removed")));

        QList<qint64> withInfo;
        for (const ZelRadioInfo &info : readBytes<QList<ZelRadioInfo>>(m_client.ask(ttGetRadioInfos).payload))
            withInfo.append(info.idRadio);
        QVERIFY(withInfo.contains(kept));
        QVERIFY(!withInfo.contains(removed));
    }
    // The playlists that the media server publishes hold a station as the
    // user leaves it: under its new title, or no longer once removed.
    void playlistsArePublishedAsStationsAreLeft_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("removed station") << true;
        QTest::newRow("renamed station") << false;
    }

    void playlistsArePublishedAsStationsAreLeft()
    {
        QFETCH(bool, remove);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // The row "removed station" gives the stations "removed station kept" and "removed
        // station", with URLs ending in /removed-kept and /removed. The tag also names the
        // playlist, which keeps the two runs apart in the shared store.
        const QString url = QStringLiteral("http://127.0.0.1:1/") + (remove ? "removed" : "renamed");
        const qint64 kept = addStation(tag + QStringLiteral(" kept"), url + QStringLiteral("-kept"));
        const qint64 changed = addStation(tag, url);
        const qint64 playlist = DbRows::insert(
            *m_db, QStringLiteral("insert into Playlist (Name, FileName) values (?, '')"), { tag });
        QVERIFY(playlist > 0);
        int order = 0;
        for (const qint64 station : { kept, changed }) {
            // Type code 2 goes with a Radio id in idEntry. The kept station gets OrderKey 0 and
            // the changed one 1.
            QVERIFY(m_rows->exec(QStringLiteral("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, "
                                                "OrderKey) values (?, 2, ?, ?)"),
                { playlist, station, order++ }));
        }
        // The stations and the playlist were inserted behind the server's back, so the tree is
        // rebuilt to include them before the change under test.
        rebuildPublishedTree();
        // The answer comes once the change is stored; the published tree
        // follows it, and the server says when it has.
        LinkTest::ProgressListener progress;
        // Listening has to begin before the request is sent, or the end of the update job could
        // pass unseen.
        QVERIFY(LinkTest::listenFromNow(progress, m_log));

        if (remove) {
            m_client.ask(ttRemoveRadio, payloadOf(changed));
        } else {
            ZelRadio radio;
            radio.id = changed;
            radio.Title = tag + QStringLiteral(", retitled");
            radio.Url = url;
            m_client.ask(ttUpdateRadio, payloadOf(radio));
            // The stream probe that follows stores what it found first.
            QVERIFY(waitForRadioReport());
        }
        // Comparing before this job ends could still find the tree as it was before the change.
        QVERIFY(progress.waitForJobEnd(QStringLiteral("Updating UPnP...")));
        const QString difference = publishedTreeDifference({ tag });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
    // A genre that the stream probe finds for a station without one files
    // the station under it in the Radios the media server publishes, as a
    // tree built from the store files it.
    void aProbedGenreFilesThePublishedStation()
    {
        m_http->setRaw("/probed",
            "ICY 200 OK\r\nicy-name:Probed FM\r\nicy-genre:Zouk\r\ncontent-type: audio/mpeg\r\n\r\n"
                + QByteArray("\xff\xfb\x90\x00", 4) + QByteArray(64, '\x01'));
        rebuildPublishedTree();
        ZelRadio radio;
        // No genre is set, so the one found below can only come from the icy-genre header.
        radio.Title = QStringLiteral("Probed");
        radio.Url = m_http->base() + QStringLiteral("/probed");
        m_client.ask(ttUpdateRadio, payloadOf(radio));
        QVERIFY(waitForRadioReport());
        QCOMPARE(m_rows
                     ->value(QStringLiteral("select g.Name from Radio r join GenreTree g on g.id = r.idGenre "
                                            "where r.Title = 'Probed'"))
                     .toString(),
            QStringLiteral("Zouk"));
        const QString difference = publishedTreeDifference({ QStringLiteral("probed") });
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
};

// The test slots run in the order they are declared, so later ones see the rows that earlier ones
// left. The moc file is included because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRadioTasks)
#include "tst_radiotasks.moc"
