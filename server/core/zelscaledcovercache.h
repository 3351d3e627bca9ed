#ifndef ZELSCALEDCOVERCACHE_H
#define ZELSCALEDCOVERCACHE_H

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

// The previews of the large scaled-cover requests, kept in
// "ScaledCovers.cache" of the store folder: one data-stream map of album id
// to picture, the form of the request's reply.
//
// A frontend asks for the covers of a large library in batches, one after
// another. The file is read when the first batch of such a load comes and
// is held in memory for the load's other batches, the pictures as their PNG
// bytes (a reply carries those bytes as they are: nothing is decoded or
// encoded again). The load has ended once no batch came for LOAD_QUIET_MS:
// the file is then written once, if anything was added, and the memory is
// let go. A file changed by someone else meanwhile is read again.
//
// Used from one thread, the task manager's, whose event loop runs the
// load's end.
class ZelScaledCoverCache : public std::enable_shared_from_this<ZelScaledCoverCache>
{
public:
    static constexpr int LOAD_QUIET_MS = 1000;
    // The most bytes one picture of the file may take; a preview of 48 x 48
    // takes a few kilobytes.
    static constexpr qint64 MAX_PICTURE_BYTES = 1024 * 1024;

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

    bool isHeld() const { return m_held; }

private:
    struct Picture
    {
        QByteArray png;
        // When the picture was known to match its preview file.
        QDateTime taken;
    };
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

    QHash<qint64, Picture> m_pictures;
    bool m_held = false;
    bool m_changed = false;
    FileState m_file;
    // Counts the batches, so the end of an earlier one passes over a load
    // that goes on.
    quint64 m_batches = 0;
};

#endif // ZELSCALEDCOVERCACHE_H
