// The tag editor's cover field driven as the user drives it: clicks on its
// buttons, drags and drops onto it, answers to its dialogs; downloads come
// from a web server on loopback and the search opens a caught address.

#include "appstoredir.h"
#include "cachefeed.h"
#include "frontendglobals.h"
#include "imagebytes.h"
#include "logcapture.h"
#include "loopbackhttp.h"
#include "modalanswerer.h"
#include "zelallcoverartscontainer.h"
#include "zelcoverartwidget.h"
#include "zelsettings.h"
#include "zeltasktype.h"
#include "zelwaitcursor.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace CacheFeed;

namespace {

// The key the tests use to register with the wait cursor themselves, standing in for an editor
// that waits for a cover. A test shows it before an action and then checks that the field has
// taken it off.
constexpr int COVER_CALLER = ZelWaitCursor::SetCoverArt;

// Takes the addresses the field hands to the desktop's browser.
class BrowserCatcher : public QObject
{
    Q_OBJECT

public:
    // Counts as the record of clicks on the search: init() empties it before a row, and
    // albumCheck() also empties it after a pass of its loop.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the name "open" given in initTestCase(), so it must stay a
    // slot with that name and a single QUrl argument; renaming it compiles but no address would
    // arrive.
    void open(const QUrl &url) { opened.append(url); }
};

// Fills in just the four values the tests vary. An albumId of -1 stands for "no album id" in the
// rows below, while 0 counts as an id; a left-out artist or title stays an empty string.
ZelFullTrackInfo trackInfo(qint64 albumId, const QString &album, const QString &albumArtist = QString(),
    const QString &title = QString())
{
    ZelFullTrackInfo info;
    info.album.id = albumId;
    info.album.Name = album;
    info.albumArtist.Name = albumArtist;
    info.track.Title = title;
    return info;
}

// The fill is needed because QImage leaves the pixels of a newly sized image uninitialised. The
// plain colour also lets saving() recognise the picture after it has been scaled and streamed.
QImage picture(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The placeholder as the field shows it, within 200 x 200.
QSize placeholderShown()
{
    // The width is the tighter side: 200 x 342 / 351 gives 194 in whole numbers, so the result is
    // 200 x 194.
    return QSize(351, 342).scaled(200, 200, Qt::KeepAspectRatio);
}

// Asks the shared wait cursor whether a caller is still waiting; the tests use it both as a check
// and as the loop condition in init().
bool registered(int caller)
{
    return ZelWaitCursor::instance()->callers().contains(caller);
}

QSize shownSize(ZelCoverArtWidget &field)
{
    // Finds the label by its object name, so renaming "artLabel" in the widget's form makes
    // findChild() return null and this line crash.
    return field.findChild<QLabel *>(QStringLiteral("artLabel"))->pixmap().size();
}

// The drag offered, then dropped, as the window system delivers them:
// whether the field took the drag and whether it took the drop.
struct DropResult
{
    bool entered = false;
    bool dropped = false;
};

// Sends both events synchronously, so the field has handled them when this returns. The caller
// keeps ownership of data and must keep it alive for the call. The drop is sent even after a
// refused drag, so a test has to look at both flags of the result.
DropResult dragAndDrop(ZelCoverArtWidget &field, QMimeData *data)
{
    DropResult result;
    // The middle of the field, so that the position lies inside it whatever its size is.
    const QPoint at(field.width() / 2, field.height() / 2);
    // The enter event has to come first, since Qt gives a drop to the widget that took the drag
    // before it.
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    // Cleared so that a set flag afterwards comes from the handling of the event and not from its
    // starting state; the drop below is treated the same way.
    enter.setAccepted(false);
    QApplication::sendEvent(&field, &enter);
    result.entered = enter.isAccepted();
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(&field, &drop);
    result.dropped = drop.isAccepted();
    return result;
}

} // namespace

// A test builds its own field, while the browser catcher, the file folder and the cache container
// are shared by the whole run. A slot ending in _data supplies the rows for the slot of the same
// name, and init() runs before each row, so settings, caught addresses and the wait cursor start
// fresh there.
class TestCoverArtWidget : public QObject
{
    Q_OBJECT

private:
    // Receives http and https addresses from initTestCase() until cleanupTestCase(), so no real
    // browser opens during the run.
    BrowserCatcher m_browser;
    // Holds the files that writeFile() makes and is deleted with the test object. Rows reuse file
    // names, so a later row overwrites what an earlier one left.
    QTemporaryDir m_files;
    // Created in initTestCase() after startWithoutLink() and owned by this object. A field gets it
    // through setCoverArtsContainer(); without it, saveImage() sends nothing, as saving() checks.
    ZelAllCoverArtsContainer *m_cache = nullptr;

    // Returns the full path, or a null string if the file can't be opened or takes fewer bytes
    // than given. Empty bytes still create an empty file, which chooseFile() then removes. The
    // file is closed on return, so the field can read it at once.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    // The picture the field would send: read back from a save request.
    QImage storedImage(ZelCoverArtWidget &field)
    {
        // Set up ahead of the save, from which exactly one request is expected.
        Requests requests;
        // This helper changes the field: it hands over the cache and sets the new-picture flag,
        // without which saveImage() sends nothing. A test must therefore compare isNewImage()
        // before it calls this.
        field.setCoverArtsContainer(m_cache);
        field.setNewImage();
        field.saveImage(ZelArtist(3, QStringLiteral("A")), ZelAlbum(4));
        // With no request, or more than one, the answer is a 1 x 1 picture. It matches none of the
        // expected sizes and is not null either, so the check for a null picture in
        // nullImageShowsThePlaceholder() fails on it too.
        if (requests.all().size() != 1)
            return QImage(QSize(1, 1), QImage::Format_Mono);
        // The payload has to be read with the stream version it was written in and in the order
        // artist, album, picture; the first two are read only to reach the picture.
        QDataStream stream(requests.last()->payload());
        stream.setVersion(ZEL_STREAM_VERSION);
        ZelArtist artist;
        ZelAlbum album;
        QImage image;
        stream >> artist >> album >> image;
        return image;
    }

private slots:
    // If a check fails here, Qt Test skips the test functions, so they can rely on the folder and
    // the cache being there.
    void initTestCase()
    {
        QVERIFY(startWithoutLink());
        QVERIFY(m_files.isValid());
        m_cache = new ZelAllCoverArtsContainer(this);
        // From here on QDesktopServices::openUrl() calls m_browser.open() for these two schemes
        // instead of starting a browser.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_browser, "open");
    }

    // Gives both schemes back to the desktop's own handling before m_browser goes away with the
    // test object.
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // Qt Test calls this before each data row, not just once per function. Clearing the settings
    // matters to the tests that rely on defaults: the size warning is on in
    // tickingTheBoxSilencesLaterWarnings(), and searchWithoutAddressOpensNothing() finds no
    // address.
    void init()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).clear();
        m_browser.opened.clear();
        // A row that failed halfway may have left the caller registered, even more than once, so
        // it is hidden until the cursor no longer lists it.
        while (registered(COVER_CALLER))
            ZelWaitCursor::instance()->hide(COVER_CALLER);
    }

    // A picture the user drops is checked for its size; the stored cover
    // the editor hands over (from a reply) never opens the warning.
    void sizeRules_data()
    {
        // The column "stored" is the size of the picture that would be sent: fitted into 512 x 512
        // with its proportions kept, and enlarged if it is smaller. The column "dropped" picks the
        // way in, a drop by the user or a direct call as the editor makes it.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<bool>("warningOn");
        QTest::addColumn<bool>("warns");
        QTest::addColumn<QSize>("stored");
        // One long side is enough to avoid the warning: the width of 600 is above 512 although the
        // height is 300. Stored, the width shrinks to 512 and the height to 300 x 512 / 600 = 256.
        QTest::newRow("600x300") << QSize(600, 300) << true << true << false << QSize(512, 256);
        QTest::newRow("300x300") << QSize(300, 300) << true << true << true << QSize(512, 512);
        QTest::newRow("300x300 warning off") << QSize(300, 300) << true << false << false << QSize(512, 512);
        // The limit itself is large enough: 512 does not count as less than 512.
        QTest::newRow("512x512") << QSize(512, 512) << true << true << false << QSize(512, 512);
        // Just under the limit on the longer side, so it warns. Enlarging 511 to 512 leaves the
        // height at 100, as 100 x 512 / 511 is 100.2.
        QTest::newRow("511x100") << QSize(511, 100) << true << true << true << QSize(512, 100);
        // Here the height is the longer side: 2000 becomes 512 and 1000 becomes 256.
        QTest::newRow("tall 1000x2000") << QSize(1000, 2000) << true << true << false << QSize(256, 512);
        // The same size as the warning row above, but not dropped, so no warning comes and the
        // flag for a new picture stays clear.
        QTest::newRow("300x300 stored cover") << QSize(300, 300) << false << true << false << QSize(512, 512);
    }

    // Runs one size through the whole field: the warning, the wait cursor, the flag, the size
    // shown and the size sent.
    void sizeRules()
    {
        QFETCH(QSize, size);
        QFETCH(bool, dropped);
        QFETCH(bool, warningOn);
        QFETCH(bool, warns);
        QFETCH(QSize, stored);
        ZelSettings::setCoverArtSizeWarning(warningOn);
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        // The answer is arranged before the drop, because the warning comes up later, while
        // waitForAnswered() runs the event loop. A box that was not arranged for shows up in
        // unexpectedCount().
        ModalAnswerer answerer;
        if (warns)
            answerer.clickButton(QStringLiteral("Ok"));
        // Registered so that the later check has something to prove: a new picture must take the
        // waiting caller off, whichever way it came.
        ZelWaitCursor::instance()->show(COVER_CALLER);
        if (dropped) {
            QMimeData data;
            // A drag with picture data alone is refused, as dragEnter() checks, so the markup is
            // there to get the drag accepted.
            data.setHtml(QStringLiteral("<img>"));
            data.setImageData(picture(size.width(), size.height()));
            QVERIFY(dragAndDrop(field, &data).dropped);
        } else {
            field.checkImageSize(picture(size.width(), size.height()));
        }
        // The warning shows without a loop of its own inside the drop.
        QCOMPARE(answerer.seen().size(), 0);
        QVERIFY(answerer.waitForAnswered(warns ? 1 : 0));
        QCOMPARE(answerer.unexpectedCount(), 0);
        QCOMPARE(answerer.seen().size(), warns ? 1 : 0);
        if (warns) {
            QCOMPARE(answerer.seen().first().text,
                QStringLiteral("Cover art resolution is less than 512x512. Please, set other cover art."));
            // Closing the box without ticking it must leave the warning on for the next picture.
            QCOMPARE(ZelSettings::coverArtSizeWarning(), true);
        }
        QVERIFY(!registered(COVER_CALLER));
        // A drop marks the picture as the user's own; checkImageSize() alone does not.
        QCOMPARE(field.isNewImage(), dropped);
        QSize shown = stored;
        // The size shown is worked out from the stored size. For 511 x 100 that is 512 x 100
        // scaled to 200 x 39.
        shown.scale(200, 200, Qt::KeepAspectRatio);
        QCOMPARE(shownSize(field), shown);
        // Comes last, as storedImage() sets the flag that was compared above.
        QCOMPARE(storedImage(field).size(), stored);
    }

    // No setting is written first, so this also checks that the warning is on by default and that
    // its box starts unticked.
    void tickingTheBoxSilencesLaterWarnings()
    {
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        // The mime data can live on the stack here, because dragAndDrop() returns after both
        // events have been handled.
        const auto drop = [&field](const QImage &image) {
            QMimeData data;
            data.setHtml(QStringLiteral("<img>"));
            data.setImageData(image);
            return dragAndDrop(field, &data).dropped;
        };
        ModalAnswerer answerer;
        bool startedUnticked = false;
        // Runs once the warning is on screen, which is after drop() has returned. What it sees
        // goes into startedUnticked and is checked outside, where a failing QVERIFY ends the test
        // itself.
        answerer.handle([&](QWidget *window) {
            auto *box = window->findChild<QCheckBox *>();
            startedUnticked = box && !box->isChecked();
            // Clicks close to the left edge, on the tick box itself. The default position is the
            // middle of the widget, which can lie beyond the text, where a click would not toggle
            // it.
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
            QTest::mouseClick(ModalAnswerer::findButton(window, QStringLiteral("Ok")), Qt::LeftButton);
        });
        // Both 100 x 100 and the later 50 x 50 are far below 512, so it is the saved choice and
        // not the size that keeps the second warning away.
        QVERIFY(drop(picture(100, 100)));
        QVERIFY(answerer.waitForAnswered(1));
        QVERIFY(startedUnticked);
        QCOMPARE(ZelSettings::coverArtSizeWarning(), false);
        QVERIFY(drop(picture(50, 50)));
        // The count still stands at the first box, so the second drop added none.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void nullImageShowsThePlaceholder()
    {
        LogCapture log;
        ZelCoverArtWidget field;
        // Gives the field a real picture first, so that the placeholder seen below must have
        // replaced it.
        field.checkImageSize(picture(600, 600));
        ZelWaitCursor::instance()->show(COVER_CALLER);
        field.checkImageSize(QImage());
        QVERIFY(log.texts().contains(QStringLiteral("Image is Null")));
        QVERIFY(!registered(COVER_CALLER));
        QCOMPARE(shownSize(field), placeholderShown());
        // A request is still sent, now carrying a null picture; had none been sent, storedImage()
        // would have returned its 1 x 1 picture and failed this check.
        QVERIFY(storedImage(field).isNull());
    }

    // Each row gives the complete encoded address the click must open. The search words are
    // "cover", then the album if it has an id of 0 or more, then the album artist, or the track
    // title when there is no album artist.
    void searchAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("albumId");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("albumArtist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("opened");
        const QString base = QStringLiteral("http://search.test");
        // The title "Harbour" is missing from the expected address because an album artist is
        // given.
        QTest::newRow("album and album artist")
            << base << qint64(4) << "Night Tide"
            << "Tern Quartet"
            << "Harbour" << QByteArray("http://search.test/images?q=cover%20Night%20Tide%20Tern%20Quartet");
        // The slash at the end of the setting must not be doubled before "images".
        QTest::newRow("address with a slash")
            << base + "/" << qint64(4) << "Night Tide"
            << "Tern Quartet"
            << "" << QByteArray("http://search.test/images?q=cover%20Night%20Tide%20Tern%20Quartet");
        // Tracks from different albums carry a marker instead of a name. It must not be searched
        // for; its place stays empty, which leaves two blanks in a row.
        QTest::newRow("albums differ")
            << base << qint64(4) << keepExistingValue() << "Tern Quartet"
            << "" << QByteArray("http://search.test/images?q=cover%20%20Tern%20Quartet");
        // With an id of -1 the album's name is left out although it is given.
        QTest::newRow("no album id, artist")
            << base << qint64(-1) << "Night Tide"
            << "Tern Quartet"
            << "" << QByteArray("http://search.test/images?q=cover%20Tern%20Quartet");
        // With neither an album id nor an album artist, the title is all that follows "cover".
        QTest::newRow("no album id, no artist")
            << base << qint64(-1) << "Night Tide"
            << ""
            << "Harbour Lights" << QByteArray("http://search.test/images?q=cover%20Harbour%20Lights");
        // An id of 0 still counts as an album, so its name is used, and the title takes the place
        // of the absent album artist.
        QTest::newRow("title only without album artist")
            << base << qint64(0) << "Night Tide"
            << ""
            << "Harbour" << QByteArray("http://search.test/images?q=cover%20Night%20Tide%20Harbour");
        // The letters are sent as percent-encoded UTF-8 bytes: U+00C9 becomes %C3%89 and U+00D8
        // becomes %C3%98.
        QTest::newRow("non-ASCII as UTF-8")
            << base << qint64(4) << QStringLiteral("\u00c9t\u00e9") << QStringLiteral("\u00d8rsted") << ""
            << QByteArray("http://search.test/images?q=cover%20%C3%89t%C3%A9%20%C3%98rsted");
        // These characters have a meaning inside an address and must be encoded: a bare & would
        // end the q parameter, and a bare # would cut off the rest as a fragment.
        QTest::newRow("reserved characters")
            << base << qint64(4) << "AC/DC & Co?"
            << "a+b=c#1"
            << "" << QByteArray("http://search.test/images?q=cover%20AC%2FDC%20%26%20Co%3F%20a%2Bb%3Dc%231");
    }

    void searchAddress()
    {
        QFETCH(QString, address);
        QFETCH(qint64, albumId);
        QFETCH(QString, album);
        QFETCH(QString, albumArtist);
        QFETCH(QString, title);
        QFETCH(QByteArray, opened);
        // Must be set before setTrackInfo(), which is where the field takes up the address and
        // enables the button.
        ZelSettings::setCoverSearchAddress(address);
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(albumId, album, albumArtist, title));
        field.show();
        // The click is sent to a visible window, as the user's would be; the wait makes sure that
        // it is on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        auto *find = field.findChild<QToolButton *>(QStringLiteral("findButton"));
        QVERIFY(find->isEnabled());
        QTest::mouseClick(find, Qt::LeftButton);
        QCOMPARE(m_browser.opened.size(), 1);
        // Compares the encoded bytes, since the readable form of a QUrl would hide differences in
        // the percent encoding.
        QCOMPARE(m_browser.opened.first().toEncoded(), opened);
        // Opening the search brings no picture by itself, so there is nothing new to save.
        QVERIFY(!field.isNewImage());
    }

    // The address is absent because init() has just cleared the settings.
    void searchWithoutAddressOpensNothing()
    {
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide"), QStringLiteral("Tern Quartet")));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        auto *find = field.findChild<QToolButton *>(QStringLiteral("findButton"));
        QVERIFY(!find->isEnabled());
        QTest::mouseClick(find, Qt::LeftButton);
        // A disabled button swallows the click above, so the slot is also called directly to check
        // that it opens nothing without an address by itself.
        field.onFindCover();
        QVERIFY(m_browser.opened.isEmpty());

        // An address set later is taken with the next tracks.
        ZelSettings::setCoverSearchAddress(QStringLiteral("http://search.test"));
        // The field does not follow the setting by itself in this test; the next setTrackInfo() is
        // what makes it look again.
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        QVERIFY(find->isEnabled());
    }

    // The three actions share one rule about the album, so they run through the same test with the
    // action as the row.
    void albumCheck_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("search") << "search";
        QTest::newRow("choose a file") << "change";
        QTest::newRow("drop") << "drop";
    }

    // Without an album (no id, no name) nothing goes on, whatever the album
    // artist says.
    void albumCheck()
    {
        QFETCH(QString, action);
        ZelSettings::setCoverSearchAddress(QStringLiteral("http://search.test"));
        const QString path = writeFile(QStringLiteral("check.png"), imageBytes(Qt::red, "PNG", 600, 600));
        // The first has neither id nor name and is refused despite its artist. The second passes
        // by its name with the id -1, the third by the id 0 with no name.
        for (const ZelFullTrackInfo &info : { trackInfo(-1, QString(), QStringLiteral("Tern Quartet")),
                 trackInfo(-1, QStringLiteral("Night Tide")), trackInfo(0, QString()) }) {
            // The rule as the test expects it: an id of 0 or more, or a name, is enough.
            const bool goesOn = info.album.id >= 0 || !info.album.Name.isEmpty();
            ZelCoverArtWidget field;
            field.setTrackInfo(info);
            field.show();
            QVERIFY(QTest::qWaitForWindowExposed(&field));
            ModalAnswerer answerer;
            // A refused action shows a message to confirm. An allowed file choice opens a file
            // dialog, which is cancelled, since the test ends at whether it opens. An allowed
            // search or drop shows no window to answer.
            if (!goesOn)
                answerer.clickButton(QStringLiteral("OK"));
            else if (action == QLatin1String("change"))
                answerer.clickButton(QStringLiteral("Cancel"));
            DropResult result;
            if (action == QLatin1String("search")) {
                QTest::mouseClick(
                    field.findChild<QToolButton *>(QStringLiteral("findButton")), Qt::LeftButton);
            } else if (action == QLatin1String("change")) {
                QTest::mouseClick(
                    field.findChild<QToolButton *>(QStringLiteral("changeButton")), Qt::LeftButton);
            } else {
                auto *data = new QMimeData;
                data->setUrls({ QUrl::fromLocalFile(path) });
                result = dragAndDrop(field, data);
                delete data;
                // The drag is taken even without an album; the refusal comes at the drop, so that
                // the user gets to see the reason.
                QVERIFY(result.entered);
            }
            // One window is expected for a refusal or for the file dialog, none for an allowed
            // search or drop.
            QVERIFY(answerer.waitForAnswered(goesOn && action != QLatin1String("change") ? 0 : 1));
            QCOMPARE(answerer.unexpectedCount(), 0);
            if (!goesOn) {
                QCOMPARE(answerer.seen().first().text, QStringLiteral("Please, select album."));
                // The box is given no title of its own; depending on the platform it then shows
                // none or the application's name.
                QVERIFY(answerer.seen().first().title.isEmpty()
                    || answerer.seen().first().title == QCoreApplication::applicationName());
                QVERIFY(m_browser.opened.isEmpty());
                QVERIFY(!result.dropped);
                QVERIFY(!field.isNewImage());
            } else {
                QCOMPARE(m_browser.opened.size(), action == QLatin1String("search") ? 1 : 0);
                QCOMPARE(result.dropped, action == QLatin1String("drop"));
                QCOMPARE(field.isNewImage(), action == QLatin1String("drop"));
            }
            // init() runs once per row, not per pass of this loop, so the addresses have to be
            // emptied here or the next pass would count the old one.
            m_browser.opened.clear();
        }
    }

    void chooseFile_data()
    {
        // content empty: the chosen file is gone by the time it is read.
        QTest::addColumn<QByteArray>("content");
        // The column "accept" says whether the dialog is confirmed or cancelled, "earlier" whether
        // the field already holds a picture the user took, and "taken" whether it holds one of the
        // user's afterwards.
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("earlier");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QString>("error");
        const QString refused = QStringLiteral("The chosen file is not an image file");
        QTest::newRow("png") << imageBytes(Qt::blue, "PNG", 1024, 512) << true << false << true
                             << QSize(512, 256) << QString();
        // The content decides and not the name: JPEG bytes in a file ending in .png are taken.
        QTest::newRow("jpeg named .png") << imageBytes(Qt::blue, "JPEG", 700, 700) << true << false << true
                                         << QSize(512, 512) << QString();
        QTest::newRow("not a picture")
            << QByteArray("plain words") << true << false << false << QSize() << refused;
        // A failed choice must not cost the user the earlier picture. The 512 x 512 expected here
        // is that one, 600 x 600 scaled down.
        QTest::newRow("not a picture after a chosen one")
            << QByteArray("plain words") << true << true << true << QSize(512, 512) << refused;
        QTest::newRow("vanished file after a chosen one")
            << QByteArray() << true << true << true << QSize(512, 512) << refused;
        // Cancelling shows no error and leaves the field without a new picture.
        QTest::newRow("cancelled") << imageBytes(Qt::blue, "PNG", 700, 700) << false << false << false
                                   << QSize() << QString();
    }

    void chooseFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, accept);
        QFETCH(bool, earlier);
        QFETCH(bool, taken);
        QFETCH(QSize, stored);
        QFETCH(QString, error);
        QString path = writeFile(QStringLiteral("chosen.png"), content);
        // The path is still typed into the dialog later, so the field is given a file that no
        // longer exists.
        if (content.isEmpty())
            QVERIFY(QFile::remove(path));
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        // As the editor opens it: the placeholder until a cover comes.
        field.clear();
        if (earlier) {
            // A picture the user took before choosing again.
            field.checkImageSize(picture(600, 600));
            field.setNewImage();
        }
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // The answers are used in the order they are arranged: first the file dialog, then the
        // error box if the row expects one. That makes two windows to wait for with an error and
        // one without.
        ModalAnswerer answerer;
        QStringList filters;
        bool anyFile = false;
        bool readOnly = false;
        // The dialog's options are copied out here, because the dialog may be gone by the time
        // they are compared. A QVERIFY in here leaves just this function, not the test.
        answerer.handle([&](QWidget *window) {
            auto *dialog = qobject_cast<QFileDialog *>(window);
            QVERIFY(dialog);
            filters = dialog->nameFilters();
            anyFile = dialog->fileMode() == QFileDialog::AnyFile;
            readOnly = dialog->testOption(QFileDialog::ReadOnly);
            if (!accept) {
                dialog->reject();
                return;
            }
            // Types the path into the name box of Qt's own file dialog. The call to accept goes
            // through the meta-object because QFileDialog declares that method protected.
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        if (!error.isEmpty())
            answerer.clickButton(QStringLiteral("OK"));
        QTest::mouseClick(field.findChild<QToolButton *>(QStringLiteral("changeButton")), Qt::LeftButton);
        QVERIFY(answerer.waitForAnswered(error.isEmpty() ? 1 : 2));
        QCOMPARE(filters,
            (QStringList {
                QStringLiteral("Image files (*.png *.jpeg *.jpg *.gif)"), QStringLiteral("Any files (*)") }));
        // In this mode the dialog accepts a name that does not exist, so the vanished file gets
        // past it and the field has to report the failure itself.
        QVERIFY(anyFile);
        QVERIFY(readOnly);
        QCOMPARE(answerer.unexpectedCount(), 0);
        if (!error.isEmpty()) {
            QCOMPARE(answerer.seen().last().title, QStringLiteral("Error"));
            QCOMPARE(answerer.seen().last().text, error);
        }
        QCOMPARE(field.isNewImage(), taken);
        // storedImage() sets the new-picture flag, so the flag has been compared first. A refused
        // file with no earlier picture must leave the placeholder on show.
        if (taken)
            QCOMPARE(storedImage(field).size(), stored);
        else if (accept)
            QCOMPARE(shownSize(field), placeholderShown());
    }

    // A drag is accepted for a link list or for markup. Picture data or plain text alone is
    // refused, which is why the tests that drop a picture add a scrap of markup.
    void dragEnter_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("uri list") << QStringList { "text/uri-list" } << true;
        QTest::newRow("html") << QStringList { "text/html" } << true;
        QTest::newRow("html with picture") << QStringList { "text/html", "application/x-qt-image" } << true;
        QTest::newRow("plain text only") << QStringList { "text/plain" } << false;
        QTest::newRow("picture only") << QStringList { "application/x-qt-image" } << false;
        QTest::newRow("png bytes only") << QStringList { "image/png" } << false;
    }

    void dragEnter()
    {
        QFETCH(QStringList, formats);
        QFETCH(bool, accepted);
        LogCapture log;
        ZelCoverArtWidget field;
        // The formats carry a single meaningless byte, so the decision must rest on which formats
        // are present and not on their content.
        QMimeData data;
        for (const QString &format : formats)
            data.setData(format, QByteArray("x"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(&field, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        const QStringList texts = log.texts();
        // The log has a heading followed by the offered formats, indented by two blanks. Searching
        // from the heading on keeps earlier lines from counting, and refused drags must be logged
        // as well.
        const int at = int(texts.indexOf(QStringLiteral("drag: ")));
        QVERIFY(at >= 0);
        for (const QString &format : formats)
            QVERIFY(texts.mid(at).contains(QStringLiteral("  ") + format));
    }

    void drops_data()
    {
        // The column "kind" is turned into mime data in drops(). Rows with an error leave "stored"
        // at QSize(), which is not valid, and the test takes that as the sign to expect a box.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("file link") << "file"
                                   << ""
                                   << "" << QSize(512, 256);
        QTest::newRow("file link, scheme in capitals") << "FILE"
                                                       << ""
                                                       << "" << QSize(512, 256);
        // The link is in the plain text here instead of a link list; the markup added in drops()
        // is what gets the drag accepted.
        QTest::newRow("file link as text, scheme in capitals") << "FILE text"
                                                               << ""
                                                               << "" << QSize(512, 256);
        QTest::newRow("file link with a blank") << "file blank"
                                                << ""
                                                << "" << QSize(512, 256);
        QTest::newRow("http link") << "http"
                                   << ""
                                   << "" << QSize(512, 512);
        QTest::newRow("quoted link in markup") << "markup"
                                               << ""
                                               << "" << QSize(512, 512);
        QTest::newRow("picture data") << "image"
                                      << ""
                                      << "" << QSize(512, 128);
        QTest::newRow("unreadable picture data") << "bad image"
                                                 << "Error"
                                                 << "Unsupport image format" << QSize();
        QTest::newRow("no usable data") << "html"
                                        << "Error"
                                        << "Unknown data dropped, please drop an image" << QSize();
        // The link names a file ending in .png that holds words, so it must be refused after its
        // content has been read.
        QTest::newRow("not a picture file") << "text file"
                                            << "Error"
                                            << "Data dropped, is not image file" << QSize();
    }

    void drops()
    {
        QFETCH(QString, kind);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(QSize, stored);
        // The server has to outlive the drop, because the download goes on after the drop has
        // returned.
        LoopbackHttp web;
        web.setHttp("/cover.png", 200, "image/png", imageBytes(Qt::yellow, "PNG", 640, 640));
        // The blank in this name becomes %20 in the link, which the field has to turn back to find
        // the file.
        const QString png
            = writeFile(QStringLiteral("dropped picture.png"), imageBytes(Qt::red, "PNG", 800, 400));
        const QString plainPng
            = writeFile(QStringLiteral("dropped.png"), imageBytes(Qt::red, "PNG", 800, 400));
        const QString text = writeFile(QStringLiteral("notes.png"), QByteArray("not a picture"));

        auto *data = new QMimeData;
        // The row with the scheme in capitals writes its link list as raw bytes, because QUrl
        // turns a scheme into lower case and the capitals would not reach the field.
        if (kind == QLatin1String("file"))
            data->setUrls({ QUrl::fromLocalFile(plainPng) });
        else if (kind == QLatin1String("FILE"))
            data->setData(QStringLiteral("text/uri-list"), "FILE://" + plainPng.toUtf8() + "\r\n");
        else if (kind == QLatin1String("FILE text")) {
            data->setText(QStringLiteral("FILE://") + plainPng);
            data->setHtml(QStringLiteral("<a>file</a>"));
        } else if (kind == QLatin1String("file blank"))
            data->setUrls({ QUrl::fromLocalFile(png) });
        else if (kind == QLatin1String("http"))
            data->setUrls({ QUrl(web.base() + QStringLiteral("/cover.png")) });
        else if (kind == QLatin1String("markup")) {
            // The address sits between other quoted attributes, so taking the first quoted text
            // would yield the "x" of alt instead of the link.
            const QString markup
                = QStringLiteral("<img alt=\"x\" src=\"%1/cover.png\" width=\"3\">").arg(web.base());
            data->setText(markup);
            data->setHtml(markup);
        } else if (kind == QLatin1String("image")) {
            data->setHtml(QStringLiteral("<img>"));
            data->setImageData(picture(1024, 256));
        } else if (kind == QLatin1String("bad image")) {
            data->setHtml(QStringLiteral("<img>"));
            // The format for picture data is present but its bytes are no picture, which must lead
            // to the message about the format.
            data->setData(QStringLiteral("application/x-qt-image"), QByteArray("garbage"));
        } else if (kind == QLatin1String("html"))
            data->setHtml(QStringLiteral("<b>words</b>"));
        else if (kind == QLatin1String("text file"))
            data->setUrls({ QUrl::fromLocalFile(text) });

        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        ModalAnswerer answerer;
        if (!boxTitle.isEmpty())
            answerer.clickButton(QStringLiteral("OK"));
        const DropResult result = dragAndDrop(field, data);
        QVERIFY(result.entered);
        // A drop that fails later is still accepted as a drop; the user learns of the problem from
        // the box.
        QVERIFY(result.dropped);
        QVERIFY(!registered(COVER_CALLER));
        if (stored.isValid()) {
            // The link over http arrives later through the event loop, so the flag is polled; for
            // a local file or picture data it may be set at once. The flag must come before
            // storedImage(), which would set it itself.
            QTRY_VERIFY_WITH_TIMEOUT(field.isNewImage(), 15000);
            QCOMPARE(storedImage(field).size(), stored);
        } else {
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.seen().first().title, boxTitle);
            QCOMPARE(answerer.seen().first().text, boxText);
            QVERIFY(!field.isNewImage());
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
        delete data;
    }

    void downloads_data()
    {
        // The column "stem" is written to the setting for the search host, and "boxText" is the
        // start of the expected error. The size in "stored" also tells which picture was fetched:
        // 512 x 512 for /cover.png, 512 x 256 for the one served under /result.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("page of 301 Moved") << "moved 1"
                                           << ""
                                           << "" << QSize(512, 512);
        // Five steps are the most that are followed: /hop0 to /hop4, the last leading to the
        // picture. The next row has one more and must stop with an error.
        QTest::newRow("five pages of 301 Moved") << "moved 5"
                                                 << ""
                                                 << "" << QSize(512, 512);
        QTest::newRow("six pages of 301 Moved") << "moved 6"
                                                << ""
                                                << "Too many redirects" << QSize();
        QTest::newRow("five HTTP redirects") << "redirect 5"
                                             << ""
                                             << "" << QSize(512, 512);
        QTest::newRow("six HTTP redirects") << "redirect 6"
                                            << ""
                                            << "Too many redirects" << QSize();
        // Pages and HTTP redirects share one limit: three and three make six, one too many,
        // although neither kind alone would exceed it.
        QTest::newRow("three redirects, then three pages") << "mixed"
                                                           << ""
                                                           << "Too many redirects" << QSize();
        // The stem fits the loopback server's host, so the link counts as a search result and the
        // address in its imgurl is fetched instead of the link itself.
        QTest::newRow("search result on a stem host") << "imgurl"
                                                      << "127"
                                                      << "" << QSize(512, 512);
        // Without a stem the same link is an ordinary one, and the picture it serves itself is
        // taken: 800 x 400, stored as 512 x 256.
        QTest::newRow("search result, stem unset") << "imgurl"
                                                   << ""
                                                   << "" << QSize(512, 256);
        // The host fits the stem, but there is no address to follow, so the link itself is
        // downloaded.
        QTest::newRow("search result, empty imgurl") << "imgurl empty"
                                                     << "127"
                                                     << "" << QSize(512, 256);
        // An address inside a link must not lead to a local file; the field answers with an error.
        QTest::newRow("search result to a file") << "imgurl file"
                                                 << "127"
                                                 << "Only http and https" << QSize();
        // The answer has 33 MiB and states no length, so the excess can be noticed only while the
        // bytes arrive.
        QTest::newRow("body above 32 MiB") << "big"
                                           << ""
                                           << "The download is larger than 32 MiB" << QSize();
        // The header announces 41943040 bytes, which is 40 MiB, but just two are sent, so the
        // refusal has to come from the announced length.
        QTest::newRow("declared above 32 MiB") << "declared big"
                                               << ""
                                               << "The download is larger than 32 MiB" << QSize();
        // The picture claims 200000 x 200000 pixels. It must end in an error box instead of a new
        // picture.
        QTest::newRow("picture declaring a giant size") << "giant"
                                                        << ""
                                                        << "" << QSize();
    }

    void downloads()
    {
        QFETCH(QString, kind);
        QFETCH(QString, stem);
        QFETCH(QString, boxText);
        QFETCH(QSize, stored);
        ZelSettings::setCoverSearchHostStem(stem);
        LoopbackHttp web;
        const QByteArray base = web.base().toUtf8();
        web.setHttp("/cover.png", 200, "image/png", imageBytes(Qt::yellow, "PNG", 640, 640));
        // A different shape from /cover.png on purpose, 800 x 400 against 640 x 640, so that the
        // stored size shows which of the two was downloaded.
        web.setHttp(
            "/result?imgurl=" + base + "/cover.png", 200, "image/png", imageBytes(Qt::gray, "PNG", 800, 400));
        web.setHttp("/result?imgurl=", 200, "image/png", imageBytes(Qt::gray, "PNG", 800, 400));
        // Builds a page that tells of the move in its text, with the new address in a link;
        // setRedirect() is used for the HTTP kind.
        auto movedPage = [&](const QByteArray &to) {
            return LoopbackHttp::answer("text/html",
                "<html><body><h1>301 Moved</h1><a href=\"" + base + to + "\">here</a></body></html>");
        };
        // A chain /hop0 -> /hop1 -> ... -> /cover.png, each hop a page or an
        // HTTP redirect.
        auto chain = [&](const QList<bool> &pages) {
            // Two entries give /hop0 to /hop1 and /hop1 to /cover.png. The number of entries is
            // therefore the number of steps before the picture.
            for (int i = 0; i < pages.size(); ++i) {
                const QByteArray from = "/hop" + QByteArray::number(i);
                const QByteArray to
                    = i + 1 < pages.size() ? "/hop" + QByteArray::number(i + 1) : "/cover.png";
                if (pages.at(i))
                    web.setRaw(from, movedPage(to));
                else
                    web.setRedirect(from, base + to);
            }
        };

        // The default start for the chains and for the answers served directly under /hop0; the
        // search result rows replace it.
        QString link = web.base() + QStringLiteral("/hop0");
        // The number after the blank is the length of the chain: "moved 5" cut at 6 gives "5",
        // "redirect 5" cut at 9 gives the same.
        if (kind.startsWith(QLatin1String("moved ")))
            chain(QList<bool>(kind.mid(6).toInt(), true));
        else if (kind.startsWith(QLatin1String("redirect ")))
            chain(QList<bool>(kind.mid(9).toInt(), false));
        else if (kind == QLatin1String("mixed"))
            chain({ false, false, false, true, true, true });
        else if (kind == QLatin1String("imgurl"))
            link = web.base() + QStringLiteral("/result?imgurl=")
                + QString::fromLatin1(QUrl::toPercentEncoding(web.base() + QStringLiteral("/cover.png")));
        else if (kind == QLatin1String("imgurl empty"))
            link = web.base() + QStringLiteral("/result?imgurl=");
        else if (kind == QLatin1String("imgurl file"))
            link = web.base() + QStringLiteral("/result?imgurl=file%3A%2F%2F%2Fetc%2Fhostname");
        else if (kind == QLatin1String("big"))
            web.setRaw(
                "/hop0", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\n\r\n" + QByteArray(33 << 20, 'x'));
        else if (kind == QLatin1String("declared big"))
            web.setRaw(
                "/hop0", "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: 41943040\r\n\r\nxx");
        else if (kind == QLatin1String("giant"))
            web.setHttp("/hop0", 200, "image/png", pngDeclaring(200000, 200000));

        LogCapture log;
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        ModalAnswerer answerer;
        if (!stored.isValid())
            answerer.clickButton(QStringLiteral("OK"));
        auto *data = new QMimeData;
        data->setUrls({ QUrl(link) });
        QVERIFY(dragAndDrop(field, data).dropped);
        // Deleted while the download may still be running, so the field must have taken the
        // address from it during the drop.
        delete data;
        if (stored.isValid()) {
            QTRY_VERIFY_WITH_TIMEOUT(field.isNewImage(), 15000);
            QCOMPARE(storedImage(field).size(), stored);
        } else {
            QVERIFY(answerer.waitForAnswered(1));
            QCOMPARE(answerer.seen().first().title, QStringLiteral("Cover art download error"));
            // Compares just the beginning, as the message may go on with details; on a failure the
            // full text is printed.
            QVERIFY2(
                answerer.seen().first().text.startsWith(boxText), qPrintable(answerer.seen().first().text));
            QVERIFY(!field.isNewImage());
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
        // The failing chains must stop before their end, so the picture behind them is not
        // requested even once.
        if (!stored.isValid())
            QCOMPARE(web.requests("/cover.png"), 0);
        if (kind == QLatin1String("imgurl") && !stem.isEmpty())
            QCOMPARE(web.requests("/cover.png"), 1);
        // The address inside the link is checked before anything is sent, so not even the result
        // page is requested.
        if (kind == QLatin1String("imgurl file"))
            QCOMPARE(web.requestLines().size(), 0);
        if (kind == QLatin1String("moved 1"))
            QVERIFY(log.texts().contains(QStringLiteral("Response 301. Try to create new request")));
    }

    // The failures of a download as the user and the log see them.
    void downloadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // With a status of 404 or 500 the transfer itself fails. The last row arrives with 200 and
        // fails later, when its words can't be read as a picture; the two ways are logged
        // differently.
        QTest::newRow("not found") << 404 << QByteArray("gone");
        QTest::newRow("server error") << 500 << QByteArray("broken");
        QTest::newRow("words instead of a picture") << 200 << QByteArray("just words");
    }

    void downloadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackHttp web;
        // The server keeps its answer back until release(), which lets the test change the wait
        // cursor while the download is under way.
        web.setHeld("/cover.png", LoopbackHttp::answer("image/png", body, status));
        const QString address = web.base() + QStringLiteral("/cover.png");
        LogCapture log;
        ZelCoverArtWidget field;
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        // A picture from before the download, set without the flag. After the failure it must
        // still be there, 600 x 600 stored as 512 x 512.
        field.checkImageSize(picture(600, 600));
        ModalAnswerer answerer;
        answerer.clickButton(QStringLiteral("OK"));
        auto *data = new QMimeData;
        data->setUrls({ QUrl(address) });
        QVERIFY(dragAndDrop(field, data).dropped);
        delete data;
        // Waits until the request has reached the server, so that what follows happens during the
        // download and not before it.
        QTRY_COMPARE_WITH_TIMEOUT(web.heldCount("/cover.png"), 1, 15000);
        // The editor waits for the album's cover meanwhile.
        ZelWaitCursor::instance()->show(COVER_CALLER);
        web.release("/cover.png");
        QVERIFY(answerer.waitForAnswered(1));
        QCOMPARE(answerer.seen().first().title, QStringLiteral("Cover art download error"));
        QVERIFY(!field.isNewImage());
        QCOMPARE(storedImage(field).size(), QSize(512, 512));
        const QStringList errors = log.errors();
        QVERIFY(!errors.isEmpty());
        // A failed transfer must take the waiting caller off and log the same text that the box
        // shows. For words instead of a picture the test hides the caller itself, so that it does
        // not stay registered.
        if (status != 200) {
            QVERIFY(!registered(COVER_CALLER));
            const QString logged = log.lines().join(QLatin1Char('\n'));
            // The line breaks around the text require the address to stand on a log line of its
            // own.
            QVERIFY(logged.contains(QStringLiteral("\nUrl for download image:(%1)\n").arg(address)));
            QVERIFY(errors.contains(
                QStringLiteral("File download error:(%1)").arg(answerer.seen().first().text)));
        } else {
            QVERIFY(answerer.seen().first().text.endsWith(QStringLiteral(": \n(%1) ").arg(address)));
            QVERIFY(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Error: code(")));
            ZelWaitCursor::instance()->hide(COVER_CALLER);
        }
        QCOMPARE(answerer.unexpectedCount(), 0);
    }

    void saving_data()
    {
        // A request needs both the flag and a cache; the last column is the number expected from
        // the first save.
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("cacheSet");
        QTest::addColumn<int>("requests");
        QTest::newRow("flag clear") << false << true << 0;
        QTest::newRow("no cache") << true << false << 0;
        QTest::newRow("new picture with a cache") << true << true << 1;
    }

    void saving()
    {
        QFETCH(bool, flag);
        QFETCH(bool, cacheSet);
        QFETCH(int, requests);
        ZelSettings::setCoverArtSizeWarning(false);
        ZelCoverArtWidget field;
        if (cacheSet)
            field.setCoverArtsContainer(m_cache);
        field.setTrackInfo(trackInfo(4, QStringLiteral("Night Tide")));
        // Sets the picture without marking it as new, so that the flag is in the hands of the row.
        field.checkImageSize(picture(1024, 1024, Qt::magenta));
        if (flag)
            field.setNewImage();
        Requests queued;
        const ZelArtist artist(8, QStringLiteral("Tern Quartet"));
        ZelAlbum album(4);
        album.Name = QStringLiteral("Night Tide");
        field.saveImage(artist, album);
        QCOMPARE(queued.all().size(), requests);
        // Saving leaves the flag as it was, whether or not a request went out.
        QCOMPARE(field.isNewImage(), flag);
        if (!requests)
            return;
        const ZelTaskPtr task = queued.last();
        QCOMPARE(task->taskType, int(ttSetCoverArt));
        // The request carries the container's listener id, although it was the field that was
        // asked to save.
        QCOMPARE(task->listenerId, m_cache->listenerId());
        QDataStream stream(task->payload());
        stream.setVersion(ZEL_STREAM_VERSION);
        ZelArtist sentArtist;
        ZelAlbum sentAlbum;
        QImage sentImage;
        // The order and the stream version are what the receiver depends on. The status is checked
        // before the values, since a short or wrongly ordered payload would leave them
        // meaningless.
        stream >> sentArtist >> sentAlbum >> sentImage;
        QCOMPARE(stream.status(), QDataStream::Ok);
        QCOMPARE(sentArtist.id, qint64(8));
        QCOMPARE(sentArtist.Name, artist.Name);
        QCOMPARE(sentAlbum.id, qint64(4));
        QCOMPARE(sentAlbum.Name, album.Name);
        QCOMPARE(sentImage.size(), QSize(512, 512));
        // A single pixel shows that the content, not just the size, has come through scaling from
        // 1024 to 512 and through the stream.
        QCOMPARE(sentImage.pixelColor(10, 10), QColor(Qt::magenta));
        // The flag stays: a second accept sends the picture again.
        field.saveImage(artist, album);
        QCOMPARE(queued.all().size(), 2);

        // Another album chosen keeps it: the picture is still the user's.
        field.setTrackInfo(trackInfo(5, QStringLiteral("Other")));
        // The field now has album 5, but saveImage() works with the artist and album it is given,
        // so the picture goes out a third time.
        field.saveImage(artist, album);
        QCOMPARE(queued.all().size(), 3);
        // A new edit clears it.
        field.clear();
        field.saveImage(artist, album);
        QCOMPARE(queued.all().size(), 3);
    }
};

// Creates the QApplication that widgets need and runs the slots. The .moc file is included after
// it because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestCoverArtWidget)
#include "tst_coverartwidget.moc"
