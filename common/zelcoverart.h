#ifndef ZELCOVERART_H
#define ZELCOVERART_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One cover image of an album, kept as three files: the full image, a scaled
// preview and a device bitmap.
class ZelCoverArt
{
public:
    ZelCoverArt() = default;
    // The largest side is always 0 until the image has been measured.
    explicit ZelCoverArt(qint64 id, const QString &fileName = QString(), const QString &scaledFileName = QString(),
                         const QString &bmpFileName = QString(), qint64 idAlbum = -1);

    qint64 id = -1;
    QString FileName;
    QString scaledFileName;
    QString BmpFileName;
    qint64 idAlbum = -1;
    qint32 maxAxisResolution = 0;
};

// Stream form: id, idAlbum, FileName, scaledFileName, BmpFileName,
// maxAxisResolution (the album id comes second on the wire).
QDataStream &operator<<(QDataStream &stream, const ZelCoverArt &cover);
QDataStream &operator>>(QDataStream &stream, ZelCoverArt &cover);
QDataStream &operator<<(QDataStream &stream, const QList<ZelCoverArt> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelCoverArt> &list);

Q_DECLARE_METATYPE(ZelCoverArt)

#endif // ZELCOVERART_H
