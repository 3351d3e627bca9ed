#ifndef ZELPLAYLISTSCONTAINER_H
#define ZELPLAYLISTSCONTAINER_H

#include "zellibrary.h"
#include "zelplaylist.h"
#include "zeltaskeventlistener.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

// The frontend's copy of every playlist the server stores, in the server's
// order. Every reply of the server (the category list, an update, a removal)
// carries the complete list, which replaces the copy as a whole; changes go
// to the server and come back with its reply.
//
// Lives on the GUI thread; getPlaylist() may also be called from a reader
// thread, so the list is replaced and read under the mutex.
class ZelPlaylistsContainer : public QObject, public ZelTaskEventListener
{
    Q_OBJECT

public:
    // The kinds of a drop or a move. A playlist entry is created with 1, 2 or
    // 3; 0 names positions in the source playlist; -1 is what nothing
    // accepts (positions in the play queue are not track ids).
    enum MoveKind {
        mkNone = -1,
        mkPosition = 0,
        mkTrack = 1,
        mkRadio = 2,
        mkAlbum = 3,
    };

    explicit ZelPlaylistsContainer(QObject *parent = nullptr);
    ~ZelPlaylistsContainer() override;

    void executeTask(ZelTask *task, QDataStream *stream) override;

    // A copy of the first cached playlist with that id; a default playlist
    // (id -1) when none is cached.
    ZelPlaylist getPlaylist(qint64 id);
    // A copy of the whole list, in server order (GUI thread).
    QList<ZelPlaylist> playlists() const;
    // Sends the playlist and changes its cached copies at once. Without reply
    // the request carries no listener, so the server's answer is not
    // applied. A playlist too large for one request is neither sent nor
    // changed: the user is told, and the answer is false. The message shows
    // without waiting for it, over the view that made the change and gone
    // with it (a change comes from inside a drop or a click).
    bool updatePlaylist(const ZelPlaylist &playlist, bool withoutReply, QWidget *messageParent = nullptr);
    // Asks the server to remove the playlist (and its file, with deleteFile);
    // the copy changes with the reply.
    void removePlaylist(qint64 id, bool deleteFile);
    // Empties the copy.
    void clear();

    // Adds entries to `to` (appended, or inserted from position on) and, for
    // a move of positions (kind 0) with removeFromSource, removes the moved
    // positions from `from`. Neither playlist is sent.
    void movePlItems(ZelPlaylist *from, ZelPlaylist *to, int kind, const QList<qint64> &ids, int position,
        bool removeFromSource);

    // "3, 7" -> [3, 7]: trimmed, split at commas, empty parts skipped, a part
    // that is no number gives 0.
    static QList<qint64> idsFromString(const QString &text);
    // The ids that drag data carries, with their kind (MoveKind) and, for
    // playlist positions, the source playlist's id.
    static QList<qint64> idsFromMimeData(const QMimeData *data, int *kind, qint64 *sourcePlaylistId);

signals:
    void updateList(int caller, ZelLibrary lib);

public slots:
    void refreshData();

private:
    // Replaces the list by the one the stream carries, when it carries all
    // of it; false, keeping the list, when not.
    bool readList(QDataStream *stream);

    mutable QMutex m_mutex;
    QList<ZelPlaylist> m_playlists;
};

#endif // ZELPLAYLISTSCONTAINER_H
