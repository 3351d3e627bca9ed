#ifndef CATEGORYPAGEFIXTURE_H
#define CATEGORYPAGEFIXTURE_H

// A library page's share of the category tree: the caches with three tracks,
// playlists and stations, the page's category tree, the category model fed
// the server's category list (Playlists, Artists, Radios) and the category
// view showing it (linking Corvane::FrontendModels).
//
//   CategoryPageFixture::Page page;       // playlists A (1: 1, 2, 3), B (2: 3)
//   page.show(1);                         // the page shows playlist A

#include "modalanswerer.h"
#include "tracktreefixture.h"
#include "zelcategoriestreeview.h"
#include "zelcategorytree.h"
#include "zelplayingqueryinterface.h"
#include "zelstream.h"
#include "zeltasktype.h"
#include "zeltrackcategorytreemodel.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace CategoryPageFixture {

using namespace TrackTreeFixture;
using CacheFeed::deliver;

class NoQueue : public ZelPlayingQueryInterface
{
public:
    QList<QPair<qlonglong, int>> playingItems() override { return {}; }
    QList<QPair<qlonglong, int>> queueItems() override { return {}; }
};

inline ZelPlaylist playlistOf(
    qint64 id, const QString &name, const QList<qint64> &trackIds, const QString &file = {})
{
    ZelPlaylist playlist(id, name, file);
    for (const qint64 track : trackIds)
        playlist.entries.append(ZelPlaylistEntry(ZelPlaylistEntry::etTrack, track));
    return playlist;
}

inline QList<qint64> entryIds(const ZelPlaylist &playlist)
{
    QList<qint64> ids;
    for (const ZelPlaylistEntry &entry : playlist.entries)
        ids.append(entry.idEntry());
    return ids;
}

inline ZelRadio station(qint64 id, const QString &title, const QString &url)
{
    ZelRadio radio;
    radio.id = id;
    radio.Title = title;
    radio.Url = url;
    return radio;
}

// Types the names into the name dialog one after the other, pressing its
// accept button after each, and records the text it opened with.
inline ModalAnswerer::Action typeNames(
    const QStringList &names, QString *openedWith, bool *stayedOpen = nullptr)
{
    return [=](QWidget *window) {
        auto *edit = window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        auto *accept = window->findChild<QPushButton *>(QStringLiteral("acceptButton"));
        QVERIFY(edit && accept);
        *openedWith = edit->text();
        for (int i = 0; i < names.size(); ++i) {
            edit->setText(names.at(i));
            accept->click();
            if (i + 1 < names.size() && stayedOpen)
                *stayedOpen = window->isVisible();
        }
        if (window->isVisible())
            window->close();
    };
}

inline ModalAnswerer::Action cancelName()
{
    return [](QWidget *window) { window->findChild<QToolButton *>(QStringLiteral("cancelButton"))->click(); };
}

inline const QList<QPair<QString, bool>> categories { { "playlist", true }, { "artist", true },
    { "radio", true } };

// A page with playlists A (id 1: tracks 1, 2, 3) and B (id 2: track 3).
class Page
{
public:
    explicit Page(
        const QList<ZelPlaylist> &playlists = { playlistOf(1, "A", { 1, 2, 3 }), playlistOf(2, "B", { 3 }) },
        const QList<ZelRadio> &radios = {})
        : caches(libraryOf({ { "One", 1 }, { "Two", 2 }, { "Three", 3 } }))
    {
        caches.setPlaylists(playlists);
        caches.setRadios(radios);
        tree = std::make_unique<ZelCategoryTree>(caches.tracks.get(), &queue, -1);
        tree->lock();
        tree->build();
        tree->unlock();
        model = std::make_unique<ZelTrackCategoryTreeModel>(
            ZelLibrary(), caches.tracks.get(), &caches.playlists, &caches.radios, tree.get());
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        view.setModel(model.get());
        model->setTreeView(&view);
        QByteArray reply;
        QDataStream out(&reply, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        out << QString("Den") << QString("classic") << false;
        zelWriteList(out, categories);
        deliver(*model, ttGetDefaultServerSettings, reply);
    }

    QModelIndex playlistsRow() const { return model->index(0, 0); }
    QModelIndex playlistRow(qint64 id) const
    {
        for (int row = 0; row < model->rowCount(playlistsRow()); ++row) {
            const QModelIndex index = model->index(row, 0, playlistsRow());
            if (index.data(ZelTrackCategoryTreeModel::RoleId).toLongLong() == id)
                return index;
        }
        return QModelIndex();
    }
    // The page shows the playlist (its track table is where drags start).
    void show(qint64 id) { view.setCurrentIndex(playlistRow(id)); }

    Caches caches;
    NoQueue queue;
    std::unique_ptr<ZelCategoryTree> tree;
    std::unique_ptr<ZelTrackCategoryTreeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    ZelCategoriesTreeView view;
};

} // namespace CategoryPageFixture

#endif // CATEGORYPAGEFIXTURE_H
