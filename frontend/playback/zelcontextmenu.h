#ifndef ZELCONTEXTMENU_H
#define ZELCONTEXTMENU_H

#include <QModelIndex>
#include <QWidget>

class QAction;
class QMenu;
class ZelPlaylistsContainer;

// The pop-up menu of a track table's rows: the play-queue choices, adding
// the selection to a playlist, and the tag editor. The object is never
// shown: it owns the actions, builds a fresh menu for every pop-up, runs it
// at the mouse cursor and turns the chosen entry into one of its signals. It
// knows nothing of the selection or the queue; whoever opens it connects the
// signals and applies the choice.
class ZelContextMenu : public QWidget
{
    Q_OBJECT

public:
    // The playlists cache is not owned; it gives the "Add to Playlist" entries.
    explicit ZelContextMenu(ZelPlaylistsContainer *playlists, QWidget *parent = nullptr);
    ~ZelContextMenu() override;

public slots:
    // Runs the pop-up at the mouse cursor and returns once it closed; the
    // chosen entry's signal has been emitted by then. The entries depend on
    // forceShuffle and General/PlaySelectedSongOnly; the playlist with the id
    // excludePlId (-1 for none) is not offered. The cell and the number of
    // selected rows do not change the pop-up.
    void doShowContextMenu(
        const QModelIndex &m_type, int sizeTrack, bool forceShuffle, qlonglong excludePlId);

signals:
    void ShuffleNow();
    void ShuffleNext();
    void PlayNow();
    void PlayNext();
    void AddToQueue();
    void ShuffleToQueue();
    void AddToPlaylist(qlonglong plId);
    void OpenTagEdit();

private slots:
    void doShuffleNow();
    void doShuffleNext();
    void doPlayNow();
    void doPlayNext();
    void doAddToQueue();
    void doShuffleToQueue();
    void doOpenTagEdit();
    void doAddToPlaylist(QAction *action);

private:
    QAction *m_shuffleNowAction;
    QAction *m_shuffleNextAction;
    QAction *m_playNowAction;
    QAction *m_playNextAction;
    QAction *m_addToQueueAction;
    QAction *m_shuffleToQueueAction;
    QAction *m_tagEditorAction;
    // The last pop-up, owned; replaced by the next one.
    QMenu *m_popupMenu = nullptr;
    ZelPlaylistsContainer *m_playlists;
};

#endif // ZELCONTEXTMENU_H
