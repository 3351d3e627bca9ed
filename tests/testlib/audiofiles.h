#ifndef AUDIOFILES_H
#define AUDIOFILES_H

#include <QProcess>
#include <QString>
#include <QStringList>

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

#endif // AUDIOFILES_H
