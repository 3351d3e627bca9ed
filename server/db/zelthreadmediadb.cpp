/*
 * Keeps one ZelMediaDb per calling thread in a table guarded by a mutex and forwards each read to
 * the one local() picks. An entry leaves the table when its thread finishes or closeAll() runs,
 * and local() swaps its database object when the file path has changed. The mutex covers the
 * table, not the reads, which run unlocked because each thread uses its own object.
 */
#include "zelthreadmediadb.h"

#include "zelmediadb.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>

namespace {
struct Connection
{
    // Owned through a plain pointer: whoever takes the entry out of the table, or replaces this
    // pointer, must delete the object.
    ZelMediaDb *db = nullptr;
    // The file it was opened on.
    QString path;
};
} // namespace

struct ZelThreadMediaDb::Connections
{
    QMutex mutex;
    QHash<QThread *, Connection> byThread;
};

ZelThreadMediaDb::ZelThreadMediaDb()
    : m_connections(std::make_shared<Connections>())
{ }

ZelThreadMediaDb::~ZelThreadMediaDb()
{
    // Once the members go too, the handlers still connected to running threads find their weak
    // pointer expired and do nothing.
    closeAll();
}

// The reference is to a heap object, not to the table's entry, so it survives inserts by other
// threads. It ends when the same thread calls again after a path change, when the thread finishes,
// or at closeAll(), so it should not be kept between calls.
ZelMediaDb &ZelThreadMediaDb::local()
{
    QThread *thread = QThread::currentThread();
    // A store folder that moved (tests give each case a store of its own)
    // gets a connection to its own file, so nothing read from the old file
    // reaches the process-wide record cache.
    const QString path = ZelMediaDb::databaseFilePath();
    // Declared before the locker and so destroyed after it: the old connection closes with the
    // mutex already free, and on the thread that opened it.
    std::unique_ptr<ZelMediaDb> replaced;
    QMutexLocker locker(&m_connections->mutex);
    auto found = m_connections->byThread.find(thread);
    if (found != m_connections->byThread.end()) {
        if (found->path == path)
            return *found->db;
        replaced.reset(found->db);
        // The entry is changed in place, so the handler connected at the thread's first call still
        // serves: it deletes whatever object the entry holds at the end.
        found->db = new ZelMediaDb;
        found->path = path;
        return *found->db;
    }
    auto *db = new ZelMediaDb;
    m_connections->byThread.insert(thread, { db, path });
    // finished is emitted on the ending thread itself (a direct call), so the
    // connection is closed where it was opened. The handler holds the shared
    // state weakly, not this object, which may be gone by then.
    std::weak_ptr<Connections> weak = m_connections;
    QObject::connect(thread, &QThread::finished, [weak, thread] {
        const std::shared_ptr<Connections> connections = weak.lock();
        if (!connections)
            return;
        Connection ended;
        {
            QMutexLocker locker(&connections->mutex);
            // take() gives a null db when the entry is already gone, for instance after
            // closeAll(), and the delete below then does nothing. That delete stands outside the
            // lock, so closing does not hold up other threads.
            ended = connections->byThread.take(thread);
        }
        delete ended.db;
    });
    return *db;
}

void ZelThreadMediaDb::closeAll()
{
    QHash<QThread *, Connection> open;
    {
        QMutexLocker locker(&m_connections->mutex);
        // The whole table is moved out under the lock and the objects are deleted after it. A
        // local() call in between finds an empty table and opens a new connection, which this run
        // does not close.
        open.swap(m_connections->byThread);
    }
    for (const Connection &connection : std::as_const(open))
        delete connection.db;
}

int ZelThreadMediaDb::openCount() const
{
    QMutexLocker locker(&m_connections->mutex);
    return int(m_connections->byThread.size());
}

// This read and those below call local() afresh each time, so a changed path takes effect at the
// next read. Ids are passed on unchecked.
ZelLibrary ZelThreadMediaDb::getLibrary(qint64 id)
{
    return local().getLibrary(id);
}

ZelTrack ZelThreadMediaDb::getTrack(qint64 id)
{
    return local().getTrack(id);
}

ZelAlbum ZelThreadMediaDb::getAlbum(qint64 id)
{
    return local().getAlbum(id);
}

ZelArtist ZelThreadMediaDb::getArtist(qint64 id)
{
    return local().getArtist(id);
}

ZelComposer ZelThreadMediaDb::getComposer(qint64 id)
{
    return local().getComposer(id);
}

ZelGrouping ZelThreadMediaDb::getGrouping(qint64 id)
{
    return local().getGrouping(id);
}

ZelConductor ZelThreadMediaDb::getConductor(qint64 id)
{
    return local().getConductor(id);
}

ZelOrchestra ZelThreadMediaDb::getOrchestra(qint64 id)
{
    return local().getOrchestra(id);
}

ZelInstrument ZelThreadMediaDb::getInstrument(qint64 id)
{
    return local().getInstrument(id);
}

ZelCoverArt ZelThreadMediaDb::getCoverArt(qint64 id)
{
    return local().getCoverArt(id);
}

ZelGenre ZelThreadMediaDb::getGenre(qint64 id)
{
    return local().getGenre(id);
}

ZelPlaylist ZelThreadMediaDb::getPlaylist(qint64 id)
{
    return local().getPlaylist(id);
}

ZelRadio ZelThreadMediaDb::getRadio(qint64 id)
{
    return local().getRadio(id);
}

ZelRadioInfo ZelThreadMediaDb::getRadioInfo(qint64 idRadio)
{
    return local().getRadioInfo(idRadio);
}

// The ids come back by value, so the list stays usable after the connection that read it is
// closed.
QList<qint64> ZelThreadMediaDb::getTrackArtistIds(qint64 idTrack)
{
    return local().getTrackArtistIds(idTrack);
}

QList<qint64> ZelThreadMediaDb::getTrackInstrumentIds(qint64 idTrack)
{
    return local().getTrackInstrumentIds(idTrack);
}

QList<qint64> ZelThreadMediaDb::getAlbumCoverArtIds(qint64 idAlbum)
{
    return local().getAlbumCoverArtIds(idAlbum);
}

qint64 ZelThreadMediaDb::getAlbumArtistId(qint64 idAlbum)
{
    return local().getAlbumArtistId(idAlbum);
}

qint64 ZelThreadMediaDb::getTrackComposerId(qint64 idTrack)
{
    return local().getTrackComposerId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackConductorId(qint64 idTrack)
{
    return local().getTrackConductorId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackOrchestraId(qint64 idTrack)
{
    return local().getTrackOrchestraId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackGenreId(qint64 idTrack)
{
    return local().getTrackGenreId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackGroupingId(qint64 idTrack)
{
    return local().getTrackGroupingId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackAlbumId(qint64 idTrack)
{
    return local().getTrackAlbumId(idTrack);
}

qint64 ZelThreadMediaDb::getTrackLibraryId(qint64 idTrack)
{
    return local().getTrackLibraryId(idTrack);
}

QList<qint64> ZelThreadMediaDb::getTrackIds(qint64 idLibrary)
{
    return local().getTrackIds(idLibrary);
}

QList<ZelPlaylist> ZelThreadMediaDb::getPlaylists()
{
    return local().getPlaylists();
}

QList<ZelRadio> ZelThreadMediaDb::getRadios()
{
    return local().getRadios();
}

QList<qint64> ZelThreadMediaDb::getTrackGenrePathIds(qint64 idTrack)
{
    return local().getTrackGenrePathIds(idTrack);
}
