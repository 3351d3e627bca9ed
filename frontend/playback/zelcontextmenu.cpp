/*
 * Seven permanent actions and a list of playlist entries made anew are assembled into a menu that
 * runs modally. Each permanent action is wired once, in the constructor, to a slot that emits the
 * matching signal, so rebuilding the menu leaves those connections alone. Playlist entries share
 * one handler on their submenu and carry the playlist id as action data.
 */
#include "zelcontextmenu.h"

#include "zelplaylist.h"
#include "zelplaylistscontainer.h"
#include "zelsettings.h"

#include <QAction>
#include <QCursor>
#include <QIcon>
#include <QMenu>

#include <algorithm>

ZelContextMenu::ZelContextMenu(ZelPlaylistsContainer *playlists, QWidget *parent)
    : QWidget(parent)
    , m_playlists(playlists)
{
    // The actions are children of this object, not of a menu: QMenu::addAction() takes no
    // ownership, so they survive the deletion of each pop-up.
    m_shuffleNowAction = new QAction(tr("Shuffle now"), this);
    connect(m_shuffleNowAction, &QAction::triggered, this, &ZelContextMenu::doShuffleNow);
    m_shuffleNextAction = new QAction(tr("Shuffle next"), this);
    connect(m_shuffleNextAction, &QAction::triggered, this, &ZelContextMenu::doShuffleNext);
    m_playNowAction = new QAction(tr("Play Now"), this);
    connect(m_playNowAction, &QAction::triggered, this, &ZelContextMenu::doPlayNow);
    m_playNextAction = new QAction(tr("Play Next"), this);
    connect(m_playNextAction, &QAction::triggered, this, &ZelContextMenu::doPlayNext);
    m_addToQueueAction = new QAction(tr("Add to queue"), this);
    connect(m_addToQueueAction, &QAction::triggered, this, &ZelContextMenu::doAddToQueue);
    m_shuffleToQueueAction = new QAction(tr("Shuffle to queue"), this);
    connect(m_shuffleToQueueAction, &QAction::triggered, this, &ZelContextMenu::doShuffleToQueue);
    m_tagEditorAction
        = new QAction(QIcon(QStringLiteral(":/menu/tools/TagEdit.img")), tr("Open the tag editor"), this);
    connect(m_tagEditorAction, &QAction::triggered, this, &ZelContextMenu::doOpenTagEdit);
}

ZelContextMenu::~ZelContextMenu()
{
    // The menu is created without a parent, so nothing else deletes it.
    delete m_popupMenu;
}

void ZelContextMenu::doShowContextMenu(const QModelIndex &, int, bool forceShuffle, qlonglong excludePlId)
{
    // Deleting the old menu also frees its playlist submenu and that submenu's entries.
    delete m_popupMenu;
    m_popupMenu = nullptr;
    m_popupMenu = new QMenu;
    m_popupMenu->setTitle(tr("Context menu"));

    m_popupMenu->addAction(m_playNowAction);
    m_popupMenu->addAction(m_playNextAction);
    // With forceShuffle all three shuffle entries appear. Without it only "Shuffle now" can, and
    // not when playSelectedSongOnly() is set.
    if (forceShuffle) {
        m_popupMenu->addAction(m_shuffleNowAction);
        m_popupMenu->addAction(m_shuffleNextAction);
    } else if (!ZelSettings::playSelectedSongOnly()) {
        m_popupMenu->addAction(m_shuffleNowAction);
    }
    m_popupMenu->addAction(m_addToQueueAction);
    if (forceShuffle)
        m_popupMenu->addAction(m_shuffleToQueueAction);

    QMenu *playlistMenu = m_popupMenu->addMenu(tr("Add to Playlist"));
    connect(playlistMenu, &QMenu::triggered, this, &ZelContextMenu::doAddToPlaylist);
    QList<ZelPlaylist> playlists;
    if (m_playlists)
        playlists = m_playlists->playlists();
    // By UTF-16 code units: the same order whatever the user's locale.
    std::stable_sort(playlists.begin(), playlists.end(), [](const ZelPlaylist &a, const ZelPlaylist &b) {
        // Capitals sort before small letters: "Zoo" comes before "apple". Playlists with equal
        // names keep the order they came in.
        return QString::compare(a.Name, b.Name, Qt::CaseSensitive) < 0;
    });
    for (const ZelPlaylist &playlist : std::as_const(playlists)) {
        if (playlist.id == excludePlId)
            continue;
        // A menu takes a single "&" as the mark of its shortcut key.
        auto *entry = new QAction(
            QString(playlist.Name).replace(QLatin1Char('&'), QStringLiteral("&&")), playlistMenu);
        // The id identifies the entry, since its text was altered for display ("Rock & Roll"
        // became "Rock && Roll") and names may repeat.
        entry->setData(QVariant(qlonglong(playlist.id)));
        playlistMenu->addAction(entry);
    }

    m_popupMenu->addSeparator();
    m_popupMenu->addAction(m_tagEditorAction);

    // exec() blocks in its own event loop. Its result is not needed, because a chosen action has
    // already reached its slot.
    m_popupMenu->exec(QCursor::pos());
}

void ZelContextMenu::doShuffleNow()
{
    emit ShuffleNow();
}

void ZelContextMenu::doShuffleNext()
{
    emit ShuffleNext();
}

void ZelContextMenu::doPlayNow()
{
    emit PlayNow();
}

void ZelContextMenu::doPlayNext()
{
    emit PlayNext();
}

void ZelContextMenu::doAddToQueue()
{
    emit AddToQueue();
}

void ZelContextMenu::doShuffleToQueue()
{
    emit ShuffleToQueue();
}

void ZelContextMenu::doOpenTagEdit()
{
    emit OpenTagEdit();
}

void ZelContextMenu::doAddToPlaylist(QAction *action)
{
    if (action)
        emit AddToPlaylist(action->data().toLongLong());
}
