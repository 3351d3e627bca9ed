#include "audiofiles.h"
#include "logcapture.h"
#include "loopbackmediaserver.h"
#include "mediadbfixture.h"
#include "processstate.h"
#include "processutils.h"
#include "rawhttpclient.h"
#include "serversettings.h"
#include "streamwatchdogthread.h"
#include "transcoderclient.h"
#include "zelffmpegstream.h"
#include "zelgaplessstream.h"
#include "zellibtranscodingstream.h"
#include "zeltranscodechannel.h"
#include "zelupnpresult.h"

#include <QtConcurrent>
#include <QtTest>

#include <csignal>
#include <memory>
#include <unistd.h>

// The server's transcoder streams against the real CorvaneTranscodeServer,
// which the streams start themselves. The test runs as the first process of
// a process namespace of its own (so the streams' search for a running
// transcoder finds only the one they started) and with channel names of its
// own. The watchdog is the main controller's, on a thread of its own.
class TestZelFfmpegStream : public QObject
{
    Q_OBJECT

private:
    LogCapture m_log;
    std::unique_ptr<MediaDbFixture> m_db;
    std::unique_ptr<StreamWatchdogThread> m_watchdog;
    QTemporaryDir m_files;
    // Three tracks of one album in one format, one at another rate.
    QStringList m_tracks;
    QString m_otherRate;
    QHash<QString, QByteArray> m_pcm;

    static constexpr qint64 chunk = 65536;

    QString storeLog() const
    {
        QFile file(QDir::homePath() + "/Corvane/transcode.log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QStringList failures()
    {
        QStringList rows;
        QSqlQuery query = m_db->db().prepare("select t.FileName, f.description from Track_Failures f join "
                                             "Track t on t.id = f.idTrack order by f.id");
        if (query.exec()) {
            while (query.next())
                rows.append(query.value(0).toString() + ": " + query.value(1).toString());
        }
        return rows;
    }

    // Reads from the stream's position to the end it reports, in the HTTP
    // server's chunks; the bytes and the result of the last read.
    static QByteArray readToEnd(ZelFfmpegStream &stream, quint64 size, int *result = nullptr,
        const std::function<void(quint64)> &between = {})
    {
        QByteArray all;
        QByteArray buffer(int(chunk), '\0');
        int r = 0;
        while (stream.position() < size) {
            if (between)
                between(stream.position());
            qint64 got = 0;
            r = stream.read(buffer.data(), qMin<qint64>(chunk, qint64(size - stream.position())), &got);
            if (r != 0 || got <= 0)
                break;
            all += buffer.left(int(got));
        }
        if (result)
            *result = r;
        return all;
    }

    // A track in the database whose file does not exist; removed again by
    // cleanup.
    void addMissingTrack(const QString &name)
    {
        ZelTrack gone = m_db->addTrack(1, 1, name);
        gone.FilePath = m_files.path();
        QVERIFY(m_db->db().updateTrack(gone));
    }

    // A gapless stream of the three tracks; their decodes joined in *joined.
    void openJoined(ZelGaplessStream &stream, QByteArray *joined)
    {
        QCOMPARE(stream.init(), 0);
        for (const QString &path : m_tracks) {
            qint64 size = 0;
            QCOMPARE(stream.appendFile(path, size), 0);
            QCOMPARE(size, qint64(m_pcm.value(path).size()));
            *joined += m_pcm.value(path);
        }
        QCOMPARE(stream.files(), m_tracks);
    }

    static void killTranscoder()
    {
        const qint64 pid = findProcess("CorvaneTranscodeServer");
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!ZelFfmpegStream::isTranscoderRunning(), 5000);
    }

    // Lets a stopped process go on once the stop file is removed, or after
    // a deadline, so a test that fails never leaves it stopped.
    static void resumeWhenStopFileGoes(qint64 pid)
    {
        const QString stopFile = transcoderStopFilePath();
        QFileSystemWatcher watcher({ QFileInfo(stopFile).absolutePath() });
        QEventLoop loop;
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
            if (!QFile::exists(stopFile))
                loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        if (QFile::exists(stopFile))
            loop.exec();
        ::kill(pid_t(pid), SIGCONT);
    }

    static void stopTranscoder()
    {
        QFile::remove(transcoderStopFilePath());
        QTRY_VERIFY_WITH_TIMEOUT(!ZelFfmpegStream::isTranscoderRunning(), 5000);
    }

private slots:
    void initTestCase()
    {
        if (::getpid() != 1)
            QSKIP("Needs a process namespace of its own (tests/runtest.sh with CORVANE_OWN_PROCESSES)");
        TranscoderClient::useOwnChannelNames();
        const QString program = TranscoderClient::programPath();
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        ZelFfmpegStream::setTranscoderProgramPath(program);

        m_db = std::make_unique<MediaDbFixture>();
        // The transcoder keeps its stop file and log in the home folder's
        // store, which must be the store the streams see.
        QVERIFY(QFile::link(QDir(m_db->store().dir()).absolutePath(), QDir::homePath() + "/Corvane"));

        const ZelLibrary library = m_db->addLibrary();
        const ZelAlbum album = m_db->addAlbum(library.id, "Album");
        const QList<int> tones = { 440, 660, 880 };
        for (int i = 0; i < tones.size(); ++i) {
            const QString path = m_files.filePath(QString("track%1.flac").arg(i + 1));
            QVERIFY(makeToneFile(path, tones.at(i), 2.0 + i * 0.37));
            m_tracks.append(path);
        }
        m_otherRate = m_files.filePath("other rate.flac");
        QVERIFY(makeToneFile(m_otherRate, 550, 1.0, 48000));
        for (const QString &path : m_tracks + QStringList { m_otherRate }) {
            ZelTrack track = m_db->addTrack(library.id, album.id, QFileInfo(path).fileName());
            track.FilePath = m_files.path();
            QVERIFY(m_db->db().updateTrack(track));
            m_pcm.insert(path, referenceDecode(path, "s16le"));
            QVERIFY(!m_pcm.value(path).isEmpty());
        }
        m_watchdog = std::make_unique<StreamWatchdogThread>();
    }

    void cleanup()
    {
        m_db->run("delete from Track_Failures");
        m_db->run("delete from Track where FileName in ('gone.flac', 'track9.flac')");
        QCOMPARE(ZelFfmpegStream::openStreamCount(), 0);
    }

    void cleanupTestCase()
    {
        m_watchdog.reset();
        QFile::remove(transcoderStopFilePath());
        TranscoderClient::removeChannelObjects();
    }

    // The first stream starts the transcoder; the WAV it reads is the
    // reference decode behind a header, and reading it to its end leaves no
    // failure.
    void transcodedStreamEqualsReferenceDecode()
    {
        if (ZelFfmpegStream::isTranscoderRunning())
            stopTranscoder();
        const QString path = m_tracks.at(0);
        const QByteArray pcm = m_pcm.value(path);
        ZelLibTranscodingStream stream(path, 0);
        QVERIFY(ZelFfmpegStream::isTranscoderRunning());
        QCOMPARE(stream.init(), 0);
        QVERIFY(stream.streamNumber() >= 0);
        QCOMPARE(stream.wavSize(), qint64(pcm.size()));
        quint64 size = 0;
        QCOMPARE(stream.getSize(size), 0);
        QCOMPARE(size, quint64(pcm.size() + 44));

        int result = -1;
        const QByteArray wav = readToEnd(stream, size, &result);
        QCOMPARE(result, 0);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QVERIFY(wav.mid(44) == pcm);
        quint64 told = 0;
        QCOMPARE(stream.tell(told), 0);
        QCOMPARE(told, size);

        // A read past the end fails and is no failure of the file; one that
        // runs over the end gets the bytes up to it.
        char byte = 0;
        qint64 got = -1;
        QCOMPARE(stream.read(&byte, 1, &got), ZelUpnpResult::ReadFailed);
        QCOMPARE(got, qint64(0));
        QCOMPARE(stream.seek(size - 10), 0);
        QByteArray tail(100, '\0');
        QCOMPARE(stream.read(tail.data(), tail.size(), &got), 0);
        QCOMPARE(got, qint64(10));
        QVERIFY(tail.left(10) == pcm.right(10));
        QCOMPARE(failures(), QStringList());
    }

    // A range starts with a seek; the bytes from there are the same as in a
    // read from the start.
    void seekThenReadIsByteExact()
    {
        const QString path = m_tracks.at(1);
        const QByteArray pcm = m_pcm.value(path);
        ZelLibTranscodingStream stream(path, 0);
        QCOMPARE(stream.init(), 0);
        const quint64 from = 44 + 100001;
        QCOMPARE(stream.seek(from), 0);
        QCOMPARE(stream.position(), from);
        const QByteArray tail = readToEnd(stream, pcm.size() + 44);
        QVERIFY(tail == pcm.mid(100001));
    }

    // Streams made while the transcoder runs attach to it; their requests
    // share the channel one at a time.
    void streamsShareOneTranscoder()
    {
        ZelLibTranscodingStream first(m_tracks.at(0), 0);
        QCOMPARE(first.init(), 0);
        const qint64 pid = findProcess("CorvaneTranscodeServer");
        QVERIFY(pid > 0);
        ZelLibTranscodingStream second(m_tracks.at(1), 0);
        QCOMPARE(second.init(), 0);
        QCOMPARE(findProcess("CorvaneTranscodeServer"), pid);
        QVERIFY(second.streamNumber() != first.streamNumber());
        QVERIFY(second.dataBlockKey() != first.dataBlockKey());

        QByteArray a(1000, '\0'), b(1000, '\0');
        qint64 got = 0;
        QCOMPARE(first.read(a.data(), a.size(), &got), 0);
        QCOMPARE(second.read(b.data(), b.size(), &got), 0);
        QVERIFY(a.mid(44) == m_pcm.value(m_tracks.at(0)).left(956));
        QVERIFY(b.mid(44) == m_pcm.value(m_tracks.at(1)).left(956));
        // The watchdog of a wait that ended normally changes nothing.
        first.checkSemaphoreState();
        QVERIFY(QFile::exists(transcoderStopFilePath()));
        QCOMPARE(first.read(a.data(), a.size(), &got), 0);
    }

    // A reply announcement an abandoned request left is drained by the next
    // stream, which then reads its own replies.
    void staleAnnouncementIsDrained()
    {
        QVERIFY(ZelFfmpegStream::isTranscoderRunning());
        ZelSystemSemaphore(ZelTranscodeChannel::writeSemKey()).release(2);
        ZelLibTranscodingStream stream(m_tracks.at(2), 0);
        QCOMPARE(stream.init(), 0);
        const QByteArray pcm = m_pcm.value(m_tracks.at(2));
        QVERIFY(readToEnd(stream, pcm.size() + 44).mid(44) == pcm);
        QCOMPARE(failures(), QStringList());
    }

    // A stream waits out the drain time only where a late reply may still
    // come: at its first contact with a transcoder another process started
    // (a server before this one may have left a request unanswered). Once
    // this process has drained it, or started it itself, and every request
    // had its reply, opening a stream waits for nothing.
    void onlyAnUnknownTranscoderIsDrained()
    {
        const auto drains
            = [this] { return int(m_watchdog->takeArmedTimeouts().count(ZelFfmpegStream::DrainMs)); };
        stopTranscoder();
        {
            // Started as another program would, not by a stream.
            ZelSystemSemaphore started(ZelTranscodeChannel::startSemKey(), 0, ZelSystemSemaphore::Create);
            QVERIFY(runApplication(TranscoderClient::programPath(), {}));
            QVERIFY(started.tryAcquire(10000));
        }
        m_watchdog->takeArmedTimeouts();
        const QByteArray pcm = m_pcm.value(m_tracks.at(0));
        {
            ZelLibTranscodingStream first(m_tracks.at(0), 0);
            QCOMPARE(first.init(), 0);
            QVERIFY(readToEnd(first, pcm.size() + 44).mid(44) == pcm);
        }
        QCOMPARE(drains(), 1);
        {
            ZelLibTranscodingStream second(m_tracks.at(0), 0);
            QCOMPARE(second.init(), 0);
            QVERIFY(readToEnd(second, pcm.size() + 44).mid(44) == pcm);
            ZelGaplessStream joined;
            QCOMPARE(joined.init(), 0);
        }
        QCOMPARE(drains(), 0);

        // A transcoder this process starts drains its own semaphores.
        stopTranscoder();
        {
            ZelLibTranscodingStream third(m_tracks.at(0), 0);
            QCOMPARE(third.init(), 0);
            QVERIFY(readToEnd(third, pcm.size() + 44).mid(44) == pcm);
        }
        {
            ZelLibTranscodingStream fourth(m_tracks.at(0), 0);
            QCOMPARE(fourth.init(), 0);
        }
        QCOMPARE(drains(), 0);
        QCOMPARE(failures(), QStringList());
    }

    // A transcoder killed while a stream is read: the next read waits for
    // the watchdog, records one failure at the position, starts a new
    // transcoder and goes on with the right bytes.
    void killedTranscoderIsRestartedAtThePosition()
    {
        const QString path = m_tracks.at(1);
        const QByteArray pcm = m_pcm.value(path);
        ZelLibTranscodingStream stream(path, 0);
        QCOMPARE(stream.init(), 0);
        m_log.clear();
        const qint64 oldPid = findProcess("CorvaneTranscodeServer");
        const quint64 killAt = 3 * chunk;
        quint64 failedAt = 0;
        QElapsedTimer clock;
        const QByteArray wav = readToEnd(stream, pcm.size() + 44, nullptr, [&](quint64 at) {
            if (at == killAt) {
                killTranscoder();
                failedAt = at;
                clock.start();
            }
        });
        QCOMPARE(failedAt, killAt);
        QVERIFY(wav.mid(44) == pcm);
        const qint64 newPid = findProcess("CorvaneTranscodeServer");
        QVERIFY(newPid > 0 && newPid != oldPid);
        QCOMPARE(failures(),
            QStringList { QString("track2.flac: Error reading transcoded file. Offset: %1").arg(killAt) });
        // The watchdog ended the wait for the dead transcoder's reply.
        QCOMPARE(m_log.count("Tanscoding seems to be crashed"), 1);
        QVERIFY(m_log.anyContains("Acquire of semaphore failed: "));
        QCOMPARE(m_log.count("Transcoding application is not started yet!"), 1);
    }

    // A transcoder that ends while a stream waits for its reply ends the
    // wait then, not at its time-out (a minute for a seek), during which
    // every other stream waits for the channel too.
    void anEndedTranscoderEndsTheWait()
    {
        const QString path = m_tracks.at(0);
        ZelLibTranscodingStream stream(path, 0);
        QCOMPARE(stream.init(), 0);
        m_log.clear();
        QElapsedTimer clock;
        clock.start();
        killTranscoder();
        QCOMPARE(stream.seek(44 + 1000), ZelUpnpResult::ReadFailed);
        QVERIFY2(clock.elapsed() < ZelFfmpegStream::SeekTimeoutMs / 2,
            qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_log.count("Tanscoding seems to be crashed"), 1);
        QVERIFY(m_log.anyContains("Acquire of semaphore failed: "));

        // The next stream starts a transcoder and reads.
        ZelLibTranscodingStream next(path, 0);
        QCOMPARE(next.init(), 0);
        QVERIFY(readToEnd(next, m_pcm.value(path).size() + 44).mid(44) == m_pcm.value(path));
    }

    // A transcoder that ends before it is ready (a program that cannot run
    // here) fails the stream then, not after the start's time-out, during
    // which every other stream waits for the channel too.
    void aTranscoderEndingAtItsStartFailsAtOnce()
    {
        if (ZelFfmpegStream::isTranscoderRunning())
            stopTranscoder();
        const QString broken = m_files.filePath("broken/CorvaneTranscodeServer");
        QVERIFY(QDir().mkpath(QFileInfo(broken).path()));
        QFile script(broken);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        const QString program = ZelFfmpegStream::transcoderProgramPath();
        ZelFfmpegStream::setTranscoderProgramPath(broken);
        const auto restore = qScopeGuard([&] { ZelFfmpegStream::setTranscoderProgramPath(program); });

        QElapsedTimer clock;
        clock.start();
        {
            ZelLibTranscodingStream stream(m_tracks.at(0), 0);
            QVERIFY(stream.init() != 0);
        }
        QVERIFY2(clock.elapsed() < ZelFfmpegStream::StartTimeoutMs / 2,
            qPrintable(QString::number(clock.elapsed())));
    }

    // A reply numbered otherwise than its request fails the request and
    // stops the transcoder; the read's retry starts a new one.
    //
    // The stale announcement is injected while the transcoder is held
    // (SIGSTOP), so the next read takes it for its reply and finds the
    // previous reply's number in the block. A transcoder left running may
    // write the right reply before the stream looks at the block, on every
    // read to the end of the track: the stream then rightly accepts its own
    // replies and carries the extra count along, and nothing is shown. The
    // transcoder goes on once the stream has told it to stop.
    void replyOutOfSequenceStopsTheTranscoder()
    {
        const QString path = m_tracks.at(0);
        const QByteArray pcm = m_pcm.value(path);
        ZelLibTranscodingStream stream(path, 0);
        QCOMPARE(stream.init(), 0);
        m_log.clear();
        const qint64 oldPid = findProcess("CorvaneTranscodeServer");
        QVERIFY(oldPid > 0);
        bool held = false;
        QFuture<void> resumed;
        const QByteArray wav = readToEnd(stream, pcm.size() + 44, nullptr, [&](quint64 at) {
            if (at != chunk || held)
                return;
            QCOMPARE(::kill(pid_t(oldPid), SIGSTOP), 0);
            held = true;
            resumed = QtConcurrent::run([oldPid] { resumeWhenStopFileGoes(oldPid); });
            QTRY_VERIFY_WITH_TIMEOUT(processStopped(oldPid), 5000);
            QVERIFY(ZelSystemSemaphore(ZelTranscodeChannel::writeSemKey()).release(1));
        });
        QVERIFY(held);
        resumed.waitForFinished();
        QVERIFY(wav.mid(44) == pcm);
        QVERIFY(findProcess("CorvaneTranscodeServer") != oldPid);
        QCOMPARE(failures(),
            QStringList { QString("track1.flac: Error reading transcoded file. Offset: %1").arg(chunk) });
        QVERIFY(m_log.anyContains(QString("Sequence numbers are not equal")));
        QVERIFY(m_log.contains("Remove doNotStop file for the transcoding application."));
    }

    // A transcoder slowed down (held here for a second) while a stream is
    // freed answers late; the free waits for it and the transcoder stays.
    void aSlowFreeLeavesTheTranscoderRunning()
    {
        auto stream = std::make_unique<ZelLibTranscodingStream>(m_tracks.at(0), 0);
        QCOMPARE(stream->init(), 0);
        QByteArray buffer(4096, '\0');
        qint64 got = 0;
        stream->read(buffer.data(), buffer.size(), &got);
        QVERIFY(got > 0);
        const qint64 pid = findProcess("CorvaneTranscodeServer");
        QVERIFY(pid > 0);
        m_log.clear();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        QTRY_VERIFY_WITH_TIMEOUT(processStopped(pid), 5000);
        // The pause is the fault under test: far beyond a quick free, well
        // within the read limit.
        QFuture<void> resumed = QtConcurrent::run([pid] {
            QThread::msleep(1000);
            ::kill(pid_t(pid), SIGCONT);
        });
        stream.reset();
        resumed.waitForFinished();
        QCOMPARE(findProcess("CorvaneTranscodeServer"), pid);
        QVERIFY(QFile::exists(transcoderStopFilePath()));
        QVERIFY(!m_log.contains("Remove doNotStop file for the transcoding application."));
        QCOMPARE(failures(), QStringList());
    }

    // Failures to open a stream are recorded for their file.
    void openingFailures()
    {
        ZelLibTranscodingStream missing(m_files.filePath("gone.flac"), 0);
        QCOMPARE(missing.init(), -1);
        QCOMPARE(missing.streamNumber(), -1);
        addMissingTrack("gone.flac");
        ZelLibTranscodingStream again(m_files.filePath("gone.flac"), 0);
        QCOMPARE(again.init(), -1);
        QCOMPARE(
            failures(), QStringList { "gone.flac: Error initing transcoding stream. Stream number < 0" });
    }

    // Three tracks joined: one header, then the three decodes in order.
    void gaplessStreamJoinsTheDecodes()
    {
        ZelGaplessStream stream;
        QByteArray joined;
        openJoined(stream, &joined);
        quint64 size = 0;
        QCOMPARE(stream.getSize(size), 0);
        QCOMPARE(size, quint64(joined.size() + 44));
        int result = -1;
        const QByteArray wav = readToEnd(stream, size, &result);
        QCOMPARE(result, 0);
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QVERIFY(wav.mid(44) == joined);
        char byte = 0;
        qint64 got = 0;
        QCOMPARE(stream.read(&byte, 1, &got), ZelUpnpResult::ReadFailed);
        QCOMPARE(failures(), QStringList());
    }

    // A file the transcoder refuses is not recorded in the stream; one of
    // another format is refused without a failure of that track.
    void gaplessRefusals()
    {
        ZelGaplessStream stream;
        QCOMPARE(stream.init(), 0);
        qint64 size = 0;
        QCOMPARE(stream.appendFile(m_tracks.at(0), size), 0);
        size = 0;
        QCOMPARE(stream.appendFile(m_otherRate, size), ZelTranscodeChannel::FormatDiffers);
        size = 0;
        QVERIFY(stream.appendFile(m_files.filePath("track9.flac"), size) < 0);
        QCOMPARE(stream.files(), QStringList { m_tracks.at(0) });
        QCOMPARE(failures(), QStringList());

        addMissingTrack("track9.flac");
        QVERIFY(stream.appendFile(m_files.filePath("track9.flac"), size) < 0);
        QCOMPARE(failures(), QStringList { "track9.flac: Error adding gapless file. Return value < 0." });
    }

    // A transcoder killed inside the second of three files: that file and
    // the one after it are recorded with their distances to the end, the
    // stream is built again and goes on with the right bytes.
    void gaplessStreamSurvivesAKilledTranscoder()
    {
        ZelGaplessStream stream;
        QByteArray joined;
        openJoined(stream, &joined);
        quint64 size = 0;
        QCOMPARE(stream.getSize(size), 0);
        const quint64 secondEnd
            = 44 + quint64(m_pcm.value(m_tracks.at(0)).size() + m_pcm.value(m_tracks.at(1)).size());
        const quint64 killAfter = 44 + quint64(m_pcm.value(m_tracks.at(0)).size()) + 2 * chunk;
        quint64 failedAt = 0;
        const QByteArray wav = readToEnd(stream, size, nullptr, [&](quint64 at) {
            if (failedAt == 0 && at >= killAfter) {
                killTranscoder();
                failedAt = at;
            }
        });
        QVERIFY(failedAt > 0 && failedAt < secondEnd);
        QVERIFY(wav.mid(44) == joined);
        // The offsets run from the failing position to each file's end.
        QCOMPARE(failures(),
            QStringList(
                { QString("track2.flac: Error reading gapless file. Offset: %1").arg(secondEnd - failedAt),
                    QString("track3.flac: Error reading gapless file. Offset: %1").arg(size - failedAt) }));
    }

    // The process keeps fewer streams open than the transcoder keeps alive,
    // so the transcoder never destroys one still in use: one more is refused
    // without asking, and a place comes free when a stream goes.
    void openStreamsStayWithinTheTranscodersBound()
    {
        std::vector<std::unique_ptr<ZelLibTranscodingStream>> open;
        for (int i = 0; i < ZelFfmpegStream::MaxOpenStreams; ++i) {
            open.push_back(std::make_unique<ZelLibTranscodingStream>(m_tracks.at(0), 0));
            QCOMPARE(open.back()->init(), 0);
        }
        QCOMPARE(ZelFfmpegStream::openStreamCount(), ZelFfmpegStream::MaxOpenStreams);
        ZelLibTranscodingStream refused(m_tracks.at(1), 0);
        QCOMPARE(refused.init(), ZelUpnpResult::ReadFailed);
        QCOMPARE(refused.streamNumber(), -1);

        // The first stream opened is still read, after all the others.
        QByteArray wav(1000, '\0');
        qint64 got = 0;
        QCOMPARE(open.front()->read(wav.data(), wav.size(), &got), 0);
        QVERIFY(wav.mid(44) == m_pcm.value(m_tracks.at(0)).left(956));

        open.pop_back();
        QCOMPARE(refused.init(), 0);
        QCOMPARE(refused.read(wav.data(), wav.size(), &got), 0);
        QVERIFY(wav.mid(44) == m_pcm.value(m_tracks.at(1)).left(956));
        QCOMPARE(failures(), QStringList());
    }

    // A track served as WAV keeps the size the transcoder reported as its
    // Size, for the next request; never while another writer's transaction
    // is open. Both ways of serving follow the one rule.
    void servedTracksStoreTheirWavSize_data()
    {
        QTest::addColumn<unsigned int>("toggleGapless");
        QTest::newRow("transcoded") << 0u;
        QTest::newRow("gapless") << 1u;
    }

    void servedTracksStoreTheirWavSize()
    {
        QFETCH(unsigned int, toggleGapless);
        ServerSettings::setTranscoding(true);
        ServerSettings::setToggleGapless(toggleGapless);
        const qint64 id = m_db->db().getTrackIdsByFilePath(m_tracks.at(2), -1).value(0);
        QVERIFY(id > 0);
        QVERIFY(m_db->run("update Track set Size = 0 where id = ?", { id }));
        m_db->cache().clear();
        LoopbackMediaServer server;
        QVERIFY(server.start());
        const QByteArray path = "/%20%21%21All%20Tracks/" + QByteArray::number(id) + ".track.flac";
        const QByteArray pcm = m_pcm.value(m_tracks.at(2));
        const auto fetch = [&] {
            RawHttpClient client;
            return client.connectTo(ServerSettings::DEFAULT_PORT) ? client.exchange(httpRequest("GET", path))
                                                                  : RawHttpReply();
        };

        QVERIFY(m_db->db().beginTransaction());
        const RawHttpReply during = fetch();
        QVERIFY(m_db->db().rollbackTransaction());
        QCOMPARE(during.status, 200);
        QCOMPARE(during.header("Content-Type"), QByteArray("audio/x-wav"));
        QVERIFY(during.body.mid(44) == pcm);
        QCOMPARE(m_db->value("select Size from Track where id = ?", { id }).toLongLong(), qint64(0));

        QCOMPARE(fetch().status, 200);
        QCOMPARE(m_db->value("select Size from Track where id = ?", { id }).toLongLong(), qint64(pcm.size()));
    }

    // Twenty streams read at once, each on its own thread as the HTTP
    // server's connections do, all complete with their own bytes.
    void concurrentStreamsComplete()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(20);
        QList<QFuture<bool>> runs;
        for (int i = 0; i < 20; ++i) {
            const QString path = m_tracks.at(i % m_tracks.size());
            const QByteArray pcm = m_pcm.value(path);
            runs.append(QtConcurrent::run(&pool, [path, pcm] {
                ZelLibTranscodingStream stream(path, 0);
                if (stream.init() != 0)
                    return false;
                return readToEnd(stream, pcm.size() + 44).mid(44) == pcm;
            }));
        }
        for (QFuture<bool> &run : runs) {
            QTRY_VERIFY_WITH_TIMEOUT(run.isFinished(), 120000);
            QVERIFY(run.result());
        }
        QCOMPARE(failures(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestZelFfmpegStream)
#include "tst_zelffmpegstream.moc"
