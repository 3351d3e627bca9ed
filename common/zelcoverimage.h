#ifndef ZELCOVERIMAGE_H
#define ZELCOVERIMAGE_H

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One entry of the cover-art download report.
class ZelCoverImage
{
public:
    ZelCoverImage() = default;
    ZelCoverImage(qint64 idAlbum, const QString &artist, const QString &album, const QImage &image,
                  const QString &fileName);

    qint64 idAlbum = -1;
    QString artist;
    QString album;
    // Null once the report is full, so it does not grow without bound.
    QImage image;
    QString fileName;
};

// Stream form: idAlbum, artist, album, image, fileName.
QDataStream &operator<<(QDataStream &stream, const ZelCoverImage &cover);
QDataStream &operator>>(QDataStream &stream, ZelCoverImage &cover);
QDataStream &operator<<(QDataStream &stream, const QList<ZelCoverImage> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelCoverImage> &list);

Q_DECLARE_METATYPE(ZelCoverImage)

#endif // ZELCOVERIMAGE_H
