/*
 * Checks the FFmpeg stream from opening to the last byte: fixtures are written as WAV or encoded
 * from one short tone, read back through the stream and compared with the fixture's own bytes or
 * with a reference decode. The stream counts positions as a WAV file does, a 44-byte header and
 * then samples, so for plain WAV fixtures a stream offset is also a file offset. Tests that read
 * open a stream of their own, so no playback position carries over; what they share is the
 * temporary directory and the source tone in it. Further tests cover the header alone, files that
 * must be refused, and the labels the factory gives.
 */
#include "audiofiles.h"
#include "ffmpegtranscodestream.h"
#include "logcapture.h"
#include "transcodestream.h"
#include "transcodestreamhelpers.h"
#include "wavfixture.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>

// The FFmpeg stream and the WAV framing every single-file stream shares,
// on fixtures made at test time.
class TestFfmpegTranscodeStream : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and removed with the test object. Fixtures stay here until then, so
    // tests with several rows build a file name from the row, or take it from there, to keep one
    // row from reading another's file.
    QTemporaryDir m_dir;
    // 132300 frames of 4 bytes, 529200 data bytes. Tests that convert it only read it; one that
    // changed it would alter the input of those after it.
    QString m_source; // 3 s of stereo 16-bit at 44100 Hz

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Hands back a stream object also when opening fails: unopenableFilesFail still asks it for
    // inited(). Success has to be read from result, where 0 means opened and a negative value
    // means refused.
    static std::unique_ptr<ffmpegTranscodeStream> open(const QString &file, int *result = nullptr)
    {
        return openTranscodeStream<ffmpegTranscodeStream>(file, 500, result);
    }

    static QByteArray read(ffmpegTranscodeStream &stream, quint64 count)
    {
        return readStreamBytes(stream, count);
    }

    // The whole data part, read in the server's usual pieces with the
    // read-ahead between them.
    static QByteArray readAllData(ffmpegTranscodeStream &stream)
    {
        // Starts behind the header, wherever earlier reads left the stream, so the result holds
        // samples only and can be compared directly with a raw decode.
        stream.Seek(44);
        QByteArray all;
        const quint64 size = stream.wavDataSize();
        while (quint64(all.size()) < size) {
            // The last piece is cut to what is left: 529200 bytes take eight reads of 65536 and
            // one of 4912.
            const QByteArray piece = read(stream, qMin<quint64>(65536, size - all.size()));
            // A read that yields nothing ends the loop, since the size would otherwise never be
            // reached and the test would hang. Callers see the failure as data shorter than
            // wavDataSize().
            if (piece.isEmpty())
                break;
            all += piece;
            stream.prepareData();
        }
        return all;
    }

    // Writes a WAV fixture (see writeWavFile) and returns its bytes; empty
    // when it could not be written.
    static QByteArray wavBytes(
        const QString &file, int frames, quint16 channels = 2, quint32 rate = 44100, quint16 bits = 16)
    {
        // The file need not exist yet: it is opened only after writeWavFile has succeeded. The
        // returned bytes include the 44-byte header, so callers index them with stream positions,
        // or skip 44 to get at the samples.
        QFile raw(file);
        if (!writeWavFile(file, frames, channels, rate, bits) || !raw.open(QIODevice::ReadOnly))
            return QByteArray();
        return raw.readAll();
    }

    // Reads a header field byte by byte order, not by the machine's own, so the checks hold on any
    // host. The caller makes sure that four bytes from the offset on are there; nothing is checked
    // here.
    static quint32 le32(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint32>(bytes.constData() + at);
    }
    static quint16 le16(const QByteArray &bytes, int at)
    {
        return qFromLittleEndian<quint16>(bytes.constData() + at);
    }

private slots:
    // Qt Test runs this slot before the others and skips them if it fails, so the tests can rely
    // on the source file being there.
    void initTestCase()
    {
        m_source = path("source.wav");
        QVERIFY(writeWavFile(m_source, 3 * 44100));
    }

    void header_data()
    {
        QTest::addColumn<quint64>("size");
        QTest::addColumn<quint32>("riff");
        QTest::addColumn<quint32>("data");
        QTest::newRow("1000 bytes") << quint64(1000) << quint32(1036) << quint32(1000);
        // The size fields have 32 bits, so the data size stops at 4294967295 - 44 = 4294967251,
        // and the RIFF size is that plus 36, 4294967287. Cut to 32 bits instead, 5000000000 would
        // be announced as 705032704.
        QTest::newRow("beyond 32 bits")
            << quint64(5000000000) << quint32(4294967287u) << quint32(4294967251u);
        // The limit itself goes through unchanged, which pins the edge of the capping from below.
        QTest::newRow("largest that fits")
            << quint64(4294967251u) << quint32(4294967287u) << quint32(4294967251u);
        QTest::newRow("empty") << quint64(0) << quint32(36) << quint32(0);
    }

    void header()
    {
        QFETCH(quint64, size);
        QFETCH(quint32, riff);
        QFETCH(quint32, data);
        QByteArray bytes(44, '\0');
        // Two channels of 3 bytes make a block alignment of 6, and 48000 * 6 = 288000 is the byte
        // rate checked below. Rate and width differ from the source tone's, so values fixed to
        // that format would show.
        fillWavHeader(bytes.data(), 2, 48000, 3, 24, size);
        QCOMPARE(bytes.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(bytes, 4), riff);
        QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(le32(bytes, 16), 16u);
        QCOMPARE(le16(bytes, 20), quint16(1));
        QCOMPARE(le16(bytes, 22), quint16(2));
        QCOMPARE(le32(bytes, 24), 48000u);
        QCOMPARE(le32(bytes, 28), 48000u * 6);
        QCOMPARE(le16(bytes, 32), quint16(6));
        QCOMPARE(le16(bytes, 34), quint16(24));
        QCOMPARE(bytes.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(bytes, 40), data);
    }

    void tenSecondsOfStereo_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("44100") << 44100;
        QTest::newRow("22050") << 22050;
    }

    void tenSecondsOfStereo()
    {
        QFETCH(int, rate);
        const QString file = path(QString("ten-%1.wav").arg(rate));
        QVERIFY(writeWavFile(file, 10 * rate, 2, quint32(rate), 16));
        // Set to a value that is neither success nor an error expected here, so the check for 0
        // proves that opening did write a result.
        int result = -100;
        auto stream = open(file, &result);
        QCOMPARE(result, 0);
        QCOMPARE(stream->bps(), 16u);
        QCOMPARE(stream->channels(), 2u);
        // Ten seconds of 4-byte frames, 40 bytes for each unit of rate: 1764000 at 44100 Hz.
        // GetSize() adds the 44 header bytes to this, wavDataSize() does not.
        QCOMPARE(stream->wavDataSize(), quint64(40 * rate));
        quint64 size = 0;
        QCOMPARE(stream->GetSize(size), 0);
        QCOMPARE(size, quint64(40 * rate + 44));

        // A stored size is kept in whole frames (4 bytes here) and even.
        stream->setStoredWavSize(5000000000);
        QCOMPARE(stream->GetSize(size), 0);
        QCOMPARE(size, quint64(5000000044));
        // Rounding goes up to the next whole frame: 1001 is 250 frames and one byte, so 251
        // frames, 1004 bytes, are kept.
        stream->setStoredWavSize(1001);
        QCOMPARE(stream->wavDataSize(), quint64(1004));
    }

    void oddStoredSizeOfMono()
    {
        const QString file = path("mono.wav");
        QVERIFY(writeWavFile(file, 1000, 1, 8000, 16));
        auto stream = open(file);
        // Mono frames have 2 bytes, so the same 1001 becomes 1002 here and not 1004: the rounding
        // follows the stream's own channel count.
        stream->setStoredWavSize(1001);
        QCOMPARE(stream->wavDataSize(), quint64(1002));
    }

    void readsAcrossTheHeader()
    {
        auto stream = open(m_source);
        QFile file(m_source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray original = file.readAll();

        const QByteArray first = read(*stream, 10);
        QCOMPARE(first.left(4), QByteArray("RIFF"));
        QCOMPARE(le32(first, 4), quint32(stream->wavDataSize() + 36));
        QCOMPARE(first.mid(8, 2), QByteArray("WA"));
        // This read spans the seam: 34 bytes are left of the header and 6 come from the first
        // samples. One call has to deliver both parts, and the position moves by all 40, to 50.
        const QByteArray second = read(*stream, 40);
        QCOMPARE(second.size(), 40);
        QCOMPARE(second.left(34), original.mid(10, 34));
        QCOMPARE(second.mid(34), original.mid(44, 6));
        quint64 position = 0;
        stream->Tell(position);
        QCOMPARE(position, quint64(50));
    }

    // What the stream yields equals what the ffmpeg command decodes.
    void decodesLikeFfmpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("rawFormat");
        QTest::addColumn<quint32>("bits");
        QTest::newRow("mp3") << "tone.mp3" << QStringList { "-c:a", "libmp3lame", "-b:a", "128k" } << "s16le"
                             << 16u;
        QTest::newRow("aac") << "tone.m4a" << QStringList { "-c:a", "aac", "-b:a", "128k" } << "s16le" << 16u;
        QTest::newRow("vorbis") << "tone.ogg" << QStringList { "-c:a", "libvorbis" } << "s16le" << 16u;
        QTest::newRow("wma") << "tone.wma" << QStringList { "-c:a", "wmav2" } << "s16le" << 16u;
        QTest::newRow("wav") << "copy.wav" << QStringList { "-c:a", "pcm_s16le" } << "s16le" << 16u;
        QTest::newRow("aiff") << "tone.aiff" << QStringList { "-c:a", "pcm_s16be" } << "s16le" << 16u;
        QTest::newRow("24-bit wav") << "deep.wav" << QStringList { "-c:a", "pcm_s24le" } << "s24le" << 24u;
        QTest::newRow("8-bit wav") << "small.wav" << QStringList { "-c:a", "pcm_u8" } << "u8" << 8u;
        QTest::newRow("mono mp3 at 22050")
            << "mono.mp3" << QStringList { "-ac", "1", "-ar", "22050", "-c:a", "libmp3lame" } << "s16le"
            << 16u;
    }

    // Each row encodes the source tone and compares the stream with a decode of the same encoded
    // file. Comparing with the source itself would fail for the lossy formats, whose samples
    // differ from what went in.
    void decodesLikeFfmpeg()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(QString, rawFormat);
        QFETCH(quint32, bits);
        const QString file = path(name);
        QVERIFY(convertAudioFile(m_source, file, arguments));
        const QByteArray reference = referenceDecode(file, rawFormat);
        QVERIFY(!reference.isEmpty());

        int result = -100;
        auto stream = open(file, &result);
        QCOMPARE(result, 0);
        QCOMPARE(stream->bps(), bits);
        // A size that broke off inside a frame would leave whatever is played next shifted by part
        // of a sample.
        QVERIFY(stream->wavDataSize() % (stream->channels() * bits / 8) == 0);
        const QByteArray decoded = readAllData(*stream);
        QCOMPARE(quint64(decoded.size()), stream->wavDataSize());
        // The announced size may be an estimate, so the two lengths can differ and only the shared
        // part is compared. The check below keeps that part above nine tenths of the reference;
        // without it a nearly empty decode would pass.
        const qsizetype common = qMin(decoded.size(), reference.size());
        // The estimate may be somewhat off, never wildly.
        QVERIFY2(common > reference.size() * 9 / 10,
            qPrintable(QString("%1 of %2").arg(common).arg(reference.size())));
        // Counts up to the first byte that differs, so a failure reports its offset instead of
        // only that the data is unequal.
        qsizetype differs = 0;
        while (differs < common && decoded.at(differs) == reference.at(differs))
            ++differs;
        QCOMPARE(differs, common);

        // Rewound, it yields the same again.
        QCOMPARE(stream->Seek(0), 0);
        // Seeks back and decodes a second time; a decoder that kept state from the first pass
        // would give other samples at the start.
        QVERIFY(readAllData(*stream) == decoded);
    }

    // Containers that know their exact length announce the samples the
    // decoder yields, not a few more: the rest would be silence, which a
    // gapless run plays between two tracks.
    void announcesTheLengthItDecodes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("opus in ogg") << "tone.opus" << QStringList { "-c:a", "libopus" };
        QTest::newRow("vorbis in ogg") << "tone.oga" << QStringList { "-c:a", "libvorbis" };
        QTest::newRow("flac in ogg") << "flac.oga" << QStringList { "-c:a", "flac" };
        QTest::newRow("wavpack") << "tone.wv" << QStringList { "-c:a", "wavpack" };
        QTest::newRow("alac") << "lossless.m4a" << QStringList { "-c:a", "alac" };
    }

    // Stricter than decodesLikeFfmpeg: the announced size has to equal the reference length to the
    // byte, and so does the data, with no allowance for an estimate.
    void announcesTheLengthItDecodes()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        const QString file = path(name);
        QVERIFY(convertAudioFile(m_source, file, arguments));
        const QByteArray reference = referenceDecode(file, "s16le");
        QVERIFY(!reference.isEmpty());

        int result = -100;
        auto stream = open(file, &result);
        QCOMPARE(result, 0);
        QCOMPARE(stream->wavDataSize(), quint64(reference.size()));
        QVERIFY(readAllData(*stream) == reference);
    }

    // An MP4 whose movie header claims a hundred times the length of its
    // audio (a broken muxer, a longer chapter track): the audio track's own
    // sample table tells what is decoded, and the song is not followed by
    // minutes of silence.
    void movieHeaderLongerThanTheAudio()
    {
        const QString file = path("claims.m4a");
        QVERIFY(convertAudioFile(m_source, file, { "-c:a", "aac" }));
        QFile movie(file);
        QVERIFY(movie.open(QIODevice::ReadWrite));
        QByteArray bytes = movie.readAll();
        // Finds the box by its type, and the version byte follows directly. Only version 0 has
        // 32-bit times, so the offset below holds for no other; a missing box gives -1 and stops
        // the test before any byte is read there.
        const int header = bytes.indexOf("mvhd");
        // Version 0: flags, two times and the time scale, then the duration.
        QVERIFY(header > 0 && bytes.at(header + 4) == 0);
        // Past the 4 type bytes come 4 of version and flags, 4 for each of the two times and 4 for
        // the time scale, so the duration starts 16 bytes further on. Box fields are big-endian,
        // unlike those of a WAV header.
        const int at = header + 4 + 16;
        qToBigEndian<quint32>(qFromBigEndian<quint32>(bytes.constData() + at) * 100, bytes.data() + at);
        // Reading left the position at the end of the file, so without the seek the changed copy
        // would be appended and the old header would still be the one found first.
        QVERIFY(movie.seek(0) && movie.write(bytes) == bytes.size());
        movie.close();
        const QByteArray reference = referenceDecode(file, "s16le");
        QVERIFY(!reference.isEmpty());

        int result = -100;
        auto stream = open(file, &result);
        QCOMPARE(result, 0);
        // The upper bound is strict because any excess would be played as silence; the lower one
        // keeps a stream that announces next to nothing from passing.
        QVERIFY2(stream->wavDataSize() <= quint64(reference.size()),
            qPrintable(QString("%1 announced, %2 decoded").arg(stream->wavDataSize()).arg(reference.size())));
        QVERIFY(stream->wavDataSize() >= quint64(reference.size()) * 9 / 10);
    }

    void coverPictureIsNotDecoded()
    {
        const QString plain = path("plain.mp3");
        QVERIFY(convertAudioFile(m_source, plain, { "-c:a", "libmp3lame" }));
        const QString cover = path("cover.png");
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::darkRed);
        QVERIFY(image.save(cover));
        const QString withCover = path("cover.mp3");
        // The audio is copied, not encoded again, so both files carry the same MP3 packets and
        // must decode to the same bytes. Only the picture stream is added.
        QVERIFY(!runAudioTool("ffmpeg",
            { "-nostdin", "-v", "error", "-y", "-i", plain, "-i", cover, "-map", "0", "-map", "1", "-c",
                "copy", "-id3v2_version", "3", "-disposition:v", "attached_pic", withCover })
                     .isNull());
        auto a = open(plain);
        auto b = open(withCover);
        QVERIFY(a->inited() && b->inited());
        QCOMPARE(readAllData(*b), readAllData(*a));
    }

    void seekBackBeyondTheWindow()
    {
        const QString file = path("long.wav");
        const QByteArray original = wavBytes(file, 20 * 44100);
        QVERIFY(!original.isEmpty());

        auto stream = open(file);
        // The file has 3528000 data bytes, and the jump back from 3001000 to 100000 is longer than
        // the 1048576 bytes that tooLargeRead shows as the limit. The data there has to be decoded
        // anew, not taken from what is still held.
        QCOMPARE(stream->Seek(3000000), 0);
        QCOMPARE(read(*stream, 1000), original.mid(3000000, 1000));
        QCOMPARE(stream->Seek(100000), 0);
        QCOMPARE(read(*stream, 1000), original.mid(100000, 1000));
        // The same position again changes nothing; 0 rewinds.
        QCOMPARE(stream->Seek(101000), 0);
        QCOMPARE(read(*stream, 4), original.mid(101000, 4));
        QCOMPARE(stream->Seek(0), 0);
        QCOMPARE(read(*stream, 100).mid(44), original.mid(44, 56));
    }

    // A read of a whole window right after a seek, whatever the frames'
    // sizes, is served whole.
    void wholeWindowRead()
    {
        const QString file = path("window.wav");
        const QByteArray original = wavBytes(file, 20 * 44100);
        QVERIFY(!original.isEmpty());
        auto stream = open(file);
        QCOMPARE(stream->Seek(500044), 0);
        // Takes the largest size a single read may ask for, starting 500000 bytes into the
        // samples. The second read continues where this one ended, so a byte lost or doubled
        // between two full windows would show. Both end well before the file does, at 2597196 of
        // 3528044.
        QCOMPARE(read(*stream, 1048576), original.mid(500044, 1048576));
        QCOMPARE(read(*stream, 1048576), original.mid(500044 + 1048576, 1048576));
    }

    void tooLargeRead()
    {
        LogCapture log;
        auto stream = open(m_source);
        QCOMPARE(stream->Seek(44), 0);
        // The buffer really has the size asked for, so the refusal comes from the stream's own
        // limit. The refused read must not move the position, which is checked last.
        QByteArray buffer(2000000, '\0');
        quint64 got = 0;
        QCOMPARE(stream->Read(buffer.data(), 2000000, got), -1);
        QVERIFY(log.contains("Size more than dataSize: 2000000 < 1048576"));
        quint64 position = 0;
        stream->Tell(position);
        QCOMPARE(position, quint64(44));
    }

    void storedSizeLongerThanTheFilePadsWithSilence_data()
    {
        QTest::addColumn<quint16>("bits");
        QTest::addColumn<char>("silence");
        QTest::newRow("16 bits") << quint16(16) << '\0';
        // 8-bit WAV samples are unsigned with their middle at 128, so silence is 0x80; zero bytes
        // would be the lowest level and sound as a click.
        QTest::newRow("8 bits") << quint16(8) << char(0x80);
    }

    void storedSizeLongerThanTheFilePadsWithSilence()
    {
        QFETCH(quint16, bits);
        QFETCH(char, silence);
        LogCapture log;
        const QString file = path(QString("short%1.wav").arg(bits));
        const QByteArray original = wavBytes(file, 1000, 2, 44100, bits);
        QVERIFY(!original.isEmpty());
        const int real = original.size() - 44;

        auto stream = open(file);
        stream->setStoredWavSize(real + 200);
        // Starts 100 bytes before the real end, so one read gets 100 bytes of sound and 100 of
        // padding. With 16 bits the file has 4000 data bytes, 4200 are announced and the read
        // starts at 3944.
        QCOMPARE(stream->Seek(44 + real - 100), 0);
        const QByteArray tail = read(*stream, 200);
        QCOMPARE(tail.left(100), original.right(100));
        QCOMPARE(tail.mid(100), QByteArray(100, silence));
        QVERIFY(log.anyContains("Not enoght data: "));
    }

    // A copy broken off a few bytes into a sample frame: the decoder
    // refuses the part frame at the end, and every read up to it still
    // delivers what the file holds, then silence.
    void fileCutInsideAFrameReadsThrough_data()
    {
        QTest::addColumn<quint16>("bits");
        QTest::addColumn<int>("kept");
        QTest::newRow("16 bits, one byte into a frame") << quint16(16) << 4001;
        QTest::newRow("16 bits, three bytes into a frame of the second packet") << quint16(16) << 4499;
        QTest::newRow("24 bits, two bytes into a frame") << quint16(24) << 3002;
    }

    void fileCutInsideAFrameReadsThrough()
    {
        QFETCH(quint16, bits);
        QFETCH(int, kept);
        const QString file = path(QString("cut%1-%2.wav").arg(bits).arg(kept));
        const QByteArray original = wavBytes(file, 4000, 2, 44100, bits);
        QVERIFY(!original.isEmpty());
        QFile cut(file);
        // Only the file is shortened, after its bytes were read into original. Its header still
        // claims the full length, as it does in a copy that was broken off.
        QVERIFY(cut.resize(44 + kept));
        const int frame = 2 * bits / 8;
        // Integer division drops the part frame: 4499 / 4 * 4 = 4496 leaves out 3 bytes, and 3002
        // / 6 * 6 = 3000 leaves out 2. From this point on silence is expected, so the bytes of the
        // part frame must not come through.
        const int whole = kept / frame * frame;

        auto stream = open(file);
        // The size the client knows from the whole file.
        stream->setStoredWavSize(quint64(original.size() - 44));
        int result = -100;
        // Asks for header and data in one read, 16044 bytes for the 16-bit rows and 24044 for the
        // 24-bit one, so the broken end lies inside the read and must not make it fail.
        const QByteArray data = readStreamBytes(*stream, stream->wavDataSize() + 44, &result);
        QCOMPARE(result, 0);
        QCOMPARE(data.mid(44, whole), original.mid(44, whole));
        QCOMPARE(data.mid(44 + whole), QByteArray(data.size() - 44 - whole, '\0'));
    }

    void eightBitIsUnsigned()
    {
        const QString file = path("unsigned.wav");
        const QByteArray original = wavBytes(file, 4410, 1, 44100, 8);
        QVERIFY(!original.isEmpty());
        auto stream = open(file);
        QCOMPARE(stream->bps(), 8u);
        // The samples must come through unchanged; taken as signed, each would be off by 128.
        QCOMPARE(readAllData(*stream), original.mid(44));
    }

    // A file that names other files (a concat list dressed as an MP3) opens
    // nothing else.
    void fileListsAreRefused()
    {
        const QString list = path("list.mp3");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The list names the source tone, which exists and decodes, so a negative result cannot
        // come from a missing target.
        file.write("ffconcat version 1.0\nfile '" + QFile::encodeName(m_source) + "'\n");
        file.close();
        // Starts as 0, the value of success, so the test passes only if opening reports an error
        // itself.
        int result = 0;
        auto stream = open(list, &result);
        QVERIFY(result < 0);
    }

    void notAudioFails()
    {
        const QString text = path("text.mp3");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
        file.close();
        int result = 0;
        auto stream = open(text, &result);
        QVERIFY(result < 0);
    }

    // Files FFmpeg refuses to open with one of its own error codes, and
    // files it opens that cannot be converted to the header's format (more
    // channels than the resampler takes): the result is negative, so it
    // never passes for a stream number, and the server serves the file as
    // it is instead of a stream whose every read fails.
    void unopenableFilesFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("WAV of 0 Hz") << "zero-hz";
        QTest::newRow("MP4 cut before its index") << "cut-mp4";
        QTest::newRow("WAV of 65 channels") << "65-channels";
        QTest::newRow("24-bit WAV of 100 channels") << "100-channels";
    }

    void unopenableFilesFail()
    {
        QFETCH(QString, kind);
        QString file;
        if (kind == "zero-hz") {
            file = path("zero-hz.wav");
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The header is complete and data follows it; the rate of 0 is the only thing wrong
            // with the file.
            out.write(wavHeader(4000, 2, 0, 16) + QByteArray(4000, '\x11'));
        } else if (kind == "65-channels") {
            file = path("65-channels.wav");
            QVERIFY(writeWavFile(file, 4410, 65));
        } else if (kind == "100-channels") {
            file = path("100-channels.wav");
            QVERIFY(writeWavFile(file, 4410, 100, 44100, 24));
        } else {
            const QString whole = path("whole.m4a");
            QVERIFY(convertAudioFile(m_source, whole, { "-c:a", "aac" }));
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            file = path("cut.m4a");
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The index (moov) comes after the audio data.
            out.write(in.read(in.size() / 2));
        }
        int result = 0;
        auto stream = open(file, &result);
        QVERIFY2(result < 0, QByteArray::number(result));
        QVERIFY(!stream->inited());
    }

    void exactMp3Size()
    {
        const QString file = path("measure.mp3");
        QVERIFY(convertAudioFile(m_source, file, { "-c:a", "libmp3lame" }));
        const QByteArray reference = referenceDecode(file, "s16le");
        auto stream = open(file);
        // Measures the length by decoding instead of estimating it, so the size afterwards equals
        // the reference to the byte. An MP3 opened without this call is only held to the nine
        // tenths of decodesLikeFfmpeg.
        QCOMPARE(stream->calculateProperWavSize(), 0);
        QCOMPARE(stream->wavDataSize(), quint64(reference.size()));
        // It is back at the start.
        QCOMPARE(readAllData(*stream), reference);
    }

    void factoryLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("label");
        // The label is a base for the kind of stream plus the number passed in, here 3: the stream
        // class tested here is opened with 500, and FLAC files get 100. The last suffix decides,
        // so a.flac.mp3 counts as MP3, and case does not matter.
        QTest::newRow("mp3") << "a.mp3" << 503;
        QTest::newRow("flac.mp3") << "a.flac.mp3" << 503;
        QTest::newRow("flac") << "a.flac" << 103;
        QTest::newRow("FLAC") << "/music/A.FLAC" << 103;
    }

    void factoryLabels()
    {
        QFETCH(QString, name);
        QFETCH(int, label);
        // The factory returns a plain pointer that the caller owns. The named files do not exist,
        // so the choice has to be made from the name alone, without opening anything.
        std::unique_ptr<transcodeStream> stream(getTranscodeStream(name, 3));
        QCOMPARE(stream->stNum(), label);
    }
};

QTEST_GUILESS_MAIN(TestFfmpegTranscodeStream)
#include "tst_ffmpegtranscodestream.moc"
