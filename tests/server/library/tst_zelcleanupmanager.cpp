/*
 * Runs ZelCleanupManager against a fake MusicBrainz service on loopback and checks the progress
 * messages and the report it sends. Tracks go in through start; workers search by title, look the
 * chosen recording up by id, and the report with its pairs of tracks before and after comes out as
 * the message of state 4. The fake answers from the test's own event loop, so each case has to
 * keep that loop running while it waits. Manager and fake are shared by all cases, so a case that
 * changes the fake must restore it. Two more cases test parseSearchReply directly and the end of
 * the manager's thread.
 */
#include "hostilexml.h"
#include "logcapture.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "titleutils.h"
#include "zelcleanupmanager.h"
#include "zelmediadb.h"
#include "zelmusicbrainzclient.h"
#include "zelstream.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

// A small stand-in for the MusicBrainz web service on loopback: recording
// searches by title and look-ups by id, answered from tables the test fills.
class FakeMusicBrainz : public QObject
{
    Q_OBJECT

public:
    // One hit in a search reply. The order of the fields matters, as the tests fill it by
    // position.
    struct Found
    {
        QString id;
        QString title;
        int score;
    };
    // The answer to a look-up by id. An empty tag or release leaves the whole element out of the
    // reply.
    struct Recording
    {
        QString title;
        QString artist;
        QString tag;
        QString release; // empty: no release
        int tracks = 0;
        int discs = 0;
    };

    FakeMusicBrainz()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FakeMusicBrainz::accept);
        // No port is given, so the system picks a free one; port() tells which.
        m_server.listen(QHostAddress::LocalHost);
        m_clock.start();
    }

    quint16 port() const { return m_server.serverPort(); }

    QMap<QString, QList<Found>> searches; // by title searched
    QMap<QString, Recording> recordings; // by id
    QSet<QString> busyOnce; // titles answered 503 once
    // An id stays in here until the test removes it, even after release().
    QSet<QString> held; // ids whose answer waits for release()
    // While not 0, every request is answered with this HTTP status and the
    // body below instead.
    int failWith = 0;
    QByteArray failBody;
    // Search replies that never end (a few bytes every 100 ms), or that
    // carry this many bytes of white space before their end.
    bool dripSearches = false;
    int searchPadding = 0;
    // Holds a title once for each search, including those answered with 503 or a reply that never
    // ends. Requests answered through failWith are not entered.
    QStringList searchedTitles;
    // Arrival times in milliseconds since the fake was made, for requests of every kind.
    QList<qint64> requestTimes;

    int heldCount() const { return int(m_held.size()); }

    void release()
    {
        // The list is copied and emptied first, so that the loop works on a fixed set of requests.
        // The answers bypass held, and an id still in there is not parked a second time.
        const auto waiting = m_held;
        m_held.clear();
        for (const auto &pending : waiting)
            answerLookUp(pending.first, pending.second);
    }

private:
    void accept()
    {
        // One signal may stand for several connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    void read(QTcpSocket *socket)
    {
        // A request may arrive in several parts, so each socket gathers its own bytes until the
        // blank line that ends the headers.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        // The second word of the request line is the path with its query. The line is copied out
        // before the buffer it came from is removed.
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        m_buffers.remove(socket);
        // Noted before any answer is chosen, so refused and held requests count towards the pace
        // as well.
        requestTimes.append(m_clock.elapsed());
        if (failWith != 0) {
            respond(socket, failWith, failBody);
            return;
        }
        const QUrl url(QString::fromUtf8(requestLine.value(1)));
        const QString path = url.path();
        // A path that ends in the collection is a search; anything else is taken as a look-up
        // whose last part is the id, as in /ws/2/recording/hj.
        if (path == QLatin1String("/ws/2/recording") || path == QLatin1String("/ws/2/recording/")) {
            answerSearch(socket, QUrlQuery(url).queryItemValue("query", QUrl::FullyDecoded));
            return;
        }
        const QString id = path.section(QLatin1Char('/'), -1);
        if (held.contains(id)) {
            // The socket stays open without an answer, which keeps the worker waiting in its
            // request.
            m_held.append({ socket, id });
            return;
        }
        answerLookUp(socket, id);
    }

    void answerSearch(QTcpSocket *socket, const QString &query)
    {
        // recording:"<title>" [AND artist:"<artist>"]
        const int start = query.indexOf(QLatin1String("recording:\"")) + 11;
        const QString title = query.mid(start, query.indexOf(QLatin1Char('"'), start) - start);
        searchedTitles.append(title);
        if (dripSearches) {
            // No Content-Length is sent, so the client cannot know how long the reply is. The
            // comments keep it well-formed and keep data arriving, so a timeout for a silent
            // connection would not end it.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n"
                          "<?xml version=\"1.0\"?><metadata><recording-list>");
            // As a child of the socket the timer ends with it, once the client hangs up.
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("<!-- more -->"); });
            drip->start(100);
            return;
        }
        // remove returns true only if the title was still in the set, so the next search for it
        // gets a normal reply.
        if (busyOnce.remove(title)) {
            respond(socket, 503, QByteArray());
            return;
        }
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata "
                                     "xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\" "
                                     "xmlns:ns2=\"http://musicbrainz.org/ns/ext#-2.0\"><recording-list>");
        // A title not in the table gives a valid reply with an empty list, which means not found
        // rather than failed.
        for (const Found &found : searches.value(title))
            xml += QStringLiteral("<recording id=\"%1\" ns2:score=\"%2\"><title>%3</title></recording>")
                       .arg(found.id)
                       .arg(found.score)
                       .arg(found.title.toHtmlEscaped());
        // The white space stands between two closing tags, so the reply stays well-formed and
        // complete whatever its size.
        xml += QStringLiteral("</recording-list>") + QString(searchPadding, QLatin1Char(' '))
            + QStringLiteral("</metadata>");
        respond(socket, 200, xml.toUtf8());
    }

    void answerLookUp(QTcpSocket *socket, const QString &id)
    {
        // An id without an entry is answered with 404, so a table that lacks one shows up as a
        // failed look-up.
        if (!recordings.contains(id)) {
            respond(socket, 404, QByteArray());
            return;
        }
        // The three texts are put in by a single arg call, so a percent sign in a title is not
        // taken for a placeholder.
        const Recording r = recordings.value(id);
        QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata "
                                     "xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><recording id=\"%1\">"
                                     "<title>%2</title><artist-credit><name-credit><artist id=\"a1\"><name>%3"
                                     "</name></artist></name-credit></artist-credit>")
                          .arg(id, r.title.toHtmlEscaped(), r.artist.toHtmlEscaped());
        if (!r.release.isEmpty()) {
            xml += QStringLiteral("<release-list count=\"1\"><release id=\"rel-%1\"><title>%2</title>"
                                  "<medium-list count=\"%3\">")
                       .arg(id, r.release.toHtmlEscaped())
                       .arg(r.discs);
            // The first disc gets all the tracks and the others none, so the sum over the discs
            // stays r.tracks: 14 tracks on 2 discs are sent as 14 and 0.
            for (int disc = 0; disc < r.discs; ++disc)
                xml += QStringLiteral("<medium><position>%1</position><track-list count=\"%2\" offset=\"0\"/>"
                                      "</medium>")
                           .arg(disc + 1)
                           .arg(disc == 0 ? r.tracks : 0);
            xml += QStringLiteral("</medium-list></release></release-list>");
        }
        if (!r.tag.isEmpty())
            xml += QStringLiteral("<tag-list><tag count=\"1\"><name>%1</name></tag></tag-list>")
                       .arg(r.tag.toHtmlEscaped());
        xml += QStringLiteral("</recording></metadata>");
        respond(socket, 200, xml.toUtf8());
    }

    static void respond(QTcpSocket *socket, int status, const QByteArray &body)
    {
        // The client may have hung up by now, as after a timeout or while its answer was held.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        // The length in the header is that of the encoded body in bytes, so the body has to be in
        // UTF-8 already.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
            + "\r\nContent-Type: application/xml\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the written bytes have gone out; the disconnected signal then deletes
        // the socket.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    // Bytes of requests whose headers are not complete yet.
    QHash<QTcpSocket *, QByteArray> m_buffers;
    // Parked look-ups, each with the socket that waits for the answer.
    QList<QPair<QTcpSocket *, QString>> m_held;
};

// Makes a track as the manager gets it. Without an artist the list stays empty, instead of holding
// one with an empty name.
ZelFullTrackInfo track(qint64 id, const QString &title, const QString &artist, qint64 idLibrary,
    const QString &folder, const QString &fileName = QStringLiteral("song.mp3"))
{
    ZelFullTrackInfo info;
    info.track.id = id;
    info.track.Title = title;
    info.track.idLibrary = idLibrary;
    info.track.FilePath = folder;
    info.track.FileName = fileName;
    // The artist is known by name alone here and gets the id -1.
    if (!artist.isEmpty())
        info.artists.append(ZelArtist(-1, artist));
    return info;
}

// Unpacks the data of the state 4 message. In each pair the first is the track as it was, the
// second the proposal.
QList<QPair<ZelFullTrackInfo, ZelFullTrackInfo>> readReport(const QByteArray &data)
{
    QDataStream in(data);
    // The version has to be set before anything is read, and has to be the one the sender wrote
    // with.
    in.setVersion(ZEL_STREAM_VERSION);
    QString tag;
    QList<QPair<ZelFullTrackInfo, ZelFullTrackInfo>> pairs;
    in >> tag >> pairs;
    // Data with another tag, or none at all, reads as a report without pairs.
    return tag == QLatin1String("CleanUpReport") ? pairs : QList<QPair<ZelFullTrackInfo, ZelFullTrackInfo>>();
}

// A recording search reply as the service gives it: three recordings, each
// with its artist, releases and tags, the score in the extension name space.
QByteArray searchReply()
{
    QByteArray xml
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><metadata "
          "created=\"2024-05-01T10:00:00.000Z\" xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\" "
          "xmlns:ns2=\"http://musicbrainz.org/ns/ext#-2.0\"><recording-list count=\"3\" offset=\"0\">";
    // The scores are 101 - i, so 100, 99 and 98. Release, artist and track carry ids, names and
    // titles of their own, which a parser must not take for those of the recording.
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<recording id=\"rec-" + n + "\" ns2:score=\"" + QByteArray::number(101 - i)
            + "\"><title>Yesterday " + n
            + "</title><length>125000</length><artist-credit><name-credit>"
              "<artist id=\"art-1\"><name>The Beatles</name><sort-name>Beatles, The</sort-name></artist>"
              "</name-credit></artist-credit><release-list><release id=\"rel-"
            + n
            + "\"><title>Help!</title><status id=\"4e304316\">Official</status><release-group "
              "id=\"rg-1\" type=\"Album\" type-id=\"f529b476\"><primary-type id=\"f529b476\">Album"
              "</primary-type></release-group><date>1965-08-06</date><country>GB</country>"
              "<release-event-list><release-event><date>1965-08-06</date><area id=\"area-1\"><name>United "
              "Kingdom</name><iso-3166-1-code-list><iso-3166-1-code>GB</iso-3166-1-code>"
              "</iso-3166-1-code-list></area></release-event></release-event-list><medium-list count=\"1\">"
              "<track-count>14</track-count><medium><position>1</position><format>CD</format>"
              "<track-list count=\"14\" offset=\"12\"><track id=\"t-1\"><number>13</number><title>"
              "Yesterday</title><length>125000</length></track></track-list></medium></medium-list>"
              "</release></release-list><tag-list><tag count=\"3\"><name>rock</name></tag></tag-list>"
              "</recording>";
    }
    return xml + "</recording-list></metadata>";
}

// The states of the progress messages seen so far.
QList<int> states(const QSignalSpy &spy)
{
    // Reads the messages the spy has collected, in the order of their arrival, and leaves them in
    // the spy.
    QList<int> result;
    for (const QList<QVariant> &arguments : spy)
        result.append(arguments.first().value<sProgressState>().state);
    return result;
}

} // namespace

// The manager is the process's one instance: the cases run one after the
// other on it, each waiting for its report. Its waits run at a tenth of their
// length.
class TestZelCleanupManager : public QObject
{
    Q_OBJECT

private:
    ScratchStore m_store;
    FakeMusicBrainz m_service;
    // The id the database gives the library; the tracks and the proposed album refer to it.
    qint64 m_library = -1;
    // A folder below the library's root, given to every track and expected as the path of the
    // album made for them.
    QString m_folder;

    // Starts the tracks and waits for the report of the clean-up.
    bool cleanUp(QSignalSpy &spy, const QList<ZelFullTrackInfo> &tracks)
    {
        // The spy has to be connected before the first start, and has to be new for each clean-up:
        // an old message of state 4 in it would end the wait at once.
        for (const ZelFullTrackInfo &info : tracks)
            ZelCleanupManager::instance()->start(info);
        // Waiting this way keeps the event loop turning, and with it both the fake service and the
        // delivery of the messages.
        return QTest::qWaitFor([&] { return states(spy).contains(4); }, 20000);
    }

    static sProgressState stateOf(const QSignalSpy &spy, int state)
    {
        // Gives the first message of that state. If there is none, the empty message after the
        // loop reads as a report without pairs.
        for (const QList<QVariant> &arguments : spy) {
            const sProgressState progress = arguments.first().value<sProgressState>();
            if (progress.state == state)
                return progress;
        }
        return sProgressState(0, 0, QString(), QByteArray());
    }

private slots:
    void initTestCase()
    {
        ZelCleanupManager::setTimeScale(100);
        // Host and port are set before any track is started, so no request goes to the real
        // service.
        ServerSettings::setMusicBrainzHost(QStringLiteral("127.0.0.1"));
        ServerSettings::setMusicBrainzPort(m_service.port());
        ZelMediaDb db;
        m_folder = m_store.dir() + QStringLiteral("Music/Beatles");
        ZelLibrary library(-1, QStringLiteral("Music"), m_store.dir() + QStringLiteral("Music"));
        QVERIFY(db.insertLibrary(library));
        // insertLibrary fills in the id of the library it is given, so it is read after the call.
        m_library = library.id;
        QVERIFY(ZelCleanupManager::instance()->isIdle());

        m_service.searches.insert("Hey Jude", { { "hj", "Hey Jude", 100 } });
        m_service.recordings.insert("hj", { "Hey Jude", "The Beatles", "rock", "Hey Jude", 7, 1 });
        // The exact title wins over a better-scored live take by 40 points.
        m_service.searches.insert(
            "Let It Be", { { "live", "Let It Be (live)", 100 }, { "lib", "Let It Be", 90 } });
        m_service.recordings.insert("lib", { "Let It Be", "The Beatles", "", "", 0, 0 });
        // The live take can be looked up as well, so choosing it would show as a wrong title and
        // not as a missing track.
        m_service.recordings.insert("live", { "Let It Be (live)", "The Beatles", "", "", 0, 0 });
        m_service.searches.insert("Song Name", { { "sn", "Song Name", 100 } });
        m_service.recordings.insert("sn", { "Song Name", "Someone", "", "", 0, 0 });
        m_service.searches.insert("Yesterday", { { "ys", "Yesterday", 100 } });
        // The only entry with two discs; the case of the busy service checks the album made from
        // it.
        m_service.recordings.insert("ys", { "Yesterday", "The Beatles", "", "Help!", 14, 2 });
    }

    void reportsTheTracksTheServiceKnows()
    {
        QSignalSpy spy(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState);
        // Earlier cases use the same fake, so its records are emptied before the searches and
        // times of this one are checked.
        m_service.searchedTitles.clear();
        m_service.requestTimes.clear();
        QVERIFY(cleanUp(spy,
            { track(1, "Hey Jude", "The Beatles", m_library, m_folder),
                track(2, "Let It Be", "", m_library, m_folder),
                track(3, "Zzz Qqq", "", m_library, m_folder) }));
        // One message of state 3, one of state 5 for each of the three tracks, and one of state 4
        // with the report.
        QCOMPARE(states(spy), (QList<int> { 3, 5, 5, 5, 4 }));
        QVERIFY(ZelCleanupManager::instance()->isIdle());
        QCOMPARE(ZelCleanupManager::instance()->busyCount(), 0);

        const auto pairs = readReport(stateOf(spy, 4).data);
        // The third track is known to nobody and is left out of the report.
        QCOMPARE(pairs.size(), 2);
        QMap<qint64, ZelFullTrackInfo> after;
        for (const auto &pair : pairs) {
            QCOMPARE(pair.first.track.id, pair.second.track.id);
            // Kept by id, as the workers may finish their tracks in any order.
            after.insert(pair.first.track.id, pair.second);
        }
        QCOMPARE(after.value(1).track.Title, QStringLiteral("Hey Jude"));
        // value(0) gives an empty entry for an empty list, so a missing genre fails the comparison
        // instead of crashing the test.
        QCOMPARE(after.value(1).genres.value(0).Name, QStringLiteral("rock"));
        QCOMPARE(after.value(2).track.Title, QStringLiteral("Let It Be"));
        QCOMPARE(after.value(2).artists.value(0).Name, QStringLiteral("The Beatles"));

        // No result: asked again without the first shortest word, until the
        // title is used up.
        QVERIFY(m_service.searchedTitles.contains("Zzz Qqq"));
        // Both words have three letters, so the first one goes. Without Qqq nothing would be left
        // to ask for, and the search ends there.
        QVERIFY(m_service.searchedTitles.contains("Qqq"));

        // The workers share one pace: the requests of the three tracks, sent
        // by up to three workers at once, are spread at least a pace apart.
        // Measured from first to last arrival, which the delivery of the
        // first one can only shorten a little.
        const int pace = ZelCleanupManager::scaled(ZelCleanupManager::requestPaceMs);
        const QList<qint64> &times = m_service.requestTimes;
        // Two known tracks take a search and a look-up each, the unknown one two searches: six at
        // least.
        QVERIFY(times.size() >= 6);
        // Six requests have five gaps between them. At eight tenths they may take no less than
        // four paces in all.
        QVERIFY2(times.last() - times.first() >= (times.size() - 1) * pace * 8 / 10,
            qPrintable(
                QStringLiteral("%1 requests in %2 ms").arg(times.size()).arg(times.last() - times.first())));
    }

    void looksATitlelessTrackUpByItsFileName()
    {
        QSignalSpy spy(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState);
        m_service.searchedTitles.clear();
        QVERIFY(cleanUp(spy, { track(4, "", "", m_library, m_folder, "01 - Song_Name.mp3") }));
        // The title comes from the file name, with its extension, number and dash gone and the
        // underscore turned into a space.
        QCOMPARE(m_service.searchedTitles.value(0), QStringLiteral("Song Name"));
        QCOMPARE(readReport(stateOf(spy, 4).data).size(), 1);
    }

    void aBusyServiceIsAskedAgainWithTheSameTitle()
    {
        QSignalSpy spy(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState);
        m_service.searchedTitles.clear();
        m_service.busyOnce.insert("Yesterday");
        QVERIFY(cleanUp(spy, { track(5, "Yesterday", "", m_library, m_folder) }));
        // A 503 taken for an empty result would use up this title of one word, and there would be
        // no second search.
        QCOMPARE(m_service.searchedTitles, (QStringList { "Yesterday", "Yesterday" }));
        const auto pairs = readReport(stateOf(spy, 4).data);
        QCOMPARE(pairs.size(), 1);

        // The release becomes the proposed album, made in the track's folder
        // and library.
        const ZelFullTrackInfo after = pairs.first().second;
        QVERIFY(after.album.id > 0);
        // The track has to point at the album it is proposed with.
        QCOMPARE(after.track.idAlbum, after.album.id);
        // 14 and 0 from the two discs of the reply.
        QCOMPARE(after.album.TracksTotal, quint32(14));
        QCOMPARE(after.album.DiscsTotal, quint32(2));
        QCOMPARE(after.albumArtist.Name, QStringLiteral("The Beatles"));
        // Read back from the database, to show that the album was stored and not only put in the
        // report.
        const ZelAlbum stored = ZelMediaDb().getAlbum(after.album.id);
        QCOMPARE(stored.Name, QStringLiteral("Help!"));
        QCOMPARE(stored.Path, m_folder);
        QCOMPARE(stored.idLibrary, m_library);
    }

    void cancelReportsWhatWasFoundAndDropsLateAnswers()
    {
        ZelCleanupManager *manager = ZelCleanupManager::instance();
        QSignalSpy spy(manager, &ZelCleanupManager::changeProgressState);
        // Made before the tracks are started, so that it catches what the workers log later.
        LogCapture log;
        // Only the look-up is held; the search for the title is answered, so the worker gets as
        // far as its second request.
        m_service.held.insert("hj");
        QList<ZelFullTrackInfo> tracks { track(6, "Hey Jude", "", m_library, m_folder) };
        // Five more tracks, to have work still open when the cancel comes.
        for (int i = 0; i < 5; ++i)
            tracks.append(track(10 + i, "Zzz Qqq", "", m_library, m_folder));
        for (const ZelFullTrackInfo &info : tracks)
            manager->start(info);
        // The cancel must find a worker inside its request, so the look-up has to have arrived
        // first.
        QTRY_COMPARE_WITH_TIMEOUT(m_service.heldCount(), 1, 10000);
        QVERIFY(manager->busyCount() > 1);

        manager->cancelProcess();
        QVERIFY(QTest::qWaitFor([&] { return states(spy).contains(4); }, 10000));
        QVERIFY(manager->isIdle());
        QCOMPARE(manager->busyCount(), 0);
        // The held track had no result yet and the others have none to find, so nothing is left to
        // report.
        QVERIFY(readReport(stateOf(spy, 4).data).isEmpty());
        // Counted after the report has arrived; any message beyond this number comes from the late
        // answer.
        const int messages = int(spy.size());

        // The worker still in its request gets its answer late: it changes
        // nothing.
        m_service.held.clear();
        m_service.release();
        // The worker logs this once it has its answer, so the check below cannot run too early.
        QTRY_VERIFY_WITH_TIMEOUT(log.anyContains("result dropped"), 10000);
        // Delivers messages already queued for this thread, so that a stray one would be counted.
        QCoreApplication::processEvents();
        QCOMPARE(int(spy.size()), messages);
        QVERIFY(manager->isIdle());

        // A cancel with nothing running only says so.
        manager->cancelProcess();
        QVERIFY(log.contains(QStringLiteral("Nothing to cancel")));
        QCOMPARE(int(spy.size()), messages);
    }

    // A clean-up whose requests all failed says so in its report's text: it
    // read as "0 track(s) cleaned up", as if the service knew none of them.
    // Tracks the service answered for stay quietly not found.
    void aServiceThatNeverAnswersIsReported_data()
    {
        // Status 0 leaves the fake to its normal answers. The first row never reaches it, because
        // refused sends the requests to another port.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("reported");
        QTest::newRow("connection refused") << 0 << QByteArray() << true << true;
        QTest::newRow("busy throughout") << 503 << QByteArray() << false << true;
        QTest::newRow("server error") << 500 << QByteArray("<html>oops</html>") << false << true;
        // The status is 200, but a reply that cannot be read counts as a failed look-up too, not
        // as nothing found.
        QTest::newRow("garbage") << 200 << QByteArray("\x01\x02 not a document <<<") << false << true;
        QTest::newRow("100 000 attributes on one element")
            << 200 << HostileXml::withAttributes(searchReply(), "recording", 100000) << false << true;
        // The control row: the same two tracks, answered properly with empty lists, must leave the
        // text of the report empty.
        QTest::newRow("answered, nothing found") << 0 << QByteArray() << false << false;
    }

    void aServiceThatNeverAnswersIsReported()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        QFETCH(bool, reported);
        QSignalSpy spy(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState);
        m_service.failWith = status;
        m_service.failBody = body;
        quint16 port = m_service.port();
        if (refused) {
            // A port nothing listens on any more.
            QTcpServer closed;
            // The system picks a free port, and the server gives it up again at the end of this
            // block.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        }
        ServerSettings::setMusicBrainzPort(port);
        const bool done = cleanUp(spy,
            { track(20, "Zzz Qqq", "", m_library, m_folder), track(21, "Www", "", m_library, m_folder) });
        // Fake and port are put back before the first check, since a failed check leaves the
        // function and the cases after it would meet the broken service.
        m_service.failWith = 0;
        ServerSettings::setMusicBrainzPort(m_service.port());
        QVERIFY(done);
        const sProgressState report = stateOf(spy, 4);
        QVERIFY(readReport(report.data).isEmpty());
        if (reported) {
            // Both tracks failed, so the text has to count 2.
            QVERIFY2(report.text.startsWith(QStringLiteral("2 track(s) could not be looked up")),
                qPrintable(report.text));
        } else {
            QCOMPARE(report.text, QString());
        }
    }

    // The search reply is read through the bounds of every reply from
    // outside: it was read whole, at any depth, and an element of 100 000
    // attributes cost Qt's parser minutes of the worker's time.
    void searchReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("recordings"); // -1: refused
        QTest::newRow("the real shape") << searchReply() << 3;
        for (const HostileXml::Case &row : HostileXml::attributeCases())
            QTest::newRow(row.name) << HostileXml::withAttributes(searchReply(), "recording", row.count)
                                    << (row.read ? 3 : -1);
        QTest::newRow("a recording nested 100 000 deep")
            << HostileXml::nestedIn(searchReply(), "recording", 100000) << -1;
        QTest::newRow("a title nested 100 000 deep")
            << HostileXml::nestedIn(searchReply(), "title", 100000) << -1;
        // A single element inside a title is enough to refuse the whole reply.
        QTest::newRow("a title with an element") << HostileXml::nestedIn(searchReply(), "title", 1) << -1;
        // It begins like a proper reply but is cut off, so its two elements are never closed.
        QTest::newRow("not XML") << QByteArray("<metadata><recording-list>") << -1;
    }

    void searchReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, recordings);
        // Starts with an entry in the list, to show that it does not survive, whether the reply is
        // read or refused.
        QList<ZelMusicBrainzClient::Recording> results { { "stale", "stale", 1 } };
        QElapsedTimer clock;
        clock.start();
        const bool read = ZelMusicBrainzClient::parseSearchReply(reply, results);
        // The time is checked before the result, so a reply that is judged correctly but too
        // slowly fails as well.
        QVERIFY2(clock.elapsed() < HostileXml::ceilingMs, qPrintable(QString::number(clock.elapsed())));
        // Folds both answers into one number: a refused reply counts as -1, which differs from one
        // read with no recordings.
        QCOMPARE(read ? int(results.size()) : -1, recordings);
        if (!read) {
            QVERIFY(results.isEmpty());
            return;
        }
        QCOMPARE(results.first().id, QStringLiteral("rec-1"));
        QCOMPARE(results.first().title, QStringLiteral("Yesterday 1"));
        QCOMPARE(results.first().score, 100);
        // The last of the three recordings, with 101 - 3 = 98.
        QCOMPARE(results.last().score, 98);
    }

    // A search reply is read within bounds: one that never ends held its
    // worker, and the clean-up, for good while it took ever more memory.
    void unboundedRepliesEndTheLookUp_data()
    {
        QTest::addColumn<bool>("drip");
        QTest::addColumn<int>("padding");
        // Ends only when the client gives up, for the fake goes on sending.
        QTest::newRow("a body that never ends") << true << 0;
        // 20971520 spaces around a well-formed reply that does name the recording, so only its
        // size can make the look-up fail.
        QTest::newRow("a body of 20 MB") << false << 20 * 1024 * 1024;
    }

    void unboundedRepliesEndTheLookUp()
    {
        QFETCH(bool, drip);
        QFETCH(int, padding);
        QSignalSpy spy(ZelCleanupManager::instance(), &ZelCleanupManager::changeProgressState);
        m_service.dripSearches = drip;
        m_service.searchPadding = padding;
        // The service knows this title, so a failure here comes from the shape of the reply.
        const bool done = cleanUp(spy, { track(22, "Yesterday", "", m_library, m_folder) });
        // Put back before the first check, as a failed check would leave them set for the next
        // row.
        m_service.dripSearches = false;
        m_service.searchPadding = 0;
        QVERIFY(done);
        const sProgressState report = stateOf(spy, 4);
        QVERIFY(readReport(report.data).isEmpty());
        QVERIFY2(report.text.startsWith(QStringLiteral("1 track(s) could not be looked up")),
            qPrintable(report.text));
    }

    // Has to stay the last case: the slots run in the order of their declaration, and this one
    // stops the thread of the shared instance.
    void theShutDownRequestEndsTheThread()
    {
        ZelCleanupManager *manager = ZelCleanupManager::instance();
        manager->requestInterruption();
        manager->quit();
        // wait returns false if the thread is still running after two seconds.
        QVERIFY(manager->wait(2000));
    }
};

// Sockets, timers and queued signals need an event loop but no GUI, so the core application is
// enough.
QTEST_GUILESS_MAIN(TestZelCleanupManager)
#include "tst_zelcleanupmanager.moc"
