// Decoding speed of the transcoder through its channel, as the server reads
// a stream (65536-byte reads with the read-ahead between them), against a
// command-line decoder (flac -d for FLAC, the ffmpeg command for MP3)
// decoding the same file to a WAV file, in the same run.
//
// Usage: bench_transcode [mp3|flac] [minutes] [rounds]
// Run it inside scripts/isolated.sh: the transcoder's guard listens on
// loopback ports. Needs sox, lame, flac and ffmpeg.

#include "audiofiles.h"
#include "transcoderclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

using namespace TranscoderClient;

namespace {
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString kind = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("mp3");
    const int minutes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    const int rounds = argc > 3 ? qMax(1, QString::fromLocal8Bit(argv[3]).toInt()) : 5;
    useOwnChannelNames();

    QTemporaryDir dir;
    const QString source = dir.filePath("source.wav");
    const QString file = dir.filePath("bench." + kind);
    // Pink noise, so the encoder has real work and the file a real size.
    if (runAudioTool("sox",
            { "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", QString::number(minutes * 60),
                "pinknoise", "vol", "0.3" })
            .isNull()
        || (kind == "flac" ? runAudioTool("flac", { "-s", "-f", "-o", file, source }).isNull()
                           : runAudioTool("lame", { "--silent", "-b", "192", source, file }).isNull())) {
        out() << "Cannot make the fixture\n";
        return 1;
    }

    // The floor: the format's own command-line decoder (flac -d for FLAC,
    // the ffmpeg command for the rest) decoding the whole file to WAV.
    const QString floorName = kind == "flac" ? QStringLiteral("flac -d") : QStringLiteral("ffmpeg command");
    const QString reference = dir.filePath("reference.wav");
    const auto decodeFloor = [&] {
        return kind == "flac" ? !runAudioTool("flac", { "-d", "-s", "-f", "-o", reference, file }).isNull()
                              : convertAudioFile(file, reference);
    };

    Channel channel;
    Program program;
    if (!program.start() || !channel.waitForStart() || !channel.open()) {
        out() << "The transcoder did not start\n";
        return 1;
    }

    // Floor and transcoder take turns, so both meet the same load on a
    // shared machine; the fastest round of each is the figure, the others
    // show the spread.
    QElapsedTimer clock;
    qint64 bestFloor = -1;
    qint64 bestInit = -1;
    qint64 bestReads = -1;
    qint64 total = 0;
    for (int round = 0; round < rounds; ++round) {
        clock.start();
        if (!decodeFloor()) {
            out() << floorName << " failed\n";
            return 1;
        }
        const qint64 floorMs = qMax<qint64>(1, clock.elapsed());

        clock.restart();
        const auto init = channel.initStream(file, 0);
        const qint64 initMs = clock.elapsed();
        if (init.first < 0) {
            out() << "initStream failed: " << init.first << "\n";
            return 1;
        }
        total = channel.size(init.first);
        clock.restart();
        qint64 done = 0;
        while (done < total) {
            const qint64 got = channel.read(init.first, quint64(qMin<qint64>(65536, total - done)));
            if (got <= 0) {
                out() << "read failed at " << done << ": " << got << "\n";
                return 1;
            }
            done += got;
        }
        const qint64 readMs = qMax<qint64>(1, clock.elapsed());
        channel.freeStream(init.first);
        out() << "round " << round + 1 << ": " << floorName << " " << floorMs << " ms, transcoder init "
              << initMs << " ms, reads " << readMs << " ms ("
              << QString::number(double(floorMs) / readMs, 'f', 2) << "x)\n";
        bestFloor = bestFloor < 0 ? floorMs : qMin(bestFloor, floorMs);
        bestInit = bestInit < 0 ? initMs : qMin(bestInit, initMs);
        bestReads = bestReads < 0 ? readMs : qMin(bestReads, readMs);
    }
    program.stop();
    removeChannelObjects();

    out() << kind << ", " << minutes << " min, " << total << " bytes of WAV, best of " << rounds << "\n";
    out() << floorName << ": " << bestFloor << " ms\n";
    out() << "transcoder: init " << bestInit << " ms, reads " << bestReads << " ms\n";
    out() << "speed against " << floorName
          << " (reads): " << QString::number(double(bestFloor) / bestReads, 'f', 2) << "x\n";
    out() << "speed against " << floorName
          << " (init and reads): " << QString::number(double(bestFloor) / (bestReads + bestInit), 'f', 2)
          << "x\n";
    return 0;
}
