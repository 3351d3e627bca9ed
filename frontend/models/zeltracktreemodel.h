#ifndef ZELTRACKTREEMODEL_H
#define ZELTRACKTREEMODEL_H

#include "zelfulltrackinfo.h"
#include "zellibrary.h"
#include "zeltaskmanager.h"
#include "zeltrack.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>

class QTreeView;
class TrackTreeItem;
class TrackTreeItemContainer;
class ZelAllCoverArtsContainer;
class ZelAllTracksContainer;
class ZelCategoryTree;
class ZelPlaylistsContainer;
class ZelRadiosContainer;
class ZelTrackTreeModelFiller;

// The item model behind the track table of one library page: the tracks of
// the category node the page shows, as a tree of groups and rows built by the
// filler thread and kept current from the tracks cache. It applies the
// page's filter and sort, marks the playing row, carries drags out and drops
// into a shown playlist, and keeps the user's edits (removed tracks or
// entries, files to add, edited records) until submit() sends them.
//
// Everything runs on the GUI thread except the fill. The mutex guards the
// tree and the pending lists; the read side (index, parent, rowCount, data,
// headerData, flags) never takes it, because a view calls back into it while
// a reset ends under the mutex.
class ZelTrackTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // A row to play: a track or station id and its item kind (2 a track,
    // 3 a station).
    struct PlayEntry
    {
        qint64 id = -1;
        int kind = 0;
    };

    // The caches and the category tree outlive the model.
    ZelTrackTreeModel(const ZelLibrary &library, ZelAllTracksContainer *tracks,
        ZelAllCoverArtsContainer *coverArts, ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios,
        ZelCategoryTree *categoryTree, QObject *parent = nullptr);
    // Stops the filler and waits for it; a tree it still hands over is
    // deleted, and the wait cursor of every fill that never arrived is hidden.
    ~ZelTrackTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // The command channel of the view: 32 and 35 add a file (35 as the paste
    // of a cut), 33 removes an item, 34 removes a track from the disk too.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    void sort(int column, Qt::SortOrder order) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    // Sends the pending edits to the server. Parts too large for one request
    // are not sent; a message over the table says which.
    bool submit() override;
    // Whether the last submit left something unsent as too large.
    bool lastSubmitRefused() const { return m_lastSubmitRefused; }

    virtual void filter(const QString &text);

    // The table view whose current row is kept across rebuilds (its
    // saveCurrentPosition and restoreCurrentPosition slots); none by default.
    void setTreeView(QTreeView *view);
    void setTrackCategoryType(int type, const QStringList &path);
    void resetModel();
    void refreshCoverArts(QSet<qint64> ids, bool askServer);
    ZelFullTrackInfo getTrack(const QModelIndex &index);
    void applySort();
    qint64 itemId(const QModelIndex &index) const;
    QModelIndexList collectIndexes(const QModelIndex &index, bool walkSiblings, int limit) const;
    int collectIndexesFrom(QModelIndexList &list, const QModelIndex &index, bool wholeLevel, int limit) const;
    QList<PlayEntry> getPlayEntries(const QModelIndex &index, bool *isGroup, bool walkSiblings) const;
    int getQueueEntries(
        QList<PlayEntry> &entries, const QModelIndex &index, bool *isGroup, bool wholeLevel) const;
    void setPlayingId(qint64 id);
    void removePlayingId(qint64 id);

    void addChangedTrack(const ZelFullTrackInfo &record);
    // A cover the pending edit sets: submit() sends it with the edit, ahead
    // of it, or not at all when the edit is refused.
    void addChangedCover(const ZelTaskManager::CoverArtRequest &cover);
    void rescanLocation();
    void markTracks(const QSet<qint64> &ids);
    bool takeMarkedTracks();

    int categoryType() const { return m_categoryType; }
    qint64 categoryItemId() const { return m_categoryItemId; }
    QStringList categoryPath() const { return m_categoryPath; }
    ZelLibrary library() const { return m_library; }
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    QString filterText() const { return m_filterText; }

signals:
    void sortingChanged(int column, Qt::SortOrder order, qlonglong senderLibraryId);
    void setProgressText(const QString &text);
    void dataFillFinished();
    void deletePlayingTracks(QList<qlonglong> trackPositions);

public slots:
    void updateTrackList(ZelLibrary lib);
    void updateTracks(ZelLibrary lib, QList<ZelTrack> changedTracks);
    void updateCovers();
    void resetFinished(TrackTreeItemContainer *rootItem);

private:
    // Trees handed over by the filler thread, taken on the GUI thread.
    struct Inbox
    {
        QMutex mutex;
        QList<TrackTreeItemContainer *> roots;
    };

    // The title and text telling what a submit left unsent: tooLarge holds
    // ZelTaskManager::EditPart flags, tracks counts them.
    struct Refusal
    {
        QString title;
        QString text;
    };
    static Refusal refusalOf(int tooLarge, qsizetype tracks, bool anySent);

    TrackTreeItem *itemOf(const QModelIndex &index) const;
    bool isOtherLibrary(const ZelLibrary &lib) const;
    void takeArrivedRoot();
    void collectInto(QModelIndexList &list, const QModelIndex &index, bool walkSiblings, int limit) const;
    // Puts the rows of each group that holds tracks, wherever the list holds
    // them in a run, in their albums' disc and track order.
    void orderAlbumRuns(QModelIndexList &leaves) const;
    void saveViewPosition(const QString &path);
    void restoreViewPosition(const QString &path);
    // Tells the views that the rows of these tracks gained or lost the
    // playing mark.
    void emitPlayingChanged(const QList<qint64> &ids);
    // Call with the mutex held.
    const QSet<qint64> &visibleTrackIds();
    void treeChanged() { m_visibleIdsValid = false; }

    TrackTreeItemContainer *m_root = nullptr;
    ZelLibrary m_library;
    int m_categoryType = 3;
    qint64 m_categoryItemId = -1;
    ZelCategoryTree *m_categoryTree;
    ZelAllTracksContainer *m_tracks;
    ZelPlaylistsContainer *m_playlists;
    ZelRadiosContainer *m_radios;
    QList<ZelFullTrackInfo> m_changedRecords;
    QList<ZelTaskManager::CoverArtRequest> m_changedCovers;
    QList<ZelFullTrackInfo> m_removedRecords;
    QList<qint64> m_removedPlaylistPositions;
    QList<qint64> m_removedQueuePositions;
    QPointer<QTreeView> m_view;
    QString m_filterText;
    // The filter text the latest fill was asked for with.
    QString m_fillFilterText;
    QStringList m_insertedPaths;
    bool m_insertFlag = false;
    QMutex m_mutex;
    int m_sortColumn = 47;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QStringList m_categoryPath;
    std::unique_ptr<ZelTrackTreeModelFiller> m_filler;
    QList<qint64> m_playingIds;
    bool m_lastSubmitRefused = false;

    std::shared_ptr<Inbox> m_inbox;
    // Fills requested whose tree has not been installed yet.
    int m_pendingFills = 0;
    QSet<qint64> m_visibleIds;
    bool m_visibleIdsValid = false;
};

Q_DECLARE_METATYPE(ZelTrackTreeModel::PlayEntry)

#endif // ZELTRACKTREEMODEL_H
