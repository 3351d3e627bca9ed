// The playing-now panels of several pages: album ids in, cover requests read
// back from the task manager's queue, covers fed in as the reply executer
// hands them over to the one object that asks for covers.

#include "appstoredir.h"
#include "cachefeed.h"
#include "frontendglobals.h"
#include "zelplayingnowwidget.h"
#include "zeltasktype.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace CacheFeed;

namespace {

using Request = QPair<qint64, qint64>; // album id, listener id

// What asks for the covers every panel shows; replies go to it.
ZelPlayingNowCover &coverSource()
{
    return *ZelPlayingNowCover::instance();
}

// A longer wait than the panel's clear delay, for checking that no clear
// comes.
constexpr int PAST_CLEAR_MS = ZelPlayingNowWidget::CLEAR_DELAY_MS + 1500;
// The longest wait for a clear that must come.
constexpr int CLEAR_DEADLINE_MS = 30000;

QList<Request> coverRequests(const Requests &requests)
{
    QList<Request> result;
    for (const ZelTaskPtr &task : requests.all()) {
        if (task->taskType == ttGetCoverArt)
            result.append({ readPayload<qint64>(task), task->listenerId });
    }
    return result;
}

QList<qint64> askedAlbums(const Requests &requests)
{
    QList<qint64> result;
    for (const Request &request : coverRequests(requests))
        result.append(request.first);
    return result;
}

// The reply to a request, handed to the listener the request named, as the
// reply executer does (nothing when that listener is gone).
void answer(const ZelTaskPtr &request, const QByteArray &payload)
{
    ZelTask task;
    task.taskType = request->taskType;
    task.status = ZelTask::tsReplyCopy;
    task.listenerId = request->listenerId;
    task.setData(payload);
    QDataStream stream(payload);
    stream.setVersion(ZEL_STREAM_VERSION);
    ZelTaskEventListener::dispatch(&task, &stream);
}

QImage cover(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray coverReply(const QImage &image)
{
    return payloadOf(image);
}

QLabel *artOf(ZelPlayingNowWidget *panel)
{
    return panel->findChild<QLabel *>(QStringLiteral("playinNowArt"));
}

QImage shownImage(ZelPlayingNowWidget *panel)
{
    return artOf(panel)->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// The placeholder as a panel shows it.
QImage shownPlaceholder()
{
    return QPixmap::fromImage(QImage(QStringLiteral(":/pic/design/nonseleted_coverart.png")))
        .scaled(ZelPlayingNowWidget::ART_SIDE, ZelPlayingNowWidget::ART_SIDE, Qt::KeepAspectRatio,
            Qt::SmoothTransformation)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

bool showsPlaceholder(ZelPlayingNowWidget *panel)
{
    return panel->isVisible() && shownImage(panel) == shownPlaceholder();
}

bool showsColour(ZelPlayingNowWidget *panel, QRgb colour)
{
    const QImage image = shownImage(panel);
    return panel->isVisible() && !image.isNull()
        && image.pixel(image.width() / 2, image.height() / 2) == colour;
}

// Saves a picture of the window as <name>.png in the folder named by
// CORVANE_SHOTS, when it is set, for a person to look at.
void saveShot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANE_SHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Pages side by side, each with a playing-now panel at its right, as the
// library area holds them.
class Pages
{
public:
    explicit Pages(int count)
    {
        auto *row = new QHBoxLayout(&window);
        for (int i = 0; i < count; ++i) {
            auto *page = new QWidget(&window);
            auto *pageRow = new QHBoxLayout(page);
            auto *table = new QLabel(QStringLiteral("Tracks of page %1").arg(i + 1), page);
            table->setMinimumSize(220, 260);
            table->setFrameShape(QFrame::StyledPanel);
            pageRow->addWidget(table, 1);
            auto *panel = new ZelPlayingNowWidget(page);
            pageRow->addWidget(panel, 0, Qt::AlignTop);
            panels.append(panel);
            row->addWidget(page);
        }
        window.show();
    }

    // The panel a test hands album ids to; the library area hands them to
    // every page's panel alike.
    ZelPlayingNowWidget *source() const { return panels.first(); }

    QWidget window;
    QList<ZelPlayingNowWidget *> panels;
};

// One page, shown, that panels are added to, as pages are made anew.
class OnePage
{
public:
    OnePage() { window.show(); }

    ZelPlayingNowWidget *addPanel()
    {
        auto *panel = new ZelPlayingNowWidget(&window);
        m_layout->addWidget(panel);
        return panel;
    }

    QWidget window;

private:
    QVBoxLayout *m_layout = new QVBoxLayout(&window);
};

// Records whether the shared cover's lock was free each time a panel
// announced a new cover.
class LockProbe : public QObject
{
public:
    explicit LockProbe(ZelPlayingNowWidget *source)
    {
        connect(source, &ZelPlayingNowWidget::imageAccuired, this, [this] {
            const bool free = playingNowMutex().tryLock();
            if (free)
                playingNowMutex().unlock();
            states.append(free);
        });
    }

    QList<bool> states;
};

} // namespace

class TestPlayingNowWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAppStoreDir(defaultAppStoreDir());
        QVERIFY(QDir().mkpath(appStoreDir()));
        ZelTaskManager::instance();
    }

    // Every test starts with no cover and no album, as at start-up.
    void init()
    {
        ZelPlayingNowWidget panel;
        QVERIFY(QMetaObject::invokeMethod(&panel, "clearImage"));
    }

    void formAndHiddenUntilShown()
    {
        Pages pages(2);
        ZelPlayingNowWidget *panel = pages.panels.last();
        QCOMPARE(panel->objectName(), QStringLiteral("ZelPlayingNowWidget"));
        QCOMPARE(panel->windowTitle(), QStringLiteral("Form"));
        auto *title = panel->findChild<QLabel *>(QStringLiteral("label"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Playing Now"));
        QCOMPARE(title->alignment(), Qt::AlignCenter);
        QVERIFY(artOf(panel));
        QVERIFY(artOf(panel)->text().isEmpty());
        auto *layout = qobject_cast<QVBoxLayout *>(panel->layout());
        QVERIFY(layout);
        QCOMPARE(layout->objectName(), QStringLiteral("verticalLayout_2"));
        QCOMPARE(layout->contentsMargins(), QMargins());
        QCOMPARE(layout->indexOf(title), 0);
        QCOMPARE(layout->indexOf(artOf(panel)), 1);

        // Shown pages keep their panels hidden while no album plays.
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
        pages.source()->setCoverArtId(-1);
        for (ZelPlayingNowWidget *each : std::as_const(pages.panels))
            QVERIFY(each->isHidden());

        pages.source()->setCoverArtId(31);
        QCOMPARE(deliver(coverSource(), ttGetCoverArt, coverReply(cover(40, 40, qRgb(0, 160, 0)))), 0);
        for (ZelPlayingNowWidget *each : std::as_const(pages.panels))
            QVERIFY(showsColour(each, qRgb(0, 160, 0)));
    }

    // What the source panel asks for as album ids come, with no time passing.
    void requestsForAlbumIds_data()
    {
        QTest::addColumn<QList<qint64>>("albumIds");
        QTest::addColumn<QList<qint64>>("requested");
        QTest::newRow("one album") << QList<qint64> { 7 } << QList<qint64> { 7 };
        QTest::newRow("same album twice") << QList<qint64> { 7, 7 } << QList<qint64> { 7 };
        QTest::newRow("next album") << QList<qint64> { 7, 8 } << QList<qint64> { 7, 8 };
        QTest::newRow("back to an album") << QList<qint64> { 7, 8, 7 } << QList<qint64> { 7, 8, 7 };
        QTest::newRow("none, then the same album") << QList<qint64> { 7, -1, 7 } << QList<qint64> { 7 };
        QTest::newRow("none, then another album") << QList<qint64> { 7, -1, 8 } << QList<qint64> { 7, 8 };
        QTest::newRow("none while none") << QList<qint64> { -1, -1 } << QList<qint64> {};
        QTest::newRow("id above 2^31") << QList<qint64> { 5000000000LL } << QList<qint64> { 5000000000LL };
    }

    void requestsForAlbumIds()
    {
        QFETCH(QList<qint64>, albumIds);
        QFETCH(QList<qint64>, requested);
        Pages pages(3);
        Requests requests;
        for (const qint64 id : albumIds)
            pages.source()->setCoverArtId(id);

        QCOMPARE(askedAlbums(requests), requested);
        // The latest request is answered to the cover source as it is now.
        if (!requested.isEmpty())
            QCOMPARE(coverRequests(requests).last().second, coverSource().listenerId());
    }

    // The library area hands each album id to every page: one request per
    // album, whichever panel it came through.
    void panelsShareOneRequest()
    {
        Pages pages(3);
        Requests requests;
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels))
            panel->setCoverArtId(12);
        pages.panels.at(2)->setCoverArtId(13);
        QCOMPARE(askedAlbums(requests), (QList<qint64> { 12, 13 }));
        QCOMPARE(coverRequests(requests).last().second, coverSource().listenerId());
    }

    // Only the answer to the latest request shows: the server answers the
    // requests as they are sent, so any answer may come after the next
    // album was asked for or after the cover was cleared. Each row gives the
    // album ids (waiting out the clear delay afterwards when asked to), then
    // answers the requests in the given order, the n-th request with its own
    // colour, and names the request whose colour shows (-1: the placeholder).
    void onlyTheLatestAnswerShows_data()
    {
        QTest::addColumn<QList<qint64>>("albumIds");
        QTest::addColumn<bool>("waitForClear");
        QTest::addColumn<QList<int>>("answerOrder");
        QTest::addColumn<int>("shownRequest");
        QTest::newRow("answers in turn") << QList<qint64> { 7, 8 } << false << QList<int> { 0, 1 } << 1;
        QTest::newRow("earlier album answered last")
            << QList<qint64> { 7, 8 } << false << QList<int> { 1, 0 } << 1;
        QTest::newRow("back to an album, its first answer last")
            << QList<qint64> { 7, 8, 7 } << false << QList<int> { 2, 1, 0 } << 2;
        QTest::newRow("answered after the delayed clear")
            << QList<qint64> { 7, -1 } << true << QList<int> { 0 } << -1;
        QTest::newRow("none, the same album again, answered")
            << QList<qint64> { 7, -1, 7 } << false << QList<int> { 0 } << 0;
    }

    void onlyTheLatestAnswerShows()
    {
        QFETCH(QList<qint64>, albumIds);
        QFETCH(bool, waitForClear);
        QFETCH(QList<int>, answerOrder);
        QFETCH(int, shownRequest);
        Pages pages(2);
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
        Requests requests;
        for (const qint64 id : albumIds)
            pages.source()->setCoverArtId(id);
        if (waitForClear)
            QTRY_VERIFY_WITH_TIMEOUT(showsPlaceholder(pages.panels.last()), CLEAR_DEADLINE_MS);

        const auto colourOf = [](int request) { return qRgb(40 + 50 * request, 120, 0); };
        QList<ZelTaskPtr> asked;
        for (const ZelTaskPtr &task : requests.all()) {
            if (task->taskType == ttGetCoverArt)
                asked.append(task);
        }
        for (const int request : answerOrder)
            answer(asked.at(request), coverReply(cover(60, 60, colourOf(request))));
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels)) {
            if (shownRequest < 0)
                QVERIFY(showsPlaceholder(panel));
            else
                QVERIFY(showsColour(panel, colourOf(shownRequest)));
        }
    }

    void coverOnEveryPanel_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<bool>("placeholder");
        const QRgb red = qRgb(200, 30, 30);
        QTest::newRow("wide, larger") << coverReply(cover(600, 300, red)) << QSize(225, 112) << false;
        QTest::newRow("wide, smaller") << coverReply(cover(100, 50, red)) << QSize(225, 112) << false;
        QTest::newRow("tall, larger") << coverReply(cover(300, 600, red)) << QSize(112, 225) << false;
        QTest::newRow("square, exact") << coverReply(cover(225, 225, red)) << QSize(225, 225) << false;
        QTest::newRow("square, tiny") << coverReply(cover(3, 3, red)) << QSize(225, 225) << false;
        QTest::newRow("much wider than tall") << coverReply(cover(4000, 2, red)) << QSize(225, 1) << false;
        QTest::newRow("at the side limit")
            << coverReply(cover(ZelPlayingNowWidget::MAX_COVER_SIDE, 64, red)) << QSize(225, 3) << false;
        QTest::newRow("album without cover: empty reply") << QByteArray() << QSize(225, 219) << true;
        QTest::newRow("null image") << coverReply(QImage()) << QSize(225, 219) << true;
        QTest::newRow("declared above the side limit")
            << coverReply(cover(ZelPlayingNowWidget::MAX_COVER_SIDE + 1, 8, red)) << QSize(225, 219) << true;
        QByteArray broken = coverReply(cover(40, 40, red));
        broken.truncate(broken.size() / 2);
        QTest::newRow("cut short") << broken << QSize(225, 219) << true;
    }

    void coverOnEveryPanel()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QSize, shown);
        QFETCH(bool, placeholder);
        Pages pages(3);
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
        LockProbe probe(pages.source());
        QSignalSpy announced(pages.source(), &ZelPlayingNowWidget::imageAccuired);
        pages.source()->setCoverArtId(44);

        QCOMPARE(deliver(coverSource(), ttGetCoverArt, reply), 0);
        QCOMPARE(announced.count(), 1);
        QCOMPARE(probe.states, QList<bool> { true });
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels)) {
            QVERIFY(panel->isVisible());
            QCOMPARE(artOf(panel)->pixmap().size(), shown);
            if (placeholder)
                QVERIFY(showsPlaceholder(panel));
            else
                QVERIFY(showsColour(panel, qRgb(200, 30, 30)));
        }
        pages.window.adjustSize();
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).toLower();
        saveShot(&pages.window,
            QStringLiteral("playingnow-")
                + QString(tag).replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), "-"));
    }

    void otherRepliesIgnored()
    {
        Pages pages(2);
        QSignalSpy announced(pages.source(), &ZelPlayingNowWidget::imageAccuired);
        QCOMPARE(deliver(coverSource(), ttGetScaledCoverArts, coverReply(cover(40, 40, qRgb(1, 2, 3)))), 0);
        QCOMPARE(announced.count(), 0);
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels))
            QVERIFY(panel->isHidden());
    }

    void clearsAfterTheDelay()
    {
        Pages pages(3);
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
        const QRgb blue = qRgb(20, 40, 220);
        pages.source()->setCoverArtId(51);
        deliver(coverSource(), ttGetCoverArt, coverReply(cover(80, 80, blue)));
        LockProbe probe(pages.source());
        Requests requests;

        QElapsedTimer clock;
        clock.start();
        pages.source()->setCoverArtId(-1);
        // The cover stays while a next album may come.
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels))
            QVERIFY(showsColour(panel, blue));
        QTRY_VERIFY_WITH_TIMEOUT(showsPlaceholder(pages.panels.last()), CLEAR_DEADLINE_MS);
        // A coarse timer may run out up to 5% early.
        QVERIFY2(clock.elapsed() >= ZelPlayingNowWidget::CLEAR_DELAY_MS * 95 / 100,
            qPrintable(QString::number(clock.elapsed())));
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels))
            QVERIFY(showsPlaceholder(panel));
        QCOMPARE(probe.states, QList<bool> { true });
        saveShot(&pages.window, QStringLiteral("playingnow-cleared"));

        // The album is forgotten with its cover: the same album is asked for
        // again.
        pages.source()->setCoverArtId(51);
        QCOMPARE(coverRequests(requests), (QList<Request> { { 51, coverSource().listenerId() } }));
    }

    // A cover that must stay past the clear delay: each row starts from the
    // album 61 on display (or from nothing), gives the ids, answers the
    // requests with a green cover and waits past the delay.
    void noClear_data()
    {
        QTest::addColumn<bool>("startShown");
        QTest::addColumn<QList<qint64>>("albumIds");
        QTest::addColumn<QList<qint64>>("requested");
        QTest::newRow("none, then the same album") << true << QList<qint64> { -1, 61 } << QList<qint64> {};
        QTest::newRow("none, then another album") << true << QList<qint64> { -1, 62 } << QList<qint64> { 62 };
        QTest::newRow("none twice, then the same album")
            << true << QList<qint64> { -1, -1, 61 } << QList<qint64> {};
        QTest::newRow("none while none") << false << QList<qint64> { -1 } << QList<qint64> {};
    }

    void noClear()
    {
        QFETCH(bool, startShown);
        QFETCH(QList<qint64>, albumIds);
        QFETCH(QList<qint64>, requested);
        Pages pages(2);
        QVERIFY(QTest::qWaitForWindowExposed(&pages.window));
        const QRgb red = qRgb(210, 0, 0);
        const QRgb green = qRgb(0, 190, 0);
        if (startShown) {
            pages.source()->setCoverArtId(61);
            deliver(coverSource(), ttGetCoverArt, coverReply(cover(90, 90, red)));
        }
        Requests requests;
        QSignalSpy announced(pages.source(), &ZelPlayingNowWidget::imageAccuired);

        for (const qint64 id : albumIds)
            pages.source()->setCoverArtId(id);
        for (qsizetype i = 0; i < coverRequests(requests).size(); ++i)
            deliver(coverSource(), ttGetCoverArt, coverReply(cover(90, 90, green)));
        const int replies = int(requested.size());
        QCOMPARE(announced.count(), replies);

        QVERIFY(!announced.wait(PAST_CLEAR_MS));
        QList<Request> expected;
        for (const qint64 id : requested)
            expected.append({ id, coverSource().listenerId() });
        QCOMPARE(coverRequests(requests), expected);
        for (ZelPlayingNowWidget *panel : std::as_const(pages.panels)) {
            if (!startShown)
                QVERIFY(panel->isHidden());
            else
                QVERIFY(showsColour(panel, replies > 0 ? green : red));
        }
    }

    // The pages are made again on every reset of the library list, and the
    // old ones go later: a cover asked for through a panel that is gone
    // still reaches the panels made since, and they ask for the next albums.
    void requestsOutliveThePanel()
    {
        OnePage page;
        auto *first = page.addPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        Requests requests;
        first->setCoverArtId(71);
        auto *second = page.addPanel();
        delete first;

        QCOMPARE(askedAlbums(requests), QList<qint64> { 71 });
        answer(requests.all().last(), coverReply(cover(50, 50, qRgb(90, 0, 90))));
        QVERIFY(showsColour(second, qRgb(90, 0, 90)));

        // The panels made after the first one was gone ask on their own.
        second->setCoverArtId(72);
        delete second;
        auto *third = page.addPanel();
        third->setCoverArtId(73);
        QCOMPARE(askedAlbums(requests), (QList<qint64> { 71, 72, 73 }));
        answer(requests.all().last(), coverReply(cover(50, 50, qRgb(0, 90, 90))));
        QVERIFY(showsColour(third, qRgb(0, 90, 90)));
    }

    // A panel made while an album plays (the tabs are made anew after a
    // reconnect) shows at once what the panels before it show, without a
    // request of its own; one made while nothing plays waits, hidden.
    void panelMadeWhileAnAlbumPlays_data()
    {
        QTest::addColumn<qint64>("albumId"); // -1: none was asked for
        QTest::addColumn<bool>("answered");
        QTest::newRow("its cover held") << qint64(51) << true;
        QTest::newRow("its cover on its way") << qint64(52) << false;
        QTest::newRow("nothing plays") << qint64(-1) << false;
    }

    void panelMadeWhileAnAlbumPlays()
    {
        QFETCH(qint64, albumId);
        QFETCH(bool, answered);
        const QRgb green = qRgb(0, 150, 60);
        OnePage page;
        auto *first = page.addPanel();
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        Requests requests;
        first->setCoverArtId(albumId);
        if (answered)
            answer(requests.all().last(), coverReply(cover(50, 50, green)));

        auto *later = page.addPanel();
        QCOMPARE(askedAlbums(requests).size(), albumId == -1 ? 0 : 1);
        if (albumId == -1) {
            QVERIFY(later->isHidden());
            return;
        }
        if (answered) {
            QVERIFY(showsColour(later, green));
            return;
        }
        QVERIFY(showsPlaceholder(later));
        answer(requests.all().last(), coverReply(cover(50, 50, green)));
        QVERIFY(showsColour(later, green));
        QVERIFY(showsColour(first, green));
    }
};

QTEST_MAIN(TestPlayingNowWidget)
#include "tst_playingnowwidget.moc"
