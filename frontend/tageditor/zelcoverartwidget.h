#ifndef ZELCOVERARTWIDGET_H
#define ZELCOVERARTWIDGET_H

#include "zelfulltrackinfo.h"
#include "zeltaskmanager.h"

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
// The new-image flag says that the picture is to be sent on saving: a
// picture the user brings sets it, and only clear(), clearNewImage() or a
// new edit's clear() take it back; a change of the edited album does not.
// Only pictures the user brings are checked for their size with a warning:
// a stored cover arrives in a reply, where no dialog may run.
//
// Downloads take http and https links only, follow redirects (HTTP ones and
// "301 Moved" pages alike) at most MAX_REDIRECTS deep and refuse a body
// above MAX_DOWNLOAD_BYTES. abortDownloads() stops those running, and what
// they would still bring is dropped. Runs on the GUI thread.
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

    // The edited track with its album and album artist. Leaves the picture
    // and its new-image flag as they are.
    void setTrackInfo(const ZelFullTrackInfo &info);
    // A new edit: no picture, nothing new, no download running.
    void clear();
    // The cover-art cache: its listener id goes with the save request.
    void setCoverArtsContainer(ZelAllCoverArtsContainer *container);
    void setNewImage();
    void clearNewImage();
    bool isNewImage() const;
    // Stops the downloads running; what they bring is not taken.
    void abortDownloads();

    // Takes the picture as the field's cover (scaled to fit 512 x 512) and
    // shows it; a null one shows the placeholder. Leaves the new-image flag
    // as it is and warns of nothing: the editor hands it the stored cover.
    void checkImageSize(const QImage &image);
    // Sends the cover for the album when it is marked new and a cache is set.
    void saveImage(const ZelArtist &albumArtist, const ZelAlbum &album);
    // The request saveImage would send, without sending it (the editor hands
    // it to the model, which sends it with the edit); false when saveImage
    // would send nothing.
    bool saveRequest(
        const ZelArtist &albumArtist, const ZelAlbum &album, ZelTaskManager::CoverArtRequest *request) const;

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
    // A picture the user brought: the size warning below 512 (unless turned
    // off), then taken as the cover and marked new.
    void takeUserImage(const QImage &image);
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
    // Downloads are counted in rounds: abortDownloads() starts a new one,
    // and a reply of an earlier round brings nothing.
    quint64 m_downloadRound = 0;
};

#endif // ZELCOVERARTWIDGET_H
