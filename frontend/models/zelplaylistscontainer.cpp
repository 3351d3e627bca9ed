#include "zelplaylistscontainer.h"

#include "logger.h"
#include "zelcategorytype.h"
#include "zeldbitemsquery.h"
#include "zeldialogrunner.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMessageBox>
#include <QMimeData>
#include <QMutexLocker>
#include <QSet>
#include <QtEndian>

#include <limits>

namespace {

// The caller code of this cache in updateList().
constexpr int PLAYLISTS_CALLER = 3;

} // namespace

ZelPlaylistsContainer::ZelPlaylistsContainer(QObject *parent)
    : QObject(parent)
{ }

ZelPlaylistsContainer::~ZelPlaylistsContainer() = default;

void ZelPlaylistsContainer::refreshData()
{
    Logger::debug(QStringLiteral("ZelPlaylistsContainer::refreshData"));
    ZelTaskManager::instance()->addGetDbItemsTask(
        ZelDbItemsQuery(ctPlaylists, ZelLibrary(), true), listenerId());
}

bool ZelPlaylistsContainer::readList(QDataStream *stream)
{
    // The count the reply declares: a list that stops short of it, or whose
    // last playlist is read only in part, is no list the server holds.
    // Taken, it showed half the playlists, and the next edit of a playlist
    // cut short sent its remaining entries back as the whole playlist.
    const QByteArray head = stream->device() ? stream->device()->peek(4) : QByteArray();
    QList<ZelPlaylist> received;
    zelReadList(*stream, received);
    if (head.size() < 4 || stream->status() != QDataStream::Ok
        || quint32(received.size()) != qFromBigEndian<quint32>(head.constData())) {
        Logger::warning(QStringLiteral("ZelPlaylistsContainer: a list of playlists that could not be read "
                                       "whole is ignored; the playlists shown stay"));
        return false;
    }
    QMutexLocker locker(&m_mutex);
    m_playlists = std::move(received);
    return true;
}

void ZelPlaylistsContainer::executeTask(ZelTask *task, QDataStream *stream)
{
    QMutexLocker taskLocker(&task->mutex);
    switch (task->taskType) {
    case ttGetDbItems: {
        ZelDbItemsQuery query;
        *stream >> query;
        task->status = ZelTask::tsDone;
        if (query.type != quint64(ctPlaylists) || !readList(stream))
            return;
        taskLocker.unlock();
        emit updateList(PLAYLISTS_CALLER, ZelLibrary());
        return;
    }
    case ttUpdatePlaylist:
    case ttRemovePlaylist:
        // The server answers with its complete list.
        task->status = ZelTask::tsDone;
        if (!readList(stream))
            return;
        taskLocker.unlock();
        emit updateList(PLAYLISTS_CALLER, ZelLibrary());
        return;
    default:
        // Nothing is asked for under another type: only the task is done.
        task->status = ZelTask::tsDone;
        return;
    }
}

ZelPlaylist ZelPlaylistsContainer::getPlaylist(qint64 id)
{
    QMutexLocker locker(&m_mutex);
    for (const ZelPlaylist &playlist : std::as_const(m_playlists)) {
        if (playlist.id == id)
            return playlist;
    }
    return ZelPlaylist();
}

QList<ZelPlaylist> ZelPlaylistsContainer::playlists() const
{
    // Only the GUI thread changes the list, and only the GUI thread asks.
    return m_playlists;
}

bool ZelPlaylistsContainer::updatePlaylist(
    const ZelPlaylist &playlist, bool withoutReply, QWidget *messageParent)
{
    if (!ZelTaskManager::instance()->addUpdatePlaylistTask(playlist, withoutReply ? -1 : listenerId())) {
        ZelDialogRunner::tell(messageParent ? messageParent : QApplication::activeWindow(),
            QMessageBox::Warning, tr("Playlist too long"),
            tr("The playlist \"%1\" would hold %2 entries, more than the server takes in one request, so "
               "it was not changed.")
                .arg(playlist.Name, QString::number(playlist.entries.size())));
        return false;
    }
    QMutexLocker locker(&m_mutex);
    for (ZelPlaylist &cached : m_playlists) {
        if (cached.id == playlist.id)
            cached = playlist;
    }
    return true;
}

void ZelPlaylistsContainer::removePlaylist(qint64 id, bool deleteFile)
{
    ZelTaskManager::instance()->addRemovePlaylistTask(id, deleteFile, listenerId());
}

void ZelPlaylistsContainer::clear()
{
    QMutexLocker locker(&m_mutex);
    m_playlists.clear();
}

void ZelPlaylistsContainer::movePlItems(ZelPlaylist *from, ZelPlaylist *to, int kind,
    const QList<qint64> &ids, int position, bool removeFromSource)
{
    if (!to)
        return;
    Logger::message(QStringLiteral("movePlItems"));
    Logger::message(QStringLiteral("Move from %1 to %2 %3 entries of type %4")
                        .arg(from ? from->Name : QString(), to->Name, QString::number(ids.size()),
                            QString::number(kind)));
    for (const qint64 id : ids) {
        ZelPlaylistEntry entry;
        if (kind == mkPosition) {
            Logger::debug(QStringLiteral("drop item position: %1").arg(id));
            if (!from || id < 0 || id >= from->entries.size())
                continue;
            entry = from->entries.at(qsizetype(id));
            Logger::debug(QStringLiteral("Entry found: %1").arg(entry.idEntry()));
        } else {
            Logger::message(QStringLiteral("drop track or radio id: %1").arg(id));
            // The smallest id has no positive counterpart (negating it
            // overflows): no track or station carries it.
            if (id == std::numeric_limits<qint64>::min())
                continue;
            entry = ZelPlaylistEntry(kind, id < 0 ? -id : id);
        }
        if (position < 0 || position >= to->entries.size()) {
            to->entries.append(entry);
        } else {
            to->entries.insert(position, entry);
            ++position;
        }
    }
    // Only a move of positions names entries of the source: track and album
    // ids are no positions, and removing by them would drop unrelated entries.
    if (removeFromSource && from && kind == mkPosition) {
        const QSet<qint64> moved(ids.cbegin(), ids.cend());
        QList<ZelPlaylistEntry> kept;
        kept.reserve(from->entries.size());
        for (qsizetype i = 0; i < from->entries.size(); ++i) {
            if (!moved.contains(qint64(i)))
                kept.append(from->entries.at(i));
        }
        from->entries = kept;
    }
}

QList<qint64> ZelPlaylistsContainer::idsFromString(const QString &text)
{
    QList<qint64> ids;
    // Views on the text: a long selection makes no string per id.
    const QStringView trimmed = QStringView(text).trimmed();
    const QList<QStringView> parts = trimmed.split(QLatin1Char(','), Qt::SkipEmptyParts);
    ids.reserve(parts.size());
    for (const QStringView part : parts)
        ids.append(part.toLongLong(nullptr, 10));
    return ids;
}

QList<qint64> ZelPlaylistsContainer::idsFromMimeData(
    const QMimeData *data, int *kind, qint64 *sourcePlaylistId)
{
    static const QString rows = QStringLiteral("__internal/rows");
    static const QString albums = QStringLiteral("__internal/albums");
    static const QString radio = QStringLiteral("__internal/radio");
    static const QString positions = QStringLiteral("__internal/plItemNumbers");
    static const QString queue = QStringLiteral("__internal/playingQueueNumbers");
    const auto setKind = [kind](int value) {
        if (kind)
            *kind = value;
    };
    if (!data) {
        setKind(mkPosition);
        return {};
    }
    const auto textOf = [data](const QString &format) { return QString::fromUtf8(data->data(format)); };
    if (data->hasFormat(rows)) {
        const bool withAlbums = data->hasFormat(albums);
        setKind(withAlbums ? mkAlbum : mkTrack);
        Logger::debug(QStringLiteral("Mime data: ") + textOf(rows));
        Logger::debug(QStringLiteral("Mime data: ") + textOf(albums));
        return idsFromString(textOf(rows));
    }
    if (data->hasFormat(radio)) {
        setKind(mkRadio);
        Logger::debug(QStringLiteral("Mime data: ") + textOf(radio));
        return idsFromString(textOf(radio));
    }
    if (data->hasFormat(positions)) {
        setKind(mkPosition);
        Logger::debug(QStringLiteral("Mime data: ") + textOf(positions));
        QList<qint64> ids = idsFromString(textOf(positions));
        if (!ids.isEmpty()) {
            if (sourcePlaylistId)
                *sourcePlaylistId = ids.first();
            ids.removeFirst();
        }
        return ids;
    }
    if (data->hasFormat(queue)) {
        // Positions in the play queue are not track ids: no playlist
        // operation takes this kind.
        setKind(mkNone);
        return idsFromString(textOf(queue));
    }
    setKind(mkPosition);
    return {};
}
