#ifndef TRACKTREEITEMTRACK_H
#define TRACKTREEITEMTRACK_H

#include "tracktreeitem.h"

// A track row: the track's id, the pseudo file name a drag offers for it and
// the mark that says it is playing or selected for a job.
class TrackTreeItemTrack : public TrackTreeItem
{
public:
    TrackTreeItemTrack(ZelAllTracksContainer *tracks, int position, TrackTreeItem *parent);
    ~TrackTreeItemTrack() override;

    qint64 trackId() const override;
    QString itemText() const override;
    QVariant data(int role) const override;

    void setTrackId(qint64 id) { m_trackId = id; }
    void setItemText(const QString &text) { m_itemText = text; }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked) { m_marked = marked; }

private:
    qint64 m_trackId = -1;
    QString m_itemText;
    bool m_marked = false;
};

#endif // TRACKTREEITEMTRACK_H
