#ifndef ZELCOVERARTWIDGET_H
#define ZELCOVERARTWIDGET_H

#include "zelfulltrackinfo.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QWidget>

class QNetworkReply;
class QUrl;
class Ui_CoverArtWidget;
class ZelAllCoverArtsContainer;

// The tag editor's album cover. Shows the cover of the edited tracks and
// takes a new one from a dropped file, link or picture, from a chosen file,
// or from a link dragged back from a web image search that it opens in the
// browser. Every picture is scaled so that its larger side is 512 pixels
// (with a warning when it was smaller); a picture the user gave is sent to
// the server only when the editor's changes are accepted (saveImage).
//
// Downloads take http and https links only, follow redirects (HTTP ones and
// "301 Moved" pages alike) at most MAX_REDIRECTS deep and refuse a body
// above MAX_DOWNLOAD_BYTES. Runs on the GUI thread.
class ZelCoverArtWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int COVER_SIDE = 512;
    static constexpr int SHOWN_SIDE = 200;
    static constexpr int MAX_REDIRECTS = 5;
    static constexpr qint64 MAX_DOWNLOAD_BYTES = 32 * 1024 * 1024;

    explicit ZelCoverArtWidget(QWidget *parent = nullptr);
    ~ZelCoverArtWidget() override;

    // The edited track with its album and album artist; the flag says
    // whether the current picture is to be sent on saving.
    void setTrackInfo(const ZelFullTrackInfo &info, bool newImage);
    // The cover-art cache: its listener id goes with the save request.
    void setCoverArtsContainer(ZelAllCoverArtsContainer *container);
    void setNewImage();
    bool isNewImage() const;

    // Takes the picture as the field's cover (scaled to fit 512 x 512, with
    // the size warning below 512) and shows it; a null one shows the
    // placeholder. Leaves the new-image flag as it is.
    void checkImageSize(const QImage &image);
    // Sends the cover for the album when it is marked new and a cache is set.
    void saveImage(const ZelArtist &albumArtist, const ZelAlbum &album);

public slots:
    void onFindCover();
    void onChangeCover();
    void downloadFinished(QNetworkReply *reply);
    void warningDialogClosed(bool checkboxValue);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // False (after telling the user) while no album is chosen.
    bool checkSearchFields();
    // The search address from the settings, without trailing slashes.
    static QString searchAddress();
    void updateFindButton();
    void downloadImage(const QString &link);
    // Fetches the address as a hop of that redirect depth.
    void requestImage(const QUrl &url, int depth);
    void showDownloadError(const QString &text);
    void showError(const QString &text);
    static QImage loadImageFile(const QString &path);

    Ui_CoverArtWidget *m_form;
    ZelFullTrackInfo m_trackInfo;
    bool m_newImage = false;
    QNetworkAccessManager m_downloadManager;
    QImage m_image;
    ZelAllCoverArtsContainer *m_coverArts = nullptr;
};

#endif // ZELCOVERARTWIDGET_H
