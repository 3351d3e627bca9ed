#ifndef WAVFIXTURE_H
#define WAVFIXTURE_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QtEndian>

#include <cmath>

// A PCM WAV file made at test time: a 44-byte header and frames of a quiet
// sine (or silence), so tests have a real audio file of a known length.
inline QByteArray wavHeader(quint32 dataSize, quint16 channels, quint32 rate, quint16 bits)
{
    QByteArray header(44, '\0');
    char *h = header.data();
    const quint16 blockAlign = quint16(channels * bits / 8);
    memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(dataSize + 36, h + 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(channels, h + 22);
    qToLittleEndian<quint32>(rate, h + 24);
    qToLittleEndian<quint32>(rate * blockAlign, h + 28);
    qToLittleEndian<quint16>(blockAlign, h + 32);
    qToLittleEndian<quint16>(bits, h + 34);
    memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(dataSize, h + 40);
    return header;
}

// Writes frames of 16-bit stereo (or the given format) with a 440 Hz tone;
// true when the file was written whole.
inline bool writeWavFile(
    const QString &path, int frames, quint16 channels = 2, quint32 rate = 44100, quint16 bits = 16)
{
    const int bytesPerSample = bits / 8;
    QByteArray data(frames * channels * bytesPerSample, '\0');
    for (int frame = 0; frame < frames; ++frame) {
        const double value = 0.25 * std::sin(2 * M_PI * 440.0 * frame / rate);
        for (int c = 0; c < channels; ++c) {
            char *sample = data.data() + (frame * channels + c) * bytesPerSample;
            if (bits == 8) {
                *sample = char(quint8(128 + int(value * 127)));
            } else if (bits == 16) {
                qToLittleEndian<qint16>(qint16(value * 32767), sample);
            } else if (bits == 24) {
                const qint32 v = qint32(value * 8388607);
                sample[0] = char(v & 0xff);
                sample[1] = char((v >> 8) & 0xff);
                sample[2] = char((v >> 16) & 0xff);
            } else {
                qToLittleEndian<qint32>(qint32(value * 2147483647.0), sample);
            }
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(wavHeader(quint32(data.size()), channels, rate, bits) + data) == 44 + data.size();
}

// One RIFF chunk as a file holds it: its id, size and data, and a zero pad
// byte after odd data unless padded is false (as some writers leave it).
inline QByteArray riffChunk(const QByteArray &id, const QByteArray &data, bool padded = true)
{
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(quint32(data.size()), size.data());
    return id + size + data + (padded && data.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

// An ID3v2.3 tag as taggers write one: Latin-1 text frames ("TIT2",
// "TRCK", ...) in order, and zero bytes of padding up to size bytes in all.
inline QByteArray id3v23Tag(const QList<QPair<QByteArray, QByteArray>> &frames, int size = 0)
{
    QByteArray body;
    for (const auto &[id, text] : frames) {
        QByteArray frameSize(4, '\0');
        qToBigEndian<quint32>(quint32(1 + text.size()), frameSize.data());
        body += id + frameSize + QByteArray(3, '\0') + text;
    }
    if (10 + body.size() < size)
        body.append(QByteArray(size - 10 - body.size(), '\0'));
    QByteArray tagSize(4, '\0');
    for (int i = 0; i < 4; ++i)
        tagSize[3 - i] = char((body.size() >> (7 * i)) & 0x7f);
    return QByteArray("ID3\x03\0\0", 6) + tagSize + body;
}

#endif // WAVFIXTURE_H
