/*
 * Builders wrap the entry type's init calls so a test can write a queue in one line, and the text
 * functions turn entries back into strings that compare and print easily.
 */
#ifndef QUEUEENTRIES_H
#define QUEUEENTRIES_H

#include "zelplaybackqueuetypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// Play-queue entries for tests, and a short text for each: "10,11,12@1/7"
// (ids @ first position / album) for tracks, "r5" for a station.

using Entry = ZelPlaybackQueueTypes::PlaybackQueueEntery;
using Entries = QList<Entry>;
using Ids = QList<qint64>;

inline Entry track(qint64 id, qint64 position, qint64 album)
{
    Entry entry;
    entry.initAsTrack(id, position, album);
    return entry;
}

// currentIndex counts from 0 within ids. The text form leaves it out, so runs differing only there
// read the same.
inline Entry run(const Ids &ids, qint64 firstPosition, qint64 album, int currentIndex = 0)
{
    Entry entry;
    entry.initAsGaplessTracks(ids, firstPosition, album);
    entry.setCurrentIndex(currentIndex);
    return entry;
}

inline Entry radio(qint64 id)
{
    Entry entry;
    entry.initAsRadio(id);
    return entry;
}

// Radio is tested first, so an invalid station gives "r0" while other invalid entries give an
// empty string.
inline QString entryText(const Entry &entry)
{
    if (entry.isRadio())
        return QStringLiteral("r%1").arg(entry.isValid() ? entry.currentTrackId() : 0);
    if (!entry.isValid())
        return QString();
    QStringList ids;
    for (qint64 id : entry.trackIds())
        ids.append(QString::number(id));
    return QStringLiteral("%1@%2/%3")
        .arg(ids.join(QLatin1Char(',')))
        .arg(entry.firstPosition())
        .arg(entry.albumId());
}

// Invalid entries keep their place as empty strings, so indexes match the queue's.
inline QStringList entriesText(const Entries &entries)
{
    QStringList texts;
    for (const Entry &entry : entries)
        texts.append(entryText(entry));
    return texts;
}

#endif // QUEUEENTRIES_H
