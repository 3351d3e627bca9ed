// Decoding speed of the transcoder through its channel, as the server reads
// a stream (65536-byte reads with the read-ahead between them), against the
// ffmpeg command decoding the same file to a WAV file, in the same run.
//
// Usage: bench_transcode [mp3|flac] [minutes]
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

    // The floor: the ffmpeg command decoding the whole file to WAV.
    QElapsedTimer clock;
    clock.start();
    if (!convertAudioFile(file, dir.filePath("reference.wav"))) {
        out() << "ffmpeg failed\n";
        return 1;
    }
    const qint64 floorMs = clock.elapsed();

    Channel channel;
    Program program;
    if (!program.start() || !channel.waitForStart() || !channel.open()) {
        out() << "The transcoder did not start\n";
        return 1;
    }
    clock.restart();
    const auto init = channel.initStream(file, 0);
    const qint64 initMs = clock.elapsed();
    if (init.first < 0) {
        out() << "initStream failed: " << init.first << "\n";
        return 1;
    }
    const qint64 total = channel.size(init.first);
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
    program.stop();
    removeChannelObjects();

    out() << kind << ", " << minutes << " min, " << total << " bytes of WAV\n";
    out() << "ffmpeg command: " << floorMs << " ms\n";
    out() << "transcoder: init " << initMs << " ms, reads " << readMs << " ms\n";
    out() << "speed against ffmpeg (reads): " << QString::number(double(floorMs) / readMs, 'f', 2) << "x\n";
    out() << "speed against ffmpeg (init and reads): "
          << QString::number(double(floorMs) / (readMs + initMs), 'f', 2) << "x\n";
    return 0;
}
