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

#include <algorithm>
#include <type_traits>
#include <vector>

// A member of links by track id that answers as a QHash<qint64, V> holding
// the same entries would. After a scan nearly every track is remembered as
// having no link (-1, or no slots); such an entry of a small id is kept as
// one bit instead of a hash entry. Every other entry (a link, or "no link"
// of an id beyond the bits) is kept in the hash. A key is in at most one of
// the two, and a key in neither is unknown.
template <typename V> class ZelLinkMember
{
public:
    // Whether the key is known; its value is copied to *value.
    bool lookUp(qint64 key, V *value) const
    {
        if (hasNoneBit(key)) {
            *value = none();
            return true;
        }
        const auto it = m_links.constFind(key);
        if (it == m_links.constEnd())
            return false;
        *value = it.value();
        return true;
    }
    bool contains(qint64 key) const { return hasNoneBit(key) || m_links.contains(key); }
    V value(qint64 key, const V &defaultValue = V()) const
    {
        V found;
        return lookUp(key, &found) ? found : defaultValue;
    }
    qsizetype size() const { return m_links.size() + m_noneCount; }
    bool isEmpty() const { return size() == 0; }

    void insert(qint64 key, const V &value)
    {
        if (isNone(value) && makeRoomFor(key)) {
            m_links.remove(key);
            quint64 &word = m_noneBits[size_t(key) / 64];
            const quint64 bit = quint64(1) << (key % 64);
            if (!(word & bit)) {
                word |= bit;
                ++m_noneCount;
            }
            return;
        }
        clearNoneBit(key);
        m_links.insert(key, value);
    }
    void remove(qint64 key)
    {
        clearNoneBit(key);
        m_links.remove(key);
    }
    void clear()
    {
        m_links.clear();
        std::vector<quint64>().swap(m_noneBits);
        m_noneCount = 0;
    }

private:
    static bool isNone(qint64 value) { return value == -1; }
    static bool isNone(const QList<qint64> &ids) { return ids.isEmpty(); }
    static V none()
    {
        if constexpr (std::is_same_v<V, qint64>)
            return -1;
        else
            return V();
    }

    bool hasNoneBit(qint64 key) const
    {
        return key >= 0 && size_t(key) / 64 < m_noneBits.size()
            && (m_noneBits[size_t(key) / 64] >> (key % 64)) & 1;
    }
    void clearNoneBit(qint64 key)
    {
        if (hasNoneBit(key)) {
            m_noneBits[size_t(key) / 64] &= ~(quint64(1) << (key % 64));
            --m_noneCount;
        }
    }
    // Grows the bits to hold the key, unless that would cost more than a few
    // bits per entry: ids far apart stay in the hash.
    bool makeRoomFor(qint64 key)
    {
        if (key < 0)
            return false;
        const size_t word = size_t(key) / 64;
        if (word < m_noneBits.size())
            return true;
        const size_t limit = (size_t(size()) * 16 + 65536) / 64;
        if (word >= limit)
            return false;
        m_noneBits.resize(std::min(limit, std::max(word + 1, 2 * m_noneBits.size())));
        return true;
    }

    QHash<qint64, V> m_links;
    std::vector<quint64> m_noneBits;
    qsizetype m_noneCount = 0;
};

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
// missing entry is read again anyway. Until the transaction ends, what other
// threads' look-ups read is not stored: their connections still see the rows
// the transaction changed as they were, which the commit would leave behind.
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
    ZelLinkMember<qint64> trackComposerIds;
    ZelLinkMember<qint64> trackGroupingIds;
    ZelLinkMember<qint64> trackConductorIds;
    ZelLinkMember<qint64> trackOrchestraIds;
    ZelLinkMember<QList<qint64>> trackInstrumentIds;
    ZelLinkMember<qint64> trackGenreIds;

    // Empties all twenty-three members; counts as a write.
    void clear();

    // --- Look-ups -------------------------------------------------------

    // Under the read lock: whether the member holds the key (its value is
    // copied to *value) and, either way, the write count a later
    // storeLookedUp() compares against.
    template <typename V>
    bool find(const QHash<qint64, V> &member, qint64 key, V *value, quint64 *writeCount) const
    {
        return findIn(member, key, value, writeCount);
    }
    template <typename V>
    bool find(const ZelLinkMember<V> &member, qint64 key, V *value, quint64 *writeCount) const
    {
        return findIn(member, key, value, writeCount);
    }

    // Under the write lock, stores what a look-up read from the file, unless
    // the cache moved on while the statement ran: when the member meanwhile
    // holds the key, that entry is newer than what was read and is answered
    // instead; when any write happened since find(), the value read may
    // already be stale and is answered without being stored.
    template <typename V>
    V storeLookedUp(QHash<qint64, V> &member, qint64 key, const V &value, quint64 writeCount)
    {
        return storeLookedUpIn(member, key, value, writeCount);
    }
    template <typename V>
    V storeLookedUp(ZelLinkMember<V> &member, qint64 key, const V &value, quint64 writeCount)
    {
        return storeLookedUpIn(member, key, value, writeCount);
    }

    // --- Writes ---------------------------------------------------------

    template <typename V> void store(QHash<qint64, V> &member, qint64 key, const V &value)
    {
        storeIn(member, key, value);
    }
    template <typename V> void store(ZelLinkMember<V> &member, qint64 key, const V &value)
    {
        storeIn(member, key, value);
    }

    template <typename V> void remove(QHash<qint64, V> &member, qint64 key) { removeFrom(member, key); }
    template <typename V> void remove(ZelLinkMember<V> &member, qint64 key) { removeFrom(member, key); }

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
        template <typename V> void changed(ZelLinkMember<V> &member, qint64 key)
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
    template <typename V> const V &kept(const ZelLinkMember<V> &, const V &value) { return value; }
    ZelTrack kept(const QHash<qint64, ZelTrack> &member, const ZelTrack &track);
    QList<qint64> kept(const QHash<qint64, QList<qint64>> &member, const QList<qint64> &ids);
    QList<qint64> kept(const ZelLinkMember<QList<qint64>> &member, const QList<qint64> &ids);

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

    template <typename M, typename V>
    bool findIn(const M &member, qint64 key, V *value, quint64 *writeCount) const
    {
        QReadLocker locker(&lock);
        *writeCount = m_writeCount;
        return lookUpIn(member, key, value);
    }
    template <typename V> static bool lookUpIn(const QHash<qint64, V> &member, qint64 key, V *value)
    {
        const auto it = member.constFind(key);
        if (it == member.constEnd())
            return false;
        *value = it.value();
        return true;
    }
    template <typename V> static bool lookUpIn(const ZelLinkMember<V> &member, qint64 key, V *value)
    {
        return member.lookUp(key, value);
    }
    template <typename M, typename V>
    V storeLookedUpIn(M &member, qint64 key, const V &value, quint64 writeCount)
    {
        QWriteLocker locker(&lock);
        V held;
        if (lookUpIn(member, key, &held))
            return held;
        if (writeCount == m_writeCount && !otherTransactionOpen()) {
            member.insert(key, kept(member, value));
            note(member, key);
        }
        return value;
    }
    template <typename M, typename V> void storeIn(M &member, qint64 key, const V &value)
    {
        QWriteLocker locker(&lock);
        ++m_writeCount;
        member.insert(key, kept(member, value));
        note(member, key);
    }
    template <typename M> void removeFrom(M &member, qint64 key)
    {
        QWriteLocker locker(&lock);
        ++m_writeCount;
        member.remove(key);
    }

    // Under the write lock.
    template <typename M> void note(const M &member, qint64 key)
    {
        if (m_journals.isEmpty())
            return;
        const auto it = m_journals.find(QThread::currentThreadId());
        if (it != m_journals.end() && !it->all)
            it->keys[&member].insert(key);
    }
    void noteAll();
    // Under the lock: whether a thread other than this one has a transaction
    // open. Its changes have left the cache already, while the file still
    // shows other connections the rows as they were before it: what they
    // read then is not kept.
    bool otherTransactionOpen() const;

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
