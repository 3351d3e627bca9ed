#ifndef ZELTAGREADING_H
#define ZELTAGREADING_H

#include <QByteArray>
#include <QString>

#include <array>

// What a reader learns of one music file through ZelTag: the reader that
// knows its format, the fields a scan reads, the embedded picture, and the
// audio as that reader describes it. Taken of a file before a save and of
// the copy saved, it tells whether the copy reads as saved and holds the
// same audio.
struct ZelTagReading
{
    // The tag library's reader of the file's content ("MPEG", "WAV", ...).
    QString format;
    qint64 size = 0;

    QString title;
    QString artist;
    QString album;
    QString genre;
    int year = 0;
    int track = 0;
    // By custom-field index, as ZelTag::customField reads them.
    std::array<QString, 18> custom;
    // A digest of the picture ZelTag::embeddedPicture gives; empty for none.
    QByteArray picture;

    int lengthMs = 0;
    int sampleRate = 0;
    int channels = 0;
    int bitrate = 0;
    int bitsPerSample = 0;
    // Where the audio lies, for a format whose audio a reader of the tags
    // finds cheaply: a WAV file's first "data" chunk's data, an MPEG file's
    // frames; offset -1 for other formats.
    qint64 audioOffset = -1;
    qint64 audioSize = 0;

    // A WAV file's INFO list, as a reader that takes only the list reads
    // it: empty texts and 0 where it holds nothing.
    struct InfoList
    {
        bool read = false;
        QString title;
        QString artist;
        QString album;
        QString genre;
        int year = 0;
        int track = 0;
        std::array<QString, 18> custom;
    };
    InfoList info;
};

#endif // ZELTAGREADING_H
