/*
 * Descending order made by swapping the comparisons, not negating them: equal values still answer
 * false both ways, so a stable sort keeps their order.
 */
#include "trackinfosorterdesc.h"

TrackInfoSorterDesc::TrackInfoSorterDesc(int role, ZelAllTracksContainer *tracks)
    : TrackInfoSorter(role, tracks)
{ }

bool TrackInfoSorterDesc::compareInt(qint64 a, qint64 b) const
{
    return b < a;
}

bool TrackInfoSorterDesc::compareString(const QString &a, const QString &b) const
{
    return compareText(a, b);
}

QString TrackInfoSorterDesc::prepareText(const QString &text) const
{
    return text;
}

bool TrackInfoSorterDesc::compareText(const QString &a, const QString &b) const
{
    return QString::compare(a, b, Qt::CaseInsensitive) > 0;
}
