#ifndef ZELCATEGORYENTRIES_H
#define ZELCATEGORYENTRIES_H

#include "zelcategoryentry.h"

#include <QList>
#include <QSharedPointer>

#include <cstddef>
#include <iterator>
#include <map>

// The entries of one category-tree node: each entry with its value (a track
// id, a station id or a playlist position), in the entries' order. It reads
// like a QMap<ZelCategoryEntry, qint64> (iterators with key() and value(),
// keys(), values(), firstKey(), insert, remove, erase, find), and iterating it
// yields the values as a QMap does.
//
// What differs is the storage: a node keeps a shared pointer to its entry,
// not a copy, so the one entry of a track is shared by the dozen nodes the
// track is filed under. A copy per node cost about 200 bytes a node, two and
// a half kilobytes a track, the bulk of the server's memory on a large
// library. Stored entries never change; an insert of an equal entry replaces
// the stored one, as a QMap insert does.
class ZelCategoryEntries
{
public:
    using Shared = QSharedPointer<const ZelCategoryEntry>;

private:
    struct Less
    {
        using is_transparent = void;
        bool operator()(const Shared &a, const Shared &b) const { return *a < *b; }
        bool operator()(const Shared &a, const ZelCategoryEntry &b) const { return *a < b; }
        bool operator()(const ZelCategoryEntry &a, const Shared &b) const { return a < *b; }
    };
    using Map = std::map<Shared, qint64, Less>;

    template <typename MapIterator, typename Value> class Iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = qint64;
        using difference_type = std::ptrdiff_t;
        using pointer = Value *;
        using reference = Value &;

        Iterator() = default;
        explicit Iterator(MapIterator it)
            : m_it(it)
        { }
        // A mutable iterator converts to a constant one.
        template <typename Other, typename OtherValue>
        Iterator(const Iterator<Other, OtherValue> &other)
            : m_it(other.m_it)
        { }

        const ZelCategoryEntry &key() const { return *m_it->first; }
        reference value() const { return m_it->second; }
        reference operator*() const { return m_it->second; }
        pointer operator->() const { return &m_it->second; }
        Iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++m_it;
            return old;
        }
        Iterator &operator--()
        {
            --m_it;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator old = *this;
            --m_it;
            return old;
        }
        template <typename Other, typename OtherValue>
        bool operator==(const Iterator<Other, OtherValue> &o) const
        {
            return m_it == o.m_it;
        }
        template <typename Other, typename OtherValue>
        bool operator!=(const Iterator<Other, OtherValue> &o) const
        {
            return m_it != o.m_it;
        }

    private:
        template <typename, typename> friend class Iterator;
        friend class ZelCategoryEntries;
        MapIterator m_it;
    };

public:
    using iterator = Iterator<Map::iterator, qint64>;
    using const_iterator = Iterator<Map::const_iterator, const qint64>;
    using key_type = ZelCategoryEntry;
    using mapped_type = qint64;
    using size_type = qsizetype;

    qsizetype size() const { return qsizetype(m_map.size()); }
    qsizetype count() const { return size(); }
    bool isEmpty() const { return m_map.empty(); }
    bool empty() const { return m_map.empty(); }
    void clear() { m_map.clear(); }

    iterator begin() { return iterator(m_map.begin()); }
    iterator end() { return iterator(m_map.end()); }
    const_iterator begin() const { return const_iterator(m_map.cbegin()); }
    const_iterator end() const { return const_iterator(m_map.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    const_iterator constBegin() const { return begin(); }
    const_iterator constEnd() const { return end(); }

    iterator find(const ZelCategoryEntry &entry) { return iterator(m_map.find(entry)); }
    const_iterator find(const ZelCategoryEntry &entry) const { return const_iterator(m_map.find(entry)); }
    const_iterator constFind(const ZelCategoryEntry &entry) const { return find(entry); }
    bool contains(const ZelCategoryEntry &entry) const { return m_map.find(entry) != m_map.end(); }
    qint64 value(const ZelCategoryEntry &entry, qint64 defaultValue = 0) const;

    // Stores the entry (a copy of it, or the shared one) with the value; an
    // equal entry already there is replaced, key and value.
    iterator insert(const ZelCategoryEntry &entry, qint64 value);
    iterator insert(const Shared &entry, qint64 value);
    // The number of entries removed (0 or 1).
    qsizetype remove(const ZelCategoryEntry &entry);
    iterator erase(const_iterator it) { return iterator(m_map.erase(it.m_it)); }
    iterator erase(iterator it) { return iterator(m_map.erase(it.m_it)); }

    QList<ZelCategoryEntry> keys() const;
    QList<qint64> values() const;
    // The first and last entries and values; the map must not be empty.
    const ZelCategoryEntry &firstKey() const { return *m_map.begin()->first; }
    const ZelCategoryEntry &lastKey() const { return *m_map.rbegin()->first; }
    const qint64 &first() const { return m_map.begin()->second; }
    const qint64 &last() const { return m_map.rbegin()->second; }

private:
    Map m_map;
};

#endif // ZELCATEGORYENTRIES_H
