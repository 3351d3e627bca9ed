#include "audiofiles.h"
#include "transcoderclient.h"
#include "wavfixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>

using namespace TranscoderClient;

// Drives the real CorvaneTranscodeServer through its channel, as the server
// does: one request, one reply.
class TestTranscodeServer : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_files;
    QString m_wav;

    // A started transcoder with the channel open.
    struct Running
    {
        // The program first: it sets the store folder the channel's names
        // are made in.
        Program program;
        Channel channel;
    };

    static void startRunning(Running &running)
    {
        QVERIFY2(running.program.start(), qPrintable(running.program.process.errorString()));
        QVERIFY(running.channel.waitForStart());
        QVERIFY(running.channel.open());
    }

    static bool logHas(const Running &running, const QString &text)
    {
        return running.program.log().contains(text);
    }

    // total bytes of stream n from its position on, in the server's pieces.
    static QByteArray readStream(Channel &channel, qint32 n, qint64 total)
    {
        QByteArray all;
        while (all.size() < total) {
            QByteArray piece;
            if (channel.read(n, quint64(qMin<qint64>(65536, total - all.size())), &piece) <= 0)
                break;
            all += piece;
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        useOwnChannelNames();
        QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath()));
        if (!Program::canRun())
            QSKIP("Cannot make a process namespace here");
        m_wav = m_files.filePath("tone.wav");
        QVERIFY(writeWavFile(m_wav, 44100));
    }

    void cleanupTestCase() { removeChannelObjects(); }

    void startsAndLogs()
    {
        Running running;
        startRunning(running);
        QVERIFY(QFile::exists(running.program.stopFile()));
        const QString log = running.program.log();
        QVERIFY(log.contains("Starting transcoder of version Linux 0.32.03"));
        QVERIFY(log.contains("Create stop file " + running.program.stopFile()));
        QVERIFY(log.contains("init ffmpeg"));
        QVERIFY(log.contains("Read Semaphore acquired"));
        QVERIFY(log.contains("Write Semaphore acquired"));
        QVERIFY(running.program.stop());
        QCOMPARE(running.program.process.exitCode(), 0);
    }

    void replySequenceWraps()
    {
        Running running;
        startRunning(running);
        const Reply reply
            = running.channel.exchangeRaw(0xFFFFFFFFFFFFFFFFull, encode(qint32(ftTell), qint32(-1)));
        QVERIFY(reply.arrived);
        QCOMPARE(reply.sequence, quint64(0));
        QCOMPARE(running.channel.longReply(reply.payload), qint64(-1));
    }

    // Requests the channel itself answers with an empty reply; the next
    // request still works.
    void emptyReplies_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("lengthField");
        QTest::newRow("unknown code") << encode(qint32(9)) << -2;
        QTest::newRow("negative code") << encode(qint32(-3)) << -2;
        QTest::newRow("no code") << QByteArray() << -2;
        QTest::newRow("length beyond the block") << encode(qint32(ftTell), qint32(-1)) << 70000;
        QTest::newRow("length one past the payload room") << encode(qint32(ftTell), qint32(-1)) << 65525;
        QTest::newRow("negative length") << encode(qint32(ftTell), qint32(-1)) << -1;
        QTest::newRow("init without size") << encode(qint32(ftInitStream), QString("/nothing")) << -2;
        QTest::newRow("free without number") << encode(qint32(ftFreeStream)) << -2;
        QTest::newRow("read without key") << encode(qint32(ftRead), qint32(0), quint64(10)) << -2;
        QTest::newRow("seek without position") << encode(qint32(ftSeek), qint32(0)) << -2;
        QTest::newRow("add without size") << encode(qint32(ftAddGaplessFile), qint32(0), QString("/x")) << -2;
        QTest::newRow("tell cut inside the number") << encode(qint32(ftTell)) + QByteArray(2, '\0') << -2;
    }

    void emptyReplies()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, lengthField);
        Running running;
        startRunning(running);
        QCOMPARE(running.channel.initStream(m_wav).first, 0);

        const std::optional<qint32> length
            = lengthField == -2 ? std::nullopt : std::optional<qint32>(lengthField);
        const Reply reply = running.channel.exchangeRaw(41, payload, length);
        QVERIFY(reply.arrived);
        QCOMPARE(reply.sequence, quint64(42));
        QVERIFY(reply.payload.isEmpty());

        // Nothing happened to stream 0: a short free did not free it.
        QVERIFY(!logHas(running, "Free stream: "));
        QCOMPARE(running.channel.tell(0), qint64(0));
        QCOMPARE(running.channel.initStream(m_wav).first, 1);
    }

    // A negative stream number is answered without asking any stream.
    void negativeStreamNumber_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("add") << encode(qint32(ftAddGaplessFile), qint32(-1), m_wav, quint64(77))
                             << encode(qint32(-1), quint64(77));
        QTest::newRow("free") << encode(qint32(ftFreeStream), qint32(-1)) << encode(qint32(-1));
        QTest::newRow("read") << encode(qint32(ftRead), qint32(-1), quint64(4), QString("SharedMemory0"))
                              << encode(qint64(-1));
        QTest::newRow("seek") << encode(qint32(ftSeek), qint32(-1), quint64(0)) << encode(qint32(-1));
        QTest::newRow("tell") << encode(qint32(ftTell), qint32(-1)) << encode(qint64(-1));
        QTest::newRow("size") << encode(qint32(ftGetSize), qint32(-1)) << encode(qint64(-1));
        QTest::newRow("available") << encode(qint32(ftGetAvailable), qint32(-1)) << encode(qint64(-1));
    }

    void negativeStreamNumber()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        Running running;
        startRunning(running);
        QCOMPARE(running.channel.exchange(payload), expected);
        QVERIFY(!logHas(running, "Wrong stream number"));
    }

    void streamNumbersAreNeverReused()
    {
        Running running;
        startRunning(running);
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QCOMPARE(running.channel.initStream(m_wav).first, 1);
        QCOMPARE(running.channel.freeStream(0), 0);
        QCOMPARE(running.channel.initStream(m_wav).first, 2);
        QCOMPARE(running.channel.initGaplessStream(), 3);
        const QString log = running.program.log();
        QVERIFY(log.contains("Init transcode stream: 2"));
        QVERIFY(log.contains("Stream number(num): 2"));
        QVERIFY(log.contains("502: Set source file: " + m_wav));
        QVERIFY(log.contains("Init gapless stream: 3"));
    }

    // At most one freed stream stays alive; a destroyed number answers -1.
    void freeingKeepsOneFreedStream()
    {
        Running running;
        startRunning(running);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(running.channel.initStream(m_wav).first, i);

        QCOMPARE(running.channel.freeStream(0), 0);
        QCOMPARE(running.channel.freeStream(1), 0);
        // 0 is destroyed, 1 freed but alive.
        QCOMPARE(running.channel.tell(0), qint64(-1));
        QCOMPARE(running.channel.read(0, 10), qint64(-1));
        QCOMPARE(running.channel.size(1) > 44, true);

        QCOMPARE(running.channel.freeStream(3), 0);
        // The lower number goes, here the one freed before: 1.
        QCOMPARE(running.channel.size(1), qint64(-1));
        QCOMPARE(running.channel.size(3) > 44, true);

        // Freeing again is harmless, and a destroyed number stays destroyed.
        QCOMPARE(running.channel.freeStream(3), 0);
        QCOMPARE(running.channel.size(3) > 44, true);
        QCOMPARE(running.channel.freeStream(1), -1);
        QCOMPARE(running.channel.size(1), qint64(-1));
        QCOMPARE(running.channel.size(2) > 44, true);
        QVERIFY(logHas(running, "Stream 1 is already destroyed"));
    }

    void wrongStreamNumbers()
    {
        Running running;
        startRunning(running);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(running.channel.initStream(m_wav).first, i);

        qint32 result = 0;
        quint64 size = 0;
        QVERIFY(
            decode(running.channel.request(ftAddGaplessFile, qint32(0), m_wav, quint64(5)), result, size));
        QCOMPARE(result, -20);
        QCOMPARE(size, quint64(5));
        QVERIFY(logHas(running, "Can't dynamic cast to gapless stream: 0"));

        QVERIFY(
            decode(running.channel.request(ftAddGaplessFile, qint32(99), m_wav, quint64(5)), result, size));
        QCOMPARE(result, -10);
        QVERIFY(logHas(running, "[ ERROR ] Wrong stream number: 99 of 3"));

        QCOMPARE(running.channel.freeStream(3), -1);
        QCOMPARE(running.channel.seek(7, 0), -1);
        QCOMPARE(running.channel.tell(3), qint64(-1));
        QCOMPARE(running.channel.size(3), qint64(-1));
        QCOMPARE(running.channel.available(3), qint64(-1));
        QCOMPARE(running.channel.read(3, 10), qint64(-1));
        QVERIFY(logHas(running, "Wrong stream number: 7 of 3"));
    }

    // A file that cannot be opened gets a negative answer and its size
    // echoed; FFmpeg's own error codes do not turn into a stream number.
    void unopenableFileEchoesTheSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("logged");
        QTest::newRow("missing") << "missing.mp3"
                                 << "File is not exists!";
        QTest::newRow("refused by FFmpeg") << "zero-hz.wav"
                                           << "Error opening file and reading it format";
        // Opening a pipe waits for a writer: the transcoder, and every
        // stream behind it, would wait with it for good.
        QTest::newRow("pipe named as MP3") << "pipe.mp3"
                                           << "Not a plain file: ";
        QTest::newRow("pipe named as FLAC") << "pipe.flac"
                                            << "Not a plain file: ";
    }

    void unopenableFileEchoesTheSize()
    {
        QFETCH(QString, name);
        QFETCH(QString, logged);
        const QString file = m_files.filePath(name);
        if (name == "zero-hz.wav") {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(wavHeader(4000, 2, 0, 16) + QByteArray(4000, '\x11'));
        } else if (name.startsWith("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        }
        Running running;
        startRunning(running);
        const auto reply = running.channel.initStream(file, 12345);
        QVERIFY2(reply.first < 0, QByteArray::number(reply.first));
        if (name == "missing.mp3")
            QCOMPARE(reply.first, -1);
        QCOMPARE(reply.second, quint64(12345));
        QVERIFY(logHas(running, logged));
        // The table did not grow.
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        // Nor does a gapless stream take the file.
        const qint32 gapless = running.channel.initGaplessStream();
        QCOMPARE(gapless, 1);
        QVERIFY(running.channel.addGaplessFile(gapless, file).first < 0);
        QCOMPARE(running.channel.initStream(m_wav).first, 2);
    }

    void readIntoTheDataBlock()
    {
        Running running;
        startRunning(running);
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QCOMPARE(running.channel.read(0, 100), qint64(100));
        QCOMPARE(running.channel.tell(0), qint64(100));

        // A block smaller than the count: not read, the position stays.
        QCOMPARE(running.channel.read(0, 100000, nullptr, 65536), qint64(-1));
        QCOMPARE(running.channel.tell(0), qint64(100));

        // No block of that name at all.
        QCOMPARE(running.channel.longReply(
                     running.channel.request(ftRead, qint32(0), quint64(10), QString("None"))),
            qint64(-1));
        QCOMPARE(running.channel.tell(0), qint64(100));
    }

    // The oldest unused of too many live streams makes room for a new one.
    void liveStreamsAreBounded()
    {
        Running running;
        startRunning(running);
        for (int i = 0; i < 64; ++i)
            QCOMPARE(running.channel.initStream(m_wav).first, i);
        // Using 0 makes 1 the one unused longest.
        QCOMPARE(running.channel.tell(0), qint64(0));
        QCOMPARE(running.channel.initStream(m_wav).first, 64);
        QCOMPARE(running.channel.tell(1), qint64(-1));
        QCOMPARE(running.channel.tell(0), qint64(0));
        QCOMPARE(running.channel.tell(64), qint64(0));
        QCOMPARE(running.channel.initGaplessStream(), 65);
        QCOMPARE(running.channel.tell(2), qint64(-1));
        QCOMPARE(running.channel.tell(3), qint64(0));
    }

    // Counts left on the semaphores by a killed transcoder and its client
    // do not reach the next transcoder's first exchange.
    void leftoverCountsAfterAKilledRun()
    {
        {
            Running first;
            startRunning(first);
            QCOMPARE(first.channel.initStream(m_wav).first, 0);
            first.program.process.kill();
            QVERIFY(first.program.process.waitForFinished(5000));
            first.channel.readSemaphore().release(3);
            first.channel.writeSemaphore().release(2);
        }
        // The stale start count too.
        ZelSystemSemaphore(ZelTranscodeChannel::startSemKey()).release(2);

        Running second;
        startRunning(second);
        QCOMPARE(second.channel.initStream(m_wav).first, 0);
        QCOMPARE(second.channel.initStream(m_wav).first, 1);
        // No stray count answers a request before the transcoder does.
        QVERIFY(!second.channel.writeSemaphore().tryAcquire(0));
        QVERIFY(!second.channel.readSemaphore().tryAcquire(0));
    }

    void secondInstanceEndsAtOnce()
    {
        Running running;
        startRunning(running);
        const qint64 pid = running.program.pid();
        QVERIFY(pid > 0);
        QProcess second;
        second.setProcessEnvironment(running.program.process.processEnvironment());
        second.start(QStringLiteral("nsenter"),
            { "--target", QString::number(pid), "--pid", "--mount", programPath() });
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(logHas(running, "[ ERROR ] Another instance found!"));
        QCOMPARE(running.program.log().count("init ffmpeg"), 1);
        // The first one still answers.
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QCOMPARE(running.program.process.state(), QProcess::Running);
    }

    // A second start while the running one is asked to stop (its stop file
    // just removed by the server) must not put the stop file back: the
    // running one would go on.
    void aRefusedStartLeavesTheStopAskedFor()
    {
        Running running;
        startRunning(running);
        const qint64 pid = running.program.pid();
        QVERIFY(pid > 0);
        // Held still, it reads its stop file only after the second start
        // has come and gone.
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        QVERIFY(QFile::remove(running.program.stopFile()));
        QProcess second;
        second.setProcessEnvironment(running.program.process.processEnvironment());
        second.start(QStringLiteral("nsenter"),
            { "--target", QString::number(pid), "--pid", "--mount", programPath() });
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFile::exists(running.program.stopFile()));

        resume.dismiss();
        QCOMPARE(::kill(pid_t(pid), SIGCONT), 0);
        QVERIFY(running.program.process.waitForFinished(15000));
        QCOMPARE(running.program.process.exitCode(), 0);
        QVERIFY(logHas(running, "Stop file not found. Killing Corvane transcode server."));
    }

    // A transcoder of another store folder (another home folder of the same
    // user), started where it meets the running one by name and by port,
    // runs and answers on its own channel; the first one answers on, also
    // after the other has ended.
    void anotherStoreFolderRunsItsOwn()
    {
        Running first;
        startRunning(first);
        const qint64 pid = first.program.pid();
        QVERIFY(pid > 0);
        QCOMPARE(first.channel.initStream(m_wav).first, 0);
        {
            // Made after the first, so this process names the other's channel.
            Program other;
            Channel otherChannel;
            QProcessEnvironment env = first.program.process.processEnvironment();
            env.insert("HOME", other.home.path());
            env.insert("XDG_CONFIG_HOME", other.home.path() + "/.config");
            other.process.setProcessEnvironment(env);
            other.process.setProcessChannelMode(QProcess::ForwardedChannels);
            other.process.start(QStringLiteral("nsenter"),
                { "--target", QString::number(pid), "--pid", "--mount", programPath() });
            QVERIFY(other.process.waitForStarted(5000));
            QVERIFY2(otherChannel.waitForStart(), qPrintable(other.log()));
            QVERIFY(otherChannel.open());
            QCOMPARE(otherChannel.initStream(m_wav).first, 0);
            QCOMPARE(otherChannel.initStream(m_wav).first, 1);
            QVERIFY(!other.log().contains("Another instance found!"));
            QCOMPARE(first.channel.initStream(m_wav).first, 1);
            QVERIFY(other.stop());
            QCOMPARE(other.process.exitCode(), 0);
        }
        setAppStoreDir(first.program.store());
        QCOMPARE(first.channel.initStream(m_wav).first, 2);
        QCOMPARE(first.program.process.state(), QProcess::Running);
    }

    void removingTheStopFileEndsIt_data()
    {
        QTest::addColumn<bool>("withClient");
        QTest::newRow("idle") << false;
        QTest::newRow("after requests") << true;
    }

    void removingTheStopFileEndsIt()
    {
        QFETCH(bool, withClient);
        Running running;
        startRunning(running);
        if (withClient)
            QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QFile::remove(running.program.stopFile()));
        QVERIFY(running.program.process.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(running.program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(running.program.process.exitCode(), 0);
        QVERIFY(logHas(running, "Stop file not found. Killing Corvane transcode server."));
        QVERIFY(logHas(running, "Terminating running thread"));
    }

    void debugLogsSwitchedOffWhileRunning()
    {
        Running running;
        startRunning(running);
        QVERIFY(QDir().mkpath(QFileInfo(running.program.settingsFile()).path()));
        {
            QSettings settings(running.program.settingsFile(), QSettings::IniFormat);
            settings.setValue("Server/ShowServersDebugLogs", false);
        }
        // Wait for a check to apply it: a request then logs its error but
        // not its message line.
        int n = 100;
        QTRY_VERIFY_WITH_TIMEOUT(running.channel.tell(++n) == -1
                && logHas(running, QString("Wrong stream number: %1 of 0").arg(n))
                && !logHas(running, QString("Tell for stream: %1").arg(n)),
            5000);
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QVERIFY(running.program.stop());
        const QString log = running.program.log();
        QVERIFY(!log.contains("Init transcode stream: 0"));
        QVERIFY(!log.contains("Stop file not found."));
    }

    // A WAV file read through the channel in the server's pieces is the file.
    void wholeFileThroughTheChannel()
    {
        Running running;
        startRunning(running);
        QFile file(m_wav);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();
        const auto init = running.channel.initStream(m_wav, 0);
        QCOMPARE(init.first, 0);
        QCOMPARE(init.second, quint64(original.size() - 44));
        QCOMPARE(running.channel.size(0), qint64(original.size()));
        QByteArray streamed;
        while (streamed.size() < original.size()) {
            QByteArray piece;
            const qint64 got = running.channel.read(
                0, quint64(qMin<qsizetype>(65536, original.size() - streamed.size())), &piece);
            QVERIFY(got > 0);
            streamed += piece;
        }
        QVERIFY(streamed == original);
        QCOMPARE(running.channel.available(0), qint64(0));
    }

    // An MP3 sent without a size is decoded once to measure it; the check of
    // the extension is case-sensitive.
    void mp3SizeIsMeasured()
    {
        const QString lower = m_files.filePath("measure.mp3");
        const QString upper = m_files.filePath("measure.MP3");
        QVERIFY(convertAudioFile(m_wav, lower, { "-c:a", "libmp3lame", "-b:a", "96k" }));
        QVERIFY(QFile::copy(lower, upper));
        const QByteArray reference = referenceDecode(lower, "s16le");
        QVERIFY(!reference.isEmpty());

        Running running;
        startRunning(running);
        const auto measured = running.channel.initStream(lower, 0);
        QCOMPARE(measured.first, 0);
        QCOMPARE(measured.second, quint64(reference.size()));
        QCOMPARE(running.channel.size(0), qint64(reference.size() + 44));

        const auto estimated = running.channel.initStream(upper, 0);
        QCOMPARE(estimated.first, 1);
        QVERIFY(estimated.second != quint64(reference.size()));
        QCOMPARE(running.program.log().count("ffmpgeTranscodeStream::getProperWavSize"), 1);

        // A size the client knows is kept, and not measured again.
        const auto known = running.channel.initStream(lower, 123456);
        QCOMPARE(known.first, 2);
        QCOMPARE(known.second, quint64(123456));
        QCOMPARE(running.program.log().count("ffmpgeTranscodeStream::getProperWavSize"), 1);
    }

    // FLAC files get the FLAC stream: the data is the flac command's
    // decode, read on, and again after going back to 0 from past 5 MiB.
    void flacThroughTheChannel()
    {
        const QString wav = m_files.filePath("long.wav");
        const QString flac = m_files.filePath("long.flac");
        QVERIFY(writeWavFile(wav, 35 * 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac);
        QVERIFY(reference.size() > 5 * 1048576 + 65536);

        Running running;
        startRunning(running);
        const auto init = running.channel.initStream(flac);
        QCOMPARE(init.first, 0);
        QCOMPARE(init.second, quint64(reference.size()));
        QVERIFY(logHas(running, "100: Set source file: " + flac));
        const QByteArray expected = wavHeader(quint32(reference.size()), 2, 44100, 16) + reference;
        QVERIFY(readStream(running.channel, 0, expected.size()) == expected);
        QCOMPARE(running.channel.seek(0, 0), 0);
        QVERIFY(readStream(running.channel, 0, 200000) == expected.left(200000));
    }

    // Three FLAC tracks joined: one header, then each track's decode in
    // turn, also when read again after a seek into the third and back. No
    // data lies beyond the last track.
    void gaplessAlbumThroughTheChannel()
    {
        QStringList tracks;
        QByteArray joined;
        QList<quint64> sizes;
        const QStringList lengths = { "1.3", "0.7", "2.1" };
        for (int i = 0; i < 3; ++i) {
            const QString wav = m_files.filePath(QString("track%1.wav").arg(i));
            tracks.append(m_files.filePath(QString("track%1.flac").arg(i)));
            QVERIFY(!runAudioTool("sox",
                { "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", lengths.at(i), "sine",
                    QString::number(300 + 200 * i) })
                         .isNull());
            QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", tracks.last(), wav }).isNull());
            const QByteArray decoded = flacDecode(tracks.last());
            QVERIFY(!decoded.isEmpty());
            joined += decoded;
            sizes.append(quint64(decoded.size()));
        }

        Running running;
        startRunning(running);
        const qint32 n = running.channel.initGaplessStream();
        QCOMPARE(n, 0);
        // The first track opened to learn its size, the others with the
        // sizes the server stored.
        QCOMPARE(running.channel.addGaplessFile(n, tracks.at(0), 0), qMakePair(qint32(0), sizes.at(0)));
        QCOMPARE(
            running.channel.addGaplessFile(n, tracks.at(1), sizes.at(1)), qMakePair(qint32(0), sizes.at(1)));
        QCOMPARE(
            running.channel.addGaplessFile(n, tracks.at(2), sizes.at(2)), qMakePair(qint32(0), sizes.at(2)));
        QVERIFY(logHas(running, "200: Add a file to gapless playback: " + tracks.at(2)));

        const QByteArray expected = wavHeader(quint32(joined.size()), 2, 44100, 16) + joined;
        QCOMPARE(running.channel.size(n), qint64(expected.size()));
        QVERIFY(readStream(running.channel, n, expected.size()) == expected);

        const qint64 third = 44 + qint64(sizes.at(0) + sizes.at(1)) + 1000;
        QCOMPARE(running.channel.seek(n, quint64(third)), 0);
        QVERIFY(readStream(running.channel, n, 5000) == expected.mid(third, 5000));
        QCOMPARE(running.channel.seek(n, 0), 0);
        QVERIFY(readStream(running.channel, n, expected.size()) == expected);

        QCOMPARE(running.channel.seek(n, quint64(expected.size())), -1);
        QCOMPARE(running.channel.read(n, 100), qint64(-2));
        QVERIFY(logHas(running, "200: Cant find stream number"));
    }

    // An MP3 as the first member, within a second of the stream's creation,
    // is measured and answers 0; one added with a stored size is opened only
    // to be checked against the first, is not measured, and stays shut.
    void gaplessMp3Sizes()
    {
        const QString mp3 = m_files.filePath("gapless.mp3");
        QVERIFY(convertAudioFile(m_wav, mp3, { "-c:a", "libmp3lame" }));
        const QByteArray reference = referenceDecode(mp3, "s16le");
        Running running;
        startRunning(running);
        const qint32 n = running.channel.initGaplessStream();
        QCOMPARE(running.channel.addGaplessFile(n, mp3, 0), qMakePair(qint32(0), quint64(0)));
        QCOMPARE(running.channel.size(n), qint64(reference.size() + 44));
        QCOMPARE(running.channel.addGaplessFile(n, mp3, 4000), qMakePair(qint32(0), quint64(4000)));
        QCOMPARE(running.channel.size(n), qint64(reference.size() + 44 + 4000));
        QCOMPARE(running.program.log().count("ffmpgeTranscodeStream::getProperWavSize"), 1);
        QCOMPARE(running.program.log().count("ffmpegTranscodeStream::init"), 3);
    }

    void readLargerThanTheWindow()
    {
        Running running;
        startRunning(running);
        QCOMPARE(running.channel.initStream(m_wav).first, 0);
        QCOMPARE(running.channel.seek(0, 44), 0);
        QCOMPARE(running.channel.read(0, 2000000, nullptr, 2000000), qint64(-2));
        QVERIFY(logHas(running, "Size more than dataSize: 2000000 < 1048576"));
        QCOMPARE(running.channel.tell(0), qint64(44));
    }

    // A System V semaphore with its per-process undo count would fail near
    // 32767 releases.
    void manyRoundTrips()
    {
        Running running;
        startRunning(running);
        const QByteArray request = encode(qint32(ftTell), qint32(-1));
        const QByteArray expected = encode(qint64(-1));
        for (int i = 0; i < 100000; ++i) {
            if (running.channel.exchange(request, 5000) != expected)
                QFAIL(qPrintable(QString("Round trip %1 failed").arg(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTranscodeServer)
#include "tst_transcodeserver.moc"
