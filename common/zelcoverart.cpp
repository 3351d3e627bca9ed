/*
 * Builds cover records and streams them field by field, with lists going through the shared
 * helpers.
 */
#include "zelcoverart.h"

#include "zelstream.h"

// maxAxisResolution is no parameter; it keeps its member default of 0 until someone sets it.
ZelCoverArt::ZelCoverArt(qint64 id, const QString &fileName, const QString &scaledFileName,
                         const QString &bmpFileName, qint64 idAlbum)
    : id(id)
    , FileName(fileName)
    , scaledFileName(scaledFileName)
    , BmpFileName(bmpFileName)
    , idAlbum(idAlbum)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelCoverArt &cover)
{
    stream << cover.id << cover.idAlbum << cover.FileName << cover.scaledFileName << cover.BmpFileName
           << cover.maxAxisResolution;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelCoverArt &cover)
{
    // Must mirror the write order exactly: id and idAlbum are both qint64, so swapping them on one
    // side would raise no stream error.
    stream >> cover.id >> cover.idAlbum >> cover.FileName >> cover.scaledFileName >> cover.BmpFileName
        >> cover.maxAxisResolution;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelCoverArt> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelCoverArt> &list)
{
    return zelReadList(stream, list);
}
