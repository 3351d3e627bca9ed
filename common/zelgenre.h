#ifndef ZELGENRE_H
#define ZELGENRE_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// A node of the genre tree; idParent -1 marks a top-level genre.
class ZelGenre
{
public:
    ZelGenre() = default;
    explicit ZelGenre(qint64 id, qint64 idParent = -1, const QString &name = QString());

    qint64 id = -1;
    qint64 idParent = -1;
    QString Name;

    // A genre is the same genre whatever name or parent a copy carries.
    bool operator==(const ZelGenre &other) const { return id == other.id; }
    bool operator!=(const ZelGenre &other) const { return id != other.id; }
};

// Stream form: id, idParent, Name.
QDataStream &operator<<(QDataStream &stream, const ZelGenre &genre);
QDataStream &operator>>(QDataStream &stream, ZelGenre &genre);
QDataStream &operator<<(QDataStream &stream, const QList<ZelGenre> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelGenre> &list);

Q_DECLARE_METATYPE(ZelGenre)

#endif // ZELGENRE_H
