#ifndef TRACKTREEITEMRADIO_H
#define TRACKTREEITEMRADIO_H

#include "tracktreeitem.h"

class ZelRadiosContainer;

// An internet-radio station row of a playlist or the play queue; its values
// come from the radios cache.
class TrackTreeItemRadio : public TrackTreeItem
{
public:
    TrackTreeItemRadio(ZelRadiosContainer *radios, int position, TrackTreeItem *parent);
    ~TrackTreeItemRadio() override;

    qint64 radioId() const override;
    QVariant data(int role) const override;

    void setRadioId(qint64 id) { m_radioId = id; }

private:
    qint64 m_radioId = -1;
    ZelRadiosContainer *m_radios;
};

#endif // TRACKTREEITEMRADIO_H
