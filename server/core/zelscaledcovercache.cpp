#include "zelscaledcovercache.h"

#include "appstoredir.h"
#include "logger.h"
#include "zelstream.h"
#include "zelstreamedpng.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSize>
#include <QTimer>

#include <algorithm>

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
    ++m_batches;
    // The file is the cache's last word: one written by someone else since
    // (another server of the store folder, by hand) is taken in again.
    if (m_held && fileState() == m_file)
        return;
    m_pictures.clear();
    m_changed = false;
    m_held = true;
    if (!readFile())
        m_pictures.clear();
    m_file = fileState();
}

bool ZelScaledCoverCache::take(qint64 idAlbum, const QDateTime &previewChanged, QByteArray *png) const
{
    const auto found = m_pictures.constFind(idAlbum);
    if (found == m_pictures.constEnd() || previewChanged > found->taken)
        return false;
    *png = found->png;
    return true;
}

void ZelScaledCoverCache::hold(qint64 idAlbum, const QByteArray &png)
{
    if (png.isEmpty())
        return;
    m_pictures.insert(idAlbum, Picture { png, QDateTime::currentDateTime() });
    m_changed = true;
}

void ZelScaledCoverCache::endBatch()
{
    const quint64 batch = m_batches;
    const std::weak_ptr<ZelScaledCoverCache> cache = weak_from_this();
    QTimer::singleShot(LOAD_QUIET_MS, [cache, batch] {
        const std::shared_ptr<ZelScaledCoverCache> held = cache.lock();
        if (held && held->m_batches == batch)
            held->endLoad();
    });
}

void ZelScaledCoverCache::endLoad()
{
    if (!m_held)
        return;
    // Written over only while it is what this cache read or wrote: one
    // changed meanwhile is newer than what is held.
    if (m_changed && fileState() == m_file)
        writeFile();
    m_pictures.clear();
    m_pictures.squeeze();
    m_held = false;
    m_changed = false;
}

// The map in the stream form of a reply: a 32-bit count, then each album id
// with its picture. Nothing of it is kept when it does not read whole (a
// stop in the middle of an older write): it is then built again.
bool ZelScaledCoverCache::readFile()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDataStream in(&file);
    in.setVersion(ZEL_STREAM_VERSION);
    const QDateTime written = QFileInfo(file).lastModified();
    quint32 count = 0;
    in >> count;
    // The count does not size anything: the entries are read while they last.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint64 idAlbum = 0;
        in >> idAlbum;
        QByteArray png;
        QSize declared;
        if (ZelStreamedPng::read(in, MAX_PICTURE_BYTES, &png, &declared) != ZelStreamedPng::Read)
            break;
        if (!png.isEmpty())
            m_pictures.insert(idAlbum, Picture { png, written });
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
            ZelStreamedPng::write(out, m_pictures.value(idAlbum).png);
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
