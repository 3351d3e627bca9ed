#ifndef TAGDUMP_H
#define TAGDUMP_H

#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

// Everything a music file says, as TagLib reads it: its fields by name, its
// pictures (type and size) and, for an MP3 file, its tag layout.
inline QMap<QString, QString> tagDump(const QString &path)
{
    QMap<QString, QString> dump;
    const QByteArray name = QFile::encodeName(path);
    {
        const TagLib::FileRef file(name.constData());
        if (file.isNull())
            return dump;
        const TagLib::PropertyMap properties = file.file()->properties();
        for (auto it = properties.begin(); it != properties.end(); ++it)
            dump.insert(TStringToQString(it->first), TStringToQString(it->second.toString(" | ")));
    }
    QStringList pictures;
    if (path.endsWith(QLatin1String(".mp3"))) {
        TagLib::MPEG::File file(name.constData());
        dump.insert(
            QStringLiteral("ID3v1"), file.hasID3v1Tag() ? QStringLiteral("yes") : QStringLiteral("no"));
        dump.insert(QStringLiteral("APE"), file.hasAPETag() ? QStringLiteral("yes") : QStringLiteral("no"));
        if (file.hasID3v2Tag()) {
            dump.insert(QStringLiteral("ID3v2"), QString::number(file.ID3v2Tag()->header()->majorVersion()));
            for (TagLib::ID3v2::Frame *frame : file.ID3v2Tag()->frameList("APIC")) {
                auto *picture = static_cast<TagLib::ID3v2::AttachedPictureFrame *>(frame);
                pictures.append(QStringLiteral("%1:%2").arg(picture->type()).arg(picture->picture().size()));
            }
        }
    } else if (path.endsWith(QLatin1String(".flac"))) {
        TagLib::FLAC::File file(name.constData());
        for (TagLib::FLAC::Picture *picture : file.pictureList())
            pictures.append(QStringLiteral("%1:%2").arg(picture->type()).arg(picture->data().size()));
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
