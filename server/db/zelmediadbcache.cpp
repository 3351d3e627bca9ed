#include "zelmediadbcache.h"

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
    if (!dropEntries)
        return;
    // Counts as a write, so a look-up that read before the rollback does not
    // store what it read either.
    ++m_writeCount;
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

quint64 ZelMediaDbCache::writeCount() const
{
    QReadLocker locker(&lock);
    return m_writeCount;
}
