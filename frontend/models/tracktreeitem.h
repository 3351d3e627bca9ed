#ifndef TRACKTREEITEM_H
#define TRACKTREEITEM_H

#include "tracktreecategoryinfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QtGlobal>

class ZelAllTracksContainer;
class ZelTrackLinks;

// One row of a track table: a group (TrackTreeItemContainer), a track
// (TrackTreeItemTrack) or a radio station (TrackTreeItemRadio). Items hold
// ids only; every value a row shows is looked up in the caches when it is
// asked for. A tree is touched by one thread at a time (the filler while it
// builds it, then the GUI thread under the model's mutex), so items take no
// lock of their own.
class TrackTreeItem
{
public:
    enum Kind {
        KindContainer = 1,
        KindTrack = 2,
        KindRadio = 3,
    };

    // Data roles from Qt::UserRole on, by the columns that show them.
    enum Role {
        RoleKind = 32,
        RoleLibraryId = 34,
        RoleId = 35,
        RoleAlbumId = 36,
        RoleName = 37,
        RoleSecondName = 38,
        RoleCover = 39,
        RoleBitDepth = 40,
        RoleGenre = 41,
        RoleSubGenre = 42,
        RoleComposer = 43,
        RoleFormat = 44,
        RoleYear = 45,
        RolePath = 46,
        RoleArtist = 47,
        RoleArtist4 = 50,
        RoleAlbum = 51,
        RoleOrchestra = 52,
        RoleConductor = 53,
        RoleGrouping = 54,
        RoleNumber = 55,
        RoleTime = 56,
        RoleSampleRate = 57,
        RoleInGroup = 58,
        RoleItemText = 66,
        RoleDateAdded = 67,
        RoleDateModified = 68,
        RoleMarked = 69,
        RoleLevel = 71,
        RoleKeyPath = 72,
        RoleHoldsTracks = 73,
        RolePosition = 74,
    };

    TrackTreeItem(ZelAllTracksContainer *tracks, int kind, int position, TrackTreeItem *parent);
    virtual ~TrackTreeItem();
    TrackTreeItem(const TrackTreeItem &) = delete;
    TrackTreeItem &operator=(const TrackTreeItem &) = delete;

    // The second set is handed down only.
    virtual void updateCoverArts(QSet<qint64> &ids, QSet<qint64> &filledIds);
    // Appends the ids of the shown tracks that are in the set (every shown
    // track for an empty set), in display order.
    virtual void collectTracks(const QSet<qint64> &ids, QList<qint64> &result);
    virtual void markTracks(const QSet<qint64> &ids);
    virtual void getMarkedTrackIds(QSet<qint64> &ids);
    virtual void updateTrack(const ZelTrackLinks &links);
    virtual void removeTrack(qint64 id);
    virtual bool addTrack(qint64 id);
    virtual bool fillGroupNames(const ZelTrackLinks &links);
    virtual void filter(const QString &text);
    virtual void sort(int role, Qt::SortOrder order);
    virtual qint64 trackId() const;
    virtual QString itemText() const;
    virtual TrackTreeCategoryInfo categoryInfo() const;
    virtual qint64 radioId() const;
    virtual TrackTreeItem *child(int row, bool visibleOnly) const;
    virtual int childCount(bool visibleOnly) const;
    virtual QVariant data(int role) const = 0;
    // The place in the parent's shown list; -1 when the item is not shown, 0
    // without a parent. Kept by the parent, so it costs no search.
    virtual int row() const;
    // Seconds.
    virtual int totalTime() const;

    int kind() const { return m_kind; }
    int position() const { return m_position; }
    TrackTreeItem *parentItem() const { return m_parent; }
    ZelAllTracksContainer *tracksCache() const { return m_tracks; }

protected:
    friend class TrackTreeItemContainer;

    TrackTreeItem *m_parent;
    ZelAllTracksContainer *m_tracks;
    int m_kind;
    int m_position;
    // Set by the parent whenever its shown list changes.
    int m_row = -1;
};

#endif // TRACKTREEITEM_H
