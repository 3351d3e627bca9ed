#include "audiofiles.h"
#include "readonlydatabase.h"
#include "serverprogram.h"
#include "taggedaudiofile.h"
#include "taskrequests.h"
#include "zelfulltrackinfo.h"
#include "zellibrary.h"
#include "zeltasktype.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using LinkTest::payloadOf;
using LinkTest::PayloadReader;
using LinkTest::ProgressListener;
using LinkTest::Reply;
using LinkTest::TaskClient;

namespace {

constexpr int folders = 25;
constexpr int filesPerFolder = 100;
constexpr int fileCount = folders * filesPerFolder;
// The scan commits its work every this many files.
constexpr int commitEvery = 1000;

// The files done of a scan's progress text "... (done of total)", or -1.
int filesDone(const sProgressState &state)
{
    static const QRegularExpression pattern(QStringLiteral("\\((\\d+) of (\\d+)\\)$"));
    const QRegularExpressionMatch match = pattern.match(state.text);
    return state.state == 5 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

// The server program killed in the middle of its work: of a library scan,
// what it had committed survives whole, and a rescan after the restart
// completes the library without doubling a track; of a tag write-back, the
// music file stays as it was and the copy in progress is gone after the
// restart.
class TestScanInterrupted : public QObject
{
    Q_OBJECT

private:
    ServerProgram m_server;
    QTemporaryDir m_music;

    QString root() const { return m_music.path() + QStringLiteral("/Music"); }

    static bool connect(TaskClient &client, ProgressListener &progress, const ServerProgram &server)
    {
        const int listeners = server.log().count(QStringLiteral("Add listener for thread"));
        return client.connect() && progress.listen()
            && QTest::qWaitFor(
                [&] { return server.log().count(QStringLiteral("Add listener for thread")) > listeners; },
                5000);
    }

private slots:
    void initTestCase()
    {
        if (!ServerProgram::canIsolate())
            QSKIP("Cannot make a process namespace here");
        QVERIFY(m_music.isValid());
        // One short file made by ffmpeg, copied into every place.
        const QString made = m_music.filePath(QStringLiteral("tone.mp3"));
        QVERIFY(makeAudioFile(made));
        QFile source(made);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        for (int folder = 0; folder < folders; ++folder) {
            const QString path = root() + QStringLiteral("/Album %1").arg(folder, 2, 10, QLatin1Char('0'));
            QVERIFY(QDir().mkpath(path));
            for (int file = 0; file < filesPerFolder; ++file) {
                QFile copy(path + QStringLiteral("/%1 Track.mp3").arg(file, 3, 10, QLatin1Char('0')));
                QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size());
            }
        }
    }

    void killedScanKeepsItsCommitsAndARescanCompletesIt()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        QVERIFY(m_server.waitUntilUp());
        int seen = -1;
        {
            TaskClient client;
            ProgressListener progress;
            QVERIFY(connect(client, progress, m_server));
            // The first commit shows in the progress once it has passed a
            // thousand files, and in the database at once; whichever comes
            // first, so that a fast scan is still caught in the middle.
            ReadOnlyDatabase db(m_server.databaseFile());
            QVERIFY(db.isOpen());
            client.send(ttSearchPath, payloadOf(root()));
            bool ended = false;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    for (const sProgressState &state : progress.states()) {
                        ended = ended || state.state == 4;
                        seen = qMax(seen, filesDone(state));
                    }
                    seen = qMax(seen, db.value(QStringLiteral("select count(*) from Track")).toInt());
                    return ended || seen >= commitEvery;
                },
                120000));
            QVERIFY2(!ended, "the scan ended before its first commit was seen");
            QVERIFY(m_server.serverPid() > 0);
            QCOMPARE(::kill(pid_t(m_server.serverPid()), SIGKILL), 0);
            QVERIFY(m_server.process().waitForFinished(10000));
        }
        QVERIFY(!m_server.log().contains(QStringLiteral("Media processed.")));

        QVERIFY2(m_server.start(), qPrintable(m_server.process().errorString()));
        QVERIFY(m_server.waitUntilUp(15000, 2));
        const QString trackCount = QStringLiteral("select count(*) from Track");
        {
            ReadOnlyDatabase db(m_server.databaseFile());
            QVERIFY(db.isOpen());
            QCOMPARE(db.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
            // Whole batches only: those committed before the kill, none of
            // the one in progress.
            const int stored = db.value(trackCount).toInt();
            qInfo("killed after %d of %d files; %d tracks stored", seen, fileCount, stored);
            QVERIFY2(
                stored % commitEvery == 0 && stored >= seen / commitEvery * commitEvery && stored < fileCount,
                qPrintable(QStringLiteral("%1 tracks stored, %2 seen").arg(stored).arg(seen)));
            QCOMPARE(db.value(QStringLiteral("select count(*) from Library")).toInt(), 1);
        }

        TaskClient client;
        ProgressListener progress;
        QVERIFY(connect(client, progress, m_server));
        Reply reply;
        QVERIFY(client.request(ttGetLibraries, QByteArray(), &reply));
        const QList<ZelLibrary> libraries = PayloadReader(reply.payload).read<QList<ZelLibrary>>();
        QCOMPARE(libraries.size(), 1);
        QCOMPARE(libraries.first().Path, root());
        client.send(ttRescanLibrary, payloadOf(libraries.first()));
        const sProgressState report = progress.waitFor(
            [](const sProgressState &state) { return state.state == 4 && !state.data.isEmpty(); }, 120000);
        QCOMPARE(report.state, 4);

        ReadOnlyDatabase db(m_server.databaseFile());
        QVERIFY(db.isOpen());
        QCOMPARE(db.value(QStringLiteral("pragma integrity_check")).toString(), QStringLiteral("ok"));
        QCOMPARE(db.value(trackCount).toInt(), fileCount);
        QCOMPARE(
            db.value(QStringLiteral("select count(*) from (select 1 from Track group by FilePath, FileName "
                                    "having count(*) > 1)"))
                .toInt(),
            0);
        QCOMPARE(db.value(QStringLiteral(
                              "select count(*) from (select 1 from Album group by idLibrary, Name, Path "
                              "having count(*) > 1)"))
                     .toInt(),
            0);
    }

    // Killed while the write-back copies a file to write it (the preload
    // library ends the program at its first write into the album's folder):
    // the copy in progress is left in the music folder, the file itself as it
    // was. The next start removes the copy, and the track is still due. The
    // hidden copies the write-back and the tag layer had made stayed there
    // for good.
    void aSaveKilledMidCopyLeavesNoFileAfterTheRestart()
    {
        QTemporaryDir music;
        QVERIFY(music.isValid());
        const QString libraryFolder = QFileInfo(music.path()).canonicalFilePath() + QStringLiteral("/Saved");
        const QString folder = libraryFolder + QStringLiteral("/Album");
        const QString song = folder + QStringLiteral("/01 Song.mp3");
        QVERIFY(!makeTaggedAudioFile(song, [](ZelTag &tag) {
            tag.setTitle(QStringLiteral("Song"));
            tag.setAlbum(QStringLiteral("Album"));
        }).isEmpty());
        QFile file(song);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const auto entries = [&] {
            return QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };

        // One server at a time listens on the link's port.
        QVERIFY(m_server.stop(10000));
        ServerProgram server;
        server.setEnvironment(QStringLiteral("LD_PRELOAD"), QStringLiteral(KILL_AT_WRITE_LIBRARY));
        server.setEnvironment(QStringLiteral("CORVANE_KILL_AT_WRITE_IN"), folder);
        QVERIFY2(server.start(), qPrintable(server.process().errorString()));
        QVERIFY(server.waitUntilUp());
        ZelLibrary library;
        ZelTrack track;
        {
            TaskClient client;
            ProgressListener progress;
            QVERIFY(connect(client, progress, server));
            client.send(ttSearchPath, payloadOf(libraryFolder));
            QCOMPARE(
                progress
                    .waitFor(
                        [](const sProgressState &state) { return state.state == 4 && !state.data.isEmpty(); },
                        120000)
                    .state,
                4);
            Reply reply;
            QVERIFY(client.request(ttGetLibraries, QByteArray(), &reply));
            const QList<ZelLibrary> libraries = PayloadReader(reply.payload).read<QList<ZelLibrary>>();
            QCOMPARE(libraries.size(), 1);
            library = libraries.first();
            QVERIFY(client.request(ttGetFullTrackInfos, QByteArray(), &reply, 30000));
            const QList<ZelTrack> tracks = PayloadReader(reply.payload).read<QList<ZelTrack>>();
            QCOMPARE(tracks.size(), 1);
            track = tracks.first();
            QVERIFY(client.request(ttGetTrack, payloadOf(track), &reply));
            ZelFullTrackInfo record = PayloadReader(reply.payload).read<ZelFullTrackInfo>();
            record.track.Title = QStringLiteral("Edited");
            QVERIFY(
                client.request(ttUpdateTracks, payloadOf(QList<ZelFullTrackInfo> { record }), &reply, 30000));
            client.send(ttEmbedTagsToTracks, payloadOf(library));
            // Ended by the preload library at the copy's first write.
            QVERIFY(QTest::qWaitFor([&] { return server.process().state() == QProcess::NotRunning; }, 60000));
            QVERIFY(!server.log().contains(QStringLiteral("Progress: Embedding tags")));
        }
        // The song, and what the write-back was writing.
        const QStringList left = entries();
        QVERIFY2(left.size() >= 2, qPrintable(left.join(QStringLiteral(", "))));
        QVERIFY(left.contains(QStringLiteral("01 Song.mp3")));

        server.setEnvironment(QStringLiteral("LD_PRELOAD"), QString());
        server.setEnvironment(QStringLiteral("CORVANE_KILL_AT_WRITE_IN"), QString());
        QVERIFY2(server.start(), qPrintable(server.process().errorString()));
        QVERIFY(server.waitUntilUp(15000, 2));
        QCOMPARE(entries(), QStringList { QStringLiteral("01 Song.mp3") });
        QCOMPARE(QDir(server.store() + QStringLiteral("staging")).entryList(QDir::Files | QDir::Hidden),
            QStringList());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // Still due: the next save writes it, and leaves nothing beside it.
        TaskClient client;
        ProgressListener progress;
        QVERIFY(connect(client, progress, server));
        Reply reply;
        QVERIFY(client.request(ttGetTracksForUpdate, payloadOf(library), &reply));
        QCOMPARE(PayloadReader(reply.payload).read<QList<ZelTrack>>().size(), 1);
        QVERIFY(client.request(ttEmbedTagsToTracks, payloadOf(library), &reply));
        QCOMPARE(progress
                     .waitFor(
                         [](const sProgressState &state) {
                             return state.state == 4
                                 && state.data.startsWith(payloadOf(QStringLiteral("TrackUpdater")));
                         },
                         60000)
                     .state,
            4);
        ZelTag tag;
        QVERIFY(tag.open(song));
        QCOMPARE(tag.title(), QStringLiteral("Edited"));
        QCOMPARE(entries(), QStringList { QStringLiteral("01 Song.mp3") });
        QVERIFY(server.stop(10000));
    }

    void cleanupTestCase() { m_server.stop(10000); }
};

QTEST_GUILESS_MAIN(TestScanInterrupted)
#include "tst_scaninterrupted.moc"
