#ifndef AUDIOTOOLS_H
#define AUDIOTOOLS_H

// Audio fixtures made at test time with Debian's command-line tools (sox,
// flac, lame, ffmpeg), and reference decodes by the ffmpeg command.

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace AudioTools {

// Runs a tool to its end; its standard output, or a null array when it
// failed (the tool's error output goes to the test's).
inline QByteArray run(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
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
inline bool ffmpegConvert(const QString &source, const QString &target, const QStringList &extra = {})
{
    return !run(QStringLiteral("ffmpeg"),
        QStringList { "-nostdin", "-v", "error", "-y", "-i", source } + extra + QStringList { target })
                .isNull();
}

// The raw PCM the ffmpeg command decodes from file, in a raw sample format
// such as "s16le", "s24le" or "u8".
inline QByteArray referenceDecode(const QString &file, const QString &format)
{
    return run(QStringLiteral("ffmpeg"),
        { "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", format, "-" });
}

} // namespace AudioTools

#endif // AUDIOTOOLS_H
