/*
 * Gives a track table row its neutral behaviour: actions do nothing and questions answer with -1,
 * null, zero, false or an empty value. Each kind of item overrides what applies to it, so callers
 * can walk a mixed tree without checking the kind first.
 */
#include "tracktreeitem.h"

TrackTreeItem::TrackTreeItem(ZelAllTracksContainer *tracks, int kind, int position, TrackTreeItem *parent)
    : m_parent(parent)
    , m_tracks(tracks)
    , m_kind(kind)
    , m_position(position)
{ }

TrackTreeItem::~TrackTreeItem() = default;

void TrackTreeItem::updateCoverArts(QSet<qint64> &, QSet<qint64> &) { }
void TrackTreeItem::collectTracks(const QSet<qint64> &, QList<qint64> &) { }
void TrackTreeItem::markTracks(const QSet<qint64> &) { }
void TrackTreeItem::getMarkedTrackIds(QSet<qint64> &) { }
void TrackTreeItem::updateTrack(const ZelTrackLinks &) { }
void TrackTreeItem::removeTrack(qint64) { }

bool TrackTreeItem::addTrack(qint64)
{
    return false;
}

bool TrackTreeItem::fillGroupNames(const ZelTrackLinks &)
{
    return false;
}

void TrackTreeItem::filter(const QString &) { }
void TrackTreeItem::sort(int, Qt::SortOrder) { }

qint64 TrackTreeItem::trackId() const
{
    return -1;
}

QString TrackTreeItem::itemText() const
{
    return QString();
}

TrackTreeCategoryInfo TrackTreeItem::categoryInfo() const
{
    TrackTreeCategoryInfo info;
    // Has to be set, because a fresh info has type 0, which does not say "no group".
    info.type = -1;
    return info;
}

qint64 TrackTreeItem::radioId() const
{
    return -1;
}

TrackTreeItem *TrackTreeItem::child(int, bool) const
{
    return nullptr;
}

int TrackTreeItem::childCount(bool) const
{
    return 0;
}

int TrackTreeItem::row() const
{
    // Only a group is relied on to keep m_row; under another parent it could still be the initial
    // -1.
    if (!m_parent || m_parent->kind() != KindContainer)
        return 0;
    return m_row;
}

int TrackTreeItem::totalTime() const
{
    return 0;
}
