#include "audiofiles.h"
#include "flactranscodestream.h"
#include "logcapture.h"
#include "transcodestream.h"
#include "transcodestreamhelpers.h"
#include "wavfixture.h"

#include <FLAC/stream_encoder.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

// The FLAC stream on files made at test time: by the flac command from WAV
// files, and by libFLAC's encoder where the samples themselves matter.
class TestFlacTranscodeStream : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static std::unique_ptr<flacTranscodeStream> open(const QString &file, int *result = nullptr)
    {
        return openTranscodeStream<flacTranscodeStream>(file, 100, result);
    }

    static QByteArray read(flacTranscodeStream &stream, quint64 count)
    {
        return readStreamBytes(stream, count);
    }

    // Mono samples of the given width written by libFLAC's encoder.
    static bool encodeFlac(const QString &file, unsigned bits, const std::vector<FLAC__int32> &samples)
    {
        FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
        if (!encoder)
            return false;
        FLAC__stream_encoder_set_channels(encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
        FLAC__stream_encoder_set_sample_rate(encoder, 8000);
        bool ok
            = FLAC__stream_encoder_init_file(encoder, QFile::encodeName(file).constData(), nullptr, nullptr)
            == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
        ok = ok
            && FLAC__stream_encoder_process_interleaved(encoder, samples.data(), unsigned(samples.size()));
        ok = FLAC__stream_encoder_finish(encoder) && ok;
        FLAC__stream_encoder_delete(encoder);
        return ok;
    }

private slots:
    // Files of the usual formats: the header describes the data, and the
    // data is what the flac command decodes.
    void decodesLikeFlac_data()
    {
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<quint32>("rate");
        QTest::addColumn<quint16>("bits");
        QTest::addColumn<int>("frames");
        QTest::newRow("16-bit stereo") << quint16(2) << quint32(44100) << quint16(16) << 100000;
        QTest::newRow("24-bit stereo") << quint16(2) << quint32(96000) << quint16(24) << 50001;
        QTest::newRow("8-bit mono, unsigned") << quint16(1) << quint32(22050) << quint16(8) << 30001;
        QTest::newRow("16-bit six channels") << quint16(6) << quint32(48000) << quint16(16) << 20000;
    }

    void decodesLikeFlac()
    {
        QFETCH(quint16, channels);
        QFETCH(quint32, rate);
        QFETCH(quint16, bits);
        QFETCH(int, frames);
        const QString name = QString("tone-%1-%2-%3").arg(channels).arg(rate).arg(bits);
        const QString wav = path(name + ".wav");
        const QString flac = path(name + ".flac");
        QVERIFY(writeWavFile(wav, frames, channels, rate, bits));
        // A plain WAV header names no speaker positions for six channels.
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "--channel-map=none", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac, bits == 8);
        const quint64 dataSize = quint64(frames) * channels * (bits / 8);
        QCOMPARE(quint64(reference.size()), dataSize);

        int result = -100;
        auto stream = open(flac, &result);
        QCOMPARE(result, 0);
        QCOMPARE(stream->channels(), quint32(channels));
        QCOMPARE(stream->sampleRate(), rate);
        QCOMPARE(stream->bps(), quint32(bits));
        QCOMPARE(stream->wavDataSize(), dataSize);
        quint64 size = 0;
        QCOMPARE(stream->GetSize(size), 0);
        QCOMPARE(size, dataSize + 44);

        QByteArray all;
        while (quint64(all.size()) < size) {
            const QByteArray piece = read(*stream, qMin<quint64>(65536, size - all.size()));
            QVERIFY(!piece.isEmpty());
            all += piece;
            stream->prepareData();
        }
        QCOMPARE(all.left(44), wavHeader(quint32(dataSize), channels, rate, bits));
        QVERIFY(all.mid(44) == reference);
    }

    // Samples written through libFLAC come out as WAV holds them: whole
    // bytes, little-endian, 8 bits unsigned, odd widths shifted up.
    void sampleBytes_data()
    {
        QTest::addColumn<unsigned>("bits");
        QTest::addColumn<QList<int>>("samples");
        QTest::addColumn<quint32>("outputBits");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("24 bits") << 24u << QList<int> { -1, 1, -8388608 } << 24u
                                 << QByteArray::fromHex("ffffff010000000080");
        QTest::newRow("16 bits") << 16u << QList<int> { -1, 258 } << 16u << QByteArray::fromHex("ffff0201");
        QTest::newRow("8 bits") << 8u << QList<int> { -128, 0, 127, -1 } << 8u
                                << QByteArray::fromHex("0080ff7f");
        QTest::newRow("12 bits to 16")
            << 12u << QList<int> { -1, 2047, -2048, 1 } << 16u << QByteArray::fromHex("f0fff07f00801000");
        QTest::newRow("20 bits to 24")
            << 20u << QList<int> { -1, 524287 } << 24u << QByteArray::fromHex("f0fffff0ff7f");
    }

    void sampleBytes()
    {
        QFETCH(unsigned, bits);
        QFETCH(QList<int>, samples);
        QFETCH(quint32, outputBits);
        QFETCH(QByteArray, bytes);
        const QString file = path(QString("samples%1.flac").arg(bits));
        // The samples first, then a longer run of them so the encoder has a
        // real block.
        std::vector<FLAC__int32> values(samples.cbegin(), samples.cend());
        for (int i = 0; i < 1000; ++i)
            values.push_back(samples.at(i % samples.size()));
        QVERIFY(encodeFlac(file, bits, values));

        int result = -100;
        auto stream = open(file, &result);
        QCOMPARE(result, 0);
        QCOMPARE(stream->sourceBits(), quint32(bits));
        QCOMPARE(stream->bps(), outputBits);
        QCOMPARE(stream->wavDataSize(), quint64(values.size()) * (outputBits / 8));
        const QByteArray header = read(*stream, 44);
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 34), quint16(outputBits));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 32), quint16(outputBits / 8));
        QCOMPARE(read(*stream, quint64(bytes.size())).toHex(), bytes.toHex());
    }

    // Files the stream cannot serve fail init, so the server serves them as
    // they are.
    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not flac") << "text";
        QTest::newRow("no sample count") << "unknown length";
        QTest::newRow("no sample rate") << "zero rate";
        QTest::newRow("a rate the frames do not have") << "other rate";
    }

    void refusedFiles()
    {
        QFETCH(QString, kind);
        LogCapture log;
        const QString file = path(kind + ".flac");
        if (kind == "text") {
            QFile text(file);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(20000, 'x'));
        } else if (kind == "unknown length") {
            // As an encoder writing to a pipe leaves it: STREAMINFO with a
            // sample count of 0.
            QVERIFY(encodeFlac(file, 16, std::vector<FLAC__int32>(5000, 100)));
            QFile flac(file);
            QVERIFY(flac.open(QIODevice::ReadWrite));
            QByteArray bytes = flac.readAll();
            QCOMPARE(bytes.left(4), QByteArray("fLaC"));
            bytes[21] = char(bytes.at(21) & 0xf0);
            bytes.replace(22, 4, QByteArray(4, '\0'));
            QVERIFY(flac.seek(0));
            QCOMPARE(flac.write(bytes), bytes.size());
        } else if (kind == "other rate") {
            // STREAMINFO says 48000 Hz; the frames name their 8000 Hz
            // themselves.
            QVERIFY(encodeFlac(file, 16, std::vector<FLAC__int32>(5000, 100)));
            QFile flac(file);
            QVERIFY(flac.open(QIODevice::ReadWrite));
            QByteArray bytes = flac.readAll();
            QCOMPARE(bytes.left(4), QByteArray("fLaC"));
            bytes[18] = char(0x0b);
            bytes[19] = char(0xb8);
            bytes[20] = char(bytes.at(20) & 0x0f);
            QVERIFY(flac.seek(0));
            QCOMPARE(flac.write(bytes), bytes.size());
        } else if (kind == "zero rate") {
            // STREAMINFO's 20 bits of sample rate, from byte 18 on, cleared.
            QVERIFY(encodeFlac(file, 16, std::vector<FLAC__int32>(5000, 100)));
            QFile flac(file);
            QVERIFY(flac.open(QIODevice::ReadWrite));
            QByteArray bytes = flac.readAll();
            QCOMPARE(bytes.left(4), QByteArray("fLaC"));
            bytes[18] = 0;
            bytes[19] = 0;
            bytes[20] = char(bytes.at(20) & 0x0f);
            QVERIFY(flac.seek(0));
            QCOMPARE(flac.write(bytes), bytes.size());
        }
        int result = 0;
        auto stream = open(file, &result);
        QCOMPARE(result, -2);
        QVERIFY(!stream->inited());
        QVERIFY(log.anyContains("ERROR: reading metadata"));
        quint64 got = 0;
        char buffer[64];
        QCOMPARE(stream->Read(buffer, sizeof buffer, got), -1);
        if (kind == "missing")
            QVERIFY(log.anyContains(
                "ERROR: initializing decoder: FLAC__STREAM_DECODER_INIT_STATUS_ERROR_OPENING_FILE"));
    }

    // Reads and seeks anywhere, backwards beyond the window too, and reads
    // larger than the window, all give the data at their position.
    void readsAnywhere()
    {
        const QString wav = path("long.wav");
        const QString flac = path("long.flac");
        // 40 s of 16-bit stereo: about 7 MB of data.
        QVERIFY(writeWavFile(wav, 40 * 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac, false);
        QVERIFY(reference.size() > 6 * 1048576);

        auto stream = open(flac);
        const auto check = [&](quint64 position, quint64 count) {
            if (stream->Seek(position) != 0)
                return false;
            const QByteArray got = read(*stream, count);
            return got == reference.mid(qsizetype(position - 44), qsizetype(count));
        };
        QVERIFY(check(6 * 1048576, 70000));
        QVERIFY(check(5 * 1048576 + 3, 1000));
        QVERIFY(check(100001, 65536));
        // A read of three windows at once loses nothing of its start.
        QVERIFY(check(2000044, 3 * 1048576));
        QVERIFY(check(44, 3 * 1048576));
        // Past 5 MiB, then back to 0: the header again, then the data.
        QVERIFY(check(5 * 1048576, 4));
        QCOMPARE(stream->Seek(0), 0);
        QByteArray again;
        while (again.size() < reference.size() + 44) {
            again += read(*stream, 65536);
            stream->prepareData();
        }
        QVERIFY(again.mid(44, reference.size()) == reference);

        // A read of the data's end and beyond it: silence after the end.
        QCOMPARE(stream->Seek(44 + reference.size() - 100), 0);
        const QByteArray tail = read(*stream, 300);
        QVERIFY(tail.left(100) == reference.right(100));
        QCOMPARE(tail.mid(100), QByteArray(200, '\0'));
    }

    // A decoder that stops on broken frames fails the read that needs them,
    // and changes nothing; the data before them still reads.
    void decoderFailureFailsTheRead()
    {
        const QString file = path("foreign.flac");
        QVERIFY(writeFlacWithForeignFrames(file, path("foreign.wav")));
        auto stream = open(file);
        QCOMPARE(stream->wavDataSize(), quint64(352800));
        QCOMPARE(stream->Seek(44 + 200000), 0);
        quint64 got = 0;
        QByteArray buffer(1000, '\0');
        QCOMPARE(stream->Read(buffer.data(), 1000, got), -1);
        quint64 position = 0;
        stream->Tell(position);
        QCOMPARE(position, quint64(44 + 200000));
        QCOMPARE(stream->Seek(44 + 1000), 0);
        QCOMPARE(read(*stream, 1000).size(), 1000);
    }

    // A stored size longer than the file: silence after the file's end,
    // also far beyond it, and the file's data still where it was.
    void storedSizeLongerThanTheFile()
    {
        const QString wav = path("stored.wav");
        const QString flac = path("stored.flac");
        QVERIFY(writeWavFile(wav, 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac);
        auto stream = open(flac);
        stream->setStoredWavSize(quint64(reference.size()) + 3 * 1048576);
        QCOMPARE(stream->Seek(44 + reference.size() + 2 * 1048576), 0);
        QCOMPARE(read(*stream, 1000), QByteArray(1000, '\0'));
        QCOMPARE(stream->Seek(44 + reference.size() - 100), 0);
        QCOMPARE(read(*stream, 300), reference.right(100) + QByteArray(200, '\0'));
        QCOMPARE(stream->Seek(44), 0);
        QVERIFY(read(*stream, 1000) == reference.left(1000));
    }

    // A file cut short: the missing end is silence, and reads succeed.
    void truncatedFile()
    {
        const QString wav = path("cut.wav");
        const QString flac = path("cut.flac");
        QVERIFY(writeWavFile(wav, 5 * 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac, false);
        QFile file(flac);
        QVERIFY(file.resize(file.size() / 2));

        LogCapture log;
        auto stream = open(flac);
        QVERIFY(stream->inited());
        QCOMPARE(stream->wavDataSize(), quint64(reference.size()));
        QCOMPARE(stream->Seek(44 + reference.size() - 1000), 0);
        QCOMPARE(read(*stream, 1000), QByteArray(1000, '\0'));
        QCOMPARE(stream->Seek(44), 0);
        QVERIFY(read(*stream, 1000) == reference.left(1000));
    }

    // Where the file's frames end before the data size says (the file cut
    // short, or STREAMINFO claiming more samples than it holds), the rest
    // is silence found once: reading through it, as a renderer plays on,
    // decodes the file no second time: decoding it again from the start at
    // each read would hold the transcoder, and every other stream with it,
    // for the whole file's decoding time per read.
    void silenceBeyondTheFramesIsFoundOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cut short") << "cut";
        QTest::newRow("sample count too large") << "count";
    }

    void silenceBeyondTheFramesIsFoundOnce()
    {
        QFETCH(QString, kind);
        const QString wav = path("tail.wav");
        const QString flac = path("tail-" + kind + ".flac");
        QVERIFY(writeWavFile(wav, 40 * 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
        const QByteArray reference = flacDecode(flac, false);
        QFile file(flac);
        if (kind == "cut") {
            QVERIFY(file.resize(file.size() / 4));
        } else {
            // Total samples: the low 4 bits of byte 21 and bytes 22 to 25.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            QCOMPARE(bytes.left(4), QByteArray("fLaC"));
            bytes[21] = char(bytes.at(21) & 0xf0);
            qToBigEndian<quint32>(4 * 40 * 44100, bytes.data() + 22);
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
            file.close();
        }

        LogCapture log;
        auto stream = open(flac);
        QVERIFY(stream->inited());
        const quint64 size = stream->wavDataSize() + 44;
        // From the middle of the silence to the end, in a server's pieces
        // with the read-ahead between them.
        QCOMPARE(stream->Seek(size / 2), 0);
        quint64 position = size / 2;
        while (position < size) {
            const quint64 count = qMin<quint64>(65536, size - position);
            QCOMPARE(read(*stream, count), QByteArray(qsizetype(count), '\0'));
            stream->prepareData();
            position += count;
        }
        QVERIFY2(log.texts().filter("decoding again from the start").size() <= 1,
            qPrintable(log.texts().filter("decoding again from the start").join('\n')));

        // The frames the file holds still read where they are.
        QCOMPARE(stream->Seek(44 + 1000), 0);
        QVERIFY(read(*stream, 1000) == reference.mid(1000, 1000));

        // A file still being copied in has frames behind that end later.
        if (kind == "cut") {
            QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, wav }).isNull());
            const quint64 middle = quint64(reference.size()) / 2 / 4 * 4;
            QCOMPARE(stream->Seek(44 + middle), 0);
            QVERIFY(read(*stream, 1000) == reference.mid(qsizetype(middle), 1000));
        }
    }

    // The file rewritten in place with another format while it streams (a
    // converter writing over it): going back through the decoder meets the
    // new STREAMINFO. The header the client holds stays true: the size and
    // format stay, and frames of the other format fail the read instead of
    // passing for samples of the announced one.
    void fileRewrittenInPlaceKeepsItsFormat_data()
    {
        QTest::addColumn<quint16>("channels");
        QTest::addColumn<quint32>("rate");
        QTest::newRow("six channels") << quint16(6) << quint32(44100);
        QTest::newRow("another rate") << quint16(2) << quint32(48000);
    }

    void fileRewrittenInPlaceKeepsItsFormat()
    {
        QFETCH(quint16, channels);
        QFETCH(quint32, rate);
        const QString flac = path("rewritten.flac");
        const QString other = path("other.flac");
        QVERIFY(writeWavFile(path("first.wav"), 10 * 44100));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "-o", flac, path("first.wav") }).isNull());
        QVERIFY(writeWavFile(path("second.wav"), 10 * int(rate), channels, rate));
        QVERIFY(!runAudioTool("flac", { "-s", "-f", "--channel-map=none", "-o", other, path("second.wav") })
                     .isNull());

        LogCapture log;
        auto stream = open(flac);
        QVERIFY(stream->inited());
        const quint64 size = stream->wavDataSize();
        // Far enough that going back leaves the window.
        QCOMPARE(stream->Seek(44 + 1500000), 0);
        QCOMPARE(read(*stream, 1000).size(), 1000);

        QFile in(other);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QFile out(flac);
        QVERIFY(out.open(QIODevice::ReadWrite | QIODevice::Truncate));
        QVERIFY(out.write(in.readAll()) > 0);
        out.close();

        QCOMPARE(stream->Seek(44), 0);
        int result = 0;
        QVERIFY(readStreamBytes(*stream, 1000, &result).isEmpty());
        QCOMPARE(result, -1);
        QCOMPARE(stream->channels(), quint32(2));
        QCOMPARE(stream->sampleRate(), quint32(44100));
        QCOMPARE(stream->wavDataSize(), size);
        QVERIFY(log.anyContains("The file now holds"));
    }
};

QTEST_GUILESS_MAIN(TestFlacTranscodeStream)
#include "tst_flactranscodestream.moc"
