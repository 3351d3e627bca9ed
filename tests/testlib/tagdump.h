#ifndef TAGDUMP_H
#define TAGDUMP_H

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

// The chunks between begin and end of a RIFF file's bytes: each id with its
// data and pad byte.
inline QList<QPair<QByteArray, QByteArray>> riffChunksOf(
    const QByteArray &bytes, qsizetype begin, qsizetype end)
{
    QList<QPair<QByteArray, QByteArray>> chunks;
    while (end - begin >= 8) {
        const quint32 size = qFromLittleEndian<quint32>(bytes.constData() + begin + 4);
        const qsizetype padded = qsizetype(size) + (size & 1);
        chunks.append({ bytes.mid(begin, 4), bytes.mid(begin + 8, qMin(padded, end - begin - 8)) });
        begin += 8 + padded;
    }
    return chunks;
}

// A WAV file's chunks: "chunks", the ids of the RIFF chunk's chunks in
// order; "INFO order", the ids of its INFO list's sub-chunks in order; and
// each sub-chunk's bytes (its data and pad byte) as "INFO " and its id.
inline void addRiffDump(const QString &path, QMap<QString, QString> *dump)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF"))
        return;
    QStringList chunkIds;
    QStringList infoIds;
    const qsizetype riffEnd = 8 + qsizetype(qFromLittleEndian<quint32>(bytes.constData() + 4));
    for (const auto &[id, data] : riffChunksOf(bytes, 12, qMin(riffEnd, bytes.size()))) {
        chunkIds.append(QString::fromLatin1(id));
        if (id != "LIST" || !data.startsWith("INFO"))
            continue;
        for (const auto &[itemId, itemData] : riffChunksOf(data, 4, data.size())) {
            infoIds.append(QString::fromLatin1(itemId));
            QString key = QStringLiteral("INFO ") + QString::fromLatin1(itemId);
            while (dump->contains(key))
                key += QLatin1Char('+');
            dump->insert(key, QString::fromLatin1(itemData));
        }
    }
    dump->insert(QStringLiteral("chunks"), chunkIds.join(QLatin1Char(' ')));
    dump->insert(QStringLiteral("INFO order"), infoIds.join(QLatin1Char(' ')));
}

// Everything a music file says, as TagLib reads it: its fields by name, its
// pictures (type, size and MIME type) and, for an MP3 file, its tag layout.
// For a WAV file its ID3 chunk's fields ("ID3 " and the name) and pictures,
// and by a walk of its chunks its INFO list and chunk layout (TagLib's own
// view of a WAV file mixes the two tags).
inline QMap<QString, QString> tagDump(const QString &path)
{
    QMap<QString, QString> dump;
    const QByteArray name = QFile::encodeName(path);
    bool wav = false;
    {
        const TagLib::FileRef file(name.constData());
        if (file.isNull())
            return dump;
        // Told by its content: a ".riff" file is a WAV file too.
        auto *wavFile = dynamic_cast<TagLib::RIFF::WAV::File *>(file.file());
        wav = wavFile;
        const TagLib::PropertyMap properties = !wav ? file.file()->properties()
            : wavFile && wavFile->hasID3v2Tag()     ? wavFile->ID3v2Tag()->properties()
                                                    : TagLib::PropertyMap();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            dump.insert((wav ? QStringLiteral("ID3 ") : QString()) + TStringToQString(it->first),
                TStringToQString(it->second.toString(" | ")));
    }
    QStringList pictures;
    const auto addId3Pictures = [&pictures](TagLib::ID3v2::Tag *tag) {
        for (TagLib::ID3v2::Frame *frame : tag->frameList("APIC")) {
            auto *picture = static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
            pictures.append(QStringLiteral("%1:%2:%3")
                                .arg(picture->type())
                                .arg(picture->picture().size())
                                .arg(TStringToQString(picture->mimeType())));
        }
    };
    if (path.endsWith(QLatin1String(".mp3"))) {
        TagLib::MPEG::File file(name.constData());
        dump.insert(
            QStringLiteral("ID3v1"), file.hasID3v1Tag() ? QStringLiteral("yes") : QStringLiteral("no"));
        dump.insert(QStringLiteral("APE"), file.hasAPETag() ? QStringLiteral("yes") : QStringLiteral("no"));
        if (file.hasID3v2Tag()) {
            dump.insert(QStringLiteral("ID3v2"), QString::number(file.ID3v2Tag()->header()->majorVersion()));
            addId3Pictures(file.ID3v2Tag());
        }
    } else if (path.endsWith(QLatin1String(".flac"))) {
        TagLib::FLAC::File file(name.constData());
        for (TagLib::FLAC::Picture *picture : file.pictureList())
            pictures.append(QStringLiteral("%1:%2:%3")
                                .arg(picture->type())
                                .arg(picture->data().size())
                                .arg(TStringToQString(picture->mimeType())));
    } else if (wav) {
        TagLib::RIFF::WAV::File file(name.constData());
        dump.insert(QStringLiteral("ID3v2"),
            file.hasID3v2Tag() ? QString::number(file.ID3v2Tag()->header()->majorVersion())
                               : QStringLiteral("no"));
        addId3Pictures(file.ID3v2Tag());
        addRiffDump(path, &dump);
    }
    dump.insert(QStringLiteral("pictures"), pictures.join(QLatin1Char(' ')));
    return dump;
}

// The dump without the keys named.
inline QMap<QString, QString> without(QMap<QString, QString> dump, const QStringList &keys)
{
    for (const QString &key : keys)
        dump.remove(key);
    return dump;
}

#endif // TAGDUMP_H
