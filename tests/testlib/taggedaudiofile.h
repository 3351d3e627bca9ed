#ifndef TAGGEDAUDIOFILE_H
#define TAGGEDAUDIOFILE_H

#include "audiofiles.h"
#include "zeltag.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <functional>

using TagSetter = std::function<void(ZelTag &)>;

// A real audio file at path (its folders made), tagged by setter when one is
// given; the path, or an empty text when ffmpeg or the tag writing failed.
inline QString makeTaggedAudioFile(const QString &path, const TagSetter &setter = TagSetter())
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !makeAudioFile(path))
        return QString();
    if (setter) {
        ZelTag tag;
        if (!tag.open(path))
            return QString();
        setter(tag);
        if (tag.save() != 0)
            return QString();
    }
    return path;
}

#endif // TAGGEDAUDIOFILE_H
