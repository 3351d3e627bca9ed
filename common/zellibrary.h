#ifndef ZELLIBRARY_H
#define ZELLIBRARY_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// A library: a named root folder. Id -1 is a library not stored yet (and, in
// a query, all libraries).
class ZelLibrary
{
public:
    ZelLibrary() = default;
    ZelLibrary(qint64 id, const QString &name, const QString &path, bool active = true, bool deleted = false);

    qint64 id = -1;
    QString Name;
    QString Path;
    bool Active = true;
    // Not streamed: only the database knows it.
    bool Deleted = false;
};

// Stream form: id, Name, Path, Active.
QDataStream &operator<<(QDataStream &stream, const ZelLibrary &library);
QDataStream &operator>>(QDataStream &stream, ZelLibrary &library);
QDataStream &operator<<(QDataStream &stream, const QList<ZelLibrary> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelLibrary> &list);

Q_DECLARE_METATYPE(ZelLibrary)

#endif // ZELLIBRARY_H
