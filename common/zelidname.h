#ifndef ZELIDNAME_H
#define ZELIDNAME_H

#include <QString>
#include <QtGlobal>

class QDataStream;

// The shared shape of the records that are only an id and a name (artists,
// composers, conductors, orchestras, instruments, groupings). Each kind is its
// own type so that an artist id is never passed where a composer is meant.
class ZelIdName
{
public:
    qint64 id = -1;
    QString Name;

    // Stream form of every kind: id (qint64), Name.
    void writeTo(QDataStream &stream) const;
    void readFrom(QDataStream &stream);

protected:
    ZelIdName() = default;
    ZelIdName(qint64 id, const QString &name);
};

#endif // ZELIDNAME_H
