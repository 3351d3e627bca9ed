/*
 * Shows proposed tag changes as groups of three rows, one group for each track, and sends the
 * ticked ones to the server as an update task. setCleanupList fills the table and keeps the pairs
 * in m_pairs; a group's index there is also stored in its check boxes, which ties table rows to
 * tracks. cellChanged keeps a group's box and its tag boxes in step while the user clicks. accept
 * then walks the groups in table order and builds one record for each track with a ticked tag.
 */
#include "zelcleanupreportdialog.h"

#include "logger.h"
#include "zelalltrackscontainer.h"
#include "zeltaskmanager.h"

#include <QCoreApplication>
#include <QTableWidget>

namespace {

// These roles are stored on the check box items: what kind of box it is, which entry of m_pairs it
// belongs to and, for a tag box, which tag it stands for.
constexpr int kindRole = Qt::UserRole + 1;
constexpr int groupRole = Qt::UserRole + 2;
constexpr int tagRole = Qt::UserRole + 3;
// Has to match the headers in setCleanupList and the items addGroup puts in a row.
constexpr int columnCount = 5;

// The translated text is shown in the row and also serves as its key: addGroup stores it in
// tagRole and accept compares against it. The three tag texts must therefore differ from each
// other in every translation.
QString titleTag()
{
    return QCoreApplication::translate("ZelCleanupReportDialog", "Title");
}

QString albumTag()
{
    return QCoreApplication::translate("ZelCleanupReportDialog", "Album");
}

QString artistsTag()
{
    return QCoreApplication::translate("ZelCleanupReportDialog", "Track artist(s)");
}

// Artists without a name are left out, so no stray commas appear. The result is also what addGroup
// compares, so two lists with the same names count as equal even if their ids differ.
QString artistNames(const QList<ZelArtist> &artists)
{
    QStringList names;
    for (const ZelArtist &artist : artists) {
        if (!artist.Name.isEmpty())
            names.append(artist.Name);
    }
    return names.join(QStringLiteral(", "));
}

QTableWidgetItem *checkBoxItem(bool checked)
{
    auto *item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setSizeHint(QSize(20, 20));
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

const QString ZelCleanupReportDialog::groupCheckBoxKind = QStringLiteral("my_group_checkbox");
const QString ZelCleanupReportDialog::tagCheckBoxKind = QStringLiteral("my_tag_checkbox");

// The cache may be null; accept then works from the pairs alone. The dialog keeps the pointer and
// does not delete it.
ZelCleanupReportDialog::ZelCleanupReportDialog(ZelAllTracksContainer *tracksCache, QWidget *parent)
    : ZelExtendedReportDialog(true, parent)
    , m_tracksCache(tracksCache)
{ }

void ZelCleanupReportDialog::setCleanupList(const QList<ZelFullTrackInfoPair> &list)
{
    m_pairs.clear();
    clearReport();
    setHeaders({ QString(), QString(), tr("Tag name"), tr("Old value"), tr("New value") });
    for (const ZelFullTrackInfoPair &pair : list) {
        if (!m_pairs.isEmpty())
            groupBoundary(columnCount);
        // The size before the append is the index the pair is about to get, so the group number
        // and the position in m_pairs agree.
        addGroup(pair, int(m_pairs.size()));
        m_pairs.append(pair);
    }
    resizeToContents();
    // Connected after the rows are in, so the first fill does not run cellChanged; the unique
    // connection keeps a later call from adding a second one.
    connect(table(), &QTableWidget::cellChanged, this, &ZelCleanupReportDialog::cellChanged,
        Qt::UniqueConnection);
}

void ZelCleanupReportDialog::addGroup(const ZelFullTrackInfoPair &pair, int groupIndex)
{
    const ZelFullTrackInfo &old = pair.first;
    const ZelFullTrackInfo &proposed = pair.second;
    struct TagRow
    {
        QString tag;
        QString oldValue;
        QString newValue;
        bool checked;
    };
    QList<TagRow> rows = {
        { titleTag(), old.track.Title, proposed.track.Title, false },
        { albumTag(), old.album.Name, proposed.album.Name, false },
        { artistsTag(), artistNames(old.artists), artistNames(proposed.artists), false },
    };
    bool allChecked = true;
    for (TagRow &row : rows) {
        // A box starts ticked when nothing would be lost: an empty old value, or one equal to the
        // new. Old "" with new "X" is ticked, old "A" with new "B" waits for the user.
        row.checked = row.oldValue.isEmpty() || row.oldValue == row.newValue;
        allChecked = allChecked && row.checked;
    }

    for (int i = 0; i < rows.size(); ++i) {
        const TagRow &row = rows.at(i);
        QTableWidgetItem *first;
        // Only the first row of a group carries the group box. The plain items below it have no
        // group number, which makes rowsOfGroup skip them in column 0.
        if (i == 0) {
            first = checkBoxItem(allChecked);
            first->setData(kindRole, groupCheckBoxKind);
            first->setData(groupRole, groupIndex);
        } else {
            first = new QTableWidgetItem;
        }
        QTableWidgetItem *tagBox = checkBoxItem(row.checked);
        tagBox->setData(kindRole, tagCheckBoxKind);
        tagBox->setData(groupRole, groupIndex);
        tagBox->setData(tagRole, row.tag);
        addRow({ first, tagBox, new QTableWidgetItem(row.tag), new QTableWidgetItem(row.oldValue),
            new QTableWidgetItem(row.newValue) });
    }
}

// Collects a group's rows by scanning up from startRow and then down from the row after it,
// stopping at the first item of another group. Items without a group number are passed over. The
// result is not sorted: for a group in rows 4 to 6, starting at 5 gives 5, 4, 6.
QList<int> ZelCleanupReportDialog::rowsOfGroup(int groupIndex, int column, int startRow) const
{
    QList<int> rows;
    const QTableWidget *cells = table();
    const auto scan = [&](int from, int step) {
        for (int r = from; r >= 0 && r < cells->rowCount(); r += step) {
            const QTableWidgetItem *item = cells->item(r, column);
            if (!item || !item->data(groupRole).isValid())
                continue;
            if (item->data(groupRole).toInt() != groupIndex)
                break;
            rows.append(r);
        }
    };
    scan(startRow, -1);
    scan(startRow + 1, 1);
    return rows;
}

void ZelCleanupReportDialog::cellChanged(int r, int c)
{
    QTableWidget *cells = table();
    const QTableWidgetItem *cell = cells->item(r, c);
    if (!cell)
        return;
    const QString kind = cell->data(kindRole).toString();
    const int groupIndex = cell->data(groupRole).toInt();

    // Setting a check state below emits cellChanged again; while connected, a group box and its
    // tag boxes would keep triggering each other.
    disconnect(cells, &QTableWidget::cellChanged, this, &ZelCleanupReportDialog::cellChanged);
    if (kind == groupCheckBoxKind) {
        const Qt::CheckState state = cell->checkState();
        for (const int row : rowsOfGroup(groupIndex, 1, r))
            cells->item(row, 1)->setCheckState(state);
    } else if (kind == tagCheckBoxKind) {
        // The group box is ticked only if all its tag boxes are, so clearing one tag clears it
        // without touching the others.
        bool allChecked = true;
        for (const int row : rowsOfGroup(groupIndex, 1, r))
            allChecked = allChecked && cells->item(row, 1)->checkState() == Qt::Checked;
        const QList<int> groupRows = rowsOfGroup(groupIndex, 0, r);
        if (!groupRows.isEmpty())
            cells->item(groupRows.first(), 0)->setCheckState(allChecked ? Qt::Checked : Qt::Unchecked);
    }
    connect(
        cells, &QTableWidget::cellChanged, this, &ZelCleanupReportDialog::cellChanged, Qt::UniqueConnection);
}

void ZelCleanupReportDialog::accept()
{
    const QTableWidget *cells = table();
    QList<ZelFullTrackInfo> result;
    int startRow = 0;
    for (int i = 0; i < m_pairs.size(); ++i) {
        const ZelFullTrackInfo &old = m_pairs.at(i).first;
        const ZelFullTrackInfo &proposal = m_pairs.at(i).second;
        // The report is a snapshot: the track may have been edited since.
        // Start from what the cache holds now, so only the accepted fields
        // change and later edits are not overwritten.
        ZelFullTrackInfo record = old;
        if (m_tracksCache && old.track.id != -1) {
            const ZelFullTrackInfo current = m_tracksCache->getFullTrackInfo(old.track.id);
            // A record with another id means the cache has no such track, so the old half of the
            // pair stays the base.
            if (current.track.id == old.track.id)
                record = current;
        }
        bool changed = false;
        // startRow lies at or just before this group, so the rows come in ascending order: title,
        // album, artists.
        const QList<int> rows = rowsOfGroup(i, 1, startRow);
        for (const int row : rows) {
            const QTableWidgetItem *box = cells->item(row, 1);
            if (box->checkState() == Qt::Unchecked)
                continue;
            const QString tag = box->data(tagRole).toString();
            if (tag == titleTag()) {
                record.track.Title = proposal.track.Title;
            } else if (tag == albumTag()) {
                record.album = proposal.album;
            } else if (tag == artistsTag()) {
                record.artists = proposal.artists;
                // The album row has been handled by now, so this tests the album the record will
                // end up with. A track in an album also gets the first proposed artist as its
                // album artist.
                if (record.album.id != -1 && !proposal.artists.isEmpty())
                    record.albumArtist = proposal.artists.first();
            } else {
                continue;
            }
            changed = true;
        }
        if (changed)
            result.append(record);
        // The next search starts right after this group, where the upward scan stops at once on
        // this group's last row.
        if (!rows.isEmpty())
            startRow = rows.last() + 1;
    }

    Logger::message(QStringLiteral("Cleanup Tracks accepted: ") + QString::number(result.size()));
    // With nothing ticked no task is queued and accepted() is not emitted; the dialog just closes.
    if (!result.isEmpty()) {
        Logger::message(
            QStringLiteral("Id: %1 | Name: %2").arg(result.first().album.id).arg(result.first().album.Name));
        ZelTaskManager::instance()->addUpdateTracksTask(
            result, m_tracksCache ? m_tracksCache->listenerId() : -1);
        emit accepted();
    }
    close();
}
