// The track table delegate painting into an image, measuring rows and
// turning mouse releases into its click signals, over a small standard model
// that carries the roles the track table model gives.

#include "cachefeed.h"
#include "tracktablecolumns.h"
#include "tracktreeitem.h"
#include "zelallcoverartscontainer.h"
#include "zeltasktype.h"
#include "zeltracktreedelegate.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtMath>
#include <QtTest>

namespace {

// These two role numbers are written out here, while the other roles come from TrackTreeItem.
// itemsOf sets both on every cell, so they must stay equal to the numbers the delegate reads.
constexpr int ROLE_CATEGORY_TYPE = 33;
constexpr int ROLE_PLAYING = 70;
constexpr int CELL_HEIGHT = 52;
constexpr qint64 COVERED_ALBUM = 7;
// Far from white by the measure of distance(): 55 + 245 + 245 = 545, well above the 60 at which
// inkBox counts a pixel as drawn.
const QRgb COVER_COLOUR = qRgb(200, 10, 10);

// The defaults make an unmarked track at the top level that is not playing and whose album has a
// cover. A test changes just the fields it is about, so a new field needs a default that leaves
// the existing tests as they are.
struct Row
{
    int type = 2;
    int kind = TrackTreeItem::KindTrack;
    QString name = QStringLiteral("MMMMMMMM");
    QString secondName;
    int level = 0;
    bool marked = false;
    bool playing = false;
    qint64 albumId = COVERED_ALBUM;
    // Further roles of every cell (the column texts).
    QMap<int, QVariant> texts;
};

// One row, every column carrying the row's roles.
QList<QStandardItem *> itemsOf(const Row &row)
{
    // The items are bare pointers without an owner until the caller hands the list to appendRow,
    // which gives them to the model. A list that is never appended would leak.
    QList<QStandardItem *> items;
    // The number of columns depends on the category type, so a column found with columnOfRole for
    // one type must not be used on a row of another.
    for (int column = 0; column < columnCount(row.type); ++column) {
        auto *item = new QStandardItem;
        item->setData(row.kind, TrackTreeItem::RoleKind);
        item->setData(row.type, ROLE_CATEGORY_TYPE);
        item->setData(row.albumId, TrackTreeItem::RoleAlbumId);
        item->setData(row.name, TrackTreeItem::RoleName);
        item->setData(row.secondName, TrackTreeItem::RoleSecondName);
        item->setData(row.marked, TrackTreeItem::RoleMarked);
        item->setData(row.playing, ROLE_PLAYING);
        item->setData(row.level, TrackTreeItem::RoleLevel);
        // Runs after the fixed roles, so an entry in texts replaces a value set above under the
        // same role.
        for (auto it = row.texts.constBegin(); it != row.texts.constEnd(); ++it)
            item->setData(it.value(), it.key());
        items.append(item);
    }
    return items;
}

// Stands in for the option a view would prepare. The font is the application's, the same one
// rowWidths starts from when it works out the expected width.
QStyleOptionViewItem optionFor(const QRect &rect, bool selected)
{
    QStyleOptionViewItem option;
    option.rect = rect;
    option.font = QApplication::font();
    option.state = QStyle::State_Enabled;
    if (selected)
        option.state |= QStyle::State_Selected;
    option.showDecorationSelected = true;
    return option;
}

// The cell painted on white at (left, 0) in an image wide enough for its
// surroundings.
QImage paintCell(
    ZelTrackTreeDelegate &delegate, const QModelIndex &index, int width, bool selected = false, int left = 40)
{
    // Leaves `left` pixels before the cell, 80 after it and 20 below, so that paint outside the
    // cell lands in the image and can be found. The format has no transparency, so pixels compare
    // directly with qRgb values.
    QImage image(left + width + 80, CELL_HEIGHT + 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, optionFor(QRect(left, 0, width, CELL_HEIGHT), selected), index);
    return image;
}

// Sum of the three channel differences, from 0 for equal colours to 765 between black and white.
// Alpha is ignored. The tolerances of 6 and 60 in the tests are on this scale.
int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The pixel of the area that differs most from the background: the core of
// the drawn text.
QRgb inkColour(const QImage &image, const QRect &area, QRgb background)
{
    // Starting from the background gives a distance of 0 to beat, so an area without any drawing
    // returns the background itself. Smoothed glyph edges are mixtures with the background and
    // lose to the solid middle of a stroke.
    QRgb ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(image.pixel(x, y), background) > distance(ink, background))
                ink = image.pixel(x, y);
        }
    }
    return ink;
}

// The bounding box of the pixels that differ from the background.
QRect inkBox(const QImage &image, const QRect &area, QRgb background)
{
    // A null rectangle united with another gives the other, so the first pixel found sets the box.
    // With nothing found it stays null, which callers test with isEmpty(). Pixels within 60 of the
    // background, such as faint glyph edges, are left out.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (distance(image.pixel(x, y), background) > 60)
                box = box.united(QRect(x, y, 1, 1));
        }
    }
    return box;
}

QRgb over(const QColor &fill, QRgb background)
{
    const double a = fill.alphaF();
    return qRgb(int(fill.red() * a + qRed(background) * (1 - a) + 0.5),
        int(fill.green() * a + qGreen(background) * (1 - a) + 0.5),
        int(fill.blue() * a + qBlue(background) * (1 - a) + 0.5));
}

} // namespace

// Each test builds its own model and delegate, so nothing a delegate keeps passes from one test or
// data row to the next. The cover container is the one shared object; it is filled once before the
// first test and must keep album 7 until the last.
class TestTrackTreeDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Album 7 has a plain red preview; every other album shows the
        // placeholder.
        QImage cover(48, 48, QImage::Format_RGB32);
        cover.fill(COVER_COLOUR);
        QMap<qint64, QImage> covers;
        covers.insert(COVERED_ALBUM, cover);
        // The picture goes in as the payload of a finished scaled-cover task, so the container
        // takes it through its own reply handling.
        QCOMPARE(CacheFeed::deliver(m_covers, ttGetScaledCoverArts, CacheFeed::payloadOf(covers)), 0);
        // Checked here because a failure in initTestCase stops the whole run, which is clearer
        // than a series of wrong pixels in the cover tests.
        QVERIFY(m_covers.hasCoverArt(COVERED_ALBUM));
    }

    void cleanupTestCase() { m_covers.abandonRequests(); }

    void textColours_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QColor>("expected");

        // Copied to int because the column was added as int: QTest requires the type streamed into
        // a row to match the column's type exactly, and an enum value would not.
        const int track = TrackTreeItem::KindTrack;
        const int group = TrackTreeItem::KindContainer;
        QTest::newRow("plain track") << 2 << track << false << false << false
                                     << QColor(QStringLiteral("black"));
        QTest::newRow("selected track")
            << 2 << track << true << false << false << QColor(QStringLiteral("white"));
        // Two states at once: the playing colour must win over the white of a selected row.
        QTest::newRow("selected playing track")
            << 2 << track << true << false << true << QColor(QStringLiteral("blue"));
        QTest::newRow("marked track")
            << 2 << track << false << true << false << QColor(QStringLiteral("gray"));
        QTest::newRow("playing station") << 13 << int(TrackTreeItem::KindRadio) << false << false << true
                                         << QColor(QStringLiteral("blue"));
        QTest::newRow("marked album group")
            << 1 << group << false << true << false << QColor(QStringLiteral("gray"));
        QTest::newRow("a group is never drawn playing")
            << 1 << group << false << false << true << QColor(QStringLiteral("black"));
    }

    void textColours()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(bool, selected);
        QFETCH(bool, marked);
        QFETCH(bool, playing);
        QFETCH(QColor, expected);

        Row row;
        row.type = type;
        row.kind = kind;
        row.marked = marked;
        row.playing = playing;
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        ZelTrackTreeDelegate delegate(&m_covers);
        // The position of the name column differs between types, so it is looked up for the type
        // of the data row.
        const QModelIndex index = model.index(0, columnOfRole(type, TrackTreeItem::RoleName));
        const QImage image = paintCell(delegate, index, 200, selected);

        // For a selected cell the expected background is the selection fill blended over the white
        // image. Ink is then measured against that colour; against white, the fill itself would
        // count as drawn text.
        const QRgb background = selected ? over(ZelTrackTreeDelegate::selectionFill(), qRgb(255, 255, 255))
                                         : qRgb(255, 255, 255);
        // The fill covers the cell and nothing beside it.
        QVERIFY(distance(image.pixel(40, 0), background) <= 6);
        // The cell spans x 40 to 239 and y 0 to 51, so this is its last pixel, and 39 and 240 are
        // the first ones outside. Inside, 6 allows for rounding in the blend; outside, the white
        // must be exact.
        QVERIFY(distance(image.pixel(239, CELL_HEIGHT - 1), background) <= 6);
        QCOMPARE(image.pixel(39, 0), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(240, 0), qRgb(255, 255, 255));

        const QRgb ink = inkColour(image, QRect(40, 0, 200, CELL_HEIGHT), background);
        // Thin smoothed strokes may not reach the full text colour, hence the tolerance. It still
        // tells the expected colours apart: the closest two, black and blue, are 255 from each
        // other.
        QVERIFY2(distance(ink, expected.rgb()) <= 60,
            qPrintable(QStringLiteral("ink %1 expected %2").arg(QColor(ink).name(), expected.name())));
    }

    void nameIndent_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("expectedLeft");

        // Where names indent, the left edge is 6 + 20 * level: 6, 26 and 46 for levels 0, 1 and 2.
        // Types 2 and 15 keep 6 even at level 2.
        QTest::newRow("album group, top level") << 1 << int(TrackTreeItem::KindContainer) << 0 << 6;
        QTest::newRow("track of an album") << 1 << int(TrackTreeItem::KindTrack) << 1 << 26;
        QTest::newRow("third level of artists") << 4 << int(TrackTreeItem::KindTrack) << 2 << 46;
        QTest::newRow("all tracks never indent") << 2 << int(TrackTreeItem::KindTrack) << 2 << 6;
        QTest::newRow("the queue never indents") << 15 << int(TrackTreeItem::KindTrack) << 2 << 6;
    }

    void nameIndent()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(int, expectedLeft);

        Row row;
        row.type = type;
        row.kind = kind;
        row.level = level;
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        ZelTrackTreeDelegate delegate(&m_covers);
        const QImage image
            = paintCell(delegate, model.index(0, columnOfRole(type, TrackTreeItem::RoleName)), 300);
        // The cell starts at x 40 in the image, so 40 is taken off the ink's left edge below
        // before it is compared with the indent.
        const QRect ink = inkBox(image, QRect(40, 0, 300, CELL_HEIGHT), qRgb(255, 255, 255));
        QVERIFY(!ink.isEmpty());
        // The glyph's own side bearing may add a pixel or two.
        QVERIFY2(ink.left() - 40 >= expectedLeft && ink.left() - 40 <= expectedLeft + 3,
            qPrintable(QString::number(ink.left() - 40)));
    }

    // A group of albums shows its name alone, larger and centred; a group of
    // tracks its name at the top and the second name at the bottom.
    void groupNames()
    {
        // The two top rows get identical data and differ just in what hangs below them, so the
        // delegate has to look at the children to choose the layout.
        QStandardItemModel model;
        Row groupRow;
        groupRow.type = 3;
        groupRow.kind = TrackTreeItem::KindContainer;
        groupRow.name = QStringLiteral("HHHH");
        // Equal to the name on purpose. The heights compared at the end then depend on the font
        // size and not on the letters, and a second name drawn for the group of albums would show
        // up as extra ink.
        groupRow.secondName = QStringLiteral("HHHH");
        model.appendRow(itemsOf(groupRow));
        model.appendRow(itemsOf(groupRow));
        Row album = groupRow;
        album.level = 1;
        Row track;
        track.type = 3;
        track.level = 2;
        // Row 0: artist -> album -> track; row 1: album -> track.
        QStandardItem *artist = model.item(0, 0);
        // Children are attached to the item in column 0, where a tree model keeps them. The name
        // cell painted later is in the same row but may be in another column, so the delegate has
        // to find the children from there.
        artist->appendRow(itemsOf(album));
        artist->child(0, 0)->appendRow(itemsOf(track));
        model.item(1, 0)->appendRow(itemsOf(track));

        ZelTrackTreeDelegate delegate(&m_covers);
        const int nameColumn = columnOfRole(3, TrackTreeItem::RoleName);
        const QRgb white = qRgb(255, 255, 255);
        const QImage ofAlbums = paintCell(delegate, model.index(0, nameColumn), 300);
        const QImage ofTracks = paintCell(delegate, model.index(1, nameColumn), 300);

        const QRect albumsInk = inkBox(ofAlbums, QRect(40, 0, 300, CELL_HEIGHT), white);
        QVERIFY(!albumsInk.isEmpty());
        // One line, centred in the 52-pixel row.
        QVERIFY(qAbs(albumsInk.center().y() - CELL_HEIGHT / 2) <= 3);
        // Two lines spread over the row would also be centred at about 26, so the height limit is
        // what proves that there is a single line.
        QVERIFY(albumsInk.height() < 20);

        // The row is cut at y 26 into the halves 0 to 25 and 26 to 51, and each must hold one of
        // the two names.
        const QRect top = inkBox(ofTracks, QRect(40, 0, 300, CELL_HEIGHT / 2), white);
        const QRect bottom = inkBox(ofTracks, QRect(40, CELL_HEIGHT / 2, 300, CELL_HEIGHT / 2), white);
        QVERIFY(!top.isEmpty() && !bottom.isEmpty());
        // With the next check this keeps the text off the row's edges: rows 0 to 5 above the first
        // name and 47 to 51 below the second stay blank.
        QVERIFY(top.top() >= 6);
        QVERIFY(bottom.bottom() <= 46);
        // The same name at 18 px is taller than at 16 px.
        QVERIFY2(albumsInk.height() > top.height(),
            qPrintable(QStringLiteral("%1 %2").arg(albumsInk.height()).arg(top.height())));
    }

    void groupCover_data()
    {
        // The expected rectangles follow a cover side of the column width less 12, at most 48: 36
        // gives 24, while 60 and 120 give 48. A side of 24 is centred at 2 + (48 - 24) / 2 = 14.
        // Widths of 12 and 10 leave 0 and -2, and the null rectangle stands for no cover.
        QTest::addColumn<int>("columnWidth");
        QTest::addColumn<QRect>("expected");

        // Relative to the cell: the content starts 6 px in, the box 2 px
        // down, a scaled cover centred in the 48-pixel box.
        QTest::newRow("36 px column scales to 24") << 36 << QRect(6, 14, 24, 24);
        QTest::newRow("60 px column draws 48") << 60 << QRect(6, 2, 48, 48);
        QTest::newRow("wide column draws 48") << 120 << QRect(6, 2, 48, 48);
        QTest::newRow("10 px column draws nothing") << 10 << QRect();
        QTest::newRow("12 px column draws nothing") << 12 << QRect();
    }

    void groupCover()
    {
        QFETCH(int, columnWidth);
        QFETCH(QRect, expected);

        Row row;
        row.type = 1;
        row.kind = TrackTreeItem::KindContainer;
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        ZelTrackTreeDelegate delegate(&m_covers);
        const QModelIndex index = model.index(0, columnOfRole(1, TrackTreeItem::RoleCover));
        const int left = 40;
        const QImage image = paintCell(delegate, index, columnWidth, false, left);
        // Searches the whole image and not just the cell, so a cover that spills over its column
        // widens the box and fails the comparison.
        const QRect ink = inkBox(image, image.rect(), qRgb(255, 255, 255));
        // For the columns too narrow for a cover, the condition is that nothing is painted outside
        // the cell; ink within it is accepted.
        if (expected.isNull()) {
            QVERIFY2(ink.isEmpty() || QRect(left, 0, columnWidth, CELL_HEIGHT).contains(ink),
                qPrintable(QStringLiteral("ink at %1,%2 %3x%4")
                               .arg(ink.x())
                               .arg(ink.y())
                               .arg(ink.width())
                               .arg(ink.height())));
            return;
        }
        // An exact match also shows that the badge stays within the cover's square, since a badge
        // sticking out would enlarge the box.
        QCOMPARE(ink, expected.translated(left, 0));
        // The cover's lower left is the cover itself; its top right corner
        // holds the edit badge.
        QCOMPARE(image.pixel(ink.left() + 1, ink.bottom() - 1), COVER_COLOUR);
        // The top right quarter by side length: for a 48-pixel cover a 12-pixel square starting 36
        // in, for a 24-pixel cover a 6-pixel square starting 18 in. Multiplying before dividing
        // keeps the integer arithmetic exact for both.
        const QRect badge(ink.left() + ink.width() * 3 / 4, ink.top(), ink.width() / 4, ink.height() / 4);
        QVERIFY(inkColour(image, badge, COVER_COLOUR) != COVER_COLOUR);

        // Drawn again (from the kept small copy) the pixels are the same.
        QCOMPARE(paintCell(delegate, index, columnWidth, false, left), image);
    }

    void placeholderCover()
    {
        Row row;
        row.type = 1;
        row.kind = TrackTreeItem::KindContainer;
        // No cover was delivered for this album, so the delegate has to fall back to the
        // placeholder.
        row.albumId = 99;
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        ZelTrackTreeDelegate delegate(&m_covers);
        const QImage image
            = paintCell(delegate, model.index(0, columnOfRole(1, TrackTreeItem::RoleCover)), 60);
        const QRect ink = inkBox(image, image.rect(), qRgb(255, 255, 255));
        QVERIFY(!ink.isEmpty());
        // The box starts at 40 + 6 = 46. Unlike the plain red cover, the placeholder need not fill
        // it to the edges, so being contained is enough.
        QVERIFY(QRect(46, 2, 48, 48).contains(ink));
        // The badge sits in the top right quarter of the box.
        QVERIFY(!inkBox(image, QRect(46 + 36, 2, 12, 12), qRgb(255, 255, 255)).isEmpty());
    }

    void rowHeights_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("underGroup");
        QTest::addColumn<int>("height");

        const int track = TrackTreeItem::KindTrack;
        const int group = TrackTreeItem::KindContainer;
        // The next three rows show that a track's height in a playlist depends on its parent as
        // well as its kind: 44 at the top level, 22 under a group.
        QTest::newRow("playlist entry") << 12 << track << false << 44;
        QTest::newRow("playlist group") << 12 << group << false << 52;
        QTest::newRow("track under a playlist group") << 12 << track << true << 22;
        QTest::newRow("album group") << 1 << group << false << 52;
        QTest::newRow("album track") << 1 << track << true << 22;
        QTest::newRow("all tracks row") << 2 << track << false << 22;
        QTest::newRow("radio group") << 13 << group << false << 30;
        QTest::newRow("radio station") << 13 << int(TrackTreeItem::KindRadio) << true << 22;
    }

    void rowHeights()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(bool, underGroup);
        QFETCH(int, height);

        Row row;
        row.type = type;
        row.kind = kind;
        QStandardItemModel model;
        QModelIndex index;
        if (underGroup) {
            // Copies the row and changes the kind alone, so parent and child share the category
            // type, as they would in one table.
            Row parent = row;
            parent.kind = TrackTreeItem::KindContainer;
            model.appendRow(itemsOf(parent));
            model.item(0, 0)->appendRow(itemsOf(row));
            index = model.index(0, 0, model.index(0, 0));
        } else {
            model.appendRow(itemsOf(row));
            index = model.index(0, 0);
        }
        ZelTrackTreeDelegate delegate(&m_covers);
        // The rectangle's height of 20 is none of the expected heights, so a hint that merely
        // returned the option's size would fail.
        const QStyleOptionViewItem option = optionFor(QRect(0, 0, 100, 20), false);
        // A view takes the tallest hint of a row's cells as the row's height, so one column
        // answering differently would change the whole row.
        for (int column = 0; column < columnCount(type); ++column)
            QCOMPARE(delegate.sizeHint(option, index.siblingAtColumn(column)).height(), height);
        // The fast answer used for the scroll offset agrees with the full
        // one, for the playlist's entries too.
        delegate.setHeightOnly(true);
        // In this mode the width is a fixed 10 and only the height carries meaning. The mode is
        // switched on after the loop so that the loop measures the full answer.
        QCOMPARE(delegate.sizeHint(option, index), QSize(10, height));
    }

    void rowWidths()
    {
        Row row;
        row.type = 1;
        row.kind = TrackTreeItem::KindContainer;
        row.name = QString(60, QLatin1Char('M'));
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        ZelTrackTreeDelegate delegate(&m_covers);
        const QStyleOptionViewItem option = optionFor(QRect(0, 0, 100, 20), false);
        // The same 60 at which groupCover expects a full-size cover: 48 pixels plus the 12 not
        // available to it.
        QCOMPARE(
            delegate.sizeHint(option, model.index(0, columnOfRole(1, TrackTreeItem::RoleCover))).width(), 60);
        // A group without a year measures only the margins.
        QCOMPARE(
            delegate.sizeHint(option, model.index(0, columnOfRole(1, TrackTreeItem::RoleYear))).width(), 8);
        // A long name is measured by its first 30 characters.
        QFont bold = QApplication::font();
        // The row has no children, so the name is expected in the 16-pixel bold font and not in
        // the larger one for groups of albums.
        bold.setPixelSize(16);
        bold.setBold(true);
        // Text advances can be fractional, so the width is rounded up; rounded down, the cell
        // would be a part of a pixel too narrow and the text could be elided.
        const int nameWidth = qCeil(QFontMetricsF(bold).horizontalAdvance(QString(30, QLatin1Char('M'))));
        QCOMPARE(delegate.sizeHint(option, model.index(0, columnOfRole(1, TrackTreeItem::RoleName))).width(),
            nameWidth + 8);
    }

    // A cell as wide as the delegate's size hint shows its whole text, as a
    // cell of any width: nothing is elided. Texts whose advance is not a
    // whole number of pixels, names moved right by their tree level, and
    // the texts of album rows (shown alone while the album is collapsed).
    void fittedCellsShowTheWholeText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("text");

        const int group = TrackTreeItem::KindContainer;
        const int track = TrackTreeItem::KindTrack;
        QTest::newRow("album's song count")
            << 1 << group << 0 << int(TrackTreeItem::RoleNumber) << "3  songs";
        QTest::newRow("album's four songs")
            << 1 << group << 0 << int(TrackTreeItem::RoleNumber) << "4  songs";
        QTest::newRow("album's total time") << 1 << group << 0 << int(TrackTreeItem::RoleTime) << "15:21";
        QTest::newRow("album's year") << 1 << group << 0 << int(TrackTreeItem::RoleYear) << "2020";
        QTest::newRow("album's sample rate")
            << 1 << group << 0 << int(TrackTreeItem::RoleSampleRate) << "44100 Hz";
        QTest::newRow("title under an album")
            << 1 << track << 1 << int(TrackTreeItem::RoleName) << "Harbour Lights II";
        // At level 2 the name starts 40 pixels further right, so the size hint has to include the
        // indent or the end of the title would be cut.
        QTest::newRow("title two levels down")
            << 4 << track << 2 << int(TrackTreeItem::RoleName) << "Harbour Lights";
        // The same level in a type that does not indent: the whole title has to fit here too,
        // without the shift.
        QTest::newRow("title in All Tracks")
            << 2 << track << 2 << int(TrackTreeItem::RoleName) << "Harbour Lights";
        QTest::newRow("artist in All Tracks")
            << 2 << track << 0 << int(TrackTreeItem::RoleArtist) << "Mira Olsen Quartet";
    }

    void fittedCellsShowTheWholeText()
    {
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(int, role);
        QFETCH(QString, text);

        Row row;
        row.type = type;
        row.kind = kind;
        row.level = level;
        // The text goes in under the role being tested, in every cell of the row; the column
        // looked up below is the one that shows it.
        row.texts.insert(role, text);
        if (role == TrackTreeItem::RoleName)
            row.name = text;
        QStandardItemModel model;
        model.appendRow(itemsOf(row));
        const QModelIndex index = model.index(0, columnOfRole(type, role));
        // A column outside the row gives an invalid index. Without this check a type that lacks
        // the role's column would fail later with misleading measurements.
        QVERIFY(index.isValid());
        ZelTrackTreeDelegate delegate(&m_covers);
        const int fitted = delegate.sizeHint(optionFor(QRect(0, 0, 100, CELL_HEIGHT), false), index).width();
        const QImage atFit = paintCell(delegate, index, fitted);
        // The reference: at 600 pixels none of these short texts has a reason to be elided.
        const QImage wide = paintCell(delegate, index, 600);
        const QRgb white = qRgb(255, 255, 255);
        const QRect cell(40, 0, fitted, CELL_HEIGHT);
        // Right-aligned texts end at the cell's edge: compare the ink itself.
        const QRect ink = inkBox(atFit, cell, white);
        QVERIFY(!ink.isEmpty());
        const QRect wideInk = inkBox(wide, QRect(40, 0, 600, CELL_HEIGHT), white);
        // Sizes come first because a shortened text usually differs in width, which makes for a
        // readable failure. The pixel comparison after it catches an ellipsis that happens to take
        // up the same box.
        QCOMPARE(ink.size(), wideInk.size());
        QCOMPARE(atFit.copy(ink), wide.copy(wideInk));
        // And the text stays inside its cell.
        QVERIFY2(ink.right() < 40 + fitted, qPrintable(QStringLiteral("%1 %2").arg(ink.right()).arg(fitted)));
    }

    void clicks_data()
    {
        // Event type, button and modifiers travel as plain ints and are cast back when the event
        // is built. The last two columns are how many times each signal is expected.
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");

        const int release = int(QEvent::MouseButtonRelease);
        QTest::newRow("left release") << release << int(Qt::LeftButton) << int(Qt::NoModifier) << 1 << 0;
        QTest::newRow("left with Alt") << release << int(Qt::LeftButton) << int(Qt::AltModifier) << 1 << 0;
        // Shift and Control each silence the left click signal, while Alt does not. The right
        // click signal comes even with both held, as a later row shows.
        QTest::newRow("shift-click") << release << int(Qt::LeftButton) << int(Qt::ShiftModifier) << 0 << 0;
        QTest::newRow("control-click")
            << release << int(Qt::LeftButton) << int(Qt::ControlModifier) << 0 << 0;
        QTest::newRow("right release") << release << int(Qt::RightButton) << int(Qt::NoModifier) << 0 << 1;
        QTest::newRow("right with Shift and Control")
            << release << int(Qt::RightButton) << int(Qt::ShiftModifier | Qt::ControlModifier) << 0 << 1;
        QTest::newRow("middle release") << release << int(Qt::MiddleButton) << int(Qt::NoModifier) << 0 << 0;
        QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton)
                                    << int(Qt::NoModifier) << 0 << 0;
        QTest::newRow("right press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton)
                                     << int(Qt::NoModifier) << 0 << 0;
    }

    void clicks()
    {
        QFETCH(int, type);
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(int, left);
        QFETCH(int, right);

        QStandardItemModel model;
        model.appendRow(itemsOf(Row()));
        ZelTrackTreeDelegate delegate(&m_covers);
        // Both spies watch every case, so a click that sent the wrong signal, or both signals, is
        // caught as well.
        QSignalSpy leftSpy(&delegate, &ZelTrackTreeDelegate::leftClick);
        QSignalSpy rightSpy(&delegate, &ZelTrackTreeDelegate::rightClick);
        // Not the first column, so the test notices if the signal carries the row's first cell in
        // place of the clicked one. The default type must have at least four columns for this
        // index to be valid.
        const QModelIndex index = model.index(0, 3);
        // Follows Qt's rule for the held buttons: a press includes the button that caused it, a
        // release no longer does.
        QMouseEvent event(QEvent::Type(type), QPointF(5, 5), QPointF(5, 5), Qt::MouseButton(button),
            type == int(QEvent::MouseButtonPress) ? Qt::MouseButtons(button) : Qt::NoButton,
            Qt::KeyboardModifiers(modifiers));
        // False means the delegate has not consumed the event, so the view carries on with its own
        // handling; the signals are sent beside that and not in place of it.
        QVERIFY(!delegate.editorEvent(&event, &model, optionFor(QRect(0, 0, 100, 22), false), index));
        QCOMPARE(leftSpy.size(), left);
        QCOMPARE(rightSpy.size(), right);
        // The spy's list is empty when no signal is expected, and first() must not be called on an
        // empty list.
        if (left)
            QCOMPARE(leftSpy.first().first().toModelIndex(), index);
        if (right)
            QCOMPARE(rightSpy.first().first().toModelIndex(), index);
    }

private:
    // Every delegate is given a pointer to this container. As a member of the test object it
    // outlives the delegates, which are local to the test functions.
    ZelAllCoverArtsContainer m_covers;
};

// Supplies main() with the application object, which must exist before the tests use fonts or
// paint text.
QTEST_MAIN(TestTrackTreeDelegate)
#include "tst_tracktreedelegate.moc"
