#ifndef ZELTRACKSQUERY_H
#define ZELTRACKSQUERY_H

#include "zellibrary.h"

#include <QList>
#include <QMetaType>

class QDataStream;

// The request for the tracks of some records of a library.
class ZelTracksQuery
{
public:
    // Which kinds of record the ids name.
    enum QueryFlags : quint64 {
        qfArtist = 1,
        qfGenre = 4,
        qfAlbum = 8,
        qfComposer = 16,
        qfGrouping = 32,
    };

    ZelTracksQuery() = default;
    ZelTracksQuery(quint64 flags, const QList<qint64> &ids, const ZelLibrary &library = ZelLibrary());

    quint64 flags = 0;
    // An id of -1 stands for every track of the library.
    QList<qint64> ids;
    ZelLibrary library;
};

// Stream form: flags, ids, library.
QDataStream &operator<<(QDataStream &stream, const ZelTracksQuery &query);
QDataStream &operator>>(QDataStream &stream, ZelTracksQuery &query);
QDataStream &operator<<(QDataStream &stream, const QList<ZelTracksQuery> &list);
QDataStream &operator>>(QDataStream &stream, QList<ZelTracksQuery> &list);

Q_DECLARE_METATYPE(ZelTracksQuery)

#endif // ZELTRACKSQUERY_H
