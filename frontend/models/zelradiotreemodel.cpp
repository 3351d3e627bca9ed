/*
 * Builds a two-level tree from a copy of the cached stations and answers views from it. Each model
 * index carries a raw pointer to its RadioTreeItem, so updateRadioList() rebuilds the tree inside
 * a model reset, after which older indexes must not be used. Removals are only passed on to the
 * container; the rows stay until updateRadioList() is called again. The playing ids are kept
 * outside the tree and so survive a rebuild.
 */
#include "zelradiotreemodel.h"

#include "logger.h"
#include "radiotreeitem.h"
#include "zelcategorytype.h"
#include "zelmimedata.h"
#include "zelplaylistscontainer.h"
#include "zelradioscontainer.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Shared by mimeData(), which writes the ids as UTF-8 text such as "3,7", and deleteRadios(),
// which reads them back.
const QString radioFormat = QStringLiteral("__internal/radio");

// Translated at the first call and kept for the life of the program.
const QStringList &headerTexts()
{
    // One text per column: headerData() checks the section against ColumnCount before indexing
    // here, so the two must change together.
    static const QStringList texts {
        QCoreApplication::translate("ZelRadioTreeModel", "Name"),
        QCoreApplication::translate("ZelRadioTreeModel", "Url"),
        QCoreApplication::translate("ZelRadioTreeModel", "Radio Info Name"),
        QCoreApplication::translate("ZelRadioTreeModel", "Description"),
        QCoreApplication::translate("ZelRadioTreeModel", "Format"),
        QCoreApplication::translate("ZelRadioTreeModel", "Bit Depth"),
    };
    return texts;
}

// What a genre row is found and placed by: the id decides which stations share it, the shown name
// where it stands.
struct GenreKey
{
    qint64 id;
    QString name;
};

// The name a genre row shows. A station without a genre has a row whose
// genre name is blank: shown as it is, the row was an empty line with
// nothing to open, and the station under it looked missing from the list.
// It is named as the category tree names such stations' node.
QString genreRowName(const ZelRadio &radio)
{
    // A name of nothing but spaces counts as blank too. A genre that has an id but a blank name
    // also shows this text, yet its stations still share one row.
    if (radio.genre.Name.trimmed().isEmpty())
        return QCoreApplication::translate("ZelRadioTreeModel", "Unknown");
    return radio.genre.Name;
}

} // namespace

ZelRadioTreeModel::ZelRadioTreeModel(ZelRadiosContainer *radios, QObject *parent)
    : QAbstractItemModel(parent)
    , m_rootItem(new RadioTreeItem)
    , m_radios(radios)
{ }

ZelRadioTreeModel::~ZelRadioTreeModel()
{
    // The container is not deleted here, so it has to outlive every use of the model.
    delete m_rootItem;
}

RadioTreeItem *ZelRadioTreeModel::itemOf(const QModelIndex &index) const
{
    // An invalid index stands for the root, which lets the top level and the genre rows share the
    // same code in index() and rowCount().
    return index.isValid() ? static_cast<RadioTreeItem *>(index.internalPointer()) : m_rootItem;
}

QModelIndex ZelRadioTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // Only the first column of a row holds its children.
    if (column < 0 || column >= ColumnCount || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    RadioTreeItem *child = itemOf(parent)->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex ZelRadioTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    RadioTreeItem *parentItem = itemOf(child)->parent();
    // The root has no index of its own, so genre rows report an invalid parent.
    if (!parentItem || parentItem == m_rootItem)
        return QModelIndex();
    // Column 0, because index() and rowCount() accept no other column as a parent.
    return createIndex(parentItem->row(), 0, parentItem);
}

int ZelRadioTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->childCount();
}

int ZelRadioTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

QVariant ZelRadioTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role < RoleKind)
        return QVariant();
    const RadioTreeItem *item = itemOf(index);
    const bool genre = item->kind() == RadioTreeItem::KindGenre;
    // On a genre row this is the station that opened the row; only its genre name is meant to be
    // shown.
    const ZelRadio &radio = item->radio();
    const ZelRadioInfo &info = item->radioInfo();
    switch (role) {
    case RoleKind:
        return item->kind();
    case RoleCategoryType:
        return int(ctRadios);
    case RoleGroup:
        return genre ? QVariant(-1) : QVariant();
    case RolePlaying:
        return radio.id != -1 && m_playingIds.contains(radio.id);
    case RoleName:
        // The indent is part of the value, so a reader that needs the plain title has to strip it.
        return genre ? genreRowName(radio) : QStringLiteral("    ") + radio.Title;
    default:
        break;
    }
    // Without this stop a genre row would answer the roles below with the id, address and genre of
    // its first station.
    if (genre)
        return QVariant();
    switch (role) {
    case RoleId:
        return radio.id;
    case RoleBitrate:
        return info.Bitrate;
    case RoleGenre:
        return radio.genre.Name;
    case RoleFormat:
        return info.MediaFormat;
    case RoleUrl:
        return radio.Url;
    case RoleInfoName:
        return info.Name;
    case RoleDescription:
        return info.Description;
    default:
        return QVariant();
    }
}

QVariant ZelRadioTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return headerTexts().at(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

Qt::ItemFlags ZelRadioTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

Qt::DropActions ZelRadioTreeModel::supportedDropActions() const
{
    // Views also take the drag actions from here, as supportedDragActions() falls back on this
    // method by default.
    return QAbstractItemModel::supportedDropActions() | Qt::MoveAction;
}

QStringList ZelRadioTreeModel::mimeTypes() const
{
    return { radioFormat };
}

QMimeData *ZelRadioTreeModel::mimeData(const QModelIndexList &indexes) const
{
    Logger::debug(QStringLiteral("ZelRadioTreeModel::mimeData"));
    QStringList ids;
    for (const QModelIndex &index : indexes) {
        // A selected row can arrive as one index per column; taking column 0 alone lists it once
        // instead of six times.
        if (!index.isValid() || index.column() != 0)
            continue;
        const RadioTreeItem *item = itemOf(index);
        // A genre stands for all its stations. Ids are not made unique: a genre holding 3 and 7,
        // followed by the selected station 7, gives "3,7,7".
        if (item->kind() == RadioTreeItem::KindGenre) {
            for (int row = 0; row < item->childCount(); ++row)
                ids.append(QString::number(item->child(row)->radio().id));
        } else {
            ids.append(QString::number(item->radio().id));
        }
    }
    const QString text = ids.join(QLatin1Char(','));
    Logger::message(QStringLiteral("rows: ") + text);
    auto *mime = new ZelMimeData;
    mime->setData(radioFormat, text.toUtf8());
    return mime;
}

bool ZelRadioTreeModel::setData(const QModelIndex &, const QVariant &value, int role)
{
    // Used as a command: the index is ignored and no dataChanged follows. A value that is not a
    // number converts to id 0.
    if (role == RoleCategoryType || role == RoleGroup) {
        const qint64 id = value.toLongLong();
        Logger::debug(QStringLiteral("Remove radio id: ") + QString::number(id));
        m_radios->removeRadio(id);
    }
    return true;
}

void ZelRadioTreeModel::deleteRadios(const QMimeData *data)
{
    if (!data)
        return;
    deleteRadios(ZelPlaylistsContainer::idsFromString(QString::fromUtf8(data->data(radioFormat))));
}

void ZelRadioTreeModel::deleteRadios(const QList<qint64> &ids)
{
    // One request per id, and each answer carries the complete list, so removing several stations
    // can replace the cached list several times.
    for (qint64 id : ids)
        m_radios->removeRadio(id);
}

void ZelRadioTreeModel::setPlayingId(qint64 id)
{
    // At most one id is left marked after this call; -1 means that nothing plays.
    m_playingIds.clear();
    if (id != -1)
        m_playingIds.append(id);
    // The whole top level: views repaint every visible row, stations too.
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, ColumnCount - 1));
}

bool ZelRadioTreeModel::removePlayingId(qint64 id)
{
    // Unlike setPlayingId() this emits no dataChanged; the result tells the caller whether the
    // mark was there.
    return m_playingIds.removeOne(id);
}

void ZelRadioTreeModel::updateRadioList()
{
    // Must come before the reset, which invalidates the indexes a view would save its position
    // from; the counterpart is emitted once the new rows can be looked up.
    emit saveCurrentPosition();
    beginResetModel();
    m_rootItem->deleteChildren();

    QList<ZelRadio> stations = m_radios->radios();
    // Sorting before grouping is what puts each genre's stations in title order, since they are
    // appended as they come. The stable sort keeps server order among titles that differ only in
    // case. The list is a copy, so the cache keeps its own order.
    std::stable_sort(stations.begin(), stations.end(), [](const ZelRadio &a, const ZelRadio &b) {
        return QString::compare(a.Title, b.Title, Qt::CaseInsensitive) < 0;
    });

    // Parallel lists: position i of both describes the same genre row, so every insert has to go
    // to the same place in each.
    QList<GenreKey> keys;
    QList<RadioTreeItem *> genreRows;
    for (const ZelRadio &station : std::as_const(stations)) {
        RadioTreeItem *genreRow = nullptr;
        if (station.genre.id != -1) {
            // Matched by id and not by name, so two genres that share a name but not an id keep
            // separate rows.
            for (int i = 0; i < keys.size(); ++i) {
                if (keys.at(i).id == station.genre.id) {
                    genreRow = genreRows.at(i);
                    break;
                }
            }
        }
        if (!genreRow) {
            genreRow = new RadioTreeItem(m_rootItem);
            genreRow->setKind(RadioTreeItem::KindGenre);
            genreRow->setRadio(station);
            const QString name = genreRowName(station);
            // After the rows of the same name: stations come in title order,
            // and those without a genre (a row each) keep it.
            int at = 0;
            // With "Jazz" and "Rock" present, another "Jazz" stops at 1, between them, while
            // "Blues" stops at 0.
            while (at < keys.size() && QString::compare(keys.at(at).name, name, Qt::CaseInsensitive) <= 0)
                ++at;
            keys.insert(at, GenreKey { station.genre.id, name });
            genreRows.insert(at, genreRow);
        }
        auto *stationRow = new RadioTreeItem(genreRow);
        stationRow->setKind(RadioTreeItem::KindStation);
        stationRow->setRadio(station);
        // Copied at build time: stream information that arrives later shows only after another
        // updateRadioList().
        stationRow->setRadioInfo(m_radios->getRadioInfo(station.id));
        genreRow->appendChild(stationRow);
    }
    // The rows join the root only now, when later genres can no longer shift their order.
    for (RadioTreeItem *genreRow : std::as_const(genreRows))
        m_rootItem->appendChild(genreRow);

    endResetModel();
    emit restoreCurrentPosition();
}
