/*
 * Looks one track up on MusicBrainz on a thread of its own and proposes a corrected record. The
 * owner calls setTrack() before the thread starts; run() then derives a title and an artist,
 * searches, fetches the best recording and writes the result over a copy of the track. The flags
 * and both records are shared with the owner's thread and guarded by m_mutex, which is released
 * during network requests and while signals go out. The outcome is reported through
 * workFinished(), with or without a record, while an abandoned look-up emits nothing.
 */
#include "zelcleanupthread.h"

#include "logger.h"
#include "nametemplate.h"
#include "titleutils.h"
#include "zelcleanupmanager.h"
#include "zelmediadb.h"
#include "zelrequestpace.h"
#include "zelthreadbody.h"

#include <QMutexLocker>

#include <new>

namespace {

// A 503 is the service asking for a slower pace, not an answer: the same
// title is asked again after the pace this many times before it counts as
// no result.
constexpr int busyRetries = 3;
// Between the search and the fetch of the best recording.
constexpr int lookUpPauseMs = 500;

} // namespace

ZelCleanupThread::ZelCleanupThread(ZelRequestPace *pace, QObject *parent)
    : QThread(parent)
    , m_pace(pace)
{ }

int ZelCleanupThread::scaled(int msecs)
{
    return ZelCleanupManager::scaled(msecs);
}

// Must come before the thread is started: run() reads its input from m_before and judges the
// outcome by the flags reset here.
void ZelCleanupThread::setTrack(const ZelFullTrackInfo &track)
{
    QMutexLocker locker(&m_mutex);
    m_busy = true;
    // Cleared here rather than when the thread begins, so that a cancel
    // between the hand-out and the start is not lost.
    m_canceled = false;
    m_abandoned = false;
    m_answered = false;
    m_failed = false;
    m_serviceError.clear();
    m_before = track;
    // Starts as a copy, so a field the service has no value for keeps what the track already had.
    m_after = track;
}

bool ZelCleanupThread::isBusy() const
{
    QMutexLocker locker(&m_mutex);
    return m_busy;
}

// Just sets the flag; m_busy stays true until run() finishes or forceStop() is called.
void ZelCleanupThread::cancel()
{
    QMutexLocker locker(&m_mutex);
    m_canceled = true;
}

void ZelCleanupThread::forceStop()
{
    QMutexLocker locker(&m_mutex);
    m_canceled = true;
    m_abandoned = true;
    m_busy = false;
}

bool ZelCleanupThread::isCanceled() const
{
    QMutexLocker locker(&m_mutex);
    return m_canceled;
}

void ZelCleanupThread::run()
{
    zelRunThreadBody(QStringLiteral("ZelCleanupThread::run()"), [this] {
        const bool found = lookUp();
        ZelFullTrackInfo before;
        ZelFullTrackInfo after;
        bool abandoned = false;
        bool unanswered = false;
        QString serviceError;
        {
            // One locked snapshot of the outcome. The signals are emitted after the lock is gone,
            // so a directly connected slot can call isBusy() without a deadlock.
            QMutexLocker locker(&m_mutex);
            // isBusy() turns false here while the thread is still running, so an idle worker is
            // not yet one that can be started again.
            m_busy = false;
            before = m_before;
            after = m_after;
            abandoned = m_abandoned;
            // One answered request makes this a plain "not found" even when others failed: a busy
            // first search followed by an empty answer leaves m_answered set, so
            // serviceUnreachable() is not sent.
            unanswered = !found && !m_canceled && m_failed && !m_answered;
            serviceError = m_serviceError;
        }
        Logger::message(QStringLiteral("Cleanup finished. Status: ")
            + (found ? QStringLiteral("found") : QStringLiteral("not found")));
        if (abandoned) {
            Logger::debug(
                QStringLiteral("ZelCleanupThread: the clean-up gave up on this track; result dropped"));
            return;
        }
        if (found) {
            emit workFinished(before, after);
            return;
        }
        if (unanswered)
            emit serviceUnreachable(serviceError);
        emit workFinished();
    });
}

// Called after each request, searches and look-ups alike. Both flags stay set until the next
// setTrack(), and the text of the latest failure replaces earlier ones.
void ZelCleanupThread::noteOutcome(ZelMusicBrainzClient::Outcome outcome, const QString &error)
{
    QMutexLocker locker(&m_mutex);
    if (outcome == ZelMusicBrainzClient::Answered) {
        m_answered = true;
    } else {
        m_failed = true;
        m_serviceError = outcome == ZelMusicBrainzClient::Busy
            ? QStringLiteral("the service is busy (HTTP 503)")
            : error;
    }
}

bool ZelCleanupThread::lookUp()
{
    QString title;
    QString artist;
    QString fileName;
    {
        // Copied in a scope of its own, so that m_mutex is not held through the requests that
        // follow and cancel() can get in.
        QMutexLocker locker(&m_mutex);
        title = m_before.track.Title;
        if (!m_before.artists.isEmpty())
            artist = m_before.artists.first().Name;
        fileName = m_before.track.FileName;
    }
    if (title.isEmpty())
        title = stripExtension(fileName);
    return getTrackInfo(artist, cleanTitle(title));
}

bool ZelCleanupThread::getTrackInfo(const QString &artist, const QString &title)
{
    const QString normalizedTitle = normalizeName(title);
    const QString normalizedArtist = normalizeName(artist);
    Logger::message(
        QStringLiteral("getTrackInfo: ") + normalizedTitle + QStringLiteral(" | ") + normalizedArtist);
    const std::optional<ZelMusicBrainzClient::Details> found
        = findBestTrack(normalizedArtist, normalizedTitle);
    if (!found)
        return false;
    Logger::message(QStringLiteral("Got information for: ") + title + QLatin1Char(' ') + artist);

    QMutexLocker locker(&m_mutex);
    m_after.track.Title = found->title;
    // An empty artist or tag leaves the track's own list in place; a non-empty one replaces the
    // whole list with a single entry.
    if (!found->artist.isEmpty())
        m_after.artists = { ZelArtist(-1, found->artist) };
    if (!found->firstTag.isEmpty())
        m_after.genres = { ZelGenre(-1, -1, found->firstTag) };
    Logger::message(QStringLiteral("Title : ") + found->title);
    Logger::message(QStringLiteral("Artist: ") + found->artist);
    if (found->hasRelease) {
        ZelMediaDb db;
        const ZelAlbum proposal(-1, m_before.track.idLibrary, found->releaseTitle, m_before.track.FilePath);
        ZelAlbum album = db.findOrCreateAlbum(found->artist, proposal, true, false);
        m_after.track.idAlbum = album.id;
        // The first artist here is the one just found, or the track's former first artist when the
        // service named none.
        if (!m_after.artists.isEmpty())
            m_after.albumArtist = m_after.artists.first();
        Logger::message(QStringLiteral("Album: ") + album.Name);
        // Clamped before the cast: a count of -1 would otherwise become 4294967295.
        album.TracksTotal = quint32(qMax(0, found->trackCount));
        album.DiscsTotal = quint32(qMax(0, found->discCount));
        m_after.album = album;
    }
    return true;
}

// After a failed or empty search, asks again with what shortenTitle() leaves of the title, until
// something is found, the title is empty or a cancel comes. Results that all score 0, or a
// recording that cannot be fetched, end the look-up without trying a shorter title.
std::optional<ZelMusicBrainzClient::Details> ZelCleanupThread::findBestTrack(
    const QString &artist, const QString &title)
{
    // Handed to the pace so that a wait can end on a cancel; a false return from waitTurn() or
    // pause() ends the look-up.
    const ZelRequestPace::CancelCheck canceled = [this] { return isCanceled(); };
    ZelMusicBrainzClient client;
    client.setTimeout(scaled(ZelMusicBrainzClient::defaultTimeoutMs));
    QString current = title;
    int busyLeft = busyRetries;
    try {
        forever
        {
            if (isCanceled())
                return std::nullopt;
            Logger::debug(QStringLiteral("Name      : ") + current);
            if (current.isEmpty())
                return std::nullopt;
            if (!artist.isEmpty())
                Logger::debug(QStringLiteral("ArtistName: ") + artist);

            if (!m_pace->waitTurn(canceled))
                return std::nullopt;
            QList<ZelMusicBrainzClient::Recording> results;
            const ZelMusicBrainzClient::Outcome outcome = client.search(current, artist, results);
            noteOutcome(outcome, client.lastError());
            if (outcome == ZelMusicBrainzClient::Busy && busyLeft > 0) {
                // With busyRetries at 3, a title is asked at most four times: the first try and
                // three more.
                --busyLeft;
                Logger::debug(QStringLiteral("ZelCleanupThread: the service is busy; asking again"));
                continue;
            }
            if (outcome != ZelMusicBrainzClient::Answered || results.isEmpty()) {
                if (outcome != ZelMusicBrainzClient::Answered)
                    Logger::warning(QStringLiteral("ZelCleanupThread: search failed: ") + client.lastError());
                current = shortenTitle(current);
                busyLeft = busyRetries;
                continue;
            }

            const QString wanted = nameTemplate(current);
            int bestScore = 0;
            const ZelMusicBrainzClient::Recording *best = nullptr;
            for (const ZelMusicBrainzClient::Recording &result : qAsConst(results)) {
                if (isCanceled())
                    return std::nullopt;
                // A matching name template is worth 40 points, so a recording scored 70 under the
                // wanted name (110) beats one scored 100 under another. The comparison below is
                // strict, so on a tie the earlier result stays and a score of 0 is not chosen.
                const int score = result.score + (nameTemplate(result.title) == wanted ? 40 : 0);
                if (score > bestScore) {
                    bestScore = score;
                    // Points into results, which stays unchanged until the look-up below has used
                    // the id.
                    best = &result;
                    Logger::message(QStringLiteral("Best track title: ") + result.title);
                }
            }
            if (!best)
                return std::nullopt;

            if (!m_pace->pause(scaled(lookUpPauseMs), canceled))
                return std::nullopt;
            for (int left = busyRetries;; --left) {
                if (!m_pace->waitTurn(canceled))
                    return std::nullopt;
                ZelMusicBrainzClient::Details details;
                const ZelMusicBrainzClient::Outcome fetched = client.lookUp(best->id, details);
                noteOutcome(fetched, client.lastError());
                // A late answer to a cancelled clean-up proposes nothing and
                // makes no album.
                if (isCanceled())
                    return std::nullopt;
                if (fetched == ZelMusicBrainzClient::Answered)
                    return details;
                // left runs 3, 2, 1, 0, so a busy service is asked four times; any other failure
                // ends the look-up at once.
                if (fetched != ZelMusicBrainzClient::Busy || left == 0) {
                    Logger::warning(
                        QStringLiteral("ZelCleanupThread: look-up failed: ") + client.lastError());
                    return std::nullopt;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        // Running out of memory counts as no result for this track, and run() still goes on to
        // close the look-up.
        Logger::error(QStringLiteral("BAD_ALLOC in ZelCleanupThread"));
    }
    return std::nullopt;
}
