/*
 * Keeps one node's entries as shared pointers in sorted runs, with a side table for values that
 * differ from an entry's id. Lookups, insertion and removal go through lowerBound(), which picks a
 * run by its last entry and then a place inside it, and isAt() tells whether that place holds an
 * equal entry. The side table is keyed by the entry's address, so code that replaces or drops a
 * pointer forgets its value first. No run may stay empty, because the search reads the last entry
 * of the runs it probes.
 */
#include "zelcategoryentries.h"

#include "zelprefetch.h"

#include <algorithm>

void ZelCategoryEntries::clear()
{
    // Each entry's count is changed as it is released, and a large tree's
    // entries lie scattered over far more memory than the caches hold.
    constexpr std::size_t ahead = 8;
    for (Run &run : m_runs) {
        const std::size_t count = run.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + ahead < count)
                zelPrefetch(run[i + ahead].data(), ZelPrefetch::ForWrite);
            // Assigning an empty handle drops this node's count only; an entry that another holder
            // still counts lives on.
            run[i] = Shared();
        }
    }
    m_runs.clear();
    m_size = 0;
    m_values.clear();
}

ZelCategoryEntries::const_iterator ZelCategoryEntries::iteratorAt(qsizetype index) const
{
    if (index < 0 || index >= m_size)
        return end();
    // From the nearer end, so the last page costs what the first does.
    if (index <= m_size / 2) {
        // Walks forward, taking each run's size off the index until it falls inside a run.
        for (std::size_t run = 0; run < m_runs.size(); ++run) {
            const auto runSize = qsizetype(m_runs[run].size());
            if (index < runSize)
                return const_iterator(this, run, std::size_t(index));
            index -= runSize;
        }
        return end();
    }
    // Counts back from the end: with two runs of 512, index 600 gives fromEnd 424, which lies in
    // the last run at 512 - 424 = 88, and 512 + 88 is 600 again.
    qsizetype fromEnd = m_size - index;
    for (std::size_t run = m_runs.size(); run-- > 0;) {
        const auto runSize = qsizetype(m_runs[run].size());
        if (fromEnd <= runSize)
            return const_iterator(this, run, std::size_t(runSize - fromEnd));
        fromEnd -= runSize;
    }
    return end();
}

std::pair<std::size_t, std::size_t> ZelCategoryEntries::lowerBound(const ZelCategoryEntry &entry) const
{
    // The first run whose last entry is not less than the entry; past the
    // last run, the entry goes at the end of it.
    const auto run = std::partition_point(
        m_runs.begin(), m_runs.end(), [&entry](const Run &r) { return *r.back() < entry; });
    if (run == m_runs.end()) {
        if (m_runs.empty())
            return { 0, 0 };
        // This place is one past the last entry of an existing run, so insert() can use it
        // directly; it differs from end(), which isAt() accounts for by checking the bounds.
        return { m_runs.size() - 1, m_runs.back().size() };
    }
    const auto at = std::partition_point(
        run->begin(), run->end(), [&entry](const Shared &item) { return *item < entry; });
    return { std::size_t(run - m_runs.begin()), std::size_t(at - run->begin()) };
}

bool ZelCategoryEntries::isAt(std::size_t run, std::size_t at, const ZelCategoryEntry &entry) const
{
    // Expects a place from lowerBound(), where the stored entry is not less than the one sought;
    // if the reverse holds too, the two are equal.
    return run < m_runs.size() && at < m_runs[run].size() && !(entry < *m_runs[run][at]);
}

ZelCategoryEntries::iterator ZelCategoryEntries::find(const ZelCategoryEntry &entry)
{
    const auto [run, at] = lowerBound(entry);
    return isAt(run, at, entry) ? iterator(this, run, at) : end();
}

ZelCategoryEntries::const_iterator ZelCategoryEntries::find(const ZelCategoryEntry &entry) const
{
    const auto [run, at] = lowerBound(entry);
    return isAt(run, at, entry) ? const_iterator(this, run, at) : end();
}

qint64 ZelCategoryEntries::value(const ZelCategoryEntry &entry, qint64 defaultValue) const
{
    const auto it = find(entry);
    return it == end() ? defaultValue : it.value();
}

ZelCategoryEntries::iterator ZelCategoryEntries::insert(const ZelCategoryEntry &entry, qint64 value)
{
    return insert(Shared::create(entry), value);
}

ZelCategoryEntries::iterator ZelCategoryEntries::insert(const Shared &entry, qint64 value)
{
    if (!entry)
        return end();
    // Without a run, lowerBound() would give place 0, 0 with nothing there to index, so the first
    // entry makes its own run.
    if (m_runs.empty()) {
        m_runs.emplace_back();
        m_runs.back().push_back(entry);
        m_size = 1;
        setValue(entry, value);
        return begin();
    }
    auto [run, at] = lowerBound(*entry);
    if (isAt(run, at, *entry)) {
        // Must come before the pointer is overwritten, since the equal entry coming in can have
        // another address and the old value would stay behind.
        forgetValue(m_runs[run][at]);
        m_runs[run][at] = entry;
        setValue(entry, value);
        return iterator(this, run, at);
    }
    if (m_runs[run].size() == runCapacity) {
        // Split in two runs that hold no more room than they need: in a
        // build in order only the upper one grows further.
        Run &full = m_runs[run];
        // Each half takes 256 of the 512 entries and reserves one more place for the entry about
        // to be inserted.
        const std::size_t half = runCapacity / 2;
        Run lower;
        lower.reserve(half + 1);
        lower.insert(
            lower.end(), std::make_move_iterator(full.begin()), std::make_move_iterator(full.begin() + half));
        Run upper;
        upper.reserve(half + 1);
        upper.insert(
            upper.end(), std::make_move_iterator(full.begin() + half), std::make_move_iterator(full.end()));
        full = std::move(lower);
        m_runs.insert(m_runs.begin() + run + 1, std::move(upper));
        // Place 300 becomes place 44 of the upper run, while place 256 stays in the lower run as
        // its new end.
        if (at > half) {
            ++run;
            at -= half;
        }
    }
    // Looked up only now, because adding the upper run can move the runs in memory.
    Run &target = m_runs[run];
    // Grown by a quarter of its size rather than doubled: the runs hold most
    // of a large library's tree, and a doubled run stands half empty.
    if (target.size() == target.capacity())
        target.reserve(std::min(runCapacity, target.size() + std::max<std::size_t>(2, target.size() / 4)));
    target.insert(target.begin() + at, entry);
    ++m_size;
    setValue(entry, value);
    return iterator(this, run, at);
}

qsizetype ZelCategoryEntries::remove(const ZelCategoryEntry &entry)
{
    const auto it = find(entry);
    if (it == end())
        return 0;
    erase(it);
    return 1;
}

ZelCategoryEntries::iterator ZelCategoryEntries::erase(const_iterator it)
{
    std::size_t run = it.m_run;
    std::size_t at = it.m_at;
    Run &items = m_runs[run];
    // Done while the entry is still held, as erasing the pointer may free it and its address is
    // the key.
    forgetValue(items[at]);
    items.erase(items.begin() + at);
    --m_size;
    if (items.empty()) {
        // The following run slides into this index, so the same run number at place 0 is the next
        // entry, or end() if none follows.
        m_runs.erase(m_runs.begin() + run);
        at = 0;
    } else if (at == items.size()) {
        // Past the last run this gives the run count at place 0, which is exactly end().
        ++run;
        at = 0;
    }
    return iterator(this, run, at);
}

QList<ZelCategoryEntry> ZelCategoryEntries::keys() const
{
    QList<ZelCategoryEntry> result;
    result.reserve(size());
    for (const Run &run : m_runs)
        for (const Shared &item : run)
            result.append(*item);
    return result;
}

QList<qint64> ZelCategoryEntries::values() const
{
    QList<qint64> result;
    result.reserve(size());
    for (const Run &run : m_runs)
        for (const Shared &item : run)
            result.append(valueOf(item));
    return result;
}

void ZelCategoryEntries::setValue(const_iterator it, qint64 value)
{
    setValue(it.item(), value);
}

void ZelCategoryEntries::setValue(const Shared &entry, qint64 value)
{
    // A value equal to the id is never stored, and setting one removes any earlier differing
    // value, so valueOf() falls back to the id.
    if (value != entry->id)
        m_values.insert(entry.data(), value);
    else
        forgetValue(entry);
}

void ZelCategoryEntries::forgetValue(const Shared &entry)
{
    // Nodes whose values all equal their ids skip the hash lookup.
    if (!m_values.isEmpty())
        m_values.remove(entry.data());
}
