#ifndef ZELSEARCHMEDIA_H
#define ZELSEARCHMEDIA_H

#include "sprogressstate.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class ZelAlbum;
class ZelFileTree;
class ZelMediaDb;
class ZelPlaylist;
class ZelTrack;
struct fileStatus;

// The library scanner's worker: it turns the files of a folder tree into
// track, album, cover and playlist records. Every operation runs on the
// scanning thread with that thread's own database connection, inside the
// caller's transaction.
class ZelSearchMedia : public QObject
{
    Q_OBJECT

public:
    // Scan actions that read the tags of every existing track again.
    enum Action {
        RescanLibrary = 2,
        RescanAllLocations = 4,
    };

    explicit ZelSearchMedia(QObject *parent = nullptr);

    // -5 not an audio file by its name, -1 no regular file at the path,
    // 0 otherwise (also when the tags could not be read).
    int processFile(
        const fileStatus &file, ZelTrack &track, QString folderPath, qint64 libraryId, ZelMediaDb &db);
    // -1 the tags cannot be opened, -2 no title and no audio properties,
    // 0 stored.
    int addTrack(const fileStatus &file, ZelTrack &track, QString folderPath, ZelMediaDb &db);
    // The number of audio files of the folder (and of its sub-folders when
    // recursive) handled successfully; -1 when cancelled or the tree is null.
    int searchAndUpdateProgress(const QSharedPointer<ZelFileTree> &tree, qint64 libraryId, ZelMediaDb &db,
        bool recursive, bool silent);

    static bool isAudioFile(const QString &name);
    static bool isImageFile(const QString &name);
    static bool isPlaylistFile(const QString &name);
    // 2 for "cover", 1 for "folder", 1 for "front" in the name (any case).
    static int coverNameScore(const QString &fileName);
    // Reads an M3U/M3U8 playlist: the record (no entries) and the entry paths,
    // relative ones resolved against the playlist's folder. A file that
    // cannot be opened or is too large gives a record without file name.
    static ZelPlaylist readM3u(const QString &path, QStringList &entries);
    // Records an existing cover file of the album in the covers folder.
    static bool registerStoredCover(const QString &artistName, const ZelAlbum &album, ZelMediaDb &db);

    // Playlist files larger than this are not read.
    static constexpr qint64 maxPlaylistSize = 16 * 1024 * 1024;
    static constexpr int commitInterval = 1000;

    // Scan state, set by the scan that owns the worker.
    void setAction(int action);
    void setFilesTotal(int total);
    void setProgressLabel(const QString &label);
    void setKnownTracks(const QSet<QString> &keys);
    void cancel();
    bool isCancelled() const;

    QSet<qint64> albumsTouched() const { return m_albumsTouched; }
    QSet<qint64> updatedTracks() const { return m_updatedTracks; }
    QSet<qint64> albumsWithoutCover() const { return m_albumsWithoutCover; }
    QSet<QString> knownTracks() const { return m_knownTracks; }
    int filesDone() const;

signals:
    void changeProgressState(const sProgressState &state);

private:
    void storeFolderCover(const QString &picturePath, const QDateTime &pictureCreated, int maxSide,
        qint64 albumId, ZelMediaDb &db);
    void storePlaylist(ZelPlaylist playlist, const QStringList &entries, qint64 libraryId, ZelMediaDb &db);
    void setGenre(const QString &genreName, const QString &subGenre, qint64 trackId, ZelMediaDb &db);

    mutable QMutex m_mutex;
    bool m_cancelled = false;
    int m_action = 0;
    int m_filesTotal = 0;
    int m_filesDone = 0;
    int m_filesAtLastCommit = 0;
    int m_lastPercent = 0;
    QDateTime m_lastProgressTime;
    QString m_progressLabel;
    QSet<QString> m_knownTracks;
    QSet<qint64> m_albumsTouched;
    QSet<qint64> m_updatedTracks;
    QSet<qint64> m_albumsWithoutCover;
};

#endif // ZELSEARCHMEDIA_H
