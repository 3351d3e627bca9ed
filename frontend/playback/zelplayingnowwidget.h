#ifndef ZELPLAYINGNOWWIDGET_H
#define ZELPLAYINGNOWWIDGET_H

#include "zelplayingnowcover.h"

#include <QWidget>

class Ui_ZelPlayingNowWidget;

// The "Playing Now" panel of a library page: a title over the cover of the
// album that plays, or a placeholder picture.
//
// Every page has one, and they all show one cover, asked for once for the
// process by ZelPlayingNowCover: each panel hands it the album ids it gets,
// and every panel redraws when it announces a new cover. A panel made while
// an album plays shows its cover at once; otherwise it stays hidden until it
// first shows a picture.
class ZelPlayingNowWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int CLEAR_DELAY_MS = ZelPlayingNowCover::CLEAR_DELAY_MS;
    // The cover is scaled to fit within this many pixels a side, keeping its
    // shape; Qt's scaling keeps at least one pixel each way.
    static constexpr int ART_SIDE = 225;
    static constexpr int MAX_COVER_SIDE = ZelPlayingNowCover::MAX_COVER_SIDE;

    explicit ZelPlayingNowWidget(QWidget *parent = nullptr);
    ~ZelPlayingNowWidget() override;

    // The album whose cover is to be shown, -1 for none
    // (ZelPlayingNowCover::setCoverArtId).
    void setCoverArtId(qint64 idAlbum);

signals:
    // The shared cover changed: a received one, or none after a clear.
    void imageAccuired();

private slots:
    void updateImage();
    void clearImage();

private:
    Ui_ZelPlayingNowWidget *ui;
};

#endif // ZELPLAYINGNOWWIDGET_H
