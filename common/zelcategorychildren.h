#ifndef ZELCATEGORYCHILDREN_H
#define ZELCATEGORYCHILDREN_H

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

class ZelCategoryNode;

// The children of one category-tree node, in the order of their keys. It
// reads like the QMap<QString, QSharedPointer<ZelCategoryNode>> it replaces
// (value, insert, remove, find, erase, first, firstKey), and iterating it
// yields the children.
//
// A child's key is its node's key, so it is not stored a second time: the
// children lie in a sorted array of pointers, 16 bytes a child, where a map
// spent a tree node of some 80 bytes on each and a header on every node with
// children. A node without children (every node that holds entries) carries a
// null pointer only.
//
// An array of more than runCapacity children is cut into sorted runs of at
// most that many, which split in two when full, so that an insert in no
// particular order moves a few kilobytes at most: in one array a node of a
// hundred thousand albums took seconds to build. The one pointer of the
// node then leads to the runs instead of the array.
class ZelCategoryChildren
{
    using Child = QSharedPointer<ZelCategoryNode>;
    using Run = std::vector<Child>;
    struct Runs
    {
        std::vector<Run> runs;
        std::size_t size = 0;
    };

    template <bool Const> class Iterator
    {
        friend class ZelCategoryChildren;
        using RunPtr = std::conditional_t<Const, const Run *, Run *>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Child;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const Child *, Child *>;
        using reference = std::conditional_t<Const, const Child &, Child &>;

        Iterator() = default;
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false> &other) // NOLINT: converts as a container's iterators do
            : m_runs(other.m_runs)
            , m_count(other.m_count)
            , m_run(other.m_run)
            , m_at(other.m_at)
        { }

        reference operator*() const { return m_runs[m_run][m_at]; }
        pointer operator->() const { return &m_runs[m_run][m_at]; }
        Iterator &operator++()
        {
            if (++m_at == m_runs[m_run].size()) {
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
        friend bool operator==(const Iterator &a, const Iterator &b)
        {
            return a.m_run == b.m_run && a.m_at == b.m_at;
        }
        friend bool operator!=(const Iterator &a, const Iterator &b) { return !(a == b); }

    private:
        template <bool> friend class Iterator;
        Iterator(RunPtr runs, std::size_t count, std::size_t run, std::size_t at)
            : m_runs(runs)
            , m_count(count)
            , m_run(run)
            , m_at(at)
        { }

        RunPtr m_runs = nullptr;
        std::size_t m_count = 0;
        // The end is one run past the last, at 0.
        std::size_t m_run = 0;
        std::size_t m_at = 0;
    };

public:
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    ZelCategoryChildren() = default;
    ~ZelCategoryChildren() { clear(); }
    ZelCategoryChildren(const ZelCategoryChildren &) = delete;
    ZelCategoryChildren &operator=(const ZelCategoryChildren &) = delete;

    // Exchanges the children of two nodes.
    void swap(ZelCategoryChildren &other) noexcept { std::swap(m_ptr, other.m_ptr); }

    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    void clear();

    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;

    // The child with the key, or null.
    QSharedPointer<ZelCategoryNode> value(const QString &key) const;
    iterator find(const QString &key);
    // Stores the child under its node's key; a child there under the same key
    // is replaced.
    void insert(const QSharedPointer<ZelCategoryNode> &child);
    // The child with the key; when there is none, make() gives one with that
    // key, which is stored. One search where value() and insert() took two.
    template <typename Make> QSharedPointer<ZelCategoryNode> valueOrInsert(const QString &key, Make make)
    {
        if (isEmpty()) {
            QSharedPointer<ZelCategoryNode> child = make();
            insert(child);
            return child;
        }
        const auto [run, at] = lowerBound(key);
        if (isAt(run, at, key))
            return runData()[run][at];
        QSharedPointer<ZelCategoryNode> child = make();
        insertAt(run, at, child);
        return child;
    }
    // Stores children given in the order of their keys, none of which any
    // stored child has, in one pass: a build adds thousands of children to
    // one node, and finding each one's place cost a search among nodes
    // scattered in memory.
    void insertSorted(std::vector<QSharedPointer<ZelCategoryNode>> sorted);
    // The number of children removed (0 or 1).
    qsizetype remove(const QString &key);
    // The iterator after the erased child.
    iterator erase(iterator it);

    // The keys in order.
    QStringList keys() const;
    // The first child and its key; there must be one.
    const QSharedPointer<ZelCategoryNode> &first() const { return *begin(); }
    const QString &firstKey() const;

    static constexpr std::size_t runCapacity = 512;

private:
    // The one array, or the runs (the pointer's lowest bit set).
    bool hasRuns() const { return m_ptr & 1; }
    Run *array() const { return reinterpret_cast<Run *>(m_ptr); }
    Runs *runs() const { return reinterpret_cast<Runs *>(m_ptr & ~std::uintptr_t(1)); }
    // The runs as one array of them: the one array is a single run.
    Run *runData() const;
    std::size_t runCount() const;
    // Where the key is or would be inserted: the run and the place in it.
    std::pair<std::size_t, std::size_t> lowerBound(const QString &key) const;
    bool isAt(std::size_t run, std::size_t at, const QString &key) const;
    // Stores a child whose key none has at the place lowerBound() gave.
    void insertAt(std::size_t run, std::size_t at, const QSharedPointer<ZelCategoryNode> &child);

    std::uintptr_t m_ptr = 0;
};

#endif // ZELCATEGORYCHILDREN_H
