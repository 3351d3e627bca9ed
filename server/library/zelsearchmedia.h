#ifndef ZELSEARCHMEDIA_H
#define ZELSEARCHMEDIA_H

#include "filestatus.h"
#include "sprogressstate.h"
#include "zelcoverpipeline.h"
#include "zellibrary.h"
#include "zeltrack.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

class ZelAlbum;
class ZelFileTree;
class ZelMediaDb;
class ZelPlaylist;
class ZelTagReadAhead;
struct fileStatus;

// The library scanner's worker thread: it carries out one library action of
// the scan queue and turns the files of a folder tree into track, album,
// cover and playlist records. Every operation runs on the worker's thread
// with that thread's own database connection.
class ZelSearchMedia : public QThread
{
    Q_OBJECT

public:
    // The worker's actions (the queue's action number minus one).
    enum Action {
        AddLibrary = 0,
        RefreshPath = 1,
        RescanLibrary = 2,
        AddFiles = 3,
        RescanAllLocations = 4,
    };

    explicit ZelSearchMedia(QObject *parent = nullptr);

    // Set by the queue before the thread starts. setPath turns every "//"
    // into "/".
    void setAction(int action);
    void setLibraryId(qint64 id);
    void setPath(const QString &path, bool finalReport);
    void setFiles(const QStringList &files, bool finalReport);
    void setRecursive(bool recursive);
    void setMoveFiles(bool move);
    void setLibraryName(const QString &name);

    // The libraries at the path, and when create is false also those the
    // path lies in, in ascending order of their paths. With create, deleted
    // matches are revived and a new library is made when none matched.
    static QList<ZelLibrary> findLibrariesForPath(
        ZelMediaDb &db, const QString &path, bool create, const QString &name);
    // The first of findLibrariesForPath, or a new record (id -1).
    static ZelLibrary findLibraryForPath(
        ZelMediaDb &db, const QString &path, bool create, const QString &name);

    // Builds and sorts the tree of the path (none for an empty path); empty
    // when the worker is busy with another tree or was cancelled.
    QSharedPointer<ZelFileTree> buildFileTree(const QString &path, const QString &label, bool silent);
    // Brings the database in line with the path: 0 on success, -1 when no
    // tree could be built or the scan failed or was cancelled; for a file the
    // result of processFile.
    int searchAndUpdateRetrieveInfo(QString path, bool recursive, bool removeVanished, bool silent);
    // Rescans every library location; false when one could not be scanned
    // (then no track of any library is removed) or when cancelled.
    bool rescanAllPaths();
    // Copies (or moves) the file or folder sourceFolder/name into
    // destinationFolder; false when cancelled or a copy failed.
    bool copyFileIntoPath(const QString &sourceFolder, const QString &name, const QString &destinationFolder,
        int done, int total, ZelMediaDb &db);
    // Sends the closing report (state 4) and asks for the covers still
    // missing when automatic download is on.
    void sendReport(const QString &kind);

    // -5 not an audio file by its name (or a file in the store folder), -1
    // no regular file at the path, 0 otherwise (also when the tags could not
    // be read).
    int processFile(
        const fileStatus &file, ZelTrack &track, QString folderPath, qint64 libraryId, ZelMediaDb &db);
    // -1 the tags cannot be opened, -2 no title and no audio properties,
    // 0 stored.
    int addTrack(const fileStatus &file, ZelTrack &track, QString folderPath, ZelMediaDb &db);
    // The number of audio files of the folder (and of its sub-folders when
    // recursive) handled successfully; -1 when cancelled or the tree is null.
    // Each folder's files are released (ZelFileTree::releaseFiles) once the
    // scan has left the folder.
    int searchAndUpdateProgress(const QSharedPointer<ZelFileTree> &tree, qint64 libraryId, ZelMediaDb &db,
        bool recursive, bool silent);

    static bool isAudioFile(const QString &name);
    static bool isImageFile(const QString &name);
    static bool isPlaylistFile(const QString &name);
    // Whether the path is the server's store folder or lies inside it.
    static bool isInStoreFolder(const QString &path);
    // A folder name for an album artist or album in a library: sanitised,
    // "Unknown" when nothing or only dots remain, cut to fit (fitFileName).
    static QString libraryFolderName(const QString &name);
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
    // Threads that decode and encode folder pictures ahead of a scan.
    static constexpr int maxCoverThreads = 6;
    // Threads that read the tags of the files a scan reaches next, and how
    // many files each keeps read ahead.
    static constexpr int maxTagThreads = 2;
    static constexpr int tagFilesAheadPerThread = 16;

    // The threads that read tags ahead of a scan; below 0 (the default) as
    // many as the machine has cores to spare, up to maxTagThreads; 0 reads
    // every file's tags on the scanning thread.
    void setTagThreads(int threads);

    void setFilesTotal(int total);
    void setProgressLabel(const QString &label);
    void cancel();
    bool isCancelled() const;

    QSet<qint64> albumsTouched() const { return m_albumsTouched; }
    QSet<qint64> updatedTracks() const { return m_updatedTracks; }
    QSet<qint64> albumsWithoutCover() const { return m_albumsWithoutCover; }
    QSet<qint64> affectedLibraries() const { return m_affectedLibraries; }
    QSet<qint64> removedLibraries() const { return m_removedLibraries; }
    QSet<qint64> removedTracks() const { return m_removedTracks; }
    qint64 libraryId() const { return m_idLibrary; }
    QString path() const { return m_path; }
    bool isBusy() const;
    int filesDone() const;

public slots:
    void cancelProcess();

signals:
    void downloadCovers(const QSet<qlonglong> &albumIds);
    void changeProgressState(const sProgressState &state);

protected:
    void run() override;

private:
    void addLibrary(ZelMediaDb &db, QString &reportKind);
    // False when no library holds the path (then no report is sent).
    bool refreshPath(ZelMediaDb &db, QString &reportKind);
    void addFiles(ZelMediaDb &db);
    // Whether an add-files entry may be copied into the library folder.
    bool isAcceptableEntry(const QString &path, const QString &libraryFolder) const;
    bool copyEntry(const QString &sourceFolder, const QString &name, const QString &destinationFolder,
        int done, int total, ZelMediaDb &db, const QStringList &trail);
    bool copyOneFile(const QString &source, const QString &target, ZelMediaDb &db);
    void sendState(int state, int percent, const QString &text, const QByteArray &data = QByteArray());
    void removeKnownTracksUnder(const QStringList &locations, ZelMediaDb &db);
    // Ends a folder scan that an exception cut short: logs it, keeps what
    // was stored, removes nothing; -1.
    int endScanAfterException(ZelMediaDb &db, const QString &what);
    void numberTouchedAlbums(ZelMediaDb &db);
    void clearBusy();

    // Whether a folder's pictures are worth decoding ahead of the scan.
    static bool isCoverWorthPreparing(const ZelFileTree &folder, qint64 libraryId, ZelMediaDb &db);
    void storeFolderCover(
        const ZelCoverPipeline::Choice &chosen, qint64 albumId, const ZelFileTree *folder, ZelMediaDb &db);
    void storePlaylist(ZelPlaylist playlist, const QStringList &entries, qint64 libraryId, ZelMediaDb &db);
    void setGenre(const QString &genreName, const QString &subGenre, qint64 trackId, ZelMediaDb &db);
    // Whether the scan's loop will have processFile read the file's tags,
    // judged without the database (the tracks known before the scan).
    bool willReadTags(const fileStatus &file) const;

    mutable QMutex m_mutex;
    bool m_cancelled = false;
    bool m_busy = false;
    int m_action = 0;
    int m_filesTotal = 0;
    int m_filesDone = 0;
    int m_filesAtLastCommit = 0;
    int m_lastPercent = 1;
    QDateTime m_lastProgressTime;
    QString m_progressLabel;
    QString m_path;
    QStringList m_files;
    bool m_recursive = true;
    bool m_moveFiles = false;
    bool m_finalReport = false;
    qint64 m_idLibrary = -1;
    QString m_libraryName;
    // What a scan needs of a track stored before it: a rescan of a large
    // library held every stored record whole.
    struct KnownTrack
    {
        qint64 id = -1;
        QDateTime added;
    };
    void addKnownTrack(const ZelTrack &track);
    // Stored tracks of the scanned location by FilePath + "/" + FileName;
    // what is left after the scan has vanished.
    QHash<QString, KnownTrack> m_knownTracks;
    QSet<qint64> m_albumsTouched;
    QSet<qint64> m_updatedTracks;
    QSet<qint64> m_albumsWithoutCover;
    QSet<qint64> m_affectedLibraries;
    QSet<qint64> m_removedLibraries;
    QSet<qint64> m_removedTracks;
    // The settings every added track reads: taken once by a scan of a
    // folder tree for all its tracks (opening the settings store for each track
    // took a twentieth of the processor time of a scan), read afresh
    // for a track added on its own.
    struct TrackSettings
    {
        bool albumArtistSameArtist = false;
        unsigned int toggleGapless = 1;
    };
    static TrackSettings readTrackSettings();
    std::optional<TrackSettings> m_trackSettings;
    // Cover files the scan has just placed whole from an embedded picture
    // (with their preview and device bitmap), by album, until the album's
    // folder is left: a folder without a picture of its own registers such
    // a cover without decoding it again and making its previews a second
    // time.
    struct PlacedCover
    {
        fileStatus file;
        int side = 0;
    };
    QHash<qint64, PlacedCover> m_placedCovers;
    bool registerPlacedCover(const QString &artistName, const ZelAlbum &album, ZelMediaDb &db);
    // The plan of the scan in progress (owned by its outermost call).
    ZelCoverPipeline *m_covers = nullptr;
    // The folder whose file the scan is reading (for its prepared pictures).
    const ZelFileTree *m_folder = nullptr;
    // The tags read ahead for the scan in progress (owned by its outermost
    // call).
    ZelTagReadAhead *m_tags = nullptr;
    int m_tagThreads = -1;
};

#endif // ZELSEARCHMEDIA_H
