#ifndef ZELALBUM_H
#define ZELALBUM_H

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// An album of a library.
class ZelAlbum
{
public:
    // The bits of Gapless: the low two belong to the album itself; the other
    // two carry the global gapless switch into every album.
    enum GAPLESS_FLAGS {
        gfNone = 0,
        gfAlbumMask = 3,
        gfAllGapless = 4,
        gfAllGaplessOff = 8,
    };

    ZelAlbum() = default;
    // A year of 0 is taken from the release date when it has one.
    explicit ZelAlbum(qint64 id, qint64 idLibrary = -1, const QString &name = QString(),
                      const QString &path = QString(), const QDateTime &releaseDate = QDateTime(),
                      quint32 tracksTotal = 0, quint32 discsTotal = 0, quint32 year = 0, bool compilation = false,
                      quint32 gapless = 0);

    qint64 id = -1;
    qint64 idLibrary = -1;
    QString Name;
    QString Path;
    QDateTime ReleaseDate;
    quint32 TracksTotal = 0;
    quint32 DiscsTotal = 0;
    quint32 Year = 0;
    bool Compilation = false;
    quint32 Gapless = 0;
};

// Stream form: the ten fields in declaration order.
QDataStream &operator<<(QDataStream &stream, const ZelAlbum &album);
QDataStream &operator>>(QDataStream &stream, ZelAlbum &album);
QDataStream &operator<<(QDataStream &stream, const QList<ZelAlbum> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelAlbum> &list);

Q_DECLARE_METATYPE(ZelAlbum)
Q_DECLARE_METATYPE(ZelAlbum::GAPLESS_FLAGS)

#endif // ZELALBUM_H
