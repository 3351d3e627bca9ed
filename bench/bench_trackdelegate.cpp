// Times the track table delegate painting a screen of 30 album group rows,
// each with its own cover (name, cover and year columns), as ratios to a
// floor measured in the same run:
// - the first paint, which composes every badged cover: reported;
// - a repeated paint (scrolling back and forth over the same albums): at
//   most 20 ms;
// floor: the same painter drawing the 30 plain covers and the 30 names
// directly, without the delegate.
// Figures are medians of the runs: the machines are noisy.
//
// Usage: bench_trackdelegate [runs]
// Opens no socket: the covers are fed to the cache as the server's reply.

#include "cachefeed.h"
#include "tracktablecolumns.h"
#include "tracktreeitem.h"
#include "zelallcoverartscontainer.h"
#include "zeltasktype.h"
#include "zeltracktreedelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTextStream>

#include <algorithm>
#include <functional>

namespace {

constexpr int ROWS = 30;
constexpr int ROW_HEIGHT = 52;
constexpr int TYPE_ALBUMS = 1;
constexpr double LIMIT_MS = 20.0;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double timedMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(QList<double> times)
{
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

void report(const QString &name, double ms, double floorMs, double limitMs)
{
    out() << name << ": median " << QString::number(ms, 'f', 2) << " ms; floor "
          << QString::number(floorMs, 'f', 2) << " ms; " << QString::number(ms / floorMs, 'f', 2)
          << "x the floor";
    if (limitMs > 0) {
        out() << "; limit " << limitMs << " ms (" << QString::number(limitMs / floorMs, 'f', 2)
              << "x the floor): " << (ms <= limitMs ? "met" : "MISSED");
    }
    out() << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLatin1(argv[1]).toInt()) : 21;

    // 30 albums, each with a cover of its own colour.
    ZelAllCoverArtsContainer covers;
    QMap<qint64, QImage> images;
    for (int album = 1; album <= ROWS; ++album) {
        QImage cover(48, 48, QImage::Format_RGB32);
        cover.fill(QColor::fromHsv(album * 11 % 360, 180, 200));
        images.insert(album, cover);
    }
    CacheFeed::deliver(covers, ttGetScaledCoverArts, CacheFeed::payloadOf(images));

    QStandardItemModel model;
    const int columns = columnCount(TYPE_ALBUMS);
    for (int album = 1; album <= ROWS; ++album) {
        QList<QStandardItem *> items;
        for (int column = 0; column < columns; ++column) {
            auto *item = new QStandardItem;
            item->setData(int(TrackTreeItem::KindContainer), TrackTreeItem::RoleKind);
            item->setData(TYPE_ALBUMS, 33);
            item->setData(qint64(album), TrackTreeItem::RoleAlbumId);
            item->setData(QStringLiteral("Album number %1 of the shelf").arg(album), TrackTreeItem::RoleName);
            item->setData(QStringLiteral("Artist %1").arg(album), TrackTreeItem::RoleSecondName);
            item->setData(QString::number(1960 + album), TrackTreeItem::RoleYear);
            items.append(item);
        }
        model.appendRow(items);
    }
    const QList<int> shown = { columnOfRole(TYPE_ALBUMS, TrackTreeItem::RoleCover),
        columnOfRole(TYPE_ALBUMS, TrackTreeItem::RoleName),
        columnOfRole(TYPE_ALBUMS, TrackTreeItem::RoleYear) };
    const QList<int> widths = { 60, 320, 60 };

    QImage screen(440, ROWS * ROW_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    QStyleOptionViewItem option;
    option.font = QApplication::font();
    option.state = QStyle::State_Enabled;
    option.showDecorationSelected = true;

    const auto paintScreen = [&](ZelTrackTreeDelegate &delegate) {
        screen.fill(Qt::white);
        QPainter painter(&screen);
        for (int row = 0; row < ROWS; ++row) {
            int left = 0;
            for (int i = 0; i < shown.size(); ++i) {
                option.rect = QRect(left, row * ROW_HEIGHT, widths.at(i), ROW_HEIGHT);
                delegate.paint(&painter, option, model.index(row, shown.at(i)));
                left += widths.at(i);
            }
        }
    };

    QFont nameFont = QApplication::font();
    nameFont.setPixelSize(16);
    const auto paintFloor = [&] {
        screen.fill(Qt::white);
        QPainter painter(&screen);
        painter.setFont(nameFont);
        for (int row = 0; row < ROWS; ++row) {
            const int top = row * ROW_HEIGHT;
            painter.drawImage(QRect(6, top + 2, 48, 48), covers.coverArt(row + 1, 48));
            painter.drawText(QRect(66, top + 6, 312, 52), Qt::AlignLeft | Qt::AlignTop,
                model.index(row, 0).data(TrackTreeItem::RoleName).toString());
        }
    };

    // Warm the fonts and the painter once.
    paintFloor();

    QList<double> first;
    QList<double> repeated;
    QList<double> floor;
    for (int run = 0; run < runs; ++run) {
        ZelTrackTreeDelegate delegate(&covers);
        first.append(timedMs([&] { paintScreen(delegate); }));
        for (int again = 0; again < 5; ++again)
            repeated.append(timedMs([&] { paintScreen(delegate); }));
        floor.append(timedMs(paintFloor));
    }

    out() << ROWS << " album group rows, " << runs << " runs" << Qt::endl;
    const double floorMs = median(floor);
    report(QStringLiteral("First paint (composes the badged covers)"), median(first), floorMs, 0);
    report(QStringLiteral("Repeated paint"), median(repeated), floorMs, LIMIT_MS);
    return median(repeated) <= LIMIT_MS ? 0 : 1;
}
