#ifndef ZELCLEANUPTHREAD_H
#define ZELCLEANUPTHREAD_H

#include "zelfulltrackinfo.h"
#include "zelmusicbrainzclient.h"

#include <QMutex>
#include <QThread>

#include <optional>

class ZelRequestPace;

// One worker of the tag clean-up: looks one track up on MusicBrainz and
// builds the proposed record (title, artist, genre and album).
//
// A cancel is cooperative: the worker checks its flag before every request
// and between search results. A worker still inside a request when the
// manager gives up on it is abandoned: it counts as idle at once, its late
// result is dropped, and the manager gives it no new track until its thread
// has ended.
class ZelCleanupThread : public QThread
{
    Q_OBJECT

public:
    ZelCleanupThread(ZelRequestPace *pace, QObject *parent = nullptr);

    void setTrack(const ZelFullTrackInfo &track);
    bool isBusy() const;
    void cancel();
    // Gives up on the worker's current look-up (see above).
    void forceStop();

    // The manager's waits, scaled the same way as its own.
    static int scaled(int msecs);

signals:
    void workFinished(const ZelFullTrackInfo &before, const ZelFullTrackInfo &after);
    void workFinished();
    // Sent just before workFinished() when no request of the look-up got an
    // answer (no connection, an HTTP error, an unreadable reply, the service
    // busy throughout): the track is unknown, not "not found".
    void serviceUnreachable(const QString &error);

protected:
    void run() override;

private:
    bool isCanceled() const;
    void noteOutcome(ZelMusicBrainzClient::Outcome outcome, const QString &error);
    bool lookUp();
    bool getTrackInfo(const QString &artist, const QString &title);
    std::optional<ZelMusicBrainzClient::Details> findBestTrack(const QString &artist, const QString &title);

    bool m_canceled = false;
    bool m_busy = false;
    ZelFullTrackInfo m_before;
    ZelFullTrackInfo m_after;
    mutable QMutex m_mutex;
    bool m_abandoned = false;
    // What the requests of the current look-up met: an answer of the
    // service, a failure (with the last failure's text).
    bool m_answered = false;
    bool m_failed = false;
    QString m_serviceError;
    ZelRequestPace *m_pace;
};

#endif // ZELCLEANUPTHREAD_H
