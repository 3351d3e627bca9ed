/*
 * Builds genre nodes and streams them, with lists going through the shared helpers.
 */
#include "zelgenre.h"

#include "zelstream.h"

ZelGenre::ZelGenre(qint64 id, qint64 idParent, const QString &name)
    : id(id)
    , idParent(idParent)
    , Name(name)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelGenre &genre)
{
    // Only the parent's id travels, not its record, so a reader needs the other genres to rebuild
    // a path.
    stream << genre.id << genre.idParent << genre.Name;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelGenre &genre)
{
    stream >> genre.id >> genre.idParent >> genre.Name;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelGenre> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelGenre> &list)
{
    return zelReadList(stream, list);
}
