#include "zeltracktreedelegate.h"

#include "tracktablecolumns.h"
#include "tracktreeitem.h"
#include "zelallcoverartscontainer.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {

// Roles the track table model adds to those of the items.
constexpr int ROLE_CATEGORY_TYPE = 33;
constexpr int ROLE_PLAYING = 70;

constexpr int CATEGORY_ALL_TRACKS = 2;
constexpr int CATEGORY_PLAYLISTS = 12;
constexpr int CATEGORY_RADIOS = 13;
constexpr int CATEGORY_QUEUE = 15;

constexpr int BADGE_CANVAS = 512;
constexpr int BADGE_SIZE = 180;

QFont withPixelSize(const QFont &base, int pixels)
{
    QFont font(base);
    font.setPixelSize(pixels);
    return font;
}

void drawElided(QPainter *painter, const QFont &font, const QRect &rect, int alignment, const QString &text)
{
    painter->setFont(font);
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, alignment, elided);
}

int columnAlignment(const QModelIndex &index)
{
    const QVariant value = index.model()->headerData(index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    return value.isValid() ? value.toInt() : int(Qt::AlignLeft | Qt::AlignVCenter);
}

// Texts measured at most; a table's columns repeat few distinct values.
constexpr qsizetype TEXT_WIDTH_MEMO = 20000;

// The width the text takes when drawn: its advance rounded up, as the
// eliding compares the unrounded advance with the room it is given (a text
// measured 0.4 px short is drawn as "3 son…").
int textWidth(const QFontMetricsF &metrics, QHash<QString, int> &memo, const QString &text)
{
    const QString shown = text.left(30);
    const auto found = memo.constFind(shown);
    if (found != memo.constEnd())
        return *found;
    if (memo.size() >= TEXT_WIDTH_MEMO)
        memo.clear();
    const int width = qCeil(metrics.horizontalAdvance(shown));
    memo.insert(shown, width);
    return width;
}

} // namespace

ZelTrackTreeDelegate::ZelTrackTreeDelegate(ZelAllCoverArtsContainer *coverArts, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_coverArts(coverArts)
    , m_editIcon(QStringLiteral(":/menu/tools/TagEdit.img"))
    , m_badgedCovers(BADGED_COVER_CACHE)
{
    m_editBadge = m_editIcon.scaled(BADGE_SIZE, BADGE_SIZE);
}

ZelTrackTreeDelegate::~ZelTrackTreeDelegate() = default;

void ZelTrackTreeDelegate::setHeightOnly(bool on)
{
    m_heightOnly = on;
}

void ZelTrackTreeDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    QColor textColour(QStringLiteral("black"));
    const QRect &rect = option.rect;
    if ((option.state & QStyle::State_Selected) && option.showDecorationSelected) {
        painter->fillRect(rect, selectionFill());
        textColour = QColor(QStringLiteral("white"));
    }
    if (index.data(TrackTreeItem::RoleMarked).toBool())
        textColour = QColor(QStringLiteral("gray"));
    const int kind = index.data(TrackTreeItem::RoleKind).toInt();
    if ((kind == TrackTreeItem::KindTrack || kind == TrackTreeItem::KindRadio)
        && index.data(ROLE_PLAYING).toBool())
        textColour = QColor(QStringLiteral("blue"));
    painter->setPen(textColour);

    const int type = index.data(ROLE_CATEGORY_TYPE).toInt();
    const int role = columnRole(type, index.column());
    int indent = 0;
    if (role == TrackTreeItem::RoleName && type != CATEGORY_ALL_TRACKS && type != CATEGORY_QUEUE)
        indent = INDENT * index.data(TrackTreeItem::RoleLevel).toInt();
    int x = rect.left() + TEXT_MARGIN + indent;
    const int top = rect.top();
    // The indent moves the text, not the cell's right edge: the text ends
    // where it ends unindented and is elided there.
    const int width = rect.width() - indent;
    const QFont font16 = withPixelSize(option.font, 16);
    const QFont font13 = withPixelSize(option.font, 13);

    if (kind == TrackTreeItem::KindContainer) {
        if (role == TrackTreeItem::RoleName) {
            // Children hang off a row's first column.
            const QModelIndex firstChild = index.model()->index(0, 0, index.siblingAtColumn(0));
            const QString name = index.data(TrackTreeItem::RoleName).toString();
            if (firstChild.isValid() && index.model()->hasChildren(firstChild)) {
                drawElided(painter, withPixelSize(option.font, 18), QRect(x, top, width, GROUP_ROW_HEIGHT),
                    Qt::AlignLeft | Qt::AlignVCenter, name);
            } else {
                drawElided(painter, font16, QRect(x, top + 6, width - 8, GROUP_ROW_HEIGHT),
                    Qt::AlignLeft | Qt::AlignTop, name);
                drawElided(painter, font16, QRect(x, top, width - 8, 46), Qt::AlignLeft | Qt::AlignBottom,
                    index.data(TrackTreeItem::RoleSecondName).toString());
            }
        } else if (role == TrackTreeItem::RoleCover) {
            drawCoverBox(painter, option, index, x, GROUP_COVER_BOX);
        } else {
            drawElided(painter, font13, QRect(x, top + 2, width - 8, 18), columnAlignment(index),
                index.data(role).toString());
        }
    } else if (type == CATEGORY_PLAYLISTS && !index.parent().isValid()) {
        x = rect.left() + TEXT_MARGIN;
        drawElided(painter, font13, QRect(x, top + 2, width - 8, 39), columnAlignment(index),
            index.data(role).toString());
        if (role == TrackTreeItem::RoleCover)
            drawCoverBox(painter, option, index, x, PLAYLIST_COVER_BOX);
    } else {
        drawElided(painter, font13, QRect(x, top + 2, width - 8, 18), columnAlignment(index),
            index.data(role).toString());
        if (role == TrackTreeItem::RoleCover && type != CATEGORY_PLAYLISTS && !m_editIcon.isNull()) {
            // Placed as the cover box would place the icon in a box of 48.
            const int avail = qMax(0, width - 2 * TEXT_MARGIN);
            const int w = qMin(m_editIcon.width(), GROUP_COVER_BOX);
            int d = (GROUP_COVER_BOX - w) / 2;
            if (w > avail)
                d = int(d * (float(avail) / float(w)));
            painter->setClipRect(rect, Qt::IntersectClip);
            painter->drawImage(QRect(x + d, top, 18, 18), m_editIcon);
        }
    }
    painter->restore();
}

void ZelTrackTreeDelegate::drawCoverBox(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, int x, int size) const
{
    if (!m_coverArts)
        return;
    const qint64 albumId = index.data(TrackTreeItem::RoleAlbumId).toLongLong();
    const QImage &cover = m_coverArts->coverArt(albumId, size);
    if (cover.isNull())
        return;
    int w = qMin(cover.width(), size);
    int h = qMin(cover.height(), size);
    // A column narrower than the margins leaves no room: nothing is drawn
    // rather than a mirrored picture outside the cell.
    const int avail = qMax(0, option.rect.width() - 2 * TEXT_MARGIN);
    int xoff = (size - w) / 2;
    int yoff = (size - h) / 2;
    if (w > avail) {
        const float s = float(avail) / float(w);
        w = int(w * s);
        h = int(h * s);
        xoff = int(xoff * s);
        yoff = (size - h) / 2;
    } else if (size == PLAYLIST_COVER_BOX) {
        xoff += (avail - w) / 2;
    }
    if (w <= 0 || h <= 0)
        return;
    const QRect target(x + xoff, option.rect.top() + yoff + 2, w, h);
    painter->setClipRect(option.rect, Qt::IntersectClip);
    if (size == PLAYLIST_COVER_BOX) {
        painter->drawImage(target, cover);
        return;
    }
    const bool smooth = painter->renderHints().testFlag(QPainter::SmoothPixmapTransform);
    painter->drawImage(target.topLeft(), badgedCover(cover, albumId, target.size(), smooth));
}

QImage ZelTrackTreeDelegate::badgedCover(
    const QImage &cover, qint64 albumId, const QSize &drawn, bool smooth) const
{
    // The badge is drawn on a 512 × 512 copy so it keeps its proportion on
    // any cover; only the result at the drawn size is kept.
    const QString key = QStringLiteral("%1:%2:%3x%4:%5")
                            .arg(albumId)
                            .arg(cover.cacheKey())
                            .arg(drawn.width())
                            .arg(drawn.height())
                            .arg(smooth ? 1 : 0);
    if (const QImage *cached = m_badgedCovers.object(key))
        return *cached;

    QImage canvas = cover.scaled(BADGE_CANVAS, BADGE_CANVAS, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter badge(&canvas);
        badge.drawImage(QPoint(BADGE_CANVAS - BADGE_SIZE, 0), m_editBadge);
    }
    auto *small = new QImage(drawn, QImage::Format_ARGB32_Premultiplied);
    small->fill(Qt::transparent);
    {
        QPainter shrink(small);
        shrink.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        shrink.drawImage(QRect(QPoint(0, 0), drawn), canvas);
    }
    const QImage result = *small;
    m_badgedCovers.insert(key, small);
    return result;
}

ZelTrackTreeDelegate::SizeFonts &ZelTrackTreeDelegate::sizeFonts(const QFont &font) const
{
    // A table fitted to its contents asks for thousands of hints; the
    // metrics follow the font the cells are drawn in, so they are made again
    // only when it changes.
    if (!m_sizeFonts || m_sizeFonts->font != font) {
        QFont bold = withPixelSize(font, 16);
        bold.setBold(true);
        m_sizeFonts.reset(new SizeFonts { font, QFontMetricsF(bold), QFontMetricsF(withPixelSize(font, 18)),
            QFontMetricsF(withPixelSize(font, 13)), {}, {}, {} });
    }
    return *m_sizeFonts;
}

QSize ZelTrackTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int type = index.data(ROLE_CATEGORY_TYPE).toInt();
    const bool group = index.data(TrackTreeItem::RoleKind).toInt() == TrackTreeItem::KindContainer;
    const int groupHeight = type == CATEGORY_RADIOS ? RADIO_GROUP_ROW_HEIGHT : GROUP_ROW_HEIGHT;
    int rowHeight = TRACK_ROW_HEIGHT;
    if (type == CATEGORY_PLAYLISTS && !index.parent().isValid())
        rowHeight = group ? groupHeight : PLAYLIST_ENTRY_ROW_HEIGHT;

    // The same heights as the full answer, so the offset computed in this
    // mode matches the rows as drawn (the playlist view's top-level rows too).
    if (m_heightOnly)
        return QSize(10, group ? groupHeight : rowHeight);

    // Measured in the font the cells are drawn in, with room for everything
    // paint puts before the text, so a column fitted to its contents shows
    // the widest text whole.
    SizeFonts &fonts = sizeFonts(option.font);
    const int role = columnRole(type, index.column());
    int indent = 0;
    if (role == TrackTreeItem::RoleName && type != CATEGORY_ALL_TRACKS && type != CATEGORY_QUEUE)
        indent = INDENT * index.data(TrackTreeItem::RoleLevel).toInt();
    int w = 0;
    if (role == TrackTreeItem::RoleCover) {
        w = 52;
    } else if (group && role == TrackTreeItem::RoleName) {
        const QString name = index.data(TrackTreeItem::RoleName).toString();
        w = qMax(textWidth(fonts.bold, fonts.boldWidths, name),
            textWidth(fonts.bold, fonts.boldWidths, index.data(TrackTreeItem::RoleSecondName).toString()));
        // A group of groups shows its name alone, larger.
        const QModelIndex firstChild = index.model()->index(0, 0, index.siblingAtColumn(0));
        if (firstChild.isValid() && index.model()->hasChildren(firstChild))
            w = qMax(w, textWidth(fonts.large, fonts.largeWidths, name));
    } else {
        // Group rows too: an album's total time is wider than its tracks'
        // times, and a collapsed album is the only row that shows its year.
        w = textWidth(fonts.small, fonts.smallWidths, index.data(role).toString());
    }
    return QSize(indent + w + 8, group ? groupHeight : rowHeight);
}

bool ZelTrackTreeDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &, const QModelIndex &index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            emit rightClick(index);
        else if (mouse->button() == Qt::LeftButton
            && !(mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
            emit leftClick(index);
    }
    return false;
}
