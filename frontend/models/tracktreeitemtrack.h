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
    void setItemText(const QString &text)
    {
        m_itemText = text;
        m_textIsFolder = false;
    }
    // The pseudo file name made when asked: folder + the track's id +
    // ".track.wav". A filler gives every row of one node the same folder
    // text, shared rather than copied.
    void setItemFolder(const QString &folder)
    {
        m_itemText = folder;
        m_textIsFolder = true;
    }
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked) { m_marked = marked; }

private:
    qint64 m_trackId = -1;
    QString m_itemText;
    bool m_marked = false;
    bool m_textIsFolder = false;
};

#endif // TRACKTREEITEMTRACK_H
