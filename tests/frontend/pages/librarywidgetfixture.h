#ifndef LIBRARYWIDGETFIXTURE_H
#define LIBRARYWIDGETFIXTURE_H

// The library area on a libraries model, with the server's replies handed
// to the model and the caches as the reply executer hands them: no link
// runs, so every request the area makes stays queued with the program's task
// manager, where a test reads it back.
//
//   LibraryArea area({ library(1, "Jazz"), library(2, "Rock") });
//   area.feedTracks();                   // the synthetic library below
//   area.feedRadios({ station(12) });

#include "cachefeed.h"
#include "extendedtabbar.h"
#include "trackscachefeed.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zellibrarypagewidget.h"
#include "zellibrarywidget.h"
#include "zelradio.h"
#include "zelradioinfo.h"
#include "zelsourcesmodel.h"
#include "zeltasktype.h"
#include "zeltracktreemodel.h"

#include <QApplication>
#include <QSettings>
#include <QStackedWidget>
#include <QtTest>

namespace LibraryWidgetFixture {

using CacheFeed::payloadOf;

inline ZelLibrary library(qint64 id, const QString &name)
{
    return ZelLibrary(id, name, QStringLiteral("/music/") + name);
}

inline ZelRadio station(qint64 id, const QString &title = {})
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = title.isEmpty() ? QStringLiteral("Station %1").arg(id) : title;
    radio.Url = QStringLiteral("http://radio.example.invalid/%1").arg(id);
    radio.genre = ZelGenre(1, -1, QStringLiteral("Jazz"));
    return radio;
}

// Pages open on this category (the master list with -1).
inline void openPagesOn(const QList<qint64> &libraryIds, int type, const QString &path)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    for (const qint64 id : libraryIds) {
        settings.setValue(QStringLiteral("Library/category/Type_%1").arg(id), type);
        settings.setValue(QStringLiteral("Library/category/Path_%1").arg(id), QStringList { path });
    }
}

// Pages open on that category while it lives; the settings go with it.
class PagesOpenOn
{
public:
    PagesOpenOn(const QList<qint64> &libraryIds, int type, const QString &path)
    {
        openPagesOn(libraryIds, type, path);
    }
    ~PagesOpenOn()
    {
        QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane")).remove(QStringLiteral("Library"));
    }
    PagesOpenOn(const PagesOpenOn &) = delete;
    PagesOpenOn &operator=(const PagesOpenOn &) = delete;
};

// 48 tracks on 8 albums in the model's libraries (albums take turns): album
// a holds tracks a, a + 8, a + 16, ... numbered 1 to 6.
inline TracksFeed::Library smallLibrary(int libraryCount)
{
    return TracksFeed::syntheticLibrary(48, 8, libraryCount);
}

// The id of the track numbered number on album album of smallLibrary().
inline qint64 trackOf(int album, int number)
{
    return qint64(album + (number - 1) * 8);
}

// The local speakers, as the renderer list offers them.
inline ZelRendererDescription localRenderer()
{
    ZelRendererDescription renderer;
    renderer.id = QStringLiteral("pulse");
    renderer.name = QStringLiteral("Speakers");
    renderer.location = QStringLiteral("localhost");
    renderer.valid = true;
    renderer.kind = QStringLiteral("LocalRenderer");
    return renderer;
}

// The tracks as the area's queue takes them (each a track id and its kind).
inline QList<QPair<qlonglong, int>> tracksOf(const QList<qint64> &ids)
{
    QList<QPair<qlonglong, int>> items;
    for (const qint64 id : ids)
        items.append(qMakePair(qlonglong(id), 2));
    return items;
}

// The track ids of the active queue in play order.
inline QList<qint64> queuedIds(ZelLibraryWidget &area)
{
    QList<qint64> ids;
    for (const auto &item : area.queueItems())
        ids.append(item.first);
    return ids;
}

class LibraryArea
{
public:
    explicit LibraryArea(const QList<ZelLibrary> &libraries, bool reset = true)
    {
        area.setSourcesModel(&model);
        area.resize(1000, 640);
        if (reset)
            resetTo(libraries);
    }

    // The server's library list arrives.
    void resetTo(const QList<ZelLibrary> &libraries)
    {
        CacheFeed::deliver(model, ttGetLibraries, payloadOf(libraries));
    }

    // One library record arrives (as after loadLibrary()).
    void addLibrary(const ZelLibrary &library)
    {
        CacheFeed::deliver(model, ttGetLibrary, payloadOf(library));
    }

    void feedTracks(const TracksFeed::Library &tracks)
    {
        TracksFeed::feedFullList(*area.tracksCache(), tracks);
    }

    // Shows the area, feeds it the tracks and chooses the tab: its page, once
    // its table holds rows; null when it did not fill.
    ZelLibraryPageWidget *showFilledTab(int tab, const TracksFeed::Library &tracks)
    {
        area.show();
        area.activateWindow();
        if (!QTest::qWaitForWindowExposed(&area))
            return nullptr;
        feedTracks(tracks);
        area.setCurrentTab(tab);
        ZelLibraryPageWidget *page = area.currentPage();
        if (!page || !QTest::qWaitFor([page] { return page->trackModel()->rowCount() > 0; }, 30000))
            return nullptr;
        return page;
    }

    // The station list and its stream information, handed to the radios
    // cache through the requests it queued.
    bool feedRadios(const QList<ZelRadio> &radios, const QList<ZelRadioInfo> &infos = {})
    {
        const ZelTaskPtr listRequest = lastRequest(ttGetDbItems, ctRadios);
        if (!listRequest)
            return false;
        reply(listRequest, ttGetDbItems, payloadOf(ZelDbItemsQuery(ctRadios, ZelLibrary(), true), radios));
        const ZelTaskPtr infoRequest = lastRequest(ttGetRadioInfos);
        if (!infoRequest)
            return false;
        reply(infoRequest, ttGetRadioInfos, payloadOf(infos));
        return true;
    }

    // The last request of that type (for ttGetDbItems of that category)
    // queued since the fixture was made.
    ZelTaskPtr lastRequest(int type, int category = -1) const
    {
        const QList<ZelTaskPtr> tasks = requests.all();
        for (qsizetype i = tasks.size() - 1; i >= 0; --i) {
            const ZelTaskPtr &task = tasks.at(i);
            if (task->taskType != type)
                continue;
            if (category >= 0 && CacheFeed::readPayload<ZelDbItemsQuery>(task).type != quint64(category))
                continue;
            return task;
        }
        return ZelTaskPtr();
    }

    // A reply to the request's listener, delivered as the executer does.
    static void reply(const ZelTaskPtr &request, int type, const QByteArray &payload)
    {
        ZelTask task;
        task.taskType = type;
        task.status = ZelTask::tsReplyCopy;
        task.listenerId = request->listenerId;
        task.setData(payload);
        QDataStream stream(payload);
        stream.setVersion(ZEL_STREAM_VERSION);
        ZelTaskEventListener::dispatch(&task, &stream);
    }

    QStringList tabTexts() const
    {
        QStringList texts;
        for (int i = 0; i < area.tabBar()->count(); ++i)
            texts.append(area.tabBar()->tabText(i));
        return texts;
    }

    QList<qint64> pageLibraryIds() const
    {
        QList<qint64> ids;
        for (ZelLibraryPageWidget *page : area.pages())
            ids.append(page->currentLibraryCopy().id);
        return ids;
    }

    // Whether tab i, container i and page i belong together.
    bool pagesInStep() const
    {
        auto *stack = area.findChild<QStackedWidget *>();
        const QList<ZelLibraryPageWidget *> pages = area.pages();
        if (!stack || stack->count() != pages.size() || area.tabBar()->count() != pages.size())
            return false;
        for (int i = 0; i < pages.size(); ++i) {
            if (pages.at(i)->parentWidget() != stack->widget(i))
                return false;
        }
        return true;
    }

    void clickCloseButton(int tab)
    {
        QWidget *button = area.tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    CacheFeed::Requests requests;
    ZelSourcesModel model;
    ZelLibraryWidget area;
};

} // namespace LibraryWidgetFixture

#endif // LIBRARYWIDGETFIXTURE_H
