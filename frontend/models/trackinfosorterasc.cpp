/*
 * Ascending order: texts are normalised while the key is built, so compareText() expects them
 * prepared.
 */
#include "trackinfosorterasc.h"

TrackInfoSorterAsc::TrackInfoSorterAsc(int role, ZelAllTracksContainer *tracks)
    : TrackInfoSorter(role, tracks)
{ }

bool TrackInfoSorterAsc::compareInt(qint64 a, qint64 b) const
{
    return a < b;
}

bool TrackInfoSorterAsc::compareString(const QString &a, const QString &b) const
{
    return compareText(prepareText(a), prepareText(b));
}

QString TrackInfoSorterAsc::prepareText(const QString &text) const
{
    return normaliseSortText(text);
}

bool TrackInfoSorterAsc::compareText(const QString &a, const QString &b) const
{
    // Strictly less, so equal texts answer false both ways, as the sort requires.
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}
