#ifndef EDGEFILES_H
#define EDGEFILES_H

#include "audiofiles.h"
#include "tagdump.h"
#include "wavfixture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

// Small music files at the edges of their formats, made by hand (or by
// ffmpeg and then changed by hand), never by the tag library: the shapes
// that found faults in the save.

inline QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A WAV file of 16-bit mono samples at 8 kHz: "fmt ", the chunks given
// before the data, "data"; the RIFF size counts them all.
inline QByteArray wavFileBytes(const QByteArray &samples, const QByteArray &chunksBefore = QByteArray())
{
    const QByteArray format = wavHeader(0, 1, 8000, 16).mid(12, 24);
    const QByteArray body = "WAVE" + format + chunksBefore + riffChunk("data", samples);
    return "RIFF" + littleEndian32(quint32(body.size())) + body;
}

// Quiet samples that hold, at byte at, two MPEG audio frame headers one
// frame apart (MPEG-1 layer III, 128 kb/s, 44.1 kHz: 417 bytes): what the
// tag library's MPEG reader takes for the start of an MP3 stream.
inline QByteArray samplesWithMpegFrames(int bytes, int at)
{
    QByteArray samples(bytes, '\0');
    const QByteArray header("\xff\xfb\x90\x64", 4);
    samples.replace(at, 4, header);
    samples.replace(at + 417, 4, header);
    return samples;
}

// Quiet samples that hold the bytes "fLaC", a FLAC stream's mark, at byte at.
inline QByteArray samplesWithFlacMark(int bytes, int at)
{
    QByteArray samples(bytes, '\0');
    samples.replace(at, 4, "fLaC");
    return samples;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An M4A file of ffmpeg's with a title, whose tag ("ilst") is followed, in
// its "meta" atom, by a "free" atom that claims 1.3 GB where the file ends:
// the tag library takes it for padding it may fill.
inline bool writeM4aWithFreeAtomPastItsEnd(const QString &path)
{
    if (runAudioTool(QStringLiteral("ffmpeg"),
            { "-nostdin", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.05", "-c:a",
                "aac", "-metadata", "title=Old title", "-fflags", "+bitexact", "-y", path })
            .isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    // The tag must end the file: moov/udta/meta/ilst, each the last atom of
    // the one around it.
    const qsizetype moov = bytes.indexOf("moov") - 4;
    const qsizetype udta = bytes.indexOf("udta", moov) - 4;
    const qsizetype meta = bytes.indexOf("meta", udta) - 4;
    const qsizetype ilst = bytes.indexOf("ilst", meta) - 4;
    if (moov < 0 || udta < moov || meta < udta || ilst < meta
        || ilst + qFromBigEndian<quint32>(bytes.constData() + ilst) != bytes.size())
        return false;
    for (const qsizetype atom : { moov, udta, meta }) {
        const quint32 size = qFromBigEndian<quint32>(bytes.constData() + atom);
        bytes.replace(atom, 4, bigEndian32(size + 8));
    }
    bytes += bigEndian32(0x50000000) + "free";
    return writeBytes(path, bytes);
}

// The format ffprobe finds in a file's content ("wav", "mp3"), or empty.
inline QString ffprobeFormat(const QString &path)
{
    QByteArray out = runAudioTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name", "-of", "default=noprint_wrappers=1:nokey=1",
            path });
    return QString::fromLatin1(out.trimmed());
}

// What is wrong with a WAV file as a RIFF walk reads it: it begins with the
// RIFF header, its RIFF chunk holds it to its last byte, and its "data"
// chunk holds the samples given; empty when all holds.
inline QString wavFault(const QByteArray &bytes, const QByteArray &samples)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return QStringLiteral("it does not begin as a WAV file: ")
            + QString::fromLatin1(bytes.left(12).toHex());
    const qsizetype riffEnd = 8 + qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 4));
    if (riffEnd != bytes.size())
        return QStringLiteral("its RIFF chunk ends at %1 of %2 bytes").arg(riffEnd).arg(bytes.size());
    qsizetype walked = 12;
    QByteArray data;
    for (const auto &[id, chunk] : riffChunksOf(bytes, 12, riffEnd)) {
        walked += 8 + chunk.size();
        if (id == "data")
            data = chunk.left(samples.size());
    }
    if (walked != riffEnd)
        return QStringLiteral("its chunks end at %1, its RIFF chunk at %2").arg(walked).arg(riffEnd);
    return data == samples ? QString() : QStringLiteral("its samples changed");
}

#endif // EDGEFILES_H
