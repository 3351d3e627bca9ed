#ifndef ZELRADIO_H
#define ZELRADIO_H

#include "zelgenre.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// An internet radio station.
class ZelRadio
{
public:
    qint64 id = -1;
    QString Title;
    QString Url;
    ZelGenre genre;
    // Not streamed: the station came from the station-list service.
    bool Autopopulated = false;
};

// Stream form: id, Title, genre (in its own form), Url.
QDataStream &operator<<(QDataStream &stream, const ZelRadio &radio);
QDataStream &operator>>(QDataStream &stream, ZelRadio &radio);
QDataStream &operator<<(QDataStream &stream, const QList<ZelRadio> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelRadio> &list);

Q_DECLARE_METATYPE(ZelRadio)

#endif // ZELRADIO_H
