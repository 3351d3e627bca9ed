#ifndef ZELMULTYLINKTABLE_H
#define ZELMULTYLINKTABLE_H

#include <QtGlobal>

// One row of a four-valued link table (Track_Artist, Track_Instrument): a
// track and up to four linked ids. A slot whose record was deleted holds NULL
// in the table and reads as 0.
struct ZelMultyLinkTable
{
    qint64 idTrack = -1;
    qint64 id1 = -1;
    qint64 id2 = -1;
    qint64 id3 = -1;
    qint64 id4 = -1;
};

#endif // ZELMULTYLINKTABLE_H
