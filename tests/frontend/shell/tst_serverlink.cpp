// The link against the real CorvaneServer program on the seeded store:
// requests from the builders to the server and replies to their listeners,
// connecting, starting a local server, giving up, and losing the server.

#include "appstoredir.h"
#include "frontendglobals.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "logger.h"
#include "pkthead.h"
#include "processutils.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "zelcategorytype.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelrecords.h"
#include "zelsettings.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

ZelTaskManager *manager()
{
    return ZelTaskManager::instance();
}

void useLocalServer()
{
    ZelSettings::setMediaServerHostLocal(true);
    ZelSettings::setMediaServerAddress(QStringLiteral("localhost"));
}

// What the builder table checks of a reply; empty when it is right.
using ReplyCheck = std::function<QString(QDataStream &)>;

struct BuilderCase
{
    const char *name;
    int type;
    std::function<void(qint64)> build;
    bool replies;
    ReplyCheck check;
};

template <typename T> QList<T> readList(QDataStream &in)
{
    QList<T> list;
    zelReadList(in, list);
    return list;
}

QString expect(bool condition, const QString &what)
{
    return condition ? QString() : what;
}

const ZelLibrary noLibrary;

const QList<BuilderCase> &builderCases()
{
    static const QList<BuilderCase> all {
        // Reads first, while the store is as seeded.
        { "GetLibraries", ttGetLibraries, [](qint64 l) { manager()->addGetLibrariesTask(l); }, true,
            [](QDataStream &in) {
                QStringList names;
                for (const ZelLibrary &library : readList<ZelLibrary>(in))
                    names.append(library.Name);
                return expect(names == SeededStore::liveLibraries, names.join(QLatin1Char(',')));
            } },
        { "GetServerVersion", ttGetServerVersion, [](qint64 l) { manager()->addGetServerVersionTask(l); },
            true,
            [](QDataStream &in) {
                QString version;
                QString platform;
                in >> version >> platform;
                return expect(version == QLatin1String("0.32.03") && platform == QLatin1String("Linux"),
                    version + QLatin1Char(' ') + platform);
            } },
        { "GetServerSettings", ttGetServerSettings,
            [](qint64 l) {
                manager()->addGetServerSettingsTask(
                    { QStringLiteral("EmbedTags"), QStringLiteral("Transcoding"), QStringLiteral("Name") },
                    l);
            },
            true,
            [](QDataStream &in) {
                QList<QVariant> values;
                zelReadList(in, values, zelReadVariant);
                return expect(values.size() == 3 && in.status() == QDataStream::Ok,
                    QStringLiteral("%1 values").arg(values.size()));
            } },
        { "GetFullTrackInfos", ttGetFullTrackInfos, [](qint64 l) { manager()->addGetFullTrackInfosTask(l); },
            true,
            [](QDataStream &in) {
                const auto tracks = readList<ZelTrack>(in);
                const auto links = readList<ZelTrackLinks>(in);
                const auto albums = readList<ZelAlbum>(in);
                const auto libraries = readList<ZelLibrary>(in);
                const auto artists = readList<ZelArtist>(in);
                const auto covers = readList<ZelCoverArt>(in);
                const auto composers = readList<ZelComposer>(in);
                const auto genres = readList<ZelGenre>(in);
                readList<ZelGrouping>(in);
                readList<ZelInstrument>(in);
                readList<ZelConductor>(in);
                readList<ZelOrchestra>(in);
                bool subGenre = false;
                for (const ZelGenre &genre : genres)
                    subGenre = subGenre || genre.Name == SeededStore::subGenre;
                const QString counts
                    = QStringLiteral("%1 tracks, %2 links, %3 albums, %4 libraries, %5 artists, "
                                     "%6 composers, sub-genre %7, at end %8")
                          .arg(tracks.size())
                          .arg(links.size())
                          .arg(albums.size())
                          .arg(libraries.size())
                          .arg(artists.size())
                          .arg(composers.size())
                          .arg(subGenre)
                          .arg(in.atEnd());
                Q_UNUSED(covers);
                return expect(tracks.size() == SeededStore::tracks.size() && links.size() == tracks.size()
                        && albums.size() == SeededStore::albums.size() && libraries.size() == 2
                        && artists.size() == SeededStore::albums.size() && composers.size() == 1 && subGenre
                        && in.atEnd() && in.status() == QDataStream::Ok,
                    counts);
            } },
        { "GetTrack", ttGetTrack, [](qint64 l) { manager()->addGetTrackTask(ZelTrack(1), l); }, true,
            [](QDataStream &in) {
                ZelFullTrackInfo info;
                in >> info;
                return expect(info.track.Title == SeededStore::tracks.first().title, info.track.Title);
            } },
        { "GetTracks", ttGetTracks,
            [](qint64 l) { manager()->addGetTracksTask(ZelTracksQuery(ZelTracksQuery::qfAlbum, { 2 }), l); },
            true,
            [](QDataStream &in) {
                const auto tracks = readList<ZelFullTrackInfo>(in);
                return expect(tracks.size() == 3, QStringLiteral("%1 tracks").arg(tracks.size()));
            } },
        { "GetTracksByIds", ttGetTracksByIds,
            [](qint64 l) {
                manager()->addGetTracksByIdsTask({ 1, 2 }, l);
            },
            true, {} },
        { "GetDbItems", ttGetDbItems,
            [](qint64 l) { manager()->addGetDbItemsTask(ZelDbItemsQuery(ctAlbums, noLibrary), l); }, true,
            {} },
        { "GetLibrary", ttGetLibrary, [](qint64 l) { manager()->addGetLibraryTask(2, l); }, true,
            [](QDataStream &in) {
                ZelLibrary library;
                in >> library;
                return expect(library.Name == SeededStore::liveLibraries.at(1), library.Name);
            } },
        { "GetCoverArt", ttGetCoverArt, [](qint64 l) { manager()->addGetCoverArtTask(1, l); }, true, {} },
        { "GetScaledCoverArts", ttGetScaledCoverArts,
            [](qint64 l) { manager()->addGetScaledCoverArtsTask({ 1 }, l); }, true, {} },
        { "GetLibrariesInfoSummary", ttGetLibrariesInfoSummary,
            [](qint64 l) { manager()->addGetLibrariesInfoSummaryTask(l, -1); }, true, {} },
        { "GetDefaultServerSettings", ttGetDefaultServerSettings,
            [](qint64 l) { manager()->addGetDefaultServerSettingsTask(l); }, true,
            [](QDataStream &in) {
                QString name;
                QString sorting;
                in >> name >> sorting;
                return expect(
                    name == QLatin1String("Corvane") && sorting == QLatin1String("Classic"), name + sorting);
            } },
        { "GetFilePermissions", ttGetFilePermissions,
            [](qint64 l) {
                manager()->addGetFilePermissionsTask({ { QDir::tempPath(), false } }, l);
            },
            true,
            [](QDataStream &in) {
                quint32 count = 0;
                QString path;
                bool writable = false;
                in >> count >> path >> writable;
                return expect(count == 1 && path == QDir::tempPath(), path);
            } },
        { "GetNowPlayingUPnP", ttGetNowPlayingUPnP, [](qint64 l) { manager()->addGetNowPlayingUPnPTask(l); },
            true, {} },
        { "GetListToEdit", ttGetListToEdit,
            [](qint64 l) { manager()->addGetListToEditTask(l, QStringLiteral("composer")); }, true,
            [](QDataStream &in) {
                const auto items = readList<ZelEditedListItem>(in);
                return expect(items.size() == 1 && items.first().name == SeededStore::composer,
                    QStringLiteral("%1 items").arg(items.size()));
            } },
        { "GetRadioInfos", ttGetRadioInfos, [](qint64 l) { manager()->addGetRadioInfosTask(l); }, true, {} },
        { "GetTracksForUpdate", ttGetTracksForUpdate,
            [](qint64 l) { manager()->addGetTracksForUpdateTask(noLibrary, l); }, true,
            [](QDataStream &in) {
                return expect(readList<ZelTrack>(in).isEmpty(), QStringLiteral("tracks"));
            } },
        { "GetAllTrackFailures", ttGetAllTrackFailures,
            [](qint64 l) { manager()->addGetAllTrackFailuresTask(l); }, true, {} },
        { "GetTrackFailuresInfo", ttGetTrackFailuresInfo,
            [](qint64 l) { manager()->addGetTrackFailuresInfoTask(l); }, true, {} },
        { "ForceServerUpdate", ttForceServerUpdate, [](qint64 l) { manager()->addForceServerUpdateTask(l); },
            true, [](QDataStream &in) { return expect(in.atEnd(), QStringLiteral("a payload")); } },
        { "ListNetworkShare", ttListNetworkShare,
            [](qint64 l) {
                // A host name the server refuses before any network access.
                manager()->addListNetworkShareTask({ QStringLiteral("..") }, ZelAuthToken(), l);
            },
            true, {} },
        { "AddNetworkShare", ttAddNetworkShare,
            [](qint64 l) { manager()->addAddNetworkShareTask({}, ZelAuthToken(), l); }, true, {} },
        // Then requests that change what is stored, harmlessly.
        { "SetServerSettings", ttSetServerSettings,
            [](qint64 l) {
                manager()->addSetServerSettingsTask({ { QStringLiteral("EmbedTags"), true } }, l);
            },
            true, {} },
        { "UpdateTracks", ttUpdateTracks, [](qint64 l) { manager()->addUpdateTracksTask({}, l); }, true, {} },
        { "RemoveTracks", ttRemoveTracks, [](qint64 l) { manager()->addRemoveTracksTask({}, l); }, true, {} },
        { "EmbedTagsToTracks", ttEmbedTagsToTracks,
            [](qint64 l) { manager()->addEmbedTagsToTracksTask(noLibrary, l); }, true, {} },
        { "AddTracks", ttAddTracks,
            [](qint64 l) { manager()->addAddTracksTask({}, false, ZelLibrary(1, {}, {}), l); }, true, {} },
        { "UpdatePlaylist", ttUpdatePlaylist,
            [](qint64 l) { manager()->addUpdatePlaylistTask(ZelPlaylist(-1, QStringLiteral("Morning")), l); },
            true,
            [](QDataStream &in) {
                const auto playlists = readList<ZelPlaylist>(in);
                return expect(playlists.size() == 2, QStringLiteral("%1 playlists").arg(playlists.size()));
            } },
        { "RemovePlaylist", ttRemovePlaylist,
            [](qint64 l) { manager()->addRemovePlaylistTask(99, false, l); }, true, {} },
        { "UpdateRadio", ttUpdateRadio,
            [](qint64 l) {
                ZelRadio radio;
                radio.Title = QStringLiteral("Night Desk");
                radio.Url = QStringLiteral("http://radio.example.invalid/night");
                manager()->addUpdateRadioTask(radio, l);
            },
            true,
            [](QDataStream &in) {
                const auto radios = readList<ZelRadio>(in);
                return expect(radios.size() == SeededStore::stations.size() + 1,
                    QStringLiteral("%1 stations").arg(radios.size()));
            } },
        { "RemoveRadio", ttRemoveRadio, [](qint64 l) { manager()->addRemoveRadioTask(99, l); }, true, {} },
        { "SetCoverArt", ttSetCoverArt,
            [](qint64 l) {
                QImage image(8, 8, QImage::Format_RGB32);
                image.fill(Qt::blue);
                manager()->addSetCoverArtTask(ZelArtist(99), ZelAlbum(99), image, l);
            },
            true, {} },
        { "UpdateLibrary", ttUpdateLibrary,
            [](qint64 l) {
                manager()->addUpdateLibraryTask(
                    ZelLibrary(2, QStringLiteral("Rock"), QStringLiteral("/music/rock")), l);
            },
            true,
            [](QDataStream &in) {
                return expect(readList<ZelLibrary>(in).size() == 2, QStringLiteral("libraries"));
            } },
        { "ReactivateServer", ttReactivateServer,
            [](qint64 l) { manager()->addReactivateServerTask(QString(), QString(), false, {}, l); }, true,
            {} },
        // Types the server answers with nothing: the next reply to the same
        // listener is the version check that follows.
        { "SearchPath", ttSearchPath,
            [](qint64 l) { manager()->addSearchPathTask(QStringLiteral("/nowhere"), l); }, false, {} },
        { "RescanLibrary", ttRescanLibrary,
            [](qint64 l) {
                manager()->addRescanLibraryTask(ZelLibrary(99, {}, QStringLiteral("/nowhere")), l);
            },
            false, {} },
        { "RemoveLibrary", ttRemoveLibrary,
            [](qint64 l) { manager()->addRemoveLibraryTask(ZelLibrary(99, {}, {}), l); }, false, {} },
        { "EraseAllTrackFailure", ttEraseAllTrackFailure,
            [](qint64 l) { manager()->addEraseAllTrackFailureTask(l); }, false, {} },
        { "CancelCurrentProcess", ttCancelCurrentProcess,
            [](qint64) { manager()->addCancelCurrentProcessTask(); }, false, {} },
        { "ApplyEditedList", ttApplyEditedList,
            [](qint64) { manager()->addApplyEditedListTask(QStringLiteral("composer"), {}); }, false, {} },
        { "DownloadCoverArts", ttDownloadCoverArts, [](qint64) { manager()->addDownloadCoverArtsTask({}); },
            false, {} },
        { "CleanupTracks", ttCleanupTracks, [](qint64) { manager()->addCleanupTracksTask({}); }, false, {} },
    };
    return all;
}

// A server on the link's port, on every address, that reads the requests of
// each connection and answers each with an empty reply, or with replyPayload
// for a request of replyType. What it writes leaves at most trickleBytes
// every 20 ms when trickleBytes is set, as through a slow line. Between
// pauseReading() and resumeReading() it takes nothing from its connections:
// what is sent to it waits in the system's buffers, and once they are full
// the sender's write waits.
class PacketServer : public QObject
{
public:
    int replyType = 0;
    QByteArray replyPayload;
    int trickleBytes = 0;
    // The sequence numbers received, one list per connection.
    QList<QList<quint32>> received;

    PacketServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                take(socket);
        });
        QObject::connect(&m_trickle, &QTimer::timeout, this, [this] { writeSome(); });
        m_trickle.start(20);
    }

    bool listen() { return m_server.listen(QHostAddress::Any, ZelCommunicationSocketController::LINK_PORT); }

    void pauseReading()
    {
        m_paused = true;
        for (QTcpSocket *socket : m_peers.keys())
            socket->setReadBufferSize(1);
    }

    void resumeReading()
    {
        m_paused = false;
        for (QTcpSocket *socket : m_peers.keys()) {
            socket->setReadBufferSize(0);
            readRequests(socket);
        }
    }

private:
    struct Peer
    {
        int index = 0;
        QByteArray in;
        QByteArray out;
    };

    void take(QTcpSocket *socket)
    {
        socket->setParent(this);
        if (m_paused)
            socket->setReadBufferSize(1);
        m_peers.insert(socket, { int(received.size()), {}, {} });
        received.append(QList<quint32>());
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequests(socket); });
    }

    void readRequests(QTcpSocket *socket)
    {
        if (m_paused)
            return;
        Peer &peer = m_peers[socket];
        peer.in.append(socket->readAll());
        while (peer.in.size() >= pktHeadSize) {
            const pktHead head = pktHead::fromBytes(peer.in.constData());
            if (peer.in.size() < pktHeadSize + qsizetype(head.dataSize))
                break;
            peer.in.remove(0, pktHeadSize + qsizetype(head.dataSize));
            received[peer.index].append(head.seqNumber);
            const QByteArray payload = head.taskType == replyType ? replyPayload : QByteArray();
            peer.out.append(makePacketHeader(head.taskType, head.seqNumber, payload).toBytes());
            peer.out.append(payload);
        }
        if (trickleBytes == 0)
            writeSome();
    }

    void writeSome()
    {
        for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
            const qsizetype size
                = trickleBytes > 0 ? qMin<qsizetype>(trickleBytes, it->out.size()) : it->out.size();
            if (size > 0 && it.key()->state() == QAbstractSocket::ConnectedState) {
                it.key()->write(it->out.left(size));
                it->out.remove(0, size);
            }
        }
    }

    QTcpServer m_server;
    QTimer m_trickle;
    QHash<QTcpSocket *, Peer> m_peers;
    bool m_paused = false;
};

// A stand-in server program: a shell script that writes its process id to
// pidFile, runs body and then stays without listening. Being a script, it is
// not found by the server's name: the test ends it through endProgram().
class ScriptServer
{
public:
    explicit ScriptServer(const QString &body)
    {
        QFile file(program());
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            "#!/bin/sh\necho $$ > '" + pidFile().toUtf8() + "'\n" + body.toUtf8() + "\nexec sleep 600\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~ScriptServer() { endProgram(); }

    QString program() const { return m_folder.filePath(QStringLiteral("CorvaneServer")); }
    QString pidFile() const { return m_folder.filePath(QStringLiteral("pid")); }

    void endProgram()
    {
        QFile file(pidFile());
        if (file.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(file.readAll().trimmed().toInt());
            if (pid > 0)
                ::kill(pid, SIGKILL);
        }
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

class TestServerLink : public QObject
{
    Q_OBJECT

private:
    QString m_store;
    LinkReceiver m_receiver;
    std::unique_ptr<LinkThread> m_link;
    std::unique_ptr<ServerProgram> m_server;

    void startLink()
    {
        m_receiver.clear();
        m_link = std::make_unique<LinkThread>(&m_receiver);
    }

    void endLink() { m_link.reset(); }

    bool connectLink()
    {
        if (!m_link)
            startLink();
        return m_receiver.waitForState(ssConnected, 60000);
    }

    // The seeded server, started once.
    bool ensureServer()
    {
        if (m_server)
            return true;
        m_server = std::make_unique<ServerProgram>();
        return m_server->seed() && m_server->start() && m_server->waitUntilUp(60000);
    }

    // Stops a server the link started (in this test's home folder): that
    // program ends. A link still up starts the next one as soon as its
    // connection is refused, so the end is told by the process, not by the
    // name no longer being found.
    static bool stopLinkStartedServer()
    {
        const qint64 server = findProcess(QStringLiteral("CorvaneServer"));
        QFile::remove(defaultAppStoreDir() + QStringLiteral("doNotStopServerFile"));
        return server == 0
            || QTest::qWaitFor(
                [server] { return !isProcessNamed(server, QStringLiteral("CorvaneServer")); }, 60000);
    }

    // Ends every server program running in this test's process namespace.
    static void killServerPrograms()
    {
        for (qint64 pid = findProcess(QStringLiteral("CorvaneServer")); pid != 0;
             pid = findProcess(QStringLiteral("CorvaneServer"))) {
            ::kill(pid_t(pid), SIGKILL);
            if (!QTest::qWaitFor(
                    [pid] { return !isProcessNamed(pid, QStringLiteral("CorvaneServer")); }, 10000))
                break;
        }
    }

    // Sent requests waiting for their reply, of one type or (0) of any.
    int sentRequests(int type = 0)
    {
        int sent = 0;
        for (const ZelTaskPtr &task : manager()->queuedTasks())
            sent += task->status == ZelTask::tsSent && (type == 0 || task->taskType == type) ? 1 : 0;
        return sent;
    }

    int queuedRequests(int type)
    {
        int queued = 0;
        for (const ZelTaskPtr &task : manager()->queuedTasks())
            queued += task->taskType == type ? 1 : 0;
        return queued;
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("needs process namespaces (unshare)");
        QVERIFY(QFileInfo(ServerProgram::programPath()).isExecutable());
        QVERIFY(startFrontend());
        m_store = defaultAppStoreDir();
        ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
        ZelCommunicationSocketController::setRetryDelayDivisor(10);
        useLocalServer();
    }

    void cleanupTestCase()
    {
        endLink();
        if (m_server)
            m_server->stop(30000);
        stopLinkStartedServer();
    }

    void remoteRefusalIsReportedOnceWithoutRetry()
    {
        LogCapture log;
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        QVERIFY(!ZelCommunicationSocketController::isServerLocal());
        startLink();
        QVERIFY(m_receiver.waitForError());
        // Time for a retry that must not come.
        QTest::qWait(1500);
        QCOMPARE(m_receiver.errors,
            QStringList {
                "Unable to connect to media server: The connection was refused by the peer (or timed "
                "out)." });
        QCOMPARE(log.texts().count(QStringLiteral("Connecting to host...")), 1);
        QVERIFY(log.texts().contains(QStringLiteral("Connecting communication socket to 127.0.0.2")));
        endLink();
        useLocalServer();
    }

    // A server program that ends before it accepts (it crashes at start) is
    // given up as soon as its process ends, not after the start attempts'
    // waits (5 + 10 + 15 + 20 + 25 s, at their full length here): the error
    // says the server could not be started and names its log when the
    // program wrote one; otherwise it says so, with the last lines the
    // program printed. A log left by an earlier run is not this one's.
    // The program is started once.
    void serverEndingAtOnceIsGivenUpAtOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("note");
        const QString log = defaultAppStoreDir() + QStringLiteral("backend.log");
        QTest::newRow("prints and ends")
            << QStringLiteral("echo 'opening the store'\necho 'store damaged' >&2\nexit 3\n")
            << QStringLiteral("The program wrote no log; the last lines it printed:\nopening the store\n"
                              "store damaged");
        QTest::newRow("ends without a word")
            << QStringLiteral("exit 3\n") << QStringLiteral("The program wrote no log.");
        QTest::newRow("writes its log and ends")
            << QStringLiteral("echo 'no store' >> '%1'\nexit 3\n").arg(log)
            << QStringLiteral("See its log: ") + log;
    }

    void serverEndingAtOnceIsGivenUpAtOnce()
    {
        QFETCH(QString, script);
        QFETCH(QString, note);
        // A log of an earlier run, older than the program's start.
        QFile old(defaultAppStoreDir() + QStringLiteral("backend.log"));
        QVERIFY(old.open(QIODevice::Append));
        old.write("an earlier run\n");
        old.flush();
        QVERIFY(
            old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
        old.close();
        QTemporaryDir folder;
        const QString program = folder.filePath(QStringLiteral("CorvaneServer"));
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script.toUtf8());
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ZelCommunicationSocketController::setServerProgramPath(program);
        ZelCommunicationSocketController::setRetryDelayDivisor(1);
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
            ZelCommunicationSocketController::setRetryDelayDivisor(10);
        });
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        startLink();
        QVERIFY(m_receiver.waitForError(120000));
        const qint64 took = clock.elapsed();
        qInfo("The error came %lld ms after the start", took);
        QCOMPARE(m_receiver.errors, QStringList { ZelCommunicationSocketController::serverEndedText(note) });
        QVERIFY(m_receiver.errors.first().startsWith(
            QStringLiteral("The media server could not be started: its program ended before it accepted "
                           "connections. ")));
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));
        QCOMPARE(m_receiver.states.count(int(ssStartingServer)), 1);
        QCOMPARE(log.texts().count(QStringLiteral("Running media server...")), 1);
    }

    void localServerNotRunningIsStarted()
    {
        LogCapture log;
        QCOMPARE(findProcess(QStringLiteral("CorvaneServer")), 0);
        startLink();
        QVERIFY(m_receiver.waitForState(ssConnected, 120000));
        const int starting = m_receiver.states.indexOf(int(ssStartingServer));
        QVERIFY(starting >= 0);
        QVERIFY(starting < m_receiver.states.indexOf(int(ssConnected)));
        QVERIFY(m_receiver.errors.isEmpty());
        QVERIFY(findProcess(QStringLiteral("CorvaneServer")) != 0);
        endLink();
        QVERIFY(stopLinkStartedServer());
    }

    // A refused connection to a local server whose program does not run
    // starts the program at once: the retry table's delays are stretched
    // here to a minute, far beyond the wait below, so a start that waited
    // for its delay is never seen.
    void refusedLocalServerIsStartedAtOnce()
    {
        QCOMPARE(findProcess(QStringLiteral("CorvaneServer")), 0);
        ZelCommunicationSocketController::setServerProgramPath(QStringLiteral(SILENT_SERVER_PATH));
        ZelCommunicationSocketController::setRetryDelayDivisor(1);
        ZelCommunicationSocketController::setRetryDelayMultiplier(60);
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
            killServerPrograms();
            ZelCommunicationSocketController::setRetryDelayMultiplier(1);
            ZelCommunicationSocketController::setRetryDelayDivisor(10);
        });
        LogCapture log;
        startLink();
        QVERIFY(m_receiver.waitForState(ssStartingServer, 20000));
        QVERIFY(
            QTest::qWaitFor([&] { return log.contains(QStringLiteral("Running media server...")); }, 20000));
        QCOMPARE(m_receiver.errors, QStringList());
        const QStringList texts = log.texts();
        const qsizetype refused = texts.indexOf(QStringLiteral("Server are not started yet!"));
        QVERIFY(refused >= 0);
        QVERIFY(texts.indexOf(QStringLiteral("Running media server..."), refused) > refused);
        QCOMPARE(texts.count(QStringLiteral("Connecting to host...")), 1);
    }

    // A server program that has started and does not listen yet is waited
    // for: the link neither starts a second one beside it nor gives up on it
    // after its attempts. One that never takes a connection (stuck at its
    // start) is waited for up to the start limit (a tenth of it here), then
    // reported, and nothing more is tried.
    void startingServerIsWaitedForUpToTheStartLimit()
    {
        QCOMPARE(findProcess(QStringLiteral("CorvaneServer")), 0);
        ZelCommunicationSocketController::setServerProgramPath(QStringLiteral(SILENT_SERVER_PATH));
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
            killServerPrograms();
        });
        LogCapture log;
        QElapsedTimer clock;
        clock.start();
        startLink();
        QVERIFY(QTest::qWaitFor(
            [this] {
                return m_receiver.states.contains(int(ssWaitingForServer)) || !m_receiver.errors.isEmpty();
            },
            120000));
        QCOMPARE(m_receiver.errors, QStringList());
        QVERIFY(m_receiver.waitForError(60000));
        const qint64 took = clock.elapsed();
        qInfo("The error came %lld ms after the start", took);
        const int limit = ZelCommunicationSocketController::SERVER_START_LIMIT_MS / 10;
        QVERIFY2(took >= limit && took < limit + 10000, qPrintable(QString::number(took)));
        QCOMPARE(m_receiver.errors,
            QStringList { ZelCommunicationSocketController::serverTookNoConnectionText(
                QStringLiteral("The program wrote no log.")) });
        QVERIFY(m_receiver.errors.first().startsWith(
            QStringLiteral("The media server was started but took no connection within 60 s. ")));
        QCOMPARE(log.texts().count(QStringLiteral("Running media server...")), 1);
        QVERIFY(findProcess(QStringLiteral("CorvaneServer")) != 0);
        const int attempts = int(log.texts().count(QStringLiteral("Connecting to host...")));
        // Time for a further attempt, which must not come.
        QVERIFY(!QTest::qWaitFor(
            [&] { return log.texts().count(QStringLiteral("Connecting to host...")) > attempts; }, 3000));
    }

    // A server program that shows signs of life while it takes no connection
    // (a long upgrade of its database at the first start of a new version)
    // writing to its log or printing, is waited for while it does: the start
    // limit (a tenth of it here) counts from the last line written. Here the
    // program writes for 10 s, well past the limit, then stops.
    void startLimitCountsFromTheLastSignOfLife_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<QString>("note");
        const QString log = defaultAppStoreDir() + QStringLiteral("backend.log");
        QTest::newRow("its log grows")
            << QStringLiteral(" >> '%1'").arg(log) << QStringLiteral("See its log: ") + log;
        QStringList printed;
        for (int step = 15; step < 20; ++step)
            printed.append(QStringLiteral("upgrading the database, step %1").arg(step));
        QTest::newRow("it prints") << QString()
                                   << QStringLiteral("The program wrote no log; the last lines it printed:\n")
                + printed.join(QLatin1Char('\n'));
    }

    void startLimitCountsFromTheLastSignOfLife()
    {
        QFETCH(QString, write);
        QFETCH(QString, note);
        ScriptServer server(QStringLiteral("i=0\nwhile [ $i -lt 20 ]; do\n"
                                           "    echo \"upgrading the database, step $i\"%1\n"
                                           "    sleep 0.5\n    i=$((i + 1))\ndone")
                                .arg(write));
        ZelCommunicationSocketController::setServerProgramPath(server.program());
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
        });
        QElapsedTimer clock;
        clock.start();
        startLink();
        QVERIFY(m_receiver.waitForError(60000));
        const qint64 took = clock.elapsed();
        qInfo("The error came %lld ms after the start", took);
        const int limit = ZelCommunicationSocketController::SERVER_START_LIMIT_MS / 10;
        QVERIFY2(
            took >= 10000 + limit - 1000 && took < 10000 + limit + 10000, qPrintable(QString::number(took)));
        QCOMPARE(m_receiver.errors,
            QStringList { ZelCommunicationSocketController::serverTookNoConnectionText(note) });
    }

    // What a server program the link starts prints is kept in a file within
    // the bound of a log, in parts as a log is, also while the program goes
    // on printing; the error still quotes its last lines.
    void serverOutputIsBounded()
    {
        const QString output = ZelCommunicationSocketController::serverOutputPath();
        // Lines of 42 bytes, a mebibyte past the bound.
        ScriptServer server(QStringLiteral("yes 'a line the program prints again and again' | head -n %1\n"
                                           "echo 'last words'")
                                .arg((Logger::MAX_LOG_SIZE + 1024 * 1024) / 42));
        ZelCommunicationSocketController::setServerProgramPath(server.program());
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
        });
        startLink();
        QVERIFY(m_receiver.waitForError(60000));
        QCOMPARE(m_receiver.errors.size(), 1);
        QVERIFY2(m_receiver.errors.first().endsWith(QStringLiteral(
                     "again and again\na line the program prints again and again\nlast words")),
            qPrintable(m_receiver.errors.first()));
        QVERIFY2(QFileInfo(output).size() <= Logger::MAX_LOG_SIZE,
            qPrintable(QString::number(QFileInfo(output).size())));
        qint64 total = 0;
        for (int part = 0; part < Logger::MAX_LOG_PARTS + 1; ++part)
            total += QFileInfo(part == 0 ? output : Logger::logPartName(output, part)).size();
        QVERIFY(QFileInfo::exists(Logger::logPartName(output, 1)));
        QVERIFY2(total <= qint64(Logger::MAX_LOG_PARTS) * Logger::MAX_LOG_SIZE,
            qPrintable(QString::number(total)));
    }

    // A server elsewhere that neither takes nor refuses the connection (the
    // host drops it: here a listener whose queue is full) is given up after
    // the connect limit (shortened here), with the reason.
    void unansweredConnectIsGivenUp()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        int filler = -1;
        auto close = qScopeGuard([&] {
            endLink();
            ::close(listener);
            if (filler >= 0)
                ::close(filler);
            ZelCommunicationSocketController::setConnectLimit(0);
            useLocalServer();
        });
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(ZelCommunicationSocketController::LINK_PORT);
        address.sin_addr.s_addr = htonl(0x7f000002);
        const int reuse = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        // A queue of one, taken by the filler: further connections are
        // neither accepted nor refused.
        QCOMPARE(::listen(listener, 0), 0);
        filler = ::socket(AF_INET, SOCK_STREAM, 0);
        QCOMPARE(::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        ZelCommunicationSocketController::setConnectLimit(1500);
        QElapsedTimer clock;
        clock.start();
        startLink();
        QVERIFY(m_receiver.waitForError(30000));
        qInfo("The error came %lld ms after the start", clock.elapsed());
        QCOMPARE(m_receiver.errors,
            QStringList {
                QStringLiteral("Unable to connect to media server: 127.0.0.2 did not answer within 2 s.") });
    }

    void requestsQueuedBeforeTheLinkLeaveInOrder()
    {
        QVERIFY(ensureServer());
        // Nothing has been sent in this run yet.
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        manager()->addGetLibrariesTask(listener.listenerId());
        manager()->addGetServerSettingsTask({ QStringLiteral("Transcoding") }, listener.listenerId());
        QTest::qWait(200);
        QVERIFY(listener.replies.isEmpty());
        QCOMPARE(manager()->queuedTasks().size(), 3);

        QVERIFY(connectLink());
        QVERIFY(listener.waitForReplies(3));
        QList<int> types;
        QList<quint32> numbers;
        for (const ReceivedReply &reply : listener.replies) {
            types.append(reply.type);
            numbers.append(reply.seqNumber);
            QCOMPARE(reply.status, int(ZelTask::tsReplyCopy));
            QCOMPARE(reply.listenerId, listener.listenerId());
        }
        QCOMPARE(types, (QList<int> { ttGetServerVersion, ttGetLibraries, ttGetServerSettings }));
        QCOMPARE(numbers, (QList<quint32> { 1, 2, 3 }));
        // Answered one-shot requests leave the queue.
        QVERIFY(QTest::qWaitFor([] { return manager()->queuedTasks().isEmpty(); }, 5000));
    }

    void repliesComeWithoutWaitingForATick()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        // Each reply asks the next question: with a 50 ms start, a 50 ms
        // offer or a 100 ms delivery tick on the way, a round trip would
        // take 50 ms or more in the median.
        RecordingListener listener;
        QList<qint64> roundTrips;
        QElapsedTimer timer;
        constexpr int rounds = 30;
        listener.onReply = [&](ZelTask *, QDataStream *) {
            roundTrips.append(timer.nsecsElapsed() / 1000);
            if (roundTrips.size() < rounds) {
                timer.restart();
                manager()->addGetServerVersionTask(listener.listenerId());
            }
        };
        timer.start();
        manager()->addGetServerVersionTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(rounds, 60000));
        std::sort(roundTrips.begin(), roundTrips.end());
        const qint64 medianUs = roundTrips.at(rounds / 2);
        QVERIFY2(medianUs < 25000, qPrintable(QStringLiteral("median round trip %1 us").arg(medianUs)));
    }

    void builderReachesItsListener_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < builderCases().size(); ++i)
            QTest::newRow(builderCases().at(i).name) << i;
    }

    void builderReachesItsListener()
    {
        QFETCH(int, index);
        const BuilderCase &expected = builderCases().at(index);
        QVERIFY(ensureServer());
        QVERIFY(connectLink());

        RecordingListener listener;
        expected.build(listener.listenerId());
        // A request without a reply is followed by one that has one: the
        // first reply the listener gets must be that one's.
        if (!expected.replies)
            manager()->addGetServerVersionTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(1, 60000));
        const ReceivedReply &reply = listener.replies.first();
        QCOMPARE(reply.type, expected.replies ? expected.type : int(ttGetServerVersion));
        QCOMPARE(reply.status, int(ZelTask::tsReplyCopy));
        if (expected.check) {
            QDataStream in(reply.payload);
            in.setVersion(ZEL_STREAM_VERSION);
            const QString wrong = expected.check(in);
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        }
    }

    void destroyedListenerGetsNothing()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        auto gone = std::make_unique<RecordingListener>();
        manager()->addGetServerVersionTask(gone->listenerId());
        gone.reset();
        RecordingListener other;
        manager()->addGetServerVersionTask(other.listenerId());
        QVERIFY(other.waitForReplies(1));
        // Both were answered: requests the server leaves unanswered (earlier
        // tests sent some) may stay queued, these two may not.
        QVERIFY(QTest::qWaitFor([this] { return queuedRequests(ttGetServerVersion) == 0; }, 5000));
        QCOMPARE(other.replies.size(), 1);
        QCOMPARE(ZelTaskExecuter::instance()->queuedCount(), 0);
    }

    void modalDialogHoldsLaterRepliesBack()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        RecordingListener modal;
        RecordingListener second;
        RecordingListener third;
        QList<int> order;
        bool heldBack = false;
        modal.onReply = [&](ZelTask *, QDataStream *) {
            QDialog dialog;
            QTimer::singleShot(0, &dialog, [&] {
                manager()->addGetServerVersionTask(second.listenerId());
                manager()->addGetLibrariesTask(third.listenerId());
                // Both replies arrive and wait while this one is handled.
                heldBack
                    = QTest::qWaitFor([] { return ZelTaskExecuter::instance()->queuedCount() == 2; }, 30000)
                    && second.replies.isEmpty() && third.replies.isEmpty();
                dialog.accept();
            });
            dialog.exec();
        };
        second.onReply = [&](ZelTask *, QDataStream *) { order.append(2); };
        third.onReply = [&](ZelTask *, QDataStream *) { order.append(3); };
        manager()->addGetServerVersionTask(modal.listenerId());
        QVERIFY(third.waitForReplies(1, 60000));
        QVERIFY(heldBack);
        QCOMPARE(order, (QList<int> { 2, 3 }));
    }

    void hostWrittenLocalHostIsLocalAndReaches127()
    {
        QVERIFY(ensureServer());
        endLink();
        LogCapture log;
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("LocalHost"));
        QCOMPARE(ZelSettings::mediaServerAddress(), QStringLiteral("LocalHost"));
        QVERIFY(ZelCommunicationSocketController::isServerLocal());
        QVERIFY(connectLink());
        QVERIFY(log.texts().contains(QStringLiteral("Connecting communication socket to 127.0.0.1")));
        RecordingListener listener;
        manager()->addGetServerVersionTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(1));
        endLink();
        useLocalServer();
    }

    // The end of a connection that a newer attempt replaced, handled once
    // the new connection is up, changes nothing: no state is reported and
    // the requests sent on the new connection keep waiting for their
    // replies.
    void aReplacedConnectionsEndChangesNothing()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        ZelCommunicationSocketController *link = ZelCommunicationSocketController::instance(false);
        quint64 replaced = 0;
        QMetaObject::invokeMethod(
            link, [&] { replaced = link->attempt(); }, Qt::BlockingQueuedConnection);
        m_receiver.clear();
        m_link->thread().reconnect();
        QVERIFY(m_receiver.waitForState(ssConnected, 60000));
        RecordingListener listener;
        manager()->addListenProgressTask(listener.listenerId());
        QVERIFY(QTest::qWaitFor([this] { return sentRequests(ttListenProgress) == 1; }, 15000));

        m_receiver.clear();
        QMetaObject::invokeMethod(
            link, [link, replaced] { link->socketDisconnected(replaced); }, Qt::QueuedConnection);
        // Its reply comes after the end was handled and after whatever the
        // link reported of it.
        RecordingListener version;
        manager()->addGetServerVersionTask(version.listenerId());
        QVERIFY(version.waitForReplies(1));
        QCoreApplication::processEvents();
        QCOMPARE(m_receiver.states, QList<int>());
        QCOMPARE(sentRequests(ttListenProgress), 1);
        endLink();
    }

    // A link that ends (its thread stops) takes its sent requests with it:
    // none of them waits for a reply that can no longer come, and a new
    // link starts with none sent.
    void endedLinkLeavesNoRequestWaiting()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        RecordingListener listener;
        manager()->addListenProgressTask(listener.listenerId());
        QVERIFY(QTest::qWaitFor([this] { return sentRequests(ttListenProgress) == 1; }, 15000));
        endLink();
        QCOMPARE(sentRequests(), 0);
    }

    void serverStoppedUnderTheLinkIsStartedAgain()
    {
        QVERIFY(ensureServer());
        QVERIFY(connectLink());
        LogCapture log;
        // The standing request: sent, and never answered once the server is
        // gone; so are the requests of earlier tests the server left unanswered.
        RecordingListener listener;
        manager()->addListenProgressTask(listener.listenerId());
        QVERIFY(QTest::qWaitFor([this] { return sentRequests(ttListenProgress) == 1; }, 15000));

        m_receiver.clear();
        QVERIFY(m_server->stop(30000));
        QVERIFY(m_receiver.waitForState(ssDisconnected, 30000));
        QVERIFY(QTest::qWaitFor([this] { return sentRequests() == 0; }, 15000));
        QVERIFY(QTest::qWaitFor([] { return manager()->queuedTasks().isEmpty(); }, 15000));

        // The local program is started again and the link comes back.
        QVERIFY(m_receiver.waitForState(ssConnected, 120000));
        QVERIFY(log.texts().contains(QStringLiteral("Running media server...")));
        QVERIFY(m_receiver.errors.isEmpty());
        endLink();
        QVERIFY(stopLinkStartedServer());
        m_server.reset();
    }

    // The server goes and comes back twice under a link that stays, while
    // whoever holds the link asks it to reconnect at each loss (as the window
    // does after the user's kill): the link's own retry for that loss must
    // not start a second attempt beside the asked one, or find the socket
    // busy with it. Each time the link is up again and answers. A local
    // server is started again by the link; a remote one that updates is
    // waited for, and started again here.
    void serverStoppedTwiceIsReachedAgain_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("updating");
        QTest::newRow("local, started by the link") << QStringLiteral("localhost") << false;
        QTest::newRow("remote, updating") << QStringLiteral("127.0.0.2") << true;
    }

    void serverStoppedTwiceIsReachedAgain()
    {
        QFETCH(QString, host);
        QFETCH(bool, updating);
        QTest::failOnWarning(QRegularExpression(QStringLiteral("connectToHost\\(\\) called when")));
        endLink();
        m_server.reset();
        QVERIFY(stopLinkStartedServer());
        const bool local = host == QLatin1String("localhost");
        ZelSettings::setMediaServerHostLocal(local);
        ZelSettings::setMediaServerAddress(host);
        serverUpdateInProgress() = updating;
        if (!local)
            QVERIFY(ensureServer());
        QVERIFY(connectLink());
        QObject::connect(ZelCommunicationSocketController::instance(false),
            &ZelCommunicationSocketController::serverStateChanged, &m_receiver, [this](serverState state) {
                if (state == ssDisconnected && m_link)
                    m_link->thread().reconnect();
            });

        for (int run = 2; run <= 3; ++run) {
            m_receiver.clear();
            if (local) {
                QVERIFY(stopLinkStartedServer());
            } else {
                QVERIFY(m_server->stop(30000));
            }
            QVERIFY(m_receiver.waitForState(ssDisconnected, 30000));
            if (!local) {
                QVERIFY(m_server->start());
                QVERIFY(m_server->waitUntilUp(60000, run));
            }
            QVERIFY2(
                m_receiver.waitForState(ssConnected, 120000), qPrintable(QStringLiteral("run %1").arg(run)));
            RecordingListener listener;
            manager()->addGetServerVersionTask(listener.listenerId());
            QVERIFY(listener.waitForReplies(1, 30000));
        }
        endLink();
        serverUpdateInProgress() = false;
        useLocalServer();
        if (m_server) {
            QVERIFY(m_server->stop(30000));
            m_server.reset();
        }
        QVERIFY(stopLinkStartedServer());
    }

    // A request numbered while one connection was up is never written on the
    // next one, which the link may be making by the time the request's turn
    // to be written comes (the socket keeps what is written while it
    // connects): its number belongs to the first connection.
    void requestNumberedForAnEndedConnectionIsNotSent()
    {
        PacketServer server;
        QVERIFY(server.listen());
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        QSemaphore gate;
        auto restore = qScopeGuard([&] {
            gate.release();
            endLink();
            useLocalServer();
        });
        startLink();
        QVERIFY(m_receiver.waitForState(ssConnected, 30000));
        ZelCommunicationSocketController *link = ZelCommunicationSocketController::instance(false);
        // The link's thread stops until the request is numbered, then makes
        // a new connection before it gets to writing it.
        QMetaObject::invokeMethod(
            link,
            [&gate, link] {
                gate.acquire();
                link->reconnect();
            },
            Qt::QueuedConnection);
        ZelTask stale;
        stale.taskType = ttGetServerVersion;
        {
            QMutexLocker locker(&stale.mutex);
            QVERIFY(ZelCommunicationSocketController::offerTask(&stale));
        }
        gate.release();
        QVERIFY(m_receiver.waitForState(ssDisconnected, 30000));
        QVERIFY(
            m_receiver.waitForState(ssConnected, 30000, int(m_receiver.states.indexOf(int(ssDisconnected)))));
        QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 2, 30000);
        // A request of the new connection, written after the stale one would
        // have been.
        ZelTask fresh;
        fresh.taskType = ttGetServerVersion;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QMutexLocker locker(&fresh.mutex);
                return ZelCommunicationSocketController::offerTask(&fresh);
            },
            30000));
        QTRY_VERIFY_WITH_TIMEOUT(server.received.at(1).contains(fresh.seqNumber), 30000);
        QVERIFY2(!server.received.at(1).contains(stale.seqNumber),
            qPrintable(QStringLiteral("request %1 went on the new connection").arg(stale.seqNumber)));
    }

    // A reply that arrives slowly (a large library over a slow line) is not
    // a lost server, though the echo of a ping waits behind it for longer
    // than the answer limit (both shortened here): bytes coming count as an
    // answer. The reply reaches its listener whole, and the link stays up.
    void slowReplyIsNotALoss()
    {
        PacketServer server;
        server.replyType = ttGetFullTrackInfos;
        server.replyPayload = QByteArray(200 * 1024, 'x');
        // 2 KB every 20 ms: the reply takes about 2 s, the answer limit is
        // 600 ms.
        server.trickleBytes = 2048;
        QVERIFY(server.listen());
        ZelSettings::setMediaServerHostLocal(false);
        ZelSettings::setMediaServerAddress(QStringLiteral("127.0.0.2"));
        ZelCommunicationSocketController::setKeepAliveTiming(100, 600);
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setKeepAliveTiming(
                ZelCommunicationSocketController::PING_INTERVAL_MS,
                ZelCommunicationSocketController::PING_ANSWER_LIMIT_MS);
            useLocalServer();
        });
        LogCapture log;
        startLink();
        QVERIFY(m_receiver.waitForState(ssConnected, 30000));
        RecordingListener listener;
        manager()->addGetFullTrackInfosTask(listener.listenerId());
        QVERIFY(listener.waitForReplies(1, 60000) || !m_receiver.errors.isEmpty());
        QCOMPARE(m_receiver.errors, QStringList());
        QCOMPARE(listener.replies.size(), 1);
        QCOMPARE(listener.replies.first().payload, server.replyPayload);
        QVERIFY(!log.anyContains(QStringLiteral("did not answer")));
        QCOMPARE(m_receiver.states, QList<int> { int(ssConnected) });
    }

    // An error the socket reports while its connection stays up (a write
    // that waited past its time, shortened here, to a peer that reads
    // nothing for a while) is no end of the connection: nothing is reported,
    // no server program is started or waited for, and the request goes once
    // the peer reads again.
    void errorOnALiveConnectionIsNoEnd_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("local") << QStringLiteral("localhost");
        QTest::newRow("remote") << QStringLiteral("127.0.0.2");
    }

    void errorOnALiveConnectionIsNoEnd()
    {
        QFETCH(QString, host);
        PacketServer server;
        QVERIFY(server.listen());
        ZelSettings::setMediaServerHostLocal(host == QLatin1String("localhost"));
        ZelSettings::setMediaServerAddress(host);
        ZelCommunicationSocketController::setServerProgramPath(QStringLiteral(SILENT_SERVER_PATH));
        ZelCommunicationSocketController::setWriteWait(300);
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setWriteWait(0);
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
            killServerPrograms();
            useLocalServer();
        });
        LogCapture log;
        startLink();
        QVERIFY(m_receiver.waitForState(ssConnected, 30000));
        server.pauseReading();
        // More than the system's buffers take while nothing is read.
        RecordingListener listener;
        ZelTaskPtr request(new ZelTask);
        request->taskType = ttGetServerVersion;
        request->status = ZelTask::tsNew;
        request->listenerId = listener.listenerId();
        request->setData(QByteArray(64 * 1024 * 1024, 'x'));
        manager()->addTask(request);
        QVERIFY(
            QTest::qWaitFor([&] { return log.anyContains(QStringLiteral("bytes was not written")); }, 30000));
        // Time for what the link would make of the error.
        QTest::qWait(1500);
        server.resumeReading();
        QVERIFY(listener.waitForReplies(1, 60000));
        QCOMPARE(listener.replies.first().type, int(ttGetServerVersion));
        QCOMPARE(m_receiver.errors, QStringList());
        QCOMPARE(m_receiver.states, QList<int> { int(ssConnected) });
        QVERIFY(!log.contains(QStringLiteral("Running media server...")));
        QVERIFY(!log.anyContains(QStringLiteral("of being made")));
    }

    // A program on the link's port that takes every connection and never
    // answers (a server that hangs, or another program): a ping left
    // unanswered for the answer limit (both shortened here) makes the
    // connection lost, and the link tries again as for any lost server, here
    // by starting the local server program and connecting once the port
    // takes connections. The second such loss in a row names the port as
    // held, and nothing is tried again by itself.
    void silentListenerIsNamedAfterTheSecondLoss()
    {
        QCOMPARE(findProcess(QStringLiteral("CorvaneServer")), 0);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, ZelCommunicationSocketController::LINK_PORT));
        ZelCommunicationSocketController::setServerProgramPath(QStringLiteral(SILENT_SERVER_PATH));
        ZelCommunicationSocketController::setKeepAliveTiming(300, 1500);
        auto restore = qScopeGuard([this] {
            endLink();
            ZelCommunicationSocketController::setServerProgramPath(ServerProgram::programPath());
            ZelCommunicationSocketController::setKeepAliveTiming(
                ZelCommunicationSocketController::PING_INTERVAL_MS,
                ZelCommunicationSocketController::PING_ANSWER_LIMIT_MS);
            killServerPrograms();
        });
        int connections = 0;
        QObject::connect(&silent, &QTcpServer::newConnection, this, [&] { ++connections; });
        LogCapture log;
        startLink();
        QVERIFY(m_receiver.waitForState(ssConnected, 30000));
        const int up = int(m_receiver.states.indexOf(int(ssConnected)));
        QVERIFY(m_receiver.waitForState(ssDisconnected, 30000, up));
        const int lost = int(m_receiver.states.indexOf(int(ssDisconnected), up));
        QVERIFY(m_receiver.waitForState(ssConnected, 60000, lost));
        QVERIFY(log.anyContains(QStringLiteral("did not answer")));
        QVERIFY(m_receiver.waitForError(30000));
        QCOMPARE(m_receiver.errors, QStringList { ZelCommunicationSocketController::portHeldText() });
        QVERIFY(m_receiver.errors.first().startsWith(
            QStringLiteral("Another program, or a server that does not answer, holds port 1205")));
        QCOMPARE(m_receiver.states.count(int(ssConnected)), 2);
        // Time for a further cycle (a ping interval and an answer limit),
        // which must not come.
        const int made = connections;
        QVERIFY(!QTest::qWaitFor([&] { return connections > made; }, 4000));
    }
};

QTEST_MAIN(TestServerLink)
#include "tst_serverlink.moc"
