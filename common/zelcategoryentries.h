#ifndef ZELCATEGORYENTRIES_H
#define ZELCATEGORYENTRIES_H

#include "zelcategoryentry.h"

#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QList>
#include <QSharedData>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// The entries of one category-tree node: each entry with its value (a track
// id, a station id or a playlist position), in the entries' order. It reads
// like a QMap<ZelCategoryEntry, qint64> (iterators with key() and value(),
// keys(), values(), firstKey(), insert, remove, erase, find), and iterating it
// yields the values as a QMap does.
//
// What differs is the storage. A node keeps a counted pointer to its entry,
// not a copy, so the one entry of a track is shared by the dozen nodes the
// track is filed under; a copy per node cost about two and a half kilobytes a
// track. The pointers lie in sorted runs of contiguous memory (8 bytes an
// entry) instead of a tree node each (56 bytes, scattered): a walk over a
// long node reads them in order and can ask for the entries some steps
// ahead, where a map's walk waited for memory at every node. A run holds at
// most runCapacity entries and splits in two when full, so an insert in no
// particular order moves a few kilobytes at most, even in a node of a
// hundred thousand entries.
//
// The value is not stored where it is the entry's own id, as it is for every
// track and station outside playlists: a value beside each pointer doubled
// the runs, the largest part of a large library's tree. The values that
// differ (a playlist's positions) are kept apart, by entry.
//
// Stored entries never change; an insert of an equal entry replaces the
// stored one together with its value, as a QMap insert does. Values are read
// only through iterators. Iterators stay valid only until the next insert or
// erase, other than the one erase returns.
class ZelCategoryEntries
{
public:
    // One entry, counted by the nodes that hold it.
    class Shared
    {
    public:
        Shared() = default;
        template <typename... Args> static Shared create(Args &&...args)
        {
            Shared shared;
            shared.m_block = new Block(std::forward<Args>(args)...);
            return shared;
        }

        const ZelCategoryEntry &operator*() const { return m_block->entry; }
        const ZelCategoryEntry *operator->() const { return &m_block->entry; }
        const ZelCategoryEntry *data() const { return m_block ? &m_block->entry : nullptr; }
        bool isNull() const { return !m_block; }
        explicit operator bool() const { return bool(m_block); }
        bool operator!() const { return !m_block; }

    private:
        struct Block : public QSharedData
        {
            template <typename... Args>
            explicit Block(Args &&...args)
                : entry(std::forward<Args>(args)...)
            { }
            const ZelCategoryEntry entry;
        };
        QExplicitlySharedDataPointer<Block> m_block;
    };

private:
    using Run = std::vector<Shared>;
    using Runs = std::vector<Run>;

    template <typename RunsPointer, typename Value> class Iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = qint64;
        using difference_type = std::ptrdiff_t;
        using pointer = const qint64 *;
        using reference = const qint64 &;

        Iterator() = default;
        // A mutable iterator converts to a constant one.
        template <typename Other, typename OtherValue>
        Iterator(const Iterator<Other, OtherValue> &other)
            : m_entries(other.m_entries)
            , m_run(other.m_run)
            , m_at(other.m_at)
        { }

        const ZelCategoryEntry &key() const { return *item(); }
        reference value() const { return m_entries->valueOf(item()); }
        reference operator*() const { return value(); }
        pointer operator->() const { return &value(); }
        Iterator &operator++()
        {
            if (++m_at == m_entries->m_runs[m_run].size()) {
                ++m_run;
                m_at = 0;
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        Iterator &operator--()
        {
            if (m_at == 0) {
                --m_run;
                m_at = m_entries->m_runs[m_run].size();
            }
            --m_at;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator old = *this;
            --*this;
            return old;
        }
        template <typename Other, typename OtherValue>
        bool operator==(const Iterator<Other, OtherValue> &o) const
        {
            return m_run == o.m_run && m_at == o.m_at;
        }
        template <typename Other, typename OtherValue>
        bool operator!=(const Iterator<Other, OtherValue> &o) const
        {
            return !(*this == o);
        }

    private:
        template <typename, typename> friend class Iterator;
        friend class ZelCategoryEntries;
        Iterator(const ZelCategoryEntries *entries, std::size_t run, std::size_t at)
            : m_entries(entries)
            , m_run(run)
            , m_at(at)
        { }
        const Shared &item() const { return m_entries->m_runs[m_run][m_at]; }

        const ZelCategoryEntries *m_entries = nullptr;
        std::size_t m_run = 0;
        std::size_t m_at = 0;
    };

public:
    // Both kinds read the values only; the mutable kind is what insert and
    // erase answer, as a QMap's do.
    using iterator = Iterator<Runs *, qint64>;
    using const_iterator = Iterator<const Runs *, const qint64>;
    using key_type = ZelCategoryEntry;
    using mapped_type = qint64;
    using size_type = qsizetype;

    // The most entries one run holds. A full run splits in two halves, so an
    // insert moves at most this many pointers; the search for a run is a
    // binary search over the runs' last entries.
    static constexpr std::size_t runCapacity = 512;
    static constexpr std::size_t appendedRunSize = runCapacity * 3 / 4;

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    bool empty() const { return m_size == 0; }
    void clear();

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, m_runs.size(), 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_runs.size(), 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }
    // The entry numbered index (0 is the first), or end() for an index out of
    // range; found by the runs' sizes, so any page of a long node costs what
    // the first does.
    const_iterator iteratorAt(qsizetype index) const;

    iterator find(const ZelCategoryEntry &entry);
    const_iterator find(const ZelCategoryEntry &entry) const;
    const_iterator constFind(const ZelCategoryEntry &entry) const { return find(entry); }
    bool contains(const ZelCategoryEntry &entry) const { return find(entry) != end(); }
    qint64 value(const ZelCategoryEntry &entry, qint64 defaultValue = 0) const;

    // Stores the entry (a copy of it, or the shared one) with the value; an
    // equal entry already there is replaced, key and value.
    iterator insert(const ZelCategoryEntry &entry, qint64 value);
    iterator insert(const Shared &entry, qint64 value);
    // Stores count entries after every stored entry, without a search: the
    // caller guarantees that each sorts after the one before it and after
    // all stored ones (no two equal), so a fill from entries sorted
    // beforehand costs a copy each. entryAt(i) answers the i-th entry; its
    // value is its id (setValue() changes it). Runs filled so are sized to
    // what they hold and left a quarter short of full, for later inserts.
    template <typename EntryAt> void appendSorted(std::size_t count, EntryAt entryAt)
    {
        std::size_t done = 0;
        while (done < count) {
            if (m_runs.empty() || m_runs.back().size() >= appendedRunSize)
                m_runs.emplace_back();
            Run &target = m_runs.back();
            const std::size_t take = std::min(appendedRunSize - target.size(), count - done);
            target.reserve(target.size() + take);
            for (const std::size_t end = done + take; done < end; ++done)
                target.push_back(entryAt(done));
            m_size += qsizetype(take);
        }
    }
    // Changes the value of the entry at it, and nothing else.
    void setValue(const_iterator it, qint64 value);
    // The number of entries removed (0 or 1).
    qsizetype remove(const ZelCategoryEntry &entry);
    // The iterator after the erased entry.
    iterator erase(const_iterator it);

    QList<ZelCategoryEntry> keys() const;
    QList<qint64> values() const;
    // The first and last entries and values; the map must not be empty.
    const ZelCategoryEntry &firstKey() const { return *m_runs.front().front(); }
    const ZelCategoryEntry &lastKey() const { return *m_runs.back().back(); }
    const qint64 &first() const { return valueOf(m_runs.front().front()); }
    const qint64 &last() const { return valueOf(m_runs.back().back()); }

private:
    // Where the entry is or would be inserted: the run and the place in it.
    // Nothing in the runs is less than an entry before that place.
    std::pair<std::size_t, std::size_t> lowerBound(const ZelCategoryEntry &entry) const;
    bool isAt(std::size_t run, std::size_t at, const ZelCategoryEntry &entry) const;
    const qint64 &valueOf(const Shared &entry) const
    {
        if (!m_values.isEmpty()) {
            const auto it = m_values.constFind(entry.data());
            if (it != m_values.constEnd())
                return *it;
        }
        return entry->id;
    }
    // Keeps the value apart when it is not the entry's id, and forgets the
    // one kept for the entry otherwise.
    void setValue(const Shared &entry, qint64 value);
    void forgetValue(const Shared &entry);

    // Never holds an empty run.
    Runs m_runs;
    qsizetype m_size = 0;
    // The values that differ from their entry's id, by the entry stored.
    QHash<const ZelCategoryEntry *, qint64> m_values;
};

#endif // ZELCATEGORYENTRIES_H
