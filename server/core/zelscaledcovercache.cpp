#include "zelscaledcovercache.h"

#include "appstoredir.h"
#include "logger.h"
#include "zelstream.h"
#include "zelstreamedpng.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSize>
#include <QTimer>

#include <algorithm>

ZelScaledCoverCache &ZelScaledCoverCache::instance()
{
    static ZelScaledCoverCache cache;
    return cache;
}

QString ZelScaledCoverCache::filePath()
{
    return appStoreDir() + QStringLiteral("ScaledCovers.cache");
}

ZelScaledCoverCache::FileState ZelScaledCoverCache::fileState()
{
    const QFileInfo info(filePath());
    FileState state;
    state.exists = info.exists();
    if (state.exists) {
        state.modified = info.lastModified();
        state.size = info.size();
    }
    return state;
}

void ZelScaledCoverCache::beginBatch()
{
    QMutexLocker locker(&m_mutex);
    ++m_batches;
    // The file is the cache's last word: one written by someone else since
    // (another server of the store folder, by hand) is taken in again.
    if (m_held && fileState() == m_file)
        return;
    m_pictures.clear();
    m_fileBytes.clear();
    m_changed = false;
    m_held = true;
    if (!readFile()) {
        m_pictures.clear();
        m_fileBytes.clear();
    }
    m_file = fileState();
}

QByteArray ZelScaledCoverCache::pngOf(const Picture &picture) const
{
    return picture.png.isEmpty() ? m_fileBytes.mid(picture.offset, picture.length) : picture.png;
}

bool ZelScaledCoverCache::take(qint64 idAlbum, const QDateTime &previewChanged, QByteArray *png) const
{
    QMutexLocker locker(&m_mutex);
    const auto found = m_pictures.constFind(idAlbum);
    if (found == m_pictures.constEnd() || previewChanged > found->taken)
        return false;
    *png = pngOf(*found);
    return true;
}

void ZelScaledCoverCache::hold(qint64 idAlbum, const QByteArray &png)
{
    if (png.isEmpty())
        return;
    QMutexLocker locker(&m_mutex);
    Picture picture;
    picture.png = png;
    picture.taken = QDateTime::currentDateTime();
    m_pictures.insert(idAlbum, picture);
    m_changed = true;
}

void ZelScaledCoverCache::endBatch()
{
    quint64 batch = 0;
    {
        QMutexLocker locker(&m_mutex);
        batch = m_batches;
    }
    // On the calling thread's event loop: the task manager's.
    QTimer::singleShot(LOAD_QUIET_MS, [this, batch] {
        QMutexLocker locker(&m_mutex);
        if (m_batches == batch)
            endLoadLocked();
    });
}

void ZelScaledCoverCache::endLoad()
{
    QMutexLocker locker(&m_mutex);
    endLoadLocked();
}

void ZelScaledCoverCache::endLoadLocked()
{
    if (!m_held)
        return;
    // Written over only while it is what this cache read or wrote: one
    // changed meanwhile is newer than what is held.
    if (m_changed && fileState() == m_file)
        writeFile();
    m_pictures.clear();
    m_pictures.squeeze();
    m_fileBytes.clear();
    m_fileBytes.squeeze();
    m_held = false;
    m_changed = false;
}

// The map in the stream form of a reply: a 32-bit count, then each album id
// with its picture. The file is taken in whole and its pictures are found in
// it without being copied out. Nothing of it is kept when it does not read
// whole (a stop in the middle of an older write): it is then built again.
bool ZelScaledCoverCache::readFile()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > MAX_FILE_BYTES) {
        Logger::warning(QStringLiteral("ZelScaledCoverCache: %1 holds more than %2 bytes; it is made again")
                            .arg(filePath())
                            .arg(MAX_FILE_BYTES));
        m_changed = true;
        return false;
    }
    const QDateTime written = QFileInfo(file).lastModified();
    m_fileBytes = file.read(MAX_FILE_BYTES);
    QDataStream in(m_fileBytes);
    in.setVersion(ZEL_STREAM_VERSION);
    QIODevice *device = in.device();
    quint32 count = 0;
    in >> count;
    // The count does not size anything: the entries are read while they last.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint64 idAlbum = 0;
        in >> idAlbum;
        // The picture's file follows its 32-bit marker.
        const qint64 at = device->pos() + qint64(sizeof(qint32));
        QSize declared;
        if (ZelStreamedPng::read(in, MAX_PICTURE_BYTES, nullptr, &declared) != ZelStreamedPng::Read)
            break;
        Picture picture;
        picture.offset = at;
        picture.length = device->pos() - at;
        picture.taken = written;
        if (picture.length > 0)
            m_pictures.insert(idAlbum, picture);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        Logger::warning(QStringLiteral("ZelScaledCoverCache: %1 cannot be read whole; it is written again")
                            .arg(filePath()));
        m_changed = true;
        return false;
    }
    Logger::message(QStringLiteral("ZelScaledCoverCache: %1 previews read from %2")
                        .arg(m_pictures.size())
                        .arg(filePath()));
    return true;
}

bool ZelScaledCoverCache::writeFile()
{
    QList<qint64> albums = m_pictures.keys();
    // The order of the map form: the greatest album id first.
    std::sort(albums.begin(), albums.end(), std::greater<qint64>());
    QSaveFile file(filePath());
    if (file.open(QIODevice::WriteOnly)) {
        QDataStream out(&file);
        out.setVersion(ZEL_STREAM_VERSION);
        out << quint32(albums.size());
        for (const qint64 idAlbum : std::as_const(albums)) {
            out << idAlbum;
            ZelStreamedPng::write(out, pngOf(m_pictures.value(idAlbum)));
        }
        if (out.status() == QDataStream::Ok && file.commit()) {
            Logger::message(QStringLiteral("ZelScaledCoverCache: %1 previews written to %2")
                                .arg(albums.size())
                                .arg(filePath()));
            m_file = fileState();
            return true;
        }
    }
    Logger::error(QStringLiteral("ZelScaledCoverCache: cannot write ") + filePath());
    return false;
}
