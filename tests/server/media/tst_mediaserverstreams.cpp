#include "appstoredir.h"
#include "audiofiles.h"
#include "filestatus.h"
#include "peerprocess.h"
#include "processstate.h"
#include "processutils.h"
#include "rawhttpclient.h"
#include "serverprogram.h"
#include "serversettings.h"
#include "taskrequests.h"
#include "transcoderclient.h"
#include "upnpcontrol.h"
#include "zelalbum.h"
#include "zelfulltrackinfo.h"
#include "zelmediadb.h"
#include "zeltasktype.h"

#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <unistd.h>

// Transcoded and gapless WAV streams as players meet them: the real server
// program on a fixture library, asked over loopback HTTP, with the real
// transcoder it starts. The test runs as the first process of a process
// namespace of its own, so the transcoder it looks for is its server's; the
// server and its transcoder get the test's channel names.
class TestMediaServerStreams : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    QTemporaryDir m_files;
    std::unique_ptr<ZelMediaDb> m_db;
    const quint16 m_port = ServerSettings::DEFAULT_PORT;
    qint64 m_long = -1;
    qint64 m_short = -1;
    QList<qint64> m_gapless;
    // The track after m_gapless, recorded in their format; its file is not.
    qint64 m_odd = -1;
    QString m_longFile;
    QString m_shortFile;
    QStringList m_gaplessFiles;
    // The files of the gapless albums "gone" and "noise", by album.
    QHash<QString, QStringList> m_brokenRuns;
    QHash<QString, QByteArray> m_pcm;
    // Changed while a stream of theirs is set up: one edited, one removed.
    qint64 m_edited = -1;
    qint64 m_removed = -1;
    QString m_editedFile;
    QString m_removedFile;
    // Files replaced unseen by the server: outside the library's folder,
    // which it watches.
    QTemporaryDir m_elsewhere;
    QList<qint64> m_replaced;
    QStringList m_replacedFiles;

    qint64 addTrack(const ZelAlbum &album, const QString &file, quint32 number)
    {
        ZelTrack track;
        track.idLibrary = album.idLibrary;
        track.idAlbum = album.id;
        track.FilePath = QFileInfo(file).absolutePath();
        track.FileName = QFileInfo(file).fileName();
        track.Title = track.FileName;
        track.TrackNumber = number;
        track.DiscNumber = 1;
        track.SampleRate = 44100;
        track.BitsPerSample = 16;
        track.Duration = 2;
        return m_db->updateTrack(track) ? track.id : -1;
    }

    QString makeTrack(const QString &name, int frequency, double seconds)
    {
        const QString path = m_files.filePath(name);
        if (!makeToneFile(path, frequency, seconds))
            return QString();
        m_pcm.insert(path, referenceDecode(path, "s16le"));
        return path;
    }

    // The address Browse hands out for a track of All Tracks (" !!All Tracks").
    static QByteArray trackPath(qint64 id)
    {
        return "/%20%21%21All%20Tracks/" + QByteArray::number(id) + ".track.flac";
    }

    QStringList failures()
    {
        QStringList rows;
        QSqlQuery query = m_db->prepare("select idTrack, description from Track_Failures order by id");
        if (query.exec()) {
            while (query.next())
                rows.append(query.value(0).toString() + ": " + query.value(1).toString());
        }
        return rows;
    }

    RawHttpReply get(const QByteArray &path, const QByteArray &extra = {}, int timeoutMs = 60000)
    {
        return getFrom(m_port, path, extra, timeoutMs);
    }

    static RawHttpReply getFrom(
        quint16 port, const QByteArray &path, const QByteArray &extra = {}, int timeoutMs = 60000)
    {
        RawHttpClient client;
        if (!client.connectTo(port) || !client.send(httpRequest("GET", path, extra)))
            return {};
        return client.read(true, timeoutMs);
    }

    // The end of the server's log, for a failure's message.
    QString servingLog()
    {
        const QStringList lines = m_server.log().split('\n');
        return lines.mid(qMax(0, int(lines.size()) - 40)).join('\n');
    }

    // The size a track's description gives its resource; empty when none.
    QString describedSize(qint64 id)
    {
        const UpnpTest::XmlTexts reply = UpnpTest::soapCall(m_port, UpnpTest::contentDirectory, "Browse",
            UpnpTest::browseArguments(QString::fromLatin1(trackPath(id).mid(1)), "BrowseMetadata", 0, 0));
        static const QRegularExpression size(QStringLiteral("<res[^>]* size=\"(\\d+)\""));
        return size.match(reply.value("Result")).captured(1);
    }

    static qint64 transcoder() { return findProcess(QStringLiteral("CorvaneTranscodeServer")); }

    // Every transcoder this test sees (in its process namespace and those
    // below it), by process id, with the home folder it was started in.
    static QMap<qint64, QString> transcoderHomes()
    {
        QMap<qint64, QString> homes;
        for (const QString &entry :
            QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool isNumber = false;
            const qint64 pid = entry.toLongLong(&isNumber);
            if (!isNumber || !isProcessNamed(pid, QStringLiteral("CorvaneTranscodeServer")))
                continue;
            QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
            if (!environment.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &variable : environment.read(1 << 20).split('\0')) {
                if (variable.startsWith("HOME="))
                    homes.insert(pid, QString::fromLocal8Bit(variable.mid(5)));
            }
        }
        return homes;
    }

    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
    }

    // Gives a second server's store this one's library as it stands, with
    // the file of one track replaced by another and its WAV size unknown.
    bool copyLibraryInto(const QString &store, qint64 id, const QString &file)
    {
        bool done = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            const QString target = store + QStringLiteral("Corvane.sqlite");
            db.setDatabaseName(m_server.databaseFile());
            if (db.open() && QSqlQuery(db).exec(QStringLiteral("VACUUM INTO '%1'").arg(target))) {
                db.close();
                db.setDatabaseName(target);
                if (db.open()) {
                    QSqlQuery change(db);
                    change.prepare(QStringLiteral("update Track set FileName = ?, Size = 0 where id = ?"));
                    change.addBindValue(QFileInfo(file).fileName());
                    change.addBindValue(id);
                    done = change.exec() && change.numRowsAffected() == 1;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
        return done;
    }

    // A second server in a store folder of its own, in this test's process
    // namespace, with this one's library (the file of m_short replaced by
    // the given one) on a free media port, which is returned (0 on failure).
    quint16 prepareSecondServer(ServerProgram &second, const QString &file)
    {
        second.setSharedProcessNamespace(true);
        const quint16 port = freePort();
        if (port == 0 || !QDir().mkpath(second.store()) || !copyLibraryInto(second.store(), m_short, file)
            || !QDir().mkpath(QFileInfo(second.settingsFile()).absolutePath())
            || !QFile::copy(m_server.settingsFile(), second.settingsFile()))
            return 0;
        QSettings settings(second.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Server/Port"), QString::number(port));
        settings.remove(QStringLiteral("Server/UUID"));
        return port;
    }

private slots:
    void initTestCase()
    {
        if (::getpid() != 1)
            QSKIP("Needs a process namespace of its own (tests/runtest.sh with CORVANE_OWN_PROCESSES)");
        // The server, and the transcoder it starts, inherit the names.
        TranscoderClient::useOwnChannelNames();

        // The library is written into the server's store before it starts.
        QVERIFY(QDir().mkpath(m_server.store()));
        setAppStoreDir(m_server.store());
        ServerSettings::setStoreFile(m_server.settingsFile());
        ServerSettings::setTranscoding(true);
        ServerSettings::setToggleGapless(0);
        m_db = std::make_unique<ZelMediaDb>();
        ZelLibrary library(-1, QStringLiteral("Music"), m_files.path(), true, false);
        QVERIFY(m_db->updateLibrary(library));
        ZelAlbum plain(-1, library.id, QStringLiteral("Plain"), m_files.path());
        QVERIFY(m_db->updateAlbum(plain));
        ZelAlbum gapless(-1, library.id, QStringLiteral("Joined"), m_files.path());
        gapless.Gapless = 1;
        QVERIFY(m_db->updateAlbum(gapless));

        m_longFile = makeTrack("long.flac", 440, 120);
        m_shortFile = makeTrack("short.flac", 660, 1.5);
        QVERIFY(!m_longFile.isEmpty() && !m_shortFile.isEmpty());
        m_long = addTrack(plain, m_longFile, 1);
        m_short = addTrack(plain, m_shortFile, 2);
        for (int i = 0; i < 3; ++i) {
            const QString file = makeTrack(QString("joined%1.flac").arg(i + 1), 300 + 200 * i, 1.0 + 0.3 * i);
            QVERIFY(!file.isEmpty());
            m_gaplessFiles.append(file);
            m_gapless.append(addTrack(gapless, file, quint32(i + 1)));
        }
        // Recorded like the others, but its file is at another rate: the
        // transcoder refuses it, and the run ends before it.
        const QString odd = m_files.filePath("joined4.flac");
        QVERIFY(makeToneFile(odd, 900, 1.0, 48000));
        m_odd = addTrack(gapless, odd, 4);
        QVERIFY(m_odd > 0);
        // Gapless albums whose second file cannot be decoded: gone since the
        // scan, or no audio at all.
        for (const QString &broken : { QStringLiteral("gone"), QStringLiteral("noise") }) {
            ZelAlbum album(-1, library.id, broken, m_files.path());
            album.Gapless = 1;
            QVERIFY(m_db->updateAlbum(album));
            QStringList files;
            for (int i = 0; i < 3; ++i) {
                const QString name = QString("%1%2.flac").arg(broken).arg(i + 1);
                files.append(i == 1 ? m_files.filePath(name) : makeTrack(name, 350 + 150 * i, 0.8));
                QVERIFY(!files.last().isEmpty());
            }
            if (broken == QLatin1String("noise")) {
                QFile noise(files.at(1));
                QVERIFY(noise.open(QIODevice::WriteOnly) && noise.write(QByteArray(4096, 'x')) == 4096);
            }
            m_brokenRuns.insert(broken, files);
            for (int i = 0; i < 3; ++i)
                QVERIFY(addTrack(album, files.at(i), quint32(i + 1)) > 0);
        }
        QVERIFY(m_long > 0 && m_short > 0 && !m_gapless.contains(-1));
        m_editedFile = makeTrack("edited.flac", 520, 1.0);
        m_removedFile = makeTrack("removed.flac", 580, 1.0);
        QVERIFY(!m_editedFile.isEmpty() && !m_removedFile.isEmpty());
        m_edited = addTrack(plain, m_editedFile, 3);
        m_removed = addTrack(plain, m_removedFile, 4);
        QVERIFY(m_edited > 0 && m_removed > 0);
        // The last one is a gapless album's only track, served as its run.
        ZelAlbum joinedElsewhere(-1, library.id, QStringLiteral("Joined elsewhere"), m_elsewhere.path());
        joinedElsewhere.Gapless = 1;
        QVERIFY(m_db->updateAlbum(joinedElsewhere));
        for (const auto &[name, seconds] :
            { qMakePair(QStringLiteral("grows.flac"), 1.0), qMakePair(QStringLiteral("shrinks.flac"), 2.5),
                qMakePair(QStringLiteral("run.flac"), 1.0) }) {
            const QString path = m_elsewhere.filePath(name);
            QVERIFY(makeToneFile(path, 610, seconds));
            m_pcm.insert(path, referenceDecode(path, "s16le"));
            const bool joined = name == QLatin1String("run.flac");
            ZelTrack track = m_db->getTrack(addTrack(
                joined ? joinedElsewhere : plain, path, quint32(joined ? 1 : 5 + m_replaced.size())));
            QVERIFY(track.id > 0);
            // As a scan records it.
            track.Modified = fileStatus(path).modified;
            QVERIFY(m_db->updateTrack(track));
            m_replaced.append(track.id);
            m_replacedFiles.append(path);
        }

        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        QVERIFY(m_server.waitUntilUp());
        // The device comes up once the category tree is built.
        QTRY_VERIFY_WITH_TIMEOUT(UpnpTest::deviceDescription(m_port).status == 200, 30000);
    }

    void cleanupTestCase()
    {
        if (::getpid() != 1)
            return;
        QVERIFY(m_server.stop(15000));
        // The server stops its transcoder on the way out.
        QTRY_VERIFY_WITH_TIMEOUT(transcoder() == 0, 5000);
    }

    void cleanup() { m_db->prepare("delete from Track_Failures").exec(); }

    // The first stream starts the transcoder; its PCM is the reference
    // decode, and the WAV data size becomes the track's Size.
    void transcodedTrack()
    {
        const QByteArray pcm = m_pcm.value(m_shortFile);
        const RawHttpReply reply = get(trackPath(m_short));
        QVERIFY2(reply.status == 200, qPrintable(servingLog()));
        QCOMPARE(reply.header("Content-Type"), QByteArray("audio/x-wav"));
        QCOMPARE(reply.header("Cache-Control"), QByteArray("max-age=0,must-revalidate"));
        QVERIFY(reply.hasHeader("Last-Modified"));
        QCOMPARE(reply.header("Content-Length").toLongLong(), qint64(pcm.size() + 44));
        QVERIFY(reply.complete);
        QCOMPARE(reply.body.left(4), QByteArray("RIFF"));
        QVERIFY(reply.body.mid(44) == pcm);
        QVERIFY(transcoder() > 0);

        // HEAD sets the stream up the same way and sends no body.
        RawHttpClient client;
        QVERIFY(client.connectTo(m_port));
        QVERIFY(client.send(httpRequest("HEAD", trackPath(m_short))));
        const RawHttpReply head = client.read(false);
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Length"), reply.header("Content-Length"));
        QVERIFY(client.pending().isEmpty());
        QCOMPARE(m_db->getTrack(m_short).Size, quint64(pcm.size()));
        QCOMPARE(failures(), QStringList());
    }

    void rangeWithinTheStream()
    {
        const QByteArray pcm = m_pcm.value(m_longFile);
        const RawHttpReply reply = get(trackPath(m_long), "Range: bytes=1000000-1099999\r\n");
        QCOMPARE(reply.status, 206);
        QCOMPARE(
            reply.header("Content-Range"), "bytes 1000000-1099999/" + QByteArray::number(pcm.size() + 44));
        QVERIFY(reply.body == pcm.mid(1000000 - 44, 100000));
    }

    // A second stream while the transcoder runs attaches to it.
    void secondStreamKeepsTheTranscoder()
    {
        QVERIFY(get(trackPath(m_short)).status == 200);
        const qint64 pid = transcoder();
        QVERIFY(pid > 0);
        const RawHttpReply reply = get(trackPath(m_short));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.mid(44) == m_pcm.value(m_shortFile));
        QCOMPARE(transcoder(), pid);
    }

    // A tag edit, and a removal, stored over the link while a stream of the
    // track is being set up (the transcoder is held still meanwhile): the
    // stream stores only the WAV size it learnt, into the row as it stands,
    // so the edit stays and the removed track is not stored again. An edit
    // stored after a stream keeps the size that stream stored: the records
    // on the link carry no size.
    void changesWhileAStreamIsSetUp_data()
    {
        QTest::addColumn<bool>("removal");
        QTest::addColumn<bool>("held");
        QTest::newRow("tag edit") << false << true;
        QTest::newRow("removal") << true << true;
        QTest::newRow("tag edit after the stream") << false << false;
    }

    void changesWhileAStreamIsSetUp()
    {
        QFETCH(bool, removal);
        QFETCH(bool, held);
        const qint64 id = removal ? m_removed : m_edited;
        const QString file = removal ? m_removedFile : m_editedFile;
        const QString title = held ? QStringLiteral("Edited meanwhile") : QStringLiteral("Edited afterwards");
        // Read before the stream, as a frontend holds its copy.
        ZelFullTrackInfo record = m_db->getFullTrackInfo(ZelTrack(id));
        QCOMPARE(record.track.id, id);
        if (removal)
            record.track.Deleted = true;
        else
            record.track.Title = title;
        LinkTest::TaskClient link;
        QVERIFY(link.connect());
        QVERIFY(get(trackPath(m_short)).status == 200);
        const qint64 pid = transcoder();
        QVERIFY(pid > 0);
        const auto served
            = [&] { return m_server.log().count(QStringLiteral("[upnp_file] transcoded serving")); };
        const int servedBefore = served();
        LinkTest::Reply stored;
        const auto storeRecord = [&] {
            return link.request(
                ttUpdateTracks, LinkTest::payloadOf(QList<ZelFullTrackInfo> { record }), &stored);
        };

        RawHttpClient player;
        RawHttpReply reply;
        if (held) {
            QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
            // A transcoder thread still running answers the set-up before
            // the stop reaches it.
            const bool still = QTest::qWaitFor([&] { return processStopped(pid); }, 10000);
            const bool asked
                = still && player.connectTo(m_port) && player.send(httpRequest("GET", trackPath(id)));
            // The track is read; its stream now waits for the transcoder.
            const bool waiting = asked && QTest::qWaitFor([&] { return served() > servedBefore; }, 30000);
            const bool changed = waiting && storeRecord();
            ::kill(pid_t(pid), SIGCONT);
            QVERIFY(still);
            QVERIFY(asked);
            QVERIFY2(waiting, qPrintable(servingLog()));
            QVERIFY(changed);
            reply = player.read(true, 60000);
        } else {
            // Read whole: the stream stored its size before the edit came.
            reply = get(trackPath(id));
            QVERIFY(storeRecord());
        }

        QCOMPARE(reply.status, 200);
        // Served as WAV: the transcoder answered within its time, so the
        // stream learnt the size and stored it.
        QCOMPARE(reply.header("Content-Type"), QByteArray("audio/x-wav"));
        QVERIFY(reply.body.mid(44) == m_pcm.value(file));
        QSqlQuery rows = m_db->prepare("select id, Title, Size from Track where FileName = ?");
        rows.addBindValue(QFileInfo(file).fileName());
        QVERIFY(rows.exec());
        if (removal) {
            QVERIFY2(!rows.next(), "the removed track was stored again");
        } else {
            QVERIFY(rows.next());
            QCOMPARE(rows.value(0).toLongLong(), id);
            QCOMPARE(rows.value(1).toString(), title);
            // Left unstored, the server's log shows what else wrote meanwhile.
            QVERIFY2(
                rows.value(2).toLongLong() == qint64(m_pcm.value(file).size()), qPrintable(servingLog()));
        }
    }

    // A track's file replaced by a longer or a shorter version unseen by the
    // server (here outside the folders it watches, as well while it did not
    // run): the stream is the new file at its own length, not cut off or
    // padded with silence to the WAV size stored from the old one.
    void replacedFileIsMeasuredAnew_data()
    {
        QTest::addColumn<int>("replaced");
        QTest::addColumn<double>("seconds");
        QTest::newRow("longer") << 0 << 2.5;
        QTest::newRow("shorter") << 1 << 0.7;
        QTest::newRow("longer in a gapless run") << 2 << 2.5;
    }

    void replacedFileIsMeasuredAnew()
    {
        QFETCH(int, replaced);
        QFETCH(double, seconds);
        const qint64 id = m_replaced.at(replaced);
        const QString file = m_replacedFiles.at(replaced);
        const RawHttpReply before = get(trackPath(id));
        QVERIFY2(before.status == 200, qPrintable(servingLog()));
        QVERIFY(before.body.mid(44) == m_pcm.value(file));
        // Read from the file: this process's records of the track are its own.
        QSqlQuery stored = m_db->prepare("select Size from Track where id = ?");
        stored.addBindValue(id);
        QVERIFY(stored.exec() && stored.next());
        QCOMPARE(stored.value(0).toLongLong(), qint64(m_pcm.value(file).size()));
        // A gapless run's address gives no length of one track.
        const bool joined = replaced == 2;
        QCOMPARE(describedSize(id), joined ? QString() : QString::number(m_pcm.value(file).size() + 44));

        const QString replacement = m_elsewhere.filePath(QStringLiteral("replacement.flac"));
        QVERIFY(makeToneFile(replacement, 990, seconds));
        const QByteArray pcm = referenceDecode(replacement, "s16le");
        {
            // Written a minute after the old file, as a later copy is.
            QFile written(replacement);
            QVERIFY(written.open(QIODevice::ReadWrite));
            QVERIFY(written.setFileTime(
                QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(replacement, file));
        // Nor does its description give the old file's length any more.
        QVERIFY(describedSize(id).isEmpty());

        const RawHttpReply after = get(trackPath(id));
        QVERIFY2(after.status == 200, qPrintable(servingLog()));
        QCOMPARE(after.header("Content-Length").toLongLong(), qint64(pcm.size() + 44));
        QVERIFY(after.body.mid(44) == pcm);
        QCOMPARE(failures(), QStringList());
    }

    // The first track of a gapless album: one WAV of the decodes joined,
    // without the caching headers of a single file. A file the transcoder
    // refuses ends the run before it, and the tracks before it play: in
    // "joined" the fourth track is recorded in the run's format but its file
    // is not; in "gone" and "noise" the second file cannot be decoded. The
    // same holds once the fourth track has been played on its own, which
    // stores its size.
    void gaplessRun_data()
    {
        QTest::addColumn<QString>("album");
        QTest::addColumn<int>("joinedCount");
        QTest::addColumn<bool>("failureOfTheSecond");
        QTest::addColumn<bool>("oddPlayedAlone");
        QTest::newRow("fourth file of another format") << "joined" << 3 << false << false;
        QTest::newRow("fourth file of another format, played alone before") << "joined" << 3 << false << true;
        QTest::newRow("second file gone") << "gone" << 1 << true << false;
        QTest::newRow("second file no audio") << "noise" << 1 << true << false;
    }

    void gaplessRun()
    {
        QFETCH(QString, album);
        QFETCH(int, joinedCount);
        QFETCH(bool, failureOfTheSecond);
        QFETCH(bool, oddPlayedAlone);
        if (oddPlayedAlone) {
            QCOMPARE(get(trackPath(m_odd)).status, 200);
            QVERIFY(m_db->getTrack(m_odd).Size > 0);
        }
        const QStringList files
            = album == QLatin1String("joined") ? m_gaplessFiles : m_brokenRuns.value(album);
        QByteArray joined;
        QList<qint64> ids;
        for (const QString &file : files) {
            const QList<qint64> found = m_db->getTrackIdsByFilePath(file, -1);
            QCOMPARE(found.size(), 1);
            ids.append(found.first());
        }
        for (int i = 0; i < joinedCount; ++i)
            joined += m_pcm.value(files.at(i));
        const RawHttpReply reply = get(trackPath(ids.first()));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QByteArray("audio/x-wav"));
        QVERIFY(!reply.hasHeader("Cache-Control"));
        QVERIFY(!reply.hasHeader("Last-Modified"));
        QCOMPARE(reply.header("Content-Length").toLongLong(), qint64(joined.size() + 44));
        QCOMPARE(reply.body.left(4), QByteArray("RIFF"));
        QVERIFY(reply.body.mid(44) == joined);
        for (int i = 0; i < joinedCount; ++i)
            QCOMPARE(m_db->getTrack(ids.at(i)).Size, quint64(m_pcm.value(files.at(i)).size()));
        // The file that could not be added is the one failure.
        QCOMPARE(failures(),
            failureOfTheSecond
                ? QStringList { QString("%1: Error adding gapless file. Return value < 0.").arg(ids.at(1)) }
                : QStringList());
    }

    // The transcoder killed while a long track streams: the answer pauses,
    // goes on with the right bytes from a new transcoder, and the track has
    // one failure at the stream's position.
    void killedTranscoderMidStream()
    {
        const QByteArray pcm = m_pcm.value(m_longFile);
        RawHttpClient client;
        QVERIFY(client.connectTo(m_port));
        QVERIFY(client.send(httpRequest("GET", trackPath(m_long))));
        QVERIFY(client.waitForBytes(300000));
        const qint64 pid = transcoder();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        const RawHttpReply reply = client.read(true, 60000);
        QVERIFY(reply.complete);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.mid(44) == pcm);
        const qint64 now = transcoder();
        QVERIFY(now > 0 && now != pid);

        const QStringList rows = failures();
        QCOMPARE(rows.size(), 1);
        const QString prefix = QString("%1: Error reading transcoded file. Offset: ").arg(m_long);
        QVERIFY2(rows.first().startsWith(prefix), qPrintable(rows.first()));
        const qint64 offset = rows.first().mid(prefix.size()).toLongLong();
        QVERIFY2(offset > 0 && offset < pcm.size() + 44, qPrintable(rows.first()));
        // The main controller's watchdog ended the wait for the dead
        // transcoder's reply.
        QVERIFY(m_server.log().contains(QStringLiteral("Tanscoding seems to be crashed")));
    }

    // Twenty players at once.
    void concurrentStreamsComplete()
    {
        const QByteArray wav = get(trackPath(m_short)).body;
        QVERIFY(wav.mid(44) == m_pcm.value(m_shortFile));
        QList<QThread *> players;
        QAtomicInt exact = 0;
        for (int i = 0; i < 20; ++i) {
            players.append(QThread::create([&] {
                RawHttpClient client;
                if (!client.connectTo(m_port) || !client.send(httpRequest("GET", trackPath(m_short))))
                    return;
                const RawHttpReply reply = client.read(true, 120000);
                if (reply.status == 200 && reply.body == wav)
                    exact.fetchAndAddRelaxed(1);
            }));
            players.last()->start();
        }
        for (QThread *player : players) {
            QVERIFY(player->wait(180000));
            delete player;
        }
        QCOMPARE(exact.loadRelaxed(), 20);
        QCOMPARE(failures(), QStringList());
    }

    // A second server of this user on another store folder (another home
    // folder), run in this test's process namespace, where it meets the
    // first server and its transcoder by name and by port: it starts, starts
    // a transcoder of its own, and each server streams its own library's
    // file for the same track, also at the same time. Stopping it leaves the
    // first server's transcoder running.
    void secondStoreFolderHasItsOwnTranscoder()
    {
        QVERIFY(get(trackPath(m_short)).status == 200);
        const qint64 firstTranscoder = transcoder();
        QVERIFY(firstTranscoder > 0);

        ServerProgram second;
        const QString secondFile = makeTrack(QStringLiteral("second.flac"), 770, 1.2);
        QVERIFY(!secondFile.isEmpty());
        const quint16 secondPort = prepareSecondServer(second, secondFile);
        QVERIFY(secondPort > 0);
        QVERIFY2(second.start(), qPrintable(second.process().errorString()));
        QVERIFY2(second.waitUntilUp(), qPrintable(second.log().right(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(UpnpTest::deviceDescription(secondPort).status == 200, 30000);

        const RawHttpReply secondReply = getFrom(secondPort, trackPath(m_short));
        QVERIFY2(secondReply.status == 200, qPrintable(second.log().right(3000)));
        QCOMPARE(secondReply.header("Content-Type"), QByteArray("audio/x-wav"));
        QVERIFY(secondReply.body.mid(44) == m_pcm.value(secondFile));

        // Two transcoders, one started from each home folder; the first
        // server's is the one that ran before.
        QMap<qint64, QString> homes = transcoderHomes();
        QCOMPARE(homes.size(), 2);
        QCOMPARE(homes.value(firstTranscoder), m_server.home());
        QVERIFY(homes.values().contains(second.home()));

        // Side by side: each stream is its own server's file.
        const QByteArray firstWav = get(trackPath(m_short)).body;
        QVERIFY(firstWav.mid(44) == m_pcm.value(m_shortFile));
        QList<QThread *> players;
        QAtomicInt exact = 0;
        for (int i = 0; i < 6; ++i) {
            const bool toSecond = i % 2;
            const quint16 port = toSecond ? secondPort : m_port;
            const QByteArray expected = toSecond ? secondReply.body : firstWav;
            players.append(QThread::create([&exact, port, expected, path = trackPath(m_short)] {
                const RawHttpReply reply = getFrom(port, path, {}, 120000);
                if (reply.status == 200 && reply.body == expected)
                    exact.fetchAndAddRelaxed(1);
            }));
            players.last()->start();
        }
        for (QThread *player : players) {
            QVERIFY(player->wait(180000));
            delete player;
        }
        QCOMPARE(exact.loadRelaxed(), 6);
        QCOMPARE(transcoderHomes(), homes);

        QVERIFY(second.stop(15000));
        QCOMPARE(second.process().exitCode(), 0);
        homes.remove(homes.key(second.home()));
        QTRY_COMPARE_WITH_TIMEOUT(transcoderHomes(), homes, 5000);
        QVERIFY(get(trackPath(m_short)).body == firstWav);
        QCOMPARE(transcoder(), firstTranscoder);
        QVERIFY(!second.log().contains(QStringLiteral("Another instance found!")));
        QCOMPARE(failures(), QStringList());
    }

    // A server killed while its transcoder runs (no stop file removed) takes
    // the transcoder with it: the transcoder sees its server's end and ends
    // too, so the server started again in the same store folder finds none
    // running, starts its own and streams through it; never two side by side.
    void aKilledServersTranscoderEnds()
    {
        ServerProgram second;
        const QString secondFile = makeTrack(QStringLiteral("killed.flac"), 830, 1.1);
        QVERIFY(!secondFile.isEmpty());
        const quint16 secondPort = prepareSecondServer(second, secondFile);
        QVERIFY(secondPort > 0);
        QVERIFY2(second.start(), qPrintable(second.process().errorString()));
        QVERIFY2(second.waitUntilUp(), qPrintable(second.log().right(3000)));
        QTRY_VERIFY_WITH_TIMEOUT(UpnpTest::deviceDescription(secondPort).status == 200, 30000);
        QVERIFY(getFrom(secondPort, trackPath(m_short)).status == 200);
        const QList<qint64> first = transcoderHomes().keys(second.home());
        QCOMPARE(first.size(), 1);

        QCOMPARE(::kill(pid_t(second.serverPid()), SIGKILL), 0);
        QVERIFY(second.process().waitForFinished(30000));
        QTRY_VERIFY_WITH_TIMEOUT(transcoderHomes().keys(second.home()).isEmpty(), 10000);
        QVERIFY(QFile::exists(second.store() + QStringLiteral("doNotStopTranscodeFile")));

        QVERIFY(second.start());
        QVERIFY2(second.waitUntilUp(60000, 2), qPrintable(second.log().right(3000)));
        QVERIFY(transcoderHomes().keys(second.home()).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(UpnpTest::deviceDescription(secondPort).status == 200, 30000);
        const RawHttpReply reply = getFrom(secondPort, trackPath(m_short));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.body.mid(44) == m_pcm.value(secondFile));
        const QList<qint64> next = transcoderHomes().keys(second.home());
        QCOMPARE(next.size(), 1);
        QVERIFY(next != first);

        QVERIFY(second.stop(15000));
        QTRY_VERIFY_WITH_TIMEOUT(transcoderHomes().keys(second.home()).isEmpty(), 5000);
    }

    // A player from Debian's packages plays both kinds of stream to their
    // end, in a process namespace of its own, with a time limit.
    void realPlayerPlaysTheStreams_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("transcoded") << trackPath(m_short);
        QTest::newRow("gapless") << trackPath(m_gapless.first());
    }

    void realPlayerPlaysTheStreams()
    {
        QFETCH(QByteArray, path);
        const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
        QVERIFY2(!mpv.isEmpty(), "mpv is not installed (scripts/debian-packages.txt lists it)");
        const PeerResult played
            = playToTheEnd(mpv, QStringLiteral("http://127.0.0.1:%1").arg(m_port) + QString::fromUtf8(path));
        QVERIFY2(played.finished, qPrintable(played.output));
        QCOMPARE(played.exitCode, 0);
        QVERIFY2(played.output.contains(QLatin1String("(pcm_s16le")), qPrintable(played.output));
        QVERIFY2(
            played.output.contains(QLatin1String("Exiting... (End of file)")), qPrintable(played.output));
        QCOMPARE(failures(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestMediaServerStreams)
#include "tst_mediaserverstreams.moc"
