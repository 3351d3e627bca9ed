#ifndef ZELPLAYINGNOWCOVER_H
#define ZELPLAYINGNOWCOVER_H

#include "zeltaskeventlistener.h"

#include <QObject>
#include <QTimer>

// The cover of the album that plays, asked for once for the whole program:
// every "Playing Now" panel hands it the album ids and redraws when it
// announces a new cover. It lives as long as the application object, so a
// request stays answered while the pages and their panels are made again
// (the library area rebuilds every tab on a reset).
//
// The cover itself is held in playingNowImage(), under playingNowMutex()
// together with the album id. Everything runs on the GUI thread: album ids
// come from the library widget, replies from the reply executer.
class ZelPlayingNowCover : public QObject, public ZelTaskEventListener
{
    Q_OBJECT

public:
    // How long the cover stays after the playing album went away, in case
    // another one follows.
    static constexpr int CLEAR_DELAY_MS = 5000;
    // A cover whose header declares more pixels a side than this is not
    // decoded: a few kilobytes from the server could declare a picture of
    // hundreds of megabytes. The server accepts no larger cover.
    static constexpr int MAX_COVER_SIDE = 4096;

    // Made on the first call, a child of the application object.
    static ZelPlayingNowCover *instance();

    // The album whose cover is to be shown, -1 for none. A new album is asked
    // for at once, and only the answer to that latest request is shown; -1
    // clears the cover CLEAR_DELAY_MS later unless an album comes first.
    void setCoverArtId(qint64 idAlbum);

    // Whether there is something to show: an album plays (its cover may
    // still be on its way), or a cover is held. A panel made meanwhile (the
    // tabs are made anew after a reconnect) shows it at once.
    bool holdsCover() const;

    // The cover the server sends for the album asked for.
    void executeTask(ZelTask *task, QDataStream *stream) override;

public slots:
    // Forgets the cover and its album now, and the answers still to come.
    void clear();

signals:
    // The shared cover changed: a received one, or none after a clear.
    void coverChanged();

private:
    explicit ZelPlayingNowCover(QObject *parent);
    // Takes a fresh listener id, so the replies to every request made so far
    // are dropped when they arrive.
    void dropRepliesOnTheirWay();

    QTimer m_clearTimer;
};

#endif // ZELPLAYINGNOWCOVER_H
