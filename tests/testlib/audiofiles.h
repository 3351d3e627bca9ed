#ifndef AUDIOFILES_H
#define AUDIOFILES_H

#include "wavfixture.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>

// Short music files made at test time by ffmpeg (a third of a second of a
// sine tone, no tags), in the format the extension names: mp3, tta, wav,
// aiff, flac, m4a, wma, ogg or wv. False when ffmpeg is missing or failed.
inline bool makeAudioFile(const QString &path)
{
    const QString extension = path.section(QLatin1Char('.'), -1).toLower();
    const QStringList codecs = {
        QStringLiteral("mp3=libmp3lame"),
        QStringLiteral("tta=tta"),
        QStringLiteral("wav=pcm_s16le"),
        QStringLiteral("aiff=pcm_s16be"),
        QStringLiteral("flac=flac"),
        QStringLiteral("m4a=aac"),
        QStringLiteral("wma=wmav2"),
        QStringLiteral("ogg=libvorbis"),
        QStringLiteral("wv=wavpack"),
    };
    QString codec;
    for (const QString &entry : codecs) {
        if (entry.section(QLatin1Char('='), 0, 0) == extension)
            codec = entry.section(QLatin1Char('='), 1);
    }
    if (codec.isEmpty())
        return false;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=440:sample_rate=44100:duration=0.3"),
            QStringLiteral("-map_metadata"), QStringLiteral("-1"), QStringLiteral("-fflags"),
            QStringLiteral("+bitexact"), QStringLiteral("-flags:a"), QStringLiteral("+bitexact"),
            QStringLiteral("-c:a"), codec, QStringLiteral("-y"), path });
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// A short WAV file tagged as ffmpeg tags one: an INFO list of the metadata
// given (ffmpeg's keys: "title", "date", "track", "comment", ...) between the
// format and the data chunks, its texts ending in a zero byte, and ffmpeg's
// own name as the encoder ("ISFT"). False when ffmpeg is missing or failed.
inline bool makeWavTaggedByFfmpeg(const QString &path, const QList<QPair<QString, QString>> &metadata)
{
    QStringList arguments { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
        QStringLiteral("sine=frequency=440:sample_rate=44100:duration=0.3") };
    for (const auto &[key, value] : metadata)
        arguments << QStringLiteral("-metadata") << key + QLatin1Char('=') + value;
    arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-y") << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// The value of one of the file's tags as ffprobe reads it ("title"), exactly
// as it reads it (only the line's end is taken off); a null string when
// ffprobe failed.
inline QString ffprobeTag(const QString &path, const QString &key)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral("format_tags=") + key, QStringLiteral("-of"),
            QStringLiteral("default=noprint_wrappers=1:nokey=1"), path });
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitStatus() != QProcess::NormalExit
        || ffprobe.exitCode() != 0)
        return QString();
    QByteArray out = ffprobe.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out);
}

// A stereo sine tone of that frequency and length by ffmpeg, 16 bits at
// sampleRate, in the format the extension names (ffmpeg's choice of codec).
inline bool makeToneFile(const QString &path, int frequency, double seconds, int sampleRate = 44100)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                .arg(frequency)
                .arg(sampleRate)
                .arg(seconds),
            QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-sample_fmt"), QStringLiteral("s16"),
            QStringLiteral("-map_metadata"), QStringLiteral("-1"), QStringLiteral("-y"), path });
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit
        && ffmpeg.exitCode() == 0;
}

// Fixtures made with Debian's command-line tools (sox, flac, lame, ffmpeg),
// and reference decodes by the ffmpeg command.

// Runs a tool to its end; its standard output, or a null array when it
// failed (the tool's error output goes to the test's).
inline QByteArray runAudioTool(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return QByteArray();
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(timeoutMs);
        output += process.readAllStandardOutput();
    }
    output += process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(' ') << "failed:" << process.readAllStandardError();
        return QByteArray();
    }
    return output.isNull() ? QByteArray("") : output;
}

// Converts (or encodes) source into target with the ffmpeg command; extra
// arguments go before the target.
inline bool convertAudioFile(const QString &source, const QString &target, const QStringList &extra = {})
{
    return !runAudioTool(QStringLiteral("ffmpeg"),
        QStringList { "-nostdin", "-v", "error", "-y", "-i", source } + extra + QStringList { target })
                .isNull();
}

// The raw PCM the ffmpeg command decodes from file, in a raw sample format
// such as "s16le", "s24le" or "u8".
inline QByteArray referenceDecode(const QString &file, const QString &format)
{
    return runAudioTool(QStringLiteral("ffmpeg"),
        { "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", format, "-" });
}

// The flac command's own decode of file as raw little-endian samples, 8-bit
// ones unsigned as WAV holds them.
inline QByteArray flacDecode(const QString &file, bool unsignedSamples = false)
{
    const QString raw = file + QStringLiteral(".raw");
    if (runAudioTool(QStringLiteral("flac"),
            { "-d", "-s", "-f", "--force-raw-format", "--endian=little",
                unsignedSamples ? "--sign=unsigned" : "--sign=signed", "-o", raw, file })
            .isNull())
        return QByteArray();
    QFile output(raw);
    return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
}

// A broken FLAC file at path: a second of 16-bit stereo whose STREAMINFO
// promises two seconds, followed by the frames of a mono file, on which
// libFLAC's decoding stops. The data size is 352800 bytes; the stereo part
// decodes, from 176400 on nothing does. wav is a scratch file.
inline bool writeFlacWithForeignFrames(const QString &path, const QString &wav)
{
    const auto encode = [&wav](quint16 channels) {
        if (!writeWavFile(wav, 44100, channels, 44100, 16)
            || runAudioTool(QStringLiteral("flac"),
                { "-s", "-f", "--no-padding", "--no-seektable", "-o", wav + ".flac", wav })
                   .isNull())
            return QByteArray();
        QFile file(wav + QStringLiteral(".flac"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray stereo = encode(2);
    const QByteArray mono = encode(1);
    if (stereo.size() < 42 || mono.size() < 42)
        return false;
    // Total samples: the low 4 bits of byte 21 and bytes 22 to 25.
    stereo[21] = char(stereo.at(21) & 0xf0);
    qToBigEndian<quint32>(88200, stereo.data() + 22);
    // The mono file's frames start behind its last metadata block.
    int at = 4;
    while (at + 4 <= mono.size()) {
        const bool last = quint8(mono.at(at)) & 0x80;
        at += 4 + qFromBigEndian<quint32>(mono.constData() + at) % 0x1000000;
        if (last)
            break;
    }
    QFile out(path);
    return out.open(QIODevice::WriteOnly)
        && out.write(stereo + mono.mid(at)) == stereo.size() + mono.size() - at;
}

#endif // AUDIOFILES_H
