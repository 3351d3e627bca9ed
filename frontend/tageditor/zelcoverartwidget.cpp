/*
 * Shows a cover picture, takes a new one from a chosen file, a drop or a web download, and hands
 * it over for saving. A loaded picture goes through takeUserImage, which scales and shows it with
 * checkImageSize and sets m_newImage; saveRequest passes on a picture only while that flag is set.
 * Downloads run in the background: downloadImage works out the address, requestImage starts the
 * reply, and downloadFinished decodes it or goes back to requestImage for a redirect written in a
 * page. abortDownloads raises m_downloadRound, by which late replies are recognised and dropped. A
 * container must be set before saving.
 */
#include "zelcoverartwidget.h"

#include "frontendglobals.h"
#include "logger.h"
#include "ui_coverartwidget.h"
#include "zelallcoverartscontainer.h"
#include "zelcoverartsizewarning.h"
#include "zeldialogrunner.h"
#include "zelsettings.h"
#include "zeltaskmanager.h"
#include "zelwaitcursor.h"

#include <QBuffer>
#include <QDebug>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Dynamic properties that let each reply carry its own state, so several downloads can run at
// once. Depth counts the redirects before this request, hops the HTTP redirects inside it.
const char *const depthProperty = "zelRedirectDepth";
const char *const hopsProperty = "zelRedirectHops";
const char *const tooLargeProperty = "zelTooLarge";
const char *const roundProperty = "zelDownloadRound";

QString placeholderPath()
{
    return QStringLiteral(":/pic/design/nonseleted_coverart.png");
}

bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The picture in the bytes, its format taken from the content; decoding
// stays under Qt's allocation limit, so a declared giant size is refused.
QImage decodeImage(QImageReader &reader)
{
    // A PNG saved with the name of a JPEG still loads. read() is called once, so a file with
    // several pictures gives its first.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

} // namespace

ZelCoverArtWidget::ZelCoverArtWidget(QWidget *parent)
    : QWidget(parent)
    , m_form(new Ui_CoverArtWidget)
{
    m_form->setupUi(this);
    connect(&m_downloadManager, &QNetworkAccessManager::finished, this, &ZelCoverArtWidget::downloadFinished);
    connect(m_form->findButton, &QToolButton::clicked, this, &ZelCoverArtWidget::onFindCover);
    connect(m_form->changeButton, &QToolButton::clicked, this, &ZelCoverArtWidget::onChangeCover);
    setAcceptDrops(true);
    updateFindButton();
}

ZelCoverArtWidget::~ZelCoverArtWidget()
{
    delete m_form;
}

void ZelCoverArtWidget::setTrackInfo(const ZelFullTrackInfo &info)
{
    m_trackInfo = info;
    updateFindButton();
}

void ZelCoverArtWidget::clear()
{
    // Before the reset, so that a download still running can't put its picture into the emptied
    // field.
    abortDownloads();
    m_newImage = false;
    checkImageSize(QImage());
}

void ZelCoverArtWidget::setCoverArtsContainer(ZelAllCoverArtsContainer *container)
{
    // Kept, not owned: the destructor leaves it alone. It has to be set before saving and valid at
    // that time, as saveRequest asks it for the listener.
    m_coverArts = container;
}

void ZelCoverArtWidget::setNewImage()
{
    m_newImage = true;
}

void ZelCoverArtWidget::clearNewImage()
{
    m_newImage = false;
}

bool ZelCoverArtWidget::isNewImage() const
{
    return m_newImage;
}

void ZelCoverArtWidget::abortDownloads()
{
    // Raised before the loop, because abort() emits finished at once and downloadFinished then
    // runs inside this call. With the round already changed it drops the reply without telling the
    // user; the other way round an error would be shown for each stopped download.
    ++m_downloadRound;
    for (QNetworkReply *reply : m_downloadManager.findChildren<QNetworkReply *>()) {
        if (reply->isRunning()) {
            Logger::message(QStringLiteral("Cover download stopped: ") + reply->url().toString());
            reply->abort();
        }
    }
}

void ZelCoverArtWidget::takeUserImage(const QImage &image)
{
    // The longer side counts: a wide, low picture passes when its width reaches COVER_SIDE. The
    // warning doesn't hold the picture back.
    if (qMax(image.width(), image.height()) < COVER_SIDE && ZelSettings::coverArtSizeWarning()) {
        auto *warning = new ZelCoverArtSizeWarning(this);
        warning->setText(
            QStringLiteral("Cover art resolution is less than 512x512. Please, set other cover art."));
        // This branch needs the setting to be on, so the box starts unchecked; ticking it makes
        // warningDialogClosed switch the setting off.
        warning->setChecked(!ZelSettings::coverArtSizeWarning());
        connect(warning, qOverload<bool>(&ZelCoverArtSizeWarning::accepted), this,
            &ZelCoverArtWidget::warningDialogClosed);
        // Shown without waiting for it: a picture is taken inside a drop
        // (or a click, or a download's end), and the picture is taken all
        // the same. It goes with the field, or once closed.
        connect(warning, &QDialog::finished, warning, &QObject::deleteLater);
        warning->open();
    }
    checkImageSize(image);
    m_newImage = true;
}

// Stores and shows a picture, null for none. A smaller one is enlarged as well: with the sides in
// proportion, 300 x 150 becomes COVER_SIDE wide and half as high. The scaled picture is what
// saveRequest hands over, while the label gets a further copy scaled to SHOWN_SIDE. The
// new-picture flag is not touched, which lets clear() use this too.
void ZelCoverArtWidget::checkImageSize(const QImage &image)
{
    m_image = image;
    if (m_image.isNull())
        Logger::debug(QStringLiteral("Image is Null"));
    else
        m_image = m_image.scaled(COVER_SIDE, COVER_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);

    const QPixmap shown = m_image.isNull() ? QPixmap(placeholderPath()) : QPixmap::fromImage(m_image);
    const QPixmap scaled
        = shown.scaled(SHOWN_SIDE, SHOWN_SIDE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_form->artLabel->setPixmap(scaled);
    m_form->artLabel->resize(scaled.size());

    ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
}

void ZelCoverArtWidget::warningDialogClosed(bool checkboxValue)
{
    ZelSettings::setCoverArtSizeWarning(!checkboxValue);
}

// Does nothing when saveRequest finds nothing to send. The new-picture flag stays set, so a second
// call sends the picture again until clearNewImage or clear runs.
void ZelCoverArtWidget::saveImage(const ZelArtist &albumArtist, const ZelAlbum &album)
{
    Logger::debug(QStringLiteral("ZelCoverArtWidget::saveImage"));
    ZelTaskManager::CoverArtRequest request;
    if (!saveRequest(albumArtist, album, &request))
        return;
    Logger::debug(QStringLiteral("Sending request to the server."));
    ZelTaskManager::instance()->addSetCoverArtTask(
        request.albumArtist, request.album, request.image, request.listener);
}

// Fills request only when it returns true; on false it is left as it was. That happens when no new
// picture is marked or no container is set.
bool ZelCoverArtWidget::saveRequest(
    const ZelArtist &albumArtist, const ZelAlbum &album, ZelTaskManager::CoverArtRequest *request) const
{
    if (!m_newImage)
        return false;
    Logger::debug(QStringLiteral("This is a new image. We must save it."));
    if (!m_coverArts)
        return false;
    request->albumArtist = albumArtist;
    request->album = album;
    request->image = m_image;
    request->listener = m_coverArts->listenerId();
    return true;
}

bool ZelCoverArtWidget::checkSearchFields()
{
    // Either an id or a name will do: a typed album with the id -1 passes, and so does a known id
    // with an empty name.
    if (m_trackInfo.album.id < 0 && m_trackInfo.album.Name.isEmpty()) {
        // Told without waiting: the check runs inside a drop or a click.
        ZelDialogRunner::tell(this, QMessageBox::NoIcon, QString(), QStringLiteral("Please, select album."));
        return false;
    }
    return true;
}

// Spaces are cut before the slashes, since a space at the end would hide them: "host/path// "
// becomes "host/path". onFindCover adds its own slash, so exactly one remains. An address of
// slashes alone counts as empty.
QString ZelCoverArtWidget::searchAddress()
{
    QString address = ZelSettings::coverSearchAddress().trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

void ZelCoverArtWidget::updateFindButton()
{
    m_form->findButton->setEnabled(!searchAddress().isEmpty());
}

void ZelCoverArtWidget::onFindCover()
{
    // No search service is built in: without an address nothing is opened.
    const QString address = searchAddress();
    // The setting can have been emptied since the button was enabled, so the button and the
    // address are checked again.
    updateFindButton();
    if (address.isEmpty()) {
        Logger::message(QStringLiteral("Search: no image search address is set"));
        return;
    }
    if (!checkSearchFields())
        return;
    Logger::message(QStringLiteral("Search"));

    // Each part is percent-encoded with its leading space before it is appended, so an & in a name
    // becomes %26 and can't end the search words. Album "Blue Hour" by "Ann" gives
    // cover%20Blue%20Hour%20Ann.
    QString query = QStringLiteral("cover");
    if (m_trackInfo.album.id >= 0) {
        QString album = m_trackInfo.album.Name;
        if (album == keepExistingValue())
            album.clear();
        Logger::message(QStringLiteral("  album: ") + album);
        query += QString::fromLatin1(QUrl::toPercentEncoding(QLatin1Char(' ') + album));
    }
    if (m_trackInfo.albumArtist.Name.isEmpty()) {
        Logger::message(QStringLiteral("  title: ") + m_trackInfo.track.Title);
        query += QString::fromLatin1(QUrl::toPercentEncoding(QLatin1Char(' ') + m_trackInfo.track.Title));
    } else {
        Logger::message(QStringLiteral("  albumArtist: ") + m_trackInfo.albumArtist.Name);
        query
            += QString::fromLatin1(QUrl::toPercentEncoding(QLatin1Char(' ') + m_trackInfo.albumArtist.Name));
    }

    const QString search = address + QStringLiteral("/images?q=") + query;
    QDesktopServices::openUrl(QUrl::fromEncoded(search.toUtf8()));
}

QImage ZelCoverArtWidget::loadImageFile(const QString &path)
{
    QImageReader reader(path);
    return decodeImage(reader);
}

void ZelCoverArtWidget::onChangeCover()
{
    if (!checkSearchFields())
        return;
    QFileDialog dialog(this, QString(), QString(), QString());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setNameFilters({ tr("Image files (*.png *.jpeg *.jpg *.gif)"), tr("Any files (*)") });
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return;
    const QImage image = loadImageFile(files.first());
    // A file that is no picture (or is gone) is refused where the user sees
    // it: taking it put the placeholder over the shown cover without a word,
    // and a picture chosen before it was then saved as no picture at all.
    if (image.isNull())
        showError(tr("The chosen file is not an image file"));
    else
        takeUserImage(image);
}

void ZelCoverArtWidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    Logger::message(QStringLiteral("drag: "));
    for (const QString &format : data->formats())
        Logger::message(QStringLiteral("  ") + format);
    // Without acceptance here Qt delivers no drop, so a drag that has neither format does not
    // reach dropEvent.
    if (data->hasFormat(QStringLiteral("text/uri-list")) || data->hasFormat(QStringLiteral("text/html")))
        event->acceptProposedAction();
}

void ZelCoverArtWidget::dropEvent(QDropEvent *event)
{
    if (!checkSearchFields()) {
        event->ignore();
        return;
    }
    ZelWaitCursor::instance()->show(ZelWaitCursor::SetCoverArt, false);

    const QMimeData *data = event->mimeData();
    QString text;
    QUrl droppedUrl;
    if (data->hasUrls()) {
        droppedUrl = data->urls().value(0);
        text = droppedUrl.toString();
    } else if (data->hasText()) {
        text = data->text();
    }
    if (text.isEmpty() && data->hasImage())
        Logger::message(QStringLiteral("dropped: image data"));
    else
        Logger::message(QStringLiteral("dropped: ") + text);

    if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        // A file link becomes a local path through the URL itself: cutting
        // "file:///" off would leave a relative path, and a scheme in
        // capitals would not be cut at all.
        const QUrl fileUrl = droppedUrl.isValid() ? droppedUrl : QUrl(text, QUrl::TolerantMode);
        const QString path = fileUrl.toLocalFile();
        Logger::debug(QStringLiteral("File: ") + path);
        const QImage image = loadImageFile(path);
        if (image.isNull())
            showError(tr("Data dropped, is not image file"));
        else
            takeUserImage(image);
    } else if (text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        downloadImage(text);
    } else if (text.contains(QLatin1String("http://"))) {
        // The first address of a dropped text, such as markup with a quoted
        // link.
        QString link = text.mid(text.indexOf(QLatin1String("http://")));
        const int quote = link.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            link.truncate(quote);
        downloadImage(link);
    } else if (data->hasImage()) {
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            showError(tr("Unsupport image format"));
        else
            takeUserImage(image);
    } else {
        showError(tr("Unknown data dropped, please drop an image"));
    }

    ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
    event->acceptProposedAction();
}

void ZelCoverArtWidget::downloadImage(const QString &link)
{
    QUrl url;
    // The link is decoded first and QUrl encodes it anew where needed: a%20b.png becomes "a b.png"
    // and goes out as a%20b.png.
    if (link.contains(QLatin1Char('%')))
        url = QUrl(QString::fromUtf8(QByteArray::fromPercentEncoding(link.toLatin1())), QUrl::TolerantMode);
    else
        url = QUrl(link, QUrl::TolerantMode);

    // A search result links to a page of the service; the picture's own
    // address rides in its "imgurl" item.
    const QString stem = ZelSettings::coverSearchHostStem();
    // An empty stem has to be ruled out, as a lone dot would match nearly every host. With the
    // stem "pics" a host matches when it contains "pics.", whatever the ending.
    if (!stem.isEmpty() && url.host().contains(stem + QLatin1Char('.'))) {
        const QString imageAddress
            = QUrlQuery(url).queryItemValue(QStringLiteral("imgurl"), QUrl::FullyDecoded);
        if (!imageAddress.isEmpty())
            url = QUrl(imageAddress, QUrl::TolerantMode);
    }
    requestImage(url, 0);
}

void ZelCoverArtWidget::requestImage(const QUrl &url, int depth)
{
    // Checked here and not in the callers, so it also covers addresses taken from the "imgurl"
    // item or from a redirect page.
    if (!isWebScheme(url)) {
        Logger::warning(
            QStringLiteral("Refused to download \"%1\": not an http or https address").arg(url.toString()));
        ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
        showDownloadError(tr("Only http and https addresses are downloaded: %1").arg(url.toString()));
        return;
    }
    Logger::message(QStringLiteral("url for download image: ") + url.toString());
    QNetworkRequest request(url);
    // Redirects answered by HTTP and those written in a page share one
    // budget.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Depth does not exceed MAX_REDIRECTS here: it is 0 from downloadImage, and downloadFinished
    // stops above the limit. The difference is what HTTP may still use, 0 at the limit itself.
    request.setMaximumRedirectsAllowed(MAX_REDIRECTS - depth);
    QNetworkReply *reply = m_downloadManager.get(request);
    reply->setProperty(roundProperty, m_downloadRound);
    reply->setProperty(depthProperty, depth);
    reply->setProperty(hopsProperty, 0);
    connect(reply, &QNetworkReply::redirected, reply,
        [reply] { reply->setProperty(hopsProperty, reply->property(hopsProperty).toInt() + 1); });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the size is unknown, so the bytes received are checked as well; a
        // stated size stops the download before they arrive.
        if (received > MAX_DOWNLOAD_BYTES || total > MAX_DOWNLOAD_BYTES) {
            // Set before abort(), which runs downloadFinished at once, where the property is read.
            reply->setProperty(tooLargeProperty, true);
            reply->abort();
        }
    });
}

void ZelCoverArtWidget::downloadFinished(QNetworkReply *reply)
{
    // Queued first, so the early returns below need no clean-up; the reply stays usable until
    // control is back in the event loop.
    reply->deleteLater();
    if (reply->property(roundProperty).toULongLong() != m_downloadRound) {
        // Stopped, or finished for an edit that is over.
        Logger::message(QStringLiteral("Cover download dropped: ") + reply->url().toString());
        return;
    }
    qDebug() << "Supported images format: " << QImageReader::supportedImageFormats();

    const bool tooLarge = reply->property(tooLargeProperty).toBool();
    if (reply->error() != QNetworkReply::NoError || tooLarge) {
        // An aborted reply would report a cancelled operation, so a download stopped for its size
        // gets its own text.
        const QString errorText = tooLarge
            ? tr("The download is larger than %1 MiB").arg(MAX_DOWNLOAD_BYTES / (1024 * 1024))
            : reply->errorString();
        Logger::error(QStringLiteral("\nUrl for download image:(%1)\n").arg(reply->url().toString()));
        Logger::error(QStringLiteral("File download error:(%1)").arg(errorText));
        ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
        showDownloadError(errorText);
        return;
    }

    // One byte more than allowed is enough to tell a body at the limit from a longer one without
    // reading all of it.
    const QByteArray body = reply->read(MAX_DOWNLOAD_BYTES + 1);
    if (body.size() > MAX_DOWNLOAD_BYTES) {
        ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
        showDownloadError(tr("The download is larger than %1 MiB").arg(MAX_DOWNLOAD_BYTES / (1024 * 1024)));
        return;
    }

    if (body.contains("301 Moved")) {
        Logger::debug(QStringLiteral("Response 301. Try to create new request"));
        QString text = QString::fromUtf8(body);
        const int start = text.indexOf(QLatin1String("http://"));
        if (start >= 0)
            text.remove(0, start);
        const int quote = text.indexOf(QLatin1Char('"'));
        if (quote >= 0)
            text.truncate(quote);
        Logger::debug(QStringLiteral("New URL: ") + text);
        // Earlier redirects, the HTTP ones of this reply and this page: depth 1 with 2 hops gives
        // 1 + 2 + 1 = 4.
        const int depth = reply->property(depthProperty).toInt() + reply->property(hopsProperty).toInt() + 1;
        if (depth > MAX_REDIRECTS) {
            Logger::error(
                QStringLiteral("Too many redirects for the cover at %1").arg(reply->url().toString()));
            ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
            showDownloadError(tr("Too many redirects: %1").arg(reply->url().toString()));
            return;
        }
        requestImage(QUrl(text, QUrl::TolerantMode), depth);
        return;
    }

    QBuffer buffer;
    // setData has no effect on an open buffer, so it comes before open.
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    qDebug() << "Current image format: " << reader.format();
    qDebug() << "Image count: " << reader.imageCount();
    const QImage image = decodeImage(reader);
    if (image.isNull()) {
        const QString text = reader.errorString() + QStringLiteral(": \n(%1) ").arg(reply->url().toString());
        Logger::error(QStringLiteral("Error: code(%1) msg(%2)").arg(int(reader.error())).arg(text));
        showDownloadError(text);
        return;
    }
    takeUserImage(image);
}

void ZelCoverArtWidget::showDownloadError(const QString &text)
{
    ZelDialogRunner::tell(this, QMessageBox::Warning, tr("Cover art download error"), text);
}

void ZelCoverArtWidget::showError(const QString &text)
{
    // Shown without waiting for it: it comes from inside a drop or a click.
    ZelDialogRunner::tell(this, QMessageBox::Warning, tr("Error"), text);
}
