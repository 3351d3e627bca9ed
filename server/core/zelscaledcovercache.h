#ifndef ZELSCALEDCOVERCACHE_H
#define ZELSCALEDCOVERCACHE_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

// The previews of the large scaled-cover requests, kept in
// "ScaledCovers.cache" of the store folder: one data-stream map of album id
// to picture, the form of the request's reply.
//
// A frontend asks for the covers of a large library in batches, one after
// another. The file is read when the first batch of such a load comes and
// is held in memory for the load's other batches, the pictures as their PNG
// bytes (a reply carries those bytes as they are: nothing is decoded or
// encoded again; those of the file are only found in it, not copied out).
// The load has ended once no batch came for LOAD_QUIET_MS: the file is then
// written once, if anything was added, and the memory is let go. A file
// changed by someone else meanwhile is read again.
//
// One per process, as the store folder is. The task manager's thread uses it,
// and its event loop runs the load's end; the server's shut-down ends a load
// still held (endLoad()), so what it took in is there at the next start. A
// mutex makes the two safe together.
class ZelScaledCoverCache
{
public:
    static ZelScaledCoverCache &instance();

    // A frontend busy drawing a large library may take a second or two
    // before it asks for the next batch.
    static constexpr int LOAD_QUIET_MS = 3000;
    // The most bytes one picture of the file may take; a preview of 48 x 48
    // takes a few kilobytes. A larger file is not read (it is made again).
    static constexpr qint64 MAX_PICTURE_BYTES = 1024 * 1024;
    static constexpr qint64 MAX_FILE_BYTES = 512 * 1024 * 1024;

    static QString filePath();

    // Before a batch: the file is read unless it is held already.
    void beginBatch();
    // The held picture of the album unless its preview file changed after
    // it was taken; false when there is none.
    bool take(qint64 idAlbum, const QDateTime &previewChanged, QByteArray *png) const;
    // Holds the album's picture, taken from its preview file now.
    void hold(qint64 idAlbum, const QByteArray &png);
    // After a batch: the load ends LOAD_QUIET_MS later unless another batch
    // comes first.
    void endBatch();
    // Writes the file if anything was added, and lets the memory go.
    void endLoad();

private:
    ZelScaledCoverCache() = default;
    void endLoadLocked();

    struct Picture
    {
        // The PNG file: its bytes, or where they stand in m_fileBytes.
        QByteArray png;
        qint64 offset = 0;
        qint64 length = 0;
        // When the picture was known to match its preview file.
        QDateTime taken;
    };
    QByteArray pngOf(const Picture &picture) const;
    // What the file was when it was last read or written here.
    struct FileState
    {
        bool exists = false;
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const FileState &other) const
        {
            return exists == other.exists && modified == other.modified && size == other.size;
        }
    };
    static FileState fileState();
    bool readFile();
    bool writeFile();

    mutable QMutex m_mutex;
    QHash<qint64, Picture> m_pictures;
    // The file as it was read, which the pictures read from it point into.
    QByteArray m_fileBytes;
    bool m_held = false;
    bool m_changed = false;
    FileState m_file;
    // Counts the batches, so the end of an earlier one passes over a load
    // that goes on.
    quint64 m_batches = 0;
};

#endif // ZELSCALEDCOVERCACHE_H
