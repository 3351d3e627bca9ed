/*
 * Answers a station row's display roles by looking the station up in the radios container at each
 * call, so the row itself stores only its id and position.
 */
#include "tracktreeitemradio.h"

#include "zelradioscontainer.h"

TrackTreeItemRadio::TrackTreeItemRadio(ZelRadiosContainer *radios, int position, TrackTreeItem *parent)
    : TrackTreeItem(nullptr, KindRadio, position, parent)
    , m_radios(radios)
{ }

TrackTreeItemRadio::~TrackTreeItemRadio() = default;

qint64 TrackTreeItemRadio::radioId() const
{
    return m_radioId;
}

QVariant TrackTreeItemRadio::data(int role) const
{
    switch (role) {
    case RoleKind:
        return int(KindRadio);
    case RoleId:
        return m_radioId;
    case RolePosition:
        return m_position;
    case RoleName:
    case RolePath:
    case RoleArtist: {
        // Without a container a default station stands in, and these three roles return its
        // default fields.
        const ZelRadio radio = m_radios ? m_radios->getRadio(m_radioId) : ZelRadio();
        if (role == RoleName)
            return radio.Title;
        if (role == RolePath)
            return radio.Url;
        return radio.genre.Name;
    }
    default:
        return QString();
    }
}
