#include "audiofiles.h"
#include "ffmpeggaplessstream.h"
#include "logcapture.h"
#include "transcodestreamhelpers.h"
#include "wavfixture.h"

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The gapless stream on WAV members whose bytes tell them apart.
class TestFfmpegGaplessStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_files; // data sizes 1000, 2000 and 3000
    QList<QByteArray> m_data;

    // A 16-bit stereo WAV file of the given data bytes.
    QString writeMember(const QString &name, const QByteArray &data, quint16 channels = 2)
    {
        const QString file = m_dir.filePath(name);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)
            || out.write(wavHeader(quint32(data.size()), channels, 44100, 16) + data) != data.size() + 44)
            return QString();
        return file;
    }

    static QByteArray pattern(int size, int seed)
    {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i)
            data[i] = char((i * 7 + seed * 61 + i / 251) & 0xff);
        return data;
    }

    static QByteArray read(ffmpegGaplessStream &stream, quint64 count, int *result = nullptr)
    {
        return readStreamBytes(stream, count, result);
    }

    // The three members, added as the server adds an album: the first with
    // its size, which opens it, the others with theirs, which do not.
    void addAll(ffmpegGaplessStream &stream)
    {
        const quint64 sizes[] = { 1000, 2000, 3000 };
        for (int i = 0; i < 3; ++i) {
            quint64 size = sizes[i];
            QCOMPARE(stream.addFile(m_files.at(i), size, false), 0);
            QCOMPARE(size, sizes[i]);
        }
    }

    QByteArray joined() const { return m_data.at(0) + m_data.at(1) + m_data.at(2); }

private slots:
    void initTestCase()
    {
        for (int i = 0; i < 3; ++i) {
            m_data.append(pattern(1000 * (i + 1), i));
            m_files.append(writeMember(QString("member%1.wav").arg(i), m_data.last()));
            QVERIFY(!m_files.last().isEmpty());
        }
    }

    void layout()
    {
        ffmpegGaplessStream stream(200);
        addAll(stream);
        quint64 size = 0;
        QCOMPARE(stream.GetSize(size), 0);
        QCOMPARE(size, quint64(6044));

        // 10 header bytes, then the rest of the header and 16 data bytes.
        const QByteArray first = read(stream, 10);
        QCOMPARE(first.left(4), QByteArray("RIFF"));
        QCOMPARE(qFromLittleEndian<quint32>(first.constData() + 4), 6036u);
        const QByteArray second = read(stream, 50);
        QCOMPARE(first + second.left(34), wavHeader(6000, 2, 44100, 16));
        QCOMPARE(second.mid(34), m_data.at(0).left(16));
        quint64 position = 0;
        stream.Tell(position);
        QCOMPARE(position, quint64(60));
        stream.GetAvailable(size);
        QCOMPARE(size, quint64(6044 - 60));
    }

    // A read never crosses a member's end; the next one starts the next
    // member at its data start.
    void readsStopAtTheBoundary_data()
    {
        QTest::addColumn<quint64>("position");
        QTest::addColumn<int>("member");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("firstRead");
        QTest::newRow("end of member 0") << quint64(1034) << 0 << 990 << 10;
        QTest::newRow("end of member 1") << quint64(3043) << 1 << 1999 << 1;
        QTest::newRow("inside member 1") << quint64(2044) << 1 << 1000 << 100;
    }

    void readsStopAtTheBoundary()
    {
        QFETCH(quint64, position);
        QFETCH(int, member);
        QFETCH(int, offset);
        QFETCH(int, firstRead);
        ffmpegGaplessStream stream(200);
        addAll(stream);
        QCOMPARE(stream.Seek(position), 0);
        const QByteArray first = read(stream, 100);
        QCOMPARE(first, m_data.at(member).mid(offset, firstRead));
        if (firstRead < 100)
            QCOMPARE(read(stream, 100), m_data.at(member + 1).left(100));
    }

    void nothingBeyondTheEnd()
    {
        LogCapture log;
        ffmpegGaplessStream stream(200);
        addAll(stream);
        QCOMPARE(stream.Seek(6044), -1);
        int result = 0;
        QVERIFY(read(stream, 10, &result).isEmpty());
        QCOMPARE(result, -3);
        QVERIFY(log.contains("200: Cant find stream number"));
        QCOMPARE(stream.getStreamNumber(999), 0);
        QCOMPARE(stream.getStreamNumber(1000), 1);
        QCOMPARE(stream.getStreamNumber(6000), -1);
    }

    // The whole stream is one header and the members' data; so it is again
    // after seeks into the last member and back, each member read from
    // where its position maps, not from where an earlier pass left it.
    void wholeStreamAndBack()
    {
        ffmpegGaplessStream stream(200);
        addAll(stream);
        const QByteArray expected = wavHeader(6000, 2, 44100, 16) + joined();
        const auto readAll = [&stream] {
            QByteArray all;
            for (int i = 0; i < 100; ++i) {
                const QByteArray piece = read(stream, 700);
                if (piece.isEmpty())
                    break;
                all += piece;
                stream.prepareData();
            }
            return all;
        };
        QCOMPARE(readAll(), expected);
        QCOMPARE(stream.Seek(44 + 4000), 0);
        QCOMPARE(read(stream, 100), m_data.at(2).mid(1000, 100));
        QCOMPARE(stream.Seek(44 + 500), 0);
        QCOMPARE(readAll(), expected.mid(44 + 500));
        QCOMPARE(stream.Seek(0), 0);
        QCOMPARE(readAll(), expected);
    }

    // A member that turns out shorter than the size given for it still
    // fills its slot (silence after its end), and the next member starts
    // where the slot ends.
    void memberShorterThanItsSlot()
    {
        ffmpegGaplessStream stream(200);
        quint64 size = 1000;
        QCOMPARE(stream.addFile(m_files.at(0), size, false), 0);
        size = 2400;
        QCOMPARE(stream.addFile(m_files.at(1), size, false), 0);
        size = 3000;
        QCOMPARE(stream.addFile(m_files.at(2), size, false), 0);
        QCOMPARE(stream.Seek(44 + 1000 + 1900), 0);
        QCOMPARE(read(stream, 1000), m_data.at(1).mid(1900) + QByteArray(400, '\0'));
        QCOMPARE(read(stream, 100), m_data.at(2).left(100));
    }

    // A size given for a member that is not a whole number of frames (one
    // stored for the file when it had another format) still gives a slot of
    // whole frames: the next member starts on a frame, as the header's
    // block alignment says, not in the middle of one.
    void slotsHoldWholeFrames_data()
    {
        QTest::addColumn<quint64>("given");
        QTest::addColumn<quint64>("slot");
        QTest::newRow("half a frame over") << quint64(2002) << quint64(2004);
        QTest::newRow("odd") << quint64(2001) << quint64(2004);
        QTest::newRow("whole") << quint64(2000) << quint64(2000);
    }

    void slotsHoldWholeFrames()
    {
        QFETCH(quint64, given);
        QFETCH(quint64, slot);
        ffmpegGaplessStream stream(200);
        quint64 size = 1000;
        QCOMPARE(stream.addFile(m_files.at(0), size, false), 0);
        size = given;
        QCOMPARE(stream.addFile(m_files.at(1), size, false), 0);
        QCOMPARE(size, slot);
        size = 3000;
        QCOMPARE(stream.addFile(m_files.at(2), size, false), 0);
        quint64 total = 0;
        stream.GetSize(total);
        QCOMPARE(total, 44 + 1000 + slot + 3000);
        QCOMPARE(stream.Seek(44 + 1000 + 1996), 0);
        QCOMPARE(read(stream, 100), m_data.at(1).mid(1996) + QByteArray(int(slot - 2000), '\0'));
        QCOMPARE(read(stream, 100), m_data.at(2).left(100));
    }

    // A file that cannot join is refused when it is added, whether or not
    // the client knows its size (it does once the track has been played on
    // its own), and the stream stays as it was: found only when a read
    // reached it, it was already part of the announced length, and
    // playback broke off there.
    void refusedWhenAdded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<quint64>("size");
        QTest::addColumn<bool>("otherFormat");
        QTest::newRow("other layout, size unknown") << "mono.wav" << quint64(0) << true;
        QTest::newRow("other layout, size known") << "mono.wav" << quint64(1000) << true;
        QTest::newRow("no audio, size known") << "noise.wav" << quint64(1000) << false;
        QTest::newRow("gone, size known") << "gone.wav" << quint64(1000) << false;
    }

    void refusedWhenAdded()
    {
        QFETCH(QString, name);
        QFETCH(quint64, size);
        QFETCH(bool, otherFormat);
        LogCapture log;
        QVERIFY(!writeMember("mono.wav", pattern(1000, 9), 1).isEmpty());
        QFile noise(m_dir.filePath("noise.wav"));
        QVERIFY(noise.open(QIODevice::WriteOnly) && noise.write(QByteArray(4096, 'x')) == 4096);
        noise.close();
        ffmpegGaplessStream stream(200);
        quint64 first = 1000;
        QCOMPARE(stream.addFile(m_files.at(0), first, false), 0);

        const quint64 given = size;
        const int result = stream.addFile(m_dir.filePath(name), size, false);
        if (otherFormat) {
            QCOMPARE(result, ffmpegGaplessStream::FormatDiffers);
            QVERIFY(log.anyContains("mono.wav has 1 channels, 44100 Hz and 16 bits"));
        } else {
            QVERIFY2(result < 0, qPrintable(QString::number(result)));
        }
        QCOMPARE(size, given);
        quint64 total = 0;
        stream.GetSize(total);
        QCOMPARE(total, quint64(1044));
        QCOMPARE(stream.getStreamNumber(1000), -1);

        // The next file of the run joins where the refused one would have.
        size = 2000;
        QCOMPARE(stream.addFile(m_files.at(1), size, false), 0);
        QCOMPARE(stream.Seek(44 + 1000), 0);
        QCOMPARE(read(stream, 100), m_data.at(1).left(100));
    }

    // A member read that fails still moves playback on, over silence, not
    // over what the buffer held before.
    void failedMemberReadIsSilence()
    {
        LogCapture log;
        const QString broken = m_dir.filePath("foreign.flac");
        QVERIFY(writeFlacWithForeignFrames(broken, m_dir.filePath("foreign.wav")));
        ffmpegGaplessStream stream(200);
        quint64 size = 0;
        QCOMPARE(stream.addFile(broken, size, false), 0);
        QCOMPARE(size, quint64(352800));
        QCOMPARE(stream.Seek(44 + 200000), 0);
        int result = -100;
        QCOMPARE(read(stream, 1000, &result), QByteArray(1000, '\0'));
        QCOMPARE(result, 0);
        quint64 position = 0;
        stream.Tell(position);
        QCOMPARE(position, quint64(44 + 201000));
        QVERIFY(log.contains("200: ffmpgeTranscodeStream Read error"));
    }

    // A member that cannot be opened when it is added leaves the stream as
    // it was and hands its error back.
    void memberFailingToOpen()
    {
        ffmpegGaplessStream stream(200);
        quint64 size = 0;
        QVERIFY(stream.addFile(m_dir.filePath("missing.flac"), size, false) < 0);
        QVERIFY(stream.addFile(m_dir.filePath("missing.wav"), size, false) < 0);
        int result = 0;
        read(stream, 10, &result);
        QCOMPARE(result, -2);
        size = 0;
        QCOMPARE(stream.addFile(m_files.at(2), size, false), 0);
        QCOMPARE(size, quint64(3000));
    }
};

QTEST_GUILESS_MAIN(TestFfmpegGaplessStream)
#include "tst_ffmpeggaplessstream.moc"
