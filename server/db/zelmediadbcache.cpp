#include "zelmediadbcache.h"

namespace {

// The copy of `value` the set holds, added when it holds none. A value only
// the set still holds is swept out once the set has doubled since the last
// sweep, so the sweeps cost a constant share of the additions.
template <typename T, typename Shared> T sharedValue(Shared &shared, const T &value)
{
    const auto it = shared.values.constFind(value);
    if (it != shared.values.cend())
        return *it;
    if (shared.values.size() >= 2 * shared.swept + 1024) {
        shared.values.removeIf([](const T &held) { return held.isDetached(); });
        shared.swept = shared.values.size();
    }
    // The set's copy may outlive the entry it came with: it owns its data
    // (raw data belongs to someone else) and holds no spare room.
    T owned = value;
    if (owned.capacity() != owned.size()) {
        owned.detach();
        owned.squeeze();
    }
    shared.values.insert(owned);
    return owned;
}

} // namespace

ZelMediaDbCache::ZelMediaDbCache()
    : lock(QReadWriteLock::Recursive)
{ }

ZelMediaDbCache::~ZelMediaDbCache() = default;

ZelMediaDbCache &ZelMediaDbCache::instance()
{
    static ZelMediaDbCache cache;
    return cache;
}

void ZelMediaDbCache::clear()
{
    WriteScope scope(*this);
    forEachMember([](auto &member) { member.clear(); });
    m_sharedPaths = {};
    m_sharedSlots = {};
}

ZelTrack ZelMediaDbCache::kept(const QHash<qint64, ZelTrack> &, const ZelTrack &track)
{
    ZelTrack copy = track;
    // An empty text stays as it is: a null and an empty text compare equal,
    // but a look-up tells them apart.
    if (!copy.FilePath.isEmpty())
        copy.FilePath = sharedValue(m_sharedPaths, copy.FilePath);
    // An untagged file's title is often its file name.
    if (!copy.Title.isEmpty() && copy.Title == copy.FileName)
        copy.Title = copy.FileName;
    return copy;
}

QList<qint64> ZelMediaDbCache::kept(const QHash<qint64, QList<qint64>> &member, const QList<qint64> &ids)
{
    if (ids.isEmpty() || &member != &trackArtistIds)
        return ids;
    return sharedValue(m_sharedSlots, ids);
}

QList<qint64> ZelMediaDbCache::kept(const ZelLinkMember<QList<qint64>> &member, const QList<qint64> &ids)
{
    if (ids.isEmpty() || &member != &trackInstrumentIds)
        return ids;
    return sharedValue(m_sharedSlots, ids);
}

void ZelMediaDbCache::openJournal()
{
    QWriteLocker locker(&lock);
    ++m_journals[QThread::currentThreadId()].open;
}

void ZelMediaDbCache::closeJournal(bool dropEntries)
{
    QWriteLocker locker(&lock);
    const auto it = m_journals.find(QThread::currentThreadId());
    if (it == m_journals.end())
        return;
    // A thread with two objects in transactions keeps one journal: their
    // entries cannot be told apart, so a rollback of either drops all.
    --it->open;
    const Journal journal = *it;
    if (it->open == 0) {
        m_journals.erase(it);
    } else if (dropEntries) {
        it->keys.clear();
        it->all = false;
    }
    // Counts as a write, so a look-up that read the file before the commit
    // or the rollback does not store what it read.
    ++m_writeCount;
    if (!dropEntries)
        return;
    if (journal.all) {
        forEachMember([](auto &member) { member.clear(); });
        return;
    }
    forEachMember([&journal](auto &member) {
        const auto noted = journal.keys.constFind(&member);
        if (noted == journal.keys.constEnd())
            return;
        for (qint64 key : *noted)
            member.remove(key);
    });
}

void ZelMediaDbCache::noteAll()
{
    if (m_journals.isEmpty())
        return;
    const auto it = m_journals.find(QThread::currentThreadId());
    if (it != m_journals.end()) {
        it->all = true;
        it->keys.clear();
    }
}

bool ZelMediaDbCache::otherTransactionOpen() const
{
    if (m_journals.isEmpty())
        return false;
    return m_journals.size() > (m_journals.contains(QThread::currentThreadId()) ? 1 : 0);
}

quint64 ZelMediaDbCache::writeCount() const
{
    QReadLocker locker(&lock);
    return m_writeCount;
}
