#ifndef ZELTRACKCATEGORYTREEMODEL_H
#define ZELTRACKCATEGORYTREEMODEL_H

#include "zellibrary.h"
#include "zeltaskeventlistener.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <functional>

class CategoryTreeItem;
class QMessageBox;
class QMimeData;
class QTreeView;
class ZelPlaylist;
class ZelRadio;
class ZelRadioDialog;
class ZelRenameDialog;
class ZelAllTracksContainer;
class ZelCategoryTree;
class ZelDialogRunner;
class ZelPlaylistsContainer;
class ZelRadiosContainer;

// The category tree on the left of a library page: the root categories the
// server enables, every playlist under "Playlists", and below the other
// categories only the nodes on the path of the remembered selection. Each row
// shows its name and count. The model keeps the current item and the expanded
// top-level rows of its view across the resets every library change causes.
class ZelTrackCategoryTreeModel : public QAbstractItemModel, public ZelTaskEventListener
{
    Q_OBJECT

public:
    enum Role {
        RoleType = 32,
        RoleId = 34,
        RoleName = 35,
        RolePath = 37,
    };

    ZelTrackCategoryTreeModel(const ZelLibrary &library, ZelAllTracksContainer *tracks,
        ZelPlaylistsContainer *playlists, ZelRadiosContainer *radios, ZelCategoryTree *tree,
        QObject *parent = nullptr);
    ~ZelTrackCategoryTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Role 32 checks a dropped track id, 33 renames a playlist (or edits a
    // station), 34 deletes after asking, 35 sets copyOnDrop.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
        const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;

    // The page's "Add to Playlist": copies the dragged or selected items to
    // the playlist; nothing leaves its source.
    void addTracksToPlaylist(const QMimeData *data, qint64 playlistId);
    // Appends the pending items to the target; with removeFromSource, entries
    // (positions) leave the playlist the drag data names, which is sent.
    void moveDroppedItems(ZelPlaylist &target, bool removeFromSource);
    // The playlist-name dialog's check: refuses an empty name, else creates
    // or renames the playlist (with the pending items) and sends it.
    bool acceptPlaylistName(const QString &name);
    // The radio editor's check: sends a station with a title, an address and,
    // when new, a title of its own; otherwise warns and refuses.
    bool validateRadio(const ZelRadio &radio);

    ZelRenameDialog *playlistNameDialog() const { return m_playlistNameDialog; }
    ZelRadioDialog *radioDialog() const { return m_radioDialog; }
    // Opens the radio editor on the station (as every dialog of the model,
    // from the event loop).
    void editRadio(const ZelRadio &radio);
    // The page is about to go: the playlist-name dialog, the radio editor
    // and a question or warning of the model still on screen are closed,
    // and nothing they were opened for is sent. A closed dialog that held
    // the user's typing, and a closed deletion question, say so, beginning
    // with the reason (none when it is empty).
    void closeDialogs(const QString &reason = QString());
    bool copyOnDrop() const { return m_copyOnDrop; }

    // The pending drop, shared by every page: the ids, their kind and, for
    // entries of a playlist, the playlist they came from (-1 otherwise).
    static QList<qint64> pendingDropIds;
    static int pendingDropKind;
    static qint64 pendingDropSource;

    void executeTask(ZelTask *task, QDataStream *stream) override;

    void setTreeView(QTreeView *view) { m_view = view; }
    void saveCurrentTreeView();
    void restoreCurrentTreeView();
    // Makes the remembered category's node the view's current one again;
    // no row is opened or closed.
    void selectRememberedCategory();
    // Rebuilds the item tree; call between beginResetModel and endResetModel.
    void resetModel();

    // The category the page shows: the type and key path of the last save.
    int categoryType() const { return m_savedType; }
    QStringList categoryPath() const { return m_savedPath; }
    // Makes the category the remembered one and selects it in the view.
    void setCategory(int type, const QStringList &path);

    // The category type a server category name stands for; 0 for any other
    // text (exact, case-sensitive).
    static int categoryTypeFromName(const QString &name);

    ZelLibrary library() const { return m_library; }
    // The item of the latest flags() query: the one under a moving drag.
    CategoryTreeItem *dropItem() const { return m_dropItem; }

signals:
    void updateTrackList(ZelLibrary library);
    void updateList(int caller, ZelLibrary library);
    void setProgressText(QString text);

public slots:
    void updateTrackCategoriesList();
    void updateTrackCategoriesList(ZelLibrary lib);
    void updatePlaylists();
    void updateModel();
    void updateRadios(bool refreshPlaylists);
    void updateRadios();
    void deletePlaylist(bool silent);
    void deletePlaylist();
    // Deletes the playlist of that id, after asking unless silent.
    void deletePlaylist(qint64 id, bool silent);
    void deleteRadio(bool silent);
    void deleteRadio();
    void addNewPlaylist();
    void addNewRadio();

private:
    CategoryTreeItem *itemOf(const QModelIndex &index) const;
    // Rebuilds one category of the page's tree under its build mutex, which
    // the track table's filler holds while it walks the tree.
    void rebuildCategory(int type);
    // Runs the function from the event loop (the model's dialog runner), not
    // inside the drop, click or key that asked for it.
    void runFromEventLoop(std::function<void()> run);
    // Runs the playlist-name dialog; the pending items go when it is
    // cancelled, or when the model goes while it runs.
    void runPlaylistNameDialog(const QString &text);
    // Runs the radio editor on the station.
    void runRadioDialog(const ZelRadio &radio);
    // Asks whether to delete the playlist; deleteFile tells whether its file
    // goes too. False when the user declines, or the model went meanwhile.
    bool confirmPlaylistDeletion(qint64 id, bool *deleteFile);
    // Adds the pending drop to the playlist with that id and sends it.
    void dropOnPlaylist(qint64 playlistId, bool removeFromSource);
    // Reads the drag data into the pending drop.
    void takePendingDrop(const QMimeData *data);

    CategoryTreeItem *m_rootItem = nullptr;
    // Written by the const flags(): it follows the item under a drag.
    mutable CategoryTreeItem *m_dropItem = nullptr;
    ZelCategoryTree *m_tree;
    ZelAllTracksContainer *m_tracks;
    ZelPlaylistsContainer *m_playlists;
    ZelRadiosContainer *m_radios;
    ZelLibrary m_library;
    QTreeView *m_view = nullptr;
    QList<int> m_expandedRows;
    int m_savedType = -1;
    QStringList m_savedPath;
    bool m_categoriesKnown = false;
    ZelRenameDialog *m_playlistNameDialog;
    ZelRadioDialog *m_radioDialog;
    mutable qint64 m_editedPlaylistId = -1;
    mutable qint64 m_editedRadioId = -1;
    bool m_copyOnDrop = false;
    // Whether the name dialog's last run ended with an accepted name.
    bool m_nameAccepted = false;
    // The radio editor's warning on screen, if any.
    QPointer<QMessageBox> m_openBox;
    // Runs the model's dialogs and questions from the event loop; goes with
    // the model.
    ZelDialogRunner *m_runner;
};

#endif // ZELTRACKCATEGORYTREEMODEL_H
