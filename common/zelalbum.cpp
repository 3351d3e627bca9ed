/*
 * Builds albums and moves them, singly or in lists, through a data stream. Writing and reading
 * name the same ten fields in the same order, so a field added to one must be added to the other
 * at the same place.
 */
#include "zelalbum.h"

#include "zelstream.h"

// A year passed in wins: 1999 with a release date in 2004 stays 1999, while 0 becomes 2004.
ZelAlbum::ZelAlbum(qint64 id, qint64 idLibrary, const QString &name, const QString &path,
                   const QDateTime &releaseDate, quint32 tracksTotal, quint32 discsTotal, quint32 year,
                   bool compilation, quint32 gapless)
    : id(id)
    , idLibrary(idLibrary)
    , Name(name)
    , Path(path)
    , ReleaseDate(releaseDate)
    , TracksTotal(tracksTotal)
    , DiscsTotal(discsTotal)
    , Year(year)
    , Compilation(compilation)
    , Gapless(gapless)
{
    // Tags often carry a full release date but no separate year.
    if (Year == 0 && ReleaseDate.isValid() && ReleaseDate.date().year() > 0)
        Year = quint32(ReleaseDate.date().year());
}

QDataStream &operator<<(QDataStream &stream, const ZelAlbum &album)
{
    stream << album.id << album.idLibrary << album.Name << album.Path << album.ReleaseDate << album.TracksTotal
           << album.DiscsTotal << album.Year << album.Compilation << album.Gapless;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelAlbum &album)
{
    // The fields are set directly, without the constructor, so a Year of 0 in the stream stays 0.
    stream >> album.id >> album.idLibrary >> album.Name >> album.Path >> album.ReleaseDate >> album.TracksTotal
        >> album.DiscsTotal >> album.Year >> album.Compilation >> album.Gapless;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelAlbum> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelAlbum> &list)
{
    return zelReadList(stream, list);
}
