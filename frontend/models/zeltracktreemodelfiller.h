#ifndef ZELTRACKTREEMODELFILLER_H
#define ZELTRACKTREEMODELFILLER_H

#include "tracktreecategoryinfo.h"
#include "tracktreeitemcontainer.h"
#include "zelcategorynoderef.h"

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class ZelAllCoverArtsContainer;
class ZelAllTracksContainer;
class ZelCategoryTree;
class ZelPlaylistsContainer;
class ZelRadiosContainer;

// Builds the track tree of one category node on its own thread: the model
// asks with requestFill(), the thread walks the category tree below the node
// under the tree's build mutex, filters the new tree and hands it over with
// finished(). Every request is one complete fill, each reading the request
// as it stands when the fill starts.
class ZelTrackTreeModelFiller : public QThread
{
    Q_OBJECT

public:
    // The caches outlive the filler; the cover-art cache is not read.
    ZelTrackTreeModelFiller(ZelAllTracksContainer *tracks, ZelAllCoverArtsContainer *coverArts,
        ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, QObject *parent = nullptr);
    // Stops the thread and waits for a running fill to end.
    ~ZelTrackTreeModelFiller() override;

    // GUI thread. The tree must outlive the fill.
    void requestFill(ZelCategoryTree *tree, const QString &filterText, const QStringList &path);
    // The thread ends at its next wake-up; a running fill completes first.
    void stop();
    // GUI thread. Takes a tree the model no longer shows and deletes it on
    // the thread after the next fill has been handed over (or when the
    // filler goes), so that freeing a large table costs the GUI nothing.
    void dispose(TrackTreeItemContainer *root);

    // The group record of a category node: its name, key path and id, and
    // for a node that holds tracks its album, album artist and cover.
    static TrackTreeCategoryInfo makeCategoryInfo(
        const ZelCategoryNodeRef &node, ZelAllTracksContainer *tracks);

signals:
    // The receiver owns the tree. Emitted once per fill, from the thread.
    void finished(TrackTreeItemContainer *rootItem);

protected:
    void run() override;

private:
    static TrackTreeCategoryInfo makeCategoryInfo(
        const ZelCategoryNodeRef &node, const QList<qint64> &ids, ZelAllTracksContainer *tracks);
    // Adds the items of the node (and of its children) below parent; the
    // node shown itself (depth -1) and playlists add no group of their own.
    void fillContainer(
        const ZelCategoryNodeRef &node, TrackTreeItemContainer *parent, int depth, int position);
    TrackTreeItemContainer *fill(ZelCategoryTree *tree, const QStringList &path, const QString &filterText);

    ZelAllTracksContainer *m_tracks;
    ZelPlaylistsContainer *m_playlists;
    ZelRadiosContainer *m_radios;
    ZelCategoryTree *m_fillingTree = nullptr;

    // The request, written on the GUI thread and read when a fill starts.
    QMutex m_requestMutex;
    ZelCategoryTree *m_tree = nullptr;
    QStringList m_path;
    QString m_filterText;
    QList<TrackTreeItemContainer *> m_disposed;

    QSemaphore m_wake { 0 };
    std::atomic_bool m_stop { false };
};

#endif // ZELTRACKTREEMODELFILLER_H
