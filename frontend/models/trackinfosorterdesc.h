#ifndef TRACKINFOSORTERDESC_H
#define TRACKINFOSORTERDESC_H

#include "trackinfosorter.h"

// Descending: numbers by value, texts as they are (not normalised), letter
// case aside; so with punctuation the order is not always the ascending one
// reversed.
class TrackInfoSorterDesc : public TrackInfoSorter
{
public:
    TrackInfoSorterDesc(int role, ZelAllTracksContainer *tracks);

    bool compareInt(qint64 a, qint64 b) const override;
    bool compareString(const QString &a, const QString &b) const override;

protected:
    QString prepareText(const QString &text) const override;
    bool compareText(const QString &a, const QString &b) const override;
};

#endif // TRACKINFOSORTERDESC_H
