#include "trashlabel.h"

#include "logger.h"
#include "zelplaylistscontainer.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>

TrashLabel::TrashLabel(QWidget *parent)
    : QLabel(parent)
{ }

TrashLabel::~TrashLabel() = default;

void TrashLabel::setFull(bool full)
{
    setPixmap(QPixmap(full ? QStringLiteral(":/pic/design/trash_can_full.png")
                           : QStringLiteral(":/pic/design/trash_can_empty.png")));
}

void TrashLabel::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
    setFull(true);
}

void TrashLabel::dragLeaveEvent(QDragLeaveEvent *event)
{
    QLabel::dragLeaveEvent(event);
    setFull(false);
}

void TrashLabel::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    const bool tracks = data->hasFormat(QStringLiteral("__internal/rows"))
        || data->hasFormat(QStringLiteral("__internal/plItems"));
    const bool playlist = !tracks && data->hasFormat(QStringLiteral("__internal/playlist"));
    if (tracks || playlist) {
        // The receiver deletes the current page's selection, and hovering a
        // tab switches the page during the drag: a selection of a page whose
        // view is no longer shown is not what was dragged.
        QWidget *source = dragSource(event);
        if (!source || !source->isVisible()) {
            Logger::message(QStringLiteral("TrashLabel::dropEvent(): the drag's source view is not shown, "
                                           "nothing is deleted"));
        } else if (tracks) {
            // The data belongs to the drag: the ids are copied out of it for
            // a receiver that runs once the drag is over.
            int kind = ZelPlaylistsContainer::mkNone;
            qint64 sourcePlaylist = -1;
            const QList<qint64> ids = ZelPlaylistsContainer::idsFromMimeData(data, &kind, &sourcePlaylist);
            if (kind != ZelPlaylistsContainer::mkPosition)
                sourcePlaylist = -1;
            if (!ids.isEmpty())
                emit tracksDropped(ids, sourcePlaylist);
        } else {
            const QList<qint64> ids = ZelPlaylistsContainer::idsFromString(
                QString::fromUtf8(data->data(QStringLiteral("__internal/playlist"))));
            if (!ids.isEmpty())
                emit playlistsDropped(ids.first());
        }
    } else if (data->hasFormat(QStringLiteral("__internal/radio"))) {
        // The stations are deleted by the ids the data carries: only a drag
        // of this program names stations of this server. Another program's
        // drag (it has no source here) could name any of them.
        if (dragSource(event))
            emit radiosDropped(ZelPlaylistsContainer::idsFromString(
                QString::fromUtf8(data->data(QStringLiteral("__internal/radio")))));
        else
            Logger::message(QStringLiteral("TrashLabel::dropEvent(): stations dragged from another program, "
                                           "nothing is deleted"));
    }
    setFull(false);
    // Left unaccepted: the drag's source sees no completed action.
}

QWidget *TrashLabel::dragSource(const QDropEvent *event) const
{
    return qobject_cast<QWidget *>(event->source());
}
