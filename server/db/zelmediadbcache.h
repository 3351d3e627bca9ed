#ifndef ZELMEDIADBCACHE_H
#define ZELMEDIADBCACHE_H

#include "zelrecords.h"

#include <QHash>
#include <QList>
#include <QReadLocker>
#include <QReadWriteLock>
#include <QSet>
#include <QThread>
#include <QWriteLocker>
#include <QtGlobal>

// The server's one in-memory copy of what its database look-ups have found,
// shared by every ZelMediaDb of every thread. Records are kept by id (only
// records whose id is above 0); the link members map a track or album id to
// the linked id(s), where -1 (or an empty list) is a remembered "no link".
//
// Lock rules, which every user keeps:
// - probe and copy under the read lock, and never hold it while a statement
//   runs or while calling a look-up;
// - store, remove and clear under the write lock, and take it only around the
//   change itself;
// - never take the read lock while holding the write lock (or the reverse):
//   the lock is recursive only within one mode.
//
// Writers of the database change the cache only through store(), remove(),
// clear() or a WriteScope. Each of them counts as a write, and a look-up that
// read the file before that write will not store what it read (see
// storeLookedUp), so a look-up racing a store never leaves a stale record.
//
// Writes run inside transactions that may be rolled back, after the cache has
// followed them. While a thread has a transaction open (openJournal), every
// entry it sets is noted, its look-ups' entries included (they may have read
// its own uncommitted rows); dropJournal() removes those entries again after
// a rollback, so the next look-up reads the file. Removals need no note: a
// missing entry is read again anyway.
class ZelMediaDbCache
{
public:
    ZelMediaDbCache();
    ~ZelMediaDbCache();

    ZelMediaDbCache(const ZelMediaDbCache &) = delete;
    ZelMediaDbCache &operator=(const ZelMediaDbCache &) = delete;

    // The process-wide cache. Tests may construct caches of their own and
    // hand them to ZelMediaDb::setCache.
    static ZelMediaDbCache &instance();

    mutable QReadWriteLock lock;

    // Records by id.
    QHash<qint64, ZelTrack> tracks;
    QHash<qint64, ZelLibrary> libraries;
    QHash<qint64, ZelAlbum> albums;
    QHash<qint64, ZelArtist> artists;
    QHash<qint64, ZelComposer> composers;
    QHash<qint64, ZelGrouping> groupings;
    QHash<qint64, ZelConductor> conductors;
    QHash<qint64, ZelOrchestra> orchestras;
    QHash<qint64, ZelInstrument> instruments;
    QHash<qint64, ZelCoverArt> coverArts;
    QHash<qint64, ZelGenre> genres;
    QHash<qint64, ZelPlaylist> playlists;
    QHash<qint64, ZelRadio> radios;
    QHash<qint64, ZelRadioInfo> radioInfos; // by radio id

    // Links by owner id.
    QHash<qint64, QList<qint64>> albumCoverArtIds;
    QHash<qint64, qint64> albumArtistIds;
    QHash<qint64, QList<qint64>> trackArtistIds; // slot order, -1 for an empty slot
    QHash<qint64, qint64> trackComposerIds;
    QHash<qint64, qint64> trackGroupingIds;
    QHash<qint64, qint64> trackConductorIds;
    QHash<qint64, qint64> trackOrchestraIds;
    QHash<qint64, QList<qint64>> trackInstrumentIds;
    QHash<qint64, qint64> trackGenreIds;

    // Empties all twenty-three members; counts as a write.
    void clear();

    // --- Look-ups -------------------------------------------------------

    // Under the read lock: whether the member holds the key (its value is
    // copied to *value) and, either way, the write count a later
    // storeLookedUp() compares against.
    template <typename V>
    bool find(const QHash<qint64, V> &member, qint64 key, V *value, quint64 *writeCount) const
    {
        QReadLocker locker(&lock);
        *writeCount = m_writeCount;
        const auto it = member.constFind(key);
        if (it == member.constEnd())
            return false;
        *value = it.value();
        return true;
    }

    // Under the write lock, stores what a look-up read from the file, unless
    // the cache moved on while the statement ran: when the member meanwhile
    // holds the key, that entry is newer than what was read and is answered
    // instead; when any write happened since find(), the value read may
    // already be stale and is answered without being stored.
    template <typename V>
    V storeLookedUp(QHash<qint64, V> &member, qint64 key, const V &value, quint64 writeCount)
    {
        QWriteLocker locker(&lock);
        const auto it = member.constFind(key);
        if (it != member.constEnd())
            return it.value();
        if (writeCount == m_writeCount) {
            member.insert(key, kept(member, value));
            note(member, key);
        }
        return value;
    }

    // --- Writes ---------------------------------------------------------

    template <typename V> void store(QHash<qint64, V> &member, qint64 key, const V &value)
    {
        QWriteLocker locker(&lock);
        ++m_writeCount;
        member.insert(key, kept(member, value));
        note(member, key);
    }

    template <typename V> void remove(QHash<qint64, V> &member, qint64 key)
    {
        QWriteLocker locker(&lock);
        ++m_writeCount;
        member.remove(key);
    }

    // Holds the write lock for a change of several members at once (loading,
    // emptying a link member, adjusting every album); counts as one write.
    // An entry that the scope sets or changes (rather than removes) must be
    // announced with changed(), or every entry with changedAll(), so that a
    // rollback of the thread's transaction drops it.
    class WriteScope
    {
    public:
        explicit WriteScope(ZelMediaDbCache &cache)
            : m_cache(cache)
            , m_locker(&cache.lock)
        {
            ++cache.m_writeCount;
        }

        template <typename V> void changed(QHash<qint64, V> &member, qint64 key)
        {
            m_cache.note(member, key);
        }
        void changedAll() { m_cache.noteAll(); }

    private:
        ZelMediaDbCache &m_cache;
        QWriteLocker m_locker;
    };

    // Under the write lock: the value as a member keeps it, equal to `value`
    // in every field. What many entries repeat is kept once and shared by
    // them: a track's folder path (every track of a folder names it) and the
    // artist or instrument slots (every track of an album has the same).
    // Whoever inserts into tracks, trackArtistIds or trackInstrumentIds
    // directly passes the value through here first.
    template <typename V> const V &kept(const QHash<qint64, V> &, const V &value) { return value; }
    ZelTrack kept(const QHash<qint64, ZelTrack> &member, const ZelTrack &track);
    QList<qint64> kept(const QHash<qint64, QList<qint64>> &member, const QList<qint64> &ids);

    // --- Transactions -----------------------------------------------------

    // The calling thread began a transaction: note what it sets from now on.
    void openJournal();
    // The calling thread's transaction ended. After a commit the notes are
    // forgotten; after a rollback (dropEntries) every noted entry is removed.
    void closeJournal(bool dropEntries);

    // How many writes the cache has seen; for tests and diagnostics.
    quint64 writeCount() const;

private:
    // What one thread's open transaction set: keys per member, or everything.
    struct Journal
    {
        QHash<const void *, QSet<qint64>> keys;
        bool all = false;
        // Transactions of the thread's database objects that are open.
        int open = 0;
    };

    // Under the write lock.
    template <typename V> void note(const QHash<qint64, V> &member, qint64 key)
    {
        if (m_journals.isEmpty())
            return;
        const auto it = m_journals.find(QThread::currentThreadId());
        if (it != m_journals.end() && !it->all)
            it->keys[&member].insert(key);
    }
    void noteAll();

    // Calls f on each of the twenty-three members.
    template <typename F> void forEachMember(F f)
    {
        f(tracks);
        f(libraries);
        f(albums);
        f(artists);
        f(composers);
        f(groupings);
        f(conductors);
        f(orchestras);
        f(instruments);
        f(coverArts);
        f(genres);
        f(playlists);
        f(radios);
        f(radioInfos);
        f(albumCoverArtIds);
        f(albumArtistIds);
        f(trackArtistIds);
        f(trackComposerIds);
        f(trackGroupingIds);
        f(trackConductorIds);
        f(trackOrchestraIds);
        f(trackInstrumentIds);
        f(trackGenreIds);
    }

    // The texts and slot lists kept once, each with its size after the last
    // sweep of entries only the set still holds; guarded by lock.
    template <typename T> struct SharedValues
    {
        QSet<T> values;
        qsizetype swept = 0;
    };
    SharedValues<QString> m_sharedPaths;
    SharedValues<QList<qint64>> m_sharedSlots;

    quint64 m_writeCount = 0; // guarded by lock
    QHash<Qt::HANDLE, Journal> m_journals; // guarded by lock
};

#endif // ZELMEDIADBCACHE_H
