/*
 * Builds library records and streams them, with lists going through the shared helpers.
 */
#include "zellibrary.h"

#include "zelstream.h"

ZelLibrary::ZelLibrary(qint64 id, const QString &name, const QString &path, bool active, bool deleted)
    : id(id)
    , Name(name)
    , Path(path)
    , Active(active)
    , Deleted(deleted)
{
}

QDataStream &operator<<(QDataStream &stream, const ZelLibrary &library)
{
    stream << library.id << library.Name << library.Path << library.Active;
    return stream;
}

QDataStream &operator>>(QDataStream &stream, ZelLibrary &library)
{
    // Deleted is left as it was: false in a fresh object, but the old value in a reused one, so
    // read into a new ZelLibrary.
    stream >> library.id >> library.Name >> library.Path >> library.Active;
    return stream;
}

QDataStream &operator<<(QDataStream &stream, const QList<ZelLibrary> &list)
{
    return zelWriteList(stream, list);
}

QDataStream &operator>>(QDataStream &stream, QList<ZelLibrary> &list)
{
    return zelReadList(stream, list);
}
