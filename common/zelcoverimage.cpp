/*
 * Builds report entries and streams them with the picture itself inside, with lists going through
 * the shared helpers.
 */
#include "zelcoverimage.h"

#include "zelstream.h"

ZelCoverImage::ZelCoverImage(qint64 idAlbum, const QString &artist, const QString &album, const QImage &image,
                             const QString &fileName)
    : idAlbum(idAlbum)
    , artist(artist)
    , album(album)
    , image(image)
    , fileName(fileName)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelCoverImage &cover)
{
    // Qt writes a QImage as PNG data and a null one as a short marker that reads back as null, so
    // an entry without a picture stays cheap.
    stream << cover.idAlbum << cover.artist << cover.album << cover.image << cover.fileName;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelCoverImage &cover)
{
    stream >> cover.idAlbum >> cover.artist >> cover.album >> cover.image >> cover.fileName;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelCoverImage> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelCoverImage> &list)
{
    return zelReadList(stream, list);
}
