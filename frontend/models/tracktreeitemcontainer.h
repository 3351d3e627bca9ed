#ifndef TRACKTREEITEMCONTAINER_H
#define TRACKTREEITEMCONTAINER_H

#include "tracktreeitem.h"

#include <QList>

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
    bool fillGroupNames(const ZelTrackLinks &links) override;
    // Shows the rows whose tracks match the text (trackMatchesFilter), every
    // station and every group left with shown rows, in the order the rows
    // were added; reads the tracks cache under one lock.
    void filter(const QString &text) override;
    // Orders the shown rows by the role (stable), then those of every shown
    // group.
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
    void sortWith(const TrackInfoSorter &sorter);

private:
    bool removeTracksWhere(const QSet<qint64> &ids, qint64 single);
    void filterWith(TrackFilterMatcher &matcher, bool showAll);
    void renumberVisible();
    QString commonValue(int role) const;
    QString countText() const;

    TrackTreeCategoryInfo m_info;
    QList<TrackTreeItem *> m_children;
    QList<TrackTreeItem *> m_visible;
    // How many of the children are groups.
    int m_groupCount = 0;
};

#endif // TRACKTREEITEMCONTAINER_H
