#ifndef ZELTASKMANAGER_H
#define ZELTASKMANAGER_H

#include "zelabstracttaskmanager.h"
#include "zelalbum.h"
#include "zelartist.h"

#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <atomic>

class ZelAuthToken;
class ZelDbItemsQuery;
class ZelEditedListItem;
class ZelFullTrackInfo;
class ZelLibrary;
class ZelPlaylist;
class ZelRadio;
class ZelTrack;
class ZelTracksQuery;

// The frontend's request queue. Every request to the server is built by one
// of the add...Task() builders below (one per task type), which writes its
// payload at the link's stream version and queues it; the manager's thread
// starts each request and offers it to the link, one at a time and in the
// order the builders were called. A request refused because the link is
// down waits, in order, until the link connects. Replies reach the listener
// whose id the builder was given (ZelTaskEventListener), -1 for none.
//
// Statuses: 1 new, 3 started (waiting for the link), 4 sent (waiting for the
// reply), 0 done (deleted by the loop). A one-shot request is done when its
// reply arrives; the progress-listening request stays sent and takes every
// progress reply. A disconnection ends every sent request: its reply cannot
// come any more.
//
// The manager also watches the frontend's stop file and emits quitProgram()
// once it is gone.
class ZelTaskManager : public ZelAbstractTaskManager
{
    Q_OBJECT

public:
    static constexpr int STOP_FILE_CHECK_MS = 1000;

    // A cover picture to store under an album artist and album (the payload
    // of ttSetCoverArt), with the listener of its reply.
    struct CoverArtRequest
    {
        ZelArtist albumArtist;
        ZelAlbum album;
        QImage image;
        qint64 listener = -1;
    };

    // The parts of an edit that are larger than the server takes in one
    // request.
    enum EditPart {
        NoPart = 0,
        EditedTracks = 0x1,
        CoverPicture = 0x2,
    };

    // The program's manager, made and started on the first call (on the GUI
    // thread, at start-up, before any other thread uses it).
    static ZelTaskManager *instance();

    // A manager of its own, not started: tests build requests on one and read
    // them back with queuedTasks().
    explicit ZelTaskManager(QObject *parent = nullptr);
    ~ZelTaskManager() override;

    // Copies of the queued requests, in queue order (type, sequence number,
    // status, listener, one-shot flag, payload).
    QList<ZelTaskPtr> queuedTasks();

    // The largest payload queued, MAX_PACKET_DATA_SIZE unless a test sets
    // a smaller one.
    qint64 payloadLimit() const { return m_payloadLimit.load(); }
    void setPayloadLimit(qint64 bytes) { m_payloadLimit.store(bytes); }

    // Marks every sent request (status 4) done: called when the connection
    // ends, since no reply to them can come on a new one.
    void dropSentTasks();

    // Whether the request (as a builder returned it) is not sent yet (or
    // being handed to the link now), so it goes on the next connection, or
    // went out on the link's latest connection, answered or not. False for
    // none, and for one sent on a connection that has ended since.
    static bool isWaitingOrOnLatestConnection(const ZelTaskPtr &request);

    // The same for the program's manager, if there is one (none is made):
    // called when the link itself ends, whose socket reports no end then.
    static void dropSentTasksOfEndedLink();

    // The request builders, one per task type, named after it. A request
    // whose payload is larger than the server takes in one packet is not
    // queued (the server would close the connection on it): it is logged,
    // and the builders of requests that carry a user's selection answer
    // false for it. The builders of the requests a window asks once per
    // connection return the request queued (null when none was).
    void addGetTrackTask(const ZelTrack &track, qint64 listener);
    void addGetTracksTask(const ZelTracksQuery &query, qint64 listener);
    // The covers an edit sets go with it, ahead of it, or nothing is queued
    // when one of the requests is too large; tooLarge, when given, then
    // names the parts (EditPart flags) that are.
    bool addUpdateTracksTask(const QList<ZelFullTrackInfo> &tracks, qint64 listener,
        const QList<CoverArtRequest> &covers = QList<CoverArtRequest>(), int *tooLarge = nullptr);
    bool addAddTracksTask(const QStringList &paths, bool move, const ZelLibrary &library, qint64 listener);
    void addGetDbItemsTask(const ZelDbItemsQuery &query, qint64 listener);
    void addSearchPathTask(const QString &path, qint64 listener);
    void addRescanLibraryTask(const ZelLibrary &library, qint64 listener);
    ZelTaskPtr addListenProgressTask(qint64 listener);
    void addGetLibrariesTask(qint64 listener);
    void addGetLibraryTask(qint64 idLibrary, qint64 listener);
    void addUpdateLibraryTask(const ZelLibrary &library, qint64 listener);
    void addRemoveLibraryTask(const ZelLibrary &library, qint64 listener);
    void addReactivateServerTask(const QString &serverName, const QString &sortingName, bool transcoding,
        const QList<QPair<QString, bool>> &categories, qint64 listener);
    void addCancelCurrentProcessTask();
    void addDownloadCoverArtsTask(const QList<ZelAlbum> &albums);
    void addDownloadCoverArtFromUrlTask(const ZelAlbum &album, const QString &imageAddress);
    void addGetCoverArtTask(qint64 id, qint64 listener);
    void addSetCoverArtTask(
        const ZelArtist &albumArtist, const ZelAlbum &album, const QImage &image, qint64 listener);
    void addGetScaledCoverArtsTask(const QSet<qint64> &coverArtIds, qint64 listener);
    void addCleanupTracksTask(const QList<ZelFullTrackInfo> &tracks);
    void addGetLibrariesInfoSummaryTask(qint64 listener, qint64 idLibrary);
    void addGetDefaultServerSettingsTask(qint64 listener);
    void addShutdownServerTask();
    ZelTaskPtr addGetServerVersionTask(qint64 listener);
    void addGetFilePermissionsTask(const QMap<QString, bool> &files, qint64 listener);
    void addSetServerSettingsTask(const QList<QPair<QString, QVariant>> &settings, qint64 listener);
    ZelTaskPtr addGetServerSettingsTask(const QStringList &keys, qint64 listener);
    void addGetNowPlayingUPnPTask(qint64 listener);
    void addGetListToEditTask(qint64 listener, const QString &listKind);
    void addApplyEditedListTask(const QString &listKind, const QList<ZelEditedListItem> &items);
    bool addUpdatePlaylistTask(const ZelPlaylist &playlist, qint64 listener);
    void addRemovePlaylistTask(qint64 idPlaylist, bool deleteFile, qint64 listener);
    void addUpdateRadioTask(const ZelRadio &radio, qint64 listener);
    void addRemoveRadioTask(qint64 idRadio, qint64 listener);
    void addGetRadioInfosTask(qint64 listener);
    void addListNetworkShareTask(const QStringList &path, const ZelAuthToken &auth, qint64 listener);
    void addAddNetworkShareTask(const QStringList &path, const ZelAuthToken &auth, qint64 listener);
    void addForceServerUpdateTask(qint64 listener);
    bool addRemoveTracksTask(const QList<ZelFullTrackInfo> &tracks, qint64 listener);
    void addGetTracksForUpdateTask(const ZelLibrary &library, qint64 listener);
    void addEmbedTagsToTracksTask(const ZelLibrary &library, qint64 listener);
    void addGetFullTrackInfosTask(qint64 listener);
    void addGetTracksByIdsTask(const QSet<qint64> &trackIds, qint64 listener);
    void addGetAllTrackFailuresTask(qint64 listener);
    void addEraseAllTrackFailureTask(qint64 listener);
    // The same type with the tracks whose failures go; the others stay.
    void addEraseTrackFailuresTask(const QList<qint64> &trackIds, qint64 listener);
    void addGetTrackFailuresInfoTask(qint64 listener);

signals:
    void quitProgram();

public slots:
    void checkForStopFile();

protected:
    void startTask(ZelTask *task) override;
    void finishTask(ZelTask *task) override;

private:
    // Ends the loop, also while a request waits for the link to be made.
    void stopLoop();
    static void stopInstance();

    // Queues a request of that type for the listener with the payload built
    // and answers it; null when the payload is too large to send.
    ZelTaskPtr queueRequest(int taskType, qint64 listener, const QByteArray &payload, bool oneShot = true);
    // Whether the server takes the payload in one request; logs it when not.
    bool fitsOneRequest(int taskType, const QByteArray &payload) const;

    QTimer m_stopFileTimer;
    std::atomic<qint64> m_payloadLimit;
};

#endif // ZELTASKMANAGER_H
