/*
 * Keeps the table of libraries and turns requests on it into tasks for ZelTaskManager, passing its
 * listener id with each. Replies arrive in executeTask(), which is where rows are added or the
 * whole list is replaced. Removal does not wait for a reply: the row goes as soon as the task is
 * handed over, and setData() then asks for the list again.
 */
#include "zelsourcesmodel.h"

#include "logger.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QDataStream>
#include <QSettings>
#include <QStringList>

ZelSourcesModel::ZelSourcesModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

ZelSourcesModel::~ZelSourcesModel() = default;

int ZelSourcesModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_libraries.size());
}

int ZelSourcesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant ZelSourcesModel::data(const QModelIndex &, int role) const
{
    // Cells give only an empty text here; the records themselves are handed out by libraries().
    return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
}

bool ZelSourcesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !value.isValid() || index.row() < 0 || index.row() >= m_libraries.size())
        return false;
    // An edit in column 4 is the removal command; the value only has to be valid, and its content
    // is not used.
    if (index.column() != 4)
        return false;
    removeLibrary(index.row());
    refresh();
    return true;
}

QVariant ZelSourcesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList titles { QString(), tr("Name"), tr("Location"), tr("Files"), tr("Size") };
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles.size())
        return QVariant();
    return titles.at(section);
}

Qt::ItemFlags ZelSourcesModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // Views open an editor only on cells with this flag, and the removal in column 4 is started by
    // such an edit.
    if (index.isValid() && (index.column() == 0 || index.column() == 4))
        result |= Qt::ItemIsEditable;
    return result;
}

void ZelSourcesModel::forgetLibrarySettings(qint64 idLibrary)
{
    QSettings settings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
    // The id is the suffix of all three keys, so library 7 loses "Library/category/Type_7" and its
    // Path and Id counterparts.
    const QString id = QString::number(idLibrary);
    settings.remove(QStringLiteral("Library/category/Type_") + id);
    settings.remove(QStringLiteral("Library/category/Path_") + id);
    settings.remove(QStringLiteral("Library/category/Id_") + id);
}

void ZelSourcesModel::removeLibrary(int row)
{
    if (row == -1) {
        // The record that asks for every library to go.
        ZelTaskManager::instance()->addRemoveLibraryTask(
            ZelLibrary(-1, QString(), QString(), true, true), listenerId());
        // Must run before the list is cleared, since the ids come from it.
        for (const ZelLibrary &library : std::as_const(m_libraries))
            forgetLibrarySettings(library.id);
        // An empty list would give beginRemoveRows() the range 0 to -1, which is not a valid one.
        if (!m_libraries.isEmpty()) {
            beginRemoveRows(QModelIndex(), 0, int(m_libraries.size()) - 1);
            m_libraries.clear();
            endRemoveRows();
        }
        return;
    }
    if (row < 0 || row >= m_libraries.size())
        return;
    const ZelLibrary library = m_libraries.at(row);
    forgetLibrarySettings(library.id);
    ZelTaskManager::instance()->addRemoveLibraryTask(library, listenerId());
    beginRemoveRows(QModelIndex(), row, row);
    m_libraries.removeAt(row);
    endRemoveRows();
}

void ZelSourcesModel::refresh()
{
    ZelTaskManager::instance()->addGetLibrariesTask(listenerId());
}

void ZelSourcesModel::loadLibrary(qint64 idLibrary)
{
    Logger::message(QStringLiteral("Load library. Id: ") + QString::number(idLibrary));
    ZelTaskManager::instance()->addGetLibraryTask(idLibrary, listenerId());
}

QList<ZelLibrary> ZelSourcesModel::libraries() const
{
    return m_libraries;
}

void ZelSourcesModel::setLibraryName(int tabIndex, const QString &name)
{
    // Tab 1 stands for row 0; tab 0 gives -1 and is ignored.
    const int row = tabIndex - 1;
    if (row < 0 || row >= m_libraries.size())
        return;
    m_libraries[row].Name = name;
}

void ZelSourcesModel::executeTask(ZelTask *task, QDataStream *stream)
{
    // Held until the function returns, so the signals below are emitted while the task is still
    // locked.
    QMutexLocker locker(&task->mutex);
    switch (task->taskType) {
    case ttRemoveLibrary:
        emit somethingChanged();
        break;
    case ttGetLibrary: {
        ZelLibrary library;
        *stream >> library;
        // A broken reply is dropped, and so is a negative id: -1 is the id removeLibrary() uses to
        // mean every library.
        if (stream->status() != QDataStream::Ok || library.id < 0)
            break;
        // A listed id has its record replaced in place; only an unlisted one gets a new row and
        // libraryAdded().
        bool known = false;
        for (ZelLibrary &entry : m_libraries) {
            if (entry.id == library.id) {
                entry = library;
                known = true;
            }
        }
        if (known)
            break;
        // Taken before the append, because beginInsertRows() wants the index the new row will
        // have: with three rows it is 3.
        const int row = int(m_libraries.size());
        beginInsertRows(QModelIndex(), row, row);
        m_libraries.append(library);
        endInsertRows();
        Logger::message(QStringLiteral("Added library id: ") + QString::number(library.id)
            + QStringLiteral(" Name: ") + library.Name);
        emit libraryAdded(library);
        break;
    }
    case ttGetLibraries: {
        QList<ZelLibrary> received;
        zelReadList(*stream, received);
        beginResetModel();
        m_libraries.clear();
        for (const ZelLibrary &library : std::as_const(received)) {
            if (!library.Deleted)
                m_libraries.append(library);
        }
        endResetModel();
        // Tested after the filtering, so a reply holding nothing but Deleted records also counts
        // as no libraries.
        if (m_libraries.isEmpty()) {
            Logger::message(QStringLiteral("Showing main window because there're no libraries"));
            emit noLibraries();
        }
        break;
    }
    default:
        break;
    }
}
