#ifndef TRACKINFOSORTERASC_H
#define TRACKINFOSORTERASC_H

#include "trackinfosorter.h"

// Ascending: numbers by value, texts normalised (normaliseSortText) and
// compared letter case aside.
class TrackInfoSorterAsc : public TrackInfoSorter
{
public:
    TrackInfoSorterAsc(int role, ZelAllTracksContainer *tracks);

    bool compareInt(qint64 a, qint64 b) const override;
    bool compareString(const QString &a, const QString &b) const override;

protected:
    QString prepareText(const QString &text) const override;
    bool compareText(const QString &a, const QString &b) const override;
};

#endif // TRACKINFOSORTERASC_H
