#ifndef ZELPLAYINGNOWWIDGET_H
#define ZELPLAYINGNOWWIDGET_H

#include "zeltaskeventlistener.h"

#include <QTimer>
#include <QWidget>

class Ui_ZelPlayingNowWidget;

// The "Playing Now" panel of a library page: a title over the cover of the
// album that plays, or a placeholder picture.
//
// Every page has one, and they all show one cover, held once for the
// process (playingNowImage(), under playingNowMutex() together with the
// source panel and the current album id). Only the source panel, the first
// one made while there is none, reacts to album ids and asks the server for
// covers; every panel redraws when the source panel announces a new cover.
// A panel stays hidden until it first shows a picture.
//
// Everything runs on the GUI thread: album ids come from the library
// widget, replies from the reply executer.
class ZelPlayingNowWidget : public QWidget, public ZelTaskEventListener
{
    Q_OBJECT

public:
    // How long the cover stays after the playing album went away, in case
    // another one follows.
    static constexpr int CLEAR_DELAY_MS = 5000;
    // The cover is scaled to fit within this many pixels a side.
    static constexpr int ART_SIDE = 225;
    // A cover whose header declares more pixels a side than this is not
    // decoded: a few kilobytes from the server could declare a picture of
    // hundreds of megabytes. The server accepts no larger cover.
    static constexpr int MAX_COVER_SIDE = 4096;

    explicit ZelPlayingNowWidget(QWidget *parent = nullptr);
    ~ZelPlayingNowWidget() override;

    // The album whose cover is to be shown, -1 for none. A new album is asked
    // for at once; -1 clears the cover CLEAR_DELAY_MS later unless an album
    // comes first. Only the source panel acts on it.
    void setCoverArtId(qint64 idAlbum);

    // The cover the server sends for the album asked for.
    void executeTask(ZelTask *task, QDataStream *stream) override;

signals:
    // The shared cover changed: a received one, or none after a clear.
    void imageAccuired();

private slots:
    void updateImage();
    void clearImage();

private:
    Ui_ZelPlayingNowWidget *ui;
    QTimer m_clearTimer;
};

#endif // ZELPLAYINGNOWWIDGET_H
