#ifndef TRACKTREEITEMCONTAINER_H
#define TRACKTREEITEMCONTAINER_H

#include "tracktreeitem.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class TrackFilterMatcher;
class TrackInfoSorter;

// A group row, and the root of every track tree. It owns all its children;
// the shown ones are a subset in display order, rebuilt by filter() and
// reordered by sort(). A child appended (by the filler or addTrack) is not
// shown before the next filter().
class TrackTreeItemContainer : public TrackTreeItem
{
public:
    TrackTreeItemContainer(ZelAllTracksContainer *tracks, int position, TrackTreeItem *parent);
    ~TrackTreeItemContainer() override;

    void updateCoverArts(QSet<qint64> &ids, QSet<qint64> &filledIds) override;
    void collectTracks(const QSet<qint64> &ids, QList<qint64> &result) override;
    void markTracks(const QSet<qint64> &ids) override;
    void getMarkedTrackIds(QSet<qint64> &ids) override;
    void updateTrack(const ZelTrackLinks &links) override;
    // Drops (and deletes) every track row of the id, shown or not, and every
    // group left without rows.
    void removeTrack(qint64 id) override;
    bool addTrack(qint64 id) override;
    // Whether the category node of the key path holds the track itself.
    using GroupHoldsTrack = std::function<bool(const QStringList &keyPath, qint64 id)>;
    // As addTrack, but a group made for a category node takes the track only
    // when that node holds it: a track retagged out of a genre or composer
    // keeps its album, and its old album group there is no longer its place.
    bool addTrack(qint64 id, const GroupHoldsTrack &holds);
    bool fillGroupNames(const ZelTrackLinks &links) override;
    // Shows the rows whose tracks match the text (trackMatchesFilter), every
    // station and every group left with shown rows, in the order the rows
    // were added; reads the tracks cache under one lock.
    void filter(const QString &text) override;
    // Orders the shown rows by the role (stable), then those of every shown
    // group. A group's own rows are ordered when they are first asked for in
    // order (child(), a walk over them) or sorted again: a table of
    // collapsed groups reads nothing of the tracks inside them to show.
    void sort(int role, Qt::SortOrder order) override;
    TrackTreeCategoryInfo categoryInfo() const override;
    TrackTreeItem *child(int row, bool visibleOnly) const override;
    int childCount(bool visibleOnly) const override;
    QVariant data(int role) const override;
    int totalTime() const override;

    // Drops the track rows of every id of the set in one walk, by the rules
    // of removeTrack.
    void removeTracks(const QSet<qint64> &ids);
    void setCategoryInfo(const TrackTreeCategoryInfo &info) { m_info = info; }
    // Takes ownership; the child is shown after the next filter().
    void appendChild(TrackTreeItem *child);
    // Orders every level at once.
    void sortWith(const TrackInfoSorter &sorter);

private:
    // Orders the shown rows of this level by the sort a parent deferred to
    // it, and defers that sort to its shown groups in turn.
    void applyPendingSort() const;
    void sortLevel(const TrackInfoSorter &sorter) const;
    void deferSort(const std::shared_ptr<const TrackInfoSorter> &sorter);
    bool removeTracksWhere(const QSet<qint64> &ids, qint64 single);
    void filterWith(TrackFilterMatcher &matcher, bool showAll);
    void renumberVisible();
    QString commonValue(int role) const;
    QString countText() const;

    TrackTreeCategoryInfo m_info;
    QList<TrackTreeItem *> m_children;
    // Reordered by a deferred sort when it is first read in order.
    mutable QList<TrackTreeItem *> m_visible;
    // A sort of the parent not yet applied to this level; at most one (a
    // second one applies the first before it is deferred).
    mutable std::shared_ptr<const TrackInfoSorter> m_pendingSort;
    // How many of the children are groups.
    int m_groupCount = 0;
};

#endif // TRACKTREEITEMCONTAINER_H
