#ifndef ZELTRACKTREEDELEGATE_H
#define ZELTRACKTREEDELEGATE_H

#include <QCache>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>

#include <memory>

class ZelAllCoverArtsContainer;

// Draws every cell of a track table and gives its rows their heights: tall
// group rows with a large name, a second line and the album cover with an
// edit badge; one-line track and station rows; middle-height top-level rows
// in the playlist view. Turns mouse releases into leftClick and rightClick.
class ZelTrackTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    static constexpr int GROUP_ROW_HEIGHT = 52;
    static constexpr int TRACK_ROW_HEIGHT = 22;
    static constexpr int RADIO_GROUP_ROW_HEIGHT = TRACK_ROW_HEIGHT + 8;
    static constexpr int PLAYLIST_ENTRY_ROW_HEIGHT = 44;
    static constexpr int TEXT_MARGIN = 6;
    static constexpr int INDENT = 20;
    static constexpr int GROUP_COVER_BOX = 48;
    static constexpr int PLAYLIST_COVER_BOX = 40;
    // Badged group covers kept, each at most 48 × 48 pixels.
    static constexpr int BADGED_COVER_CACHE = 600;

    static QColor selectionFill() { return QColor(73, 135, 223, 128); }

    ZelTrackTreeDelegate(ZelAllCoverArtsContainer *coverArts, QObject *parent = nullptr);
    ~ZelTrackTreeDelegate() override;

    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

    // While on, sizeHint answers from the row kind and category type alone.
    void setHeightOnly(bool on);
    bool isHeightOnly() const { return m_heightOnly; }

signals:
    void leftClick(QModelIndex index);
    void rightClick(QModelIndex index);

private:
    void drawCoverBox(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, int x,
        int size) const;
    QImage badgedCover(const QImage &cover, qint64 albumId, const QSize &drawn, bool smooth) const;

    // The fonts sizeHint measures with, made from the font the cells are
    // drawn in, and the widths of the texts measured with each so far.
    struct SizeFonts
    {
        QFont font;
        QFontMetricsF bold;
        QFontMetricsF large;
        QFontMetricsF small;
        QHash<QString, int> boldWidths;
        QHash<QString, int> largeWidths;
        QHash<QString, int> smallWidths;
    };
    SizeFonts &sizeFonts(const QFont &font) const;

    ZelAllCoverArtsContainer *m_coverArts;
    bool m_heightOnly = false;
    QImage m_editIcon;
    QImage m_editBadge;
    mutable QCache<QString, QImage> m_badgedCovers;
    mutable std::unique_ptr<SizeFonts> m_sizeFonts;
};

#endif // ZELTRACKTREEDELEGATE_H
