/*
 * Keeps child nodes ordered by key, in one array while they are few and in a list of bounded runs
 * once an array would outgrow runCapacity. A single word, m_ptr, holds either form: 0 for no
 * storage, a plain pointer for the array, a pointer with its lowest bit set for the runs. Lookups
 * and inserts get their place from lowerBound(), which sees both forms as a sequence of runs.
 * Erasing never turns runs back into an array; clear(), insertSorted() and an insert into an
 * emptied container do.
 */
#include "zelcategorychildren.h"

#include "zelcategorynode.h"

#include <algorithm>

qsizetype ZelCategoryChildren::size() const
{
    if (!m_ptr)
        return 0;
    // Runs carry a total of their own, so that no sum over them is needed; every insert and erase
    // must keep it right.
    return qsizetype(hasRuns() ? runs()->size : array()->size());
}

void ZelCategoryChildren::clear()
{
    if (!m_ptr)
        return;
    if (hasRuns())
        delete runs();
    else
        delete array();
    m_ptr = 0;
}

// The single array is presented as a sequence of one run, which lets searching and iterating
// ignore the form.
ZelCategoryChildren::Run *ZelCategoryChildren::runData() const
{
    if (!m_ptr)
        return nullptr;
    return hasRuns() ? runs()->runs.data() : array();
}

std::size_t ZelCategoryChildren::runCount() const
{
    if (!m_ptr)
        return 0;
    // An array emptied by erase() stays allocated but counts as no run, so begin() equals end().
    return hasRuns() ? runs()->runs.size() : array()->empty() ? 0 : 1;
}

ZelCategoryChildren::iterator ZelCategoryChildren::begin()
{
    return iterator(runData(), runCount(), 0, 0);
}

ZelCategoryChildren::iterator ZelCategoryChildren::end()
{
    // The end is place 0 of the run after the last; whatever builds an iterator must use this
    // form, or comparing with end() fails.
    return iterator(runData(), runCount(), runCount(), 0);
}

ZelCategoryChildren::const_iterator ZelCategoryChildren::begin() const
{
    return const_iterator(runData(), runCount(), 0, 0);
}

ZelCategoryChildren::const_iterator ZelCategoryChildren::end() const
{
    return const_iterator(runData(), runCount(), runCount(), 0);
}

// Needs at least one child, as count - 1 would wrap around otherwise. With runs (a, c) and (e, g),
// "d" gives run 1, place 0, and "h" gives run 1, place 2, which is past its last child.
std::pair<std::size_t, std::size_t> ZelCategoryChildren::lowerBound(const QString &key) const
{
    const Run *data = runData();
    const std::size_t count = runCount();
    // The first run whose last key is not less than the key; past the last
    // run, the child goes at the end of it.
    const Run *run
        = std::partition_point(data, data + count, [&key](const Run &r) { return r.back()->key < key; });
    if (run == data + count)
        return { count - 1, data[count - 1].size() };
    const auto at = std::partition_point(
        run->begin(), run->end(), [&key](const Child &child) { return child->key < key; });
    return { std::size_t(run - data), std::size_t(at - run->begin()) };
}

// Checks the place first, because lowerBound() may return one past the end of the last run.
bool ZelCategoryChildren::isAt(std::size_t run, std::size_t at, const QString &key) const
{
    const Run &r = runData()[run];
    return at < r.size() && r[at]->key == key;
}

QSharedPointer<ZelCategoryNode> ZelCategoryChildren::value(const QString &key) const
{
    if (isEmpty())
        return {};
    const auto [run, at] = lowerBound(key);
    return isAt(run, at, key) ? runData()[run][at] : Child();
}

ZelCategoryChildren::iterator ZelCategoryChildren::find(const QString &key)
{
    if (isEmpty())
        return end();
    const auto [run, at] = lowerBound(key);
    return isAt(run, at, key) ? iterator(runData(), runCount(), run, at) : end();
}

// The child must not be null. One with a key already present takes the old child's place, and the
// size stays the same.
void ZelCategoryChildren::insert(const QSharedPointer<ZelCategoryNode> &child)
{
    if (isEmpty()) {
        // Runs that lost all their children are dropped, so a refilled container starts again as
        // an array.
        if (hasRuns())
            clear();
        if (!m_ptr)
            m_ptr = reinterpret_cast<std::uintptr_t>(new Run);
        array()->push_back(child);
        return;
    }
    const auto [run, at] = lowerBound(child->key);
    if (isAt(run, at, child->key)) {
        runData()[run][at] = child;
        return;
    }
    insertAt(run, at, child);
}

void ZelCategoryChildren::insertAt(
    std::size_t run, std::size_t at, const QSharedPointer<ZelCategoryNode> &child)
{
    if (runData()[run].size() >= runCapacity) {
        // Split in two runs that hold no more room than they need: in a
        // build in order only the upper one grows further.
        if (!hasRuns()) {
            auto *split = new Runs;
            split->runs.push_back(std::move(*array()));
            split->size = split->runs.front().size();
            delete array();
            // Heap addresses of Runs are aligned, which leaves the lowest bit free to mark this
            // form.
            m_ptr = reinterpret_cast<std::uintptr_t>(split) | 1;
        }
        std::vector<Run> &all = runs()->runs;
        Run &full = all[run];
        const std::size_t half = full.size() / 2;
        Run lower;
        lower.reserve(half + 1);
        lower.insert(
            lower.end(), std::make_move_iterator(full.begin()), std::make_move_iterator(full.begin() + half));
        Run upper;
        upper.reserve(full.size() - half + 1);
        upper.insert(
            upper.end(), std::make_move_iterator(full.begin() + half), std::make_move_iterator(full.end()));
        full = std::move(lower);
        all.insert(all.begin() + run + 1, std::move(upper));
        // With 8 children half is 4: place 6 becomes place 2 of the upper run, while place 4 stays
        // and appends to the lower one, which has a spare slot for it.
        if (at > half) {
            ++run;
            at -= half;
        }
    }
    // Looked up afresh, since a split may have changed the form or moved the runs in memory.
    Run &target = runData()[run];
    // Grown by a quarter rather than doubled: most nodes with children have
    // a few, and a doubled array stands half empty.
    if (target.size() == target.capacity())
        target.reserve(std::min(runCapacity, target.size() + std::max<std::size_t>(2, target.size() / 4)));
    target.insert(target.begin() + at, child);
    if (hasRuns())
        ++runs()->size;
}

// The input must be in key order. Nothing is replaced here, unlike in insert(): a key already
// held, or given twice, would be kept twice.
void ZelCategoryChildren::insertSorted(std::vector<QSharedPointer<ZelCategoryNode>> sorted)
{
    if (sorted.empty())
        return;
    if (!isEmpty()) {
        std::vector<Child> merged;
        merged.reserve(std::size_t(size()) + sorted.size());
        std::merge(begin(), end(), sorted.begin(), sorted.end(), std::back_inserter(merged),
            [](const Child &a, const Child &b) { return a->key < b->key; });
        sorted = std::move(merged);
    }
    // The merged list shares ownership of the old children, so they outlive the storage deleted
    // here.
    clear();
    if (sorted.size() <= runCapacity) {
        m_ptr = reinterpret_cast<std::uintptr_t>(new Run(std::move(sorted)));
        return;
    }
    // Runs left a quarter short of full, for later inserts.
    constexpr std::size_t filled = runCapacity * 3 / 4;
    auto *split = new Runs;
    split->size = sorted.size();
    for (std::size_t done = 0; done < sorted.size();) {
        // The last run takes the rest: 100 children at 48 to a run give 48, 48 and 4.
        const std::size_t take = std::min(filled, sorted.size() - done);
        Run run;
        run.reserve(take);
        const auto from = sorted.begin() + qsizetype(done);
        run.insert(run.end(), std::make_move_iterator(from), std::make_move_iterator(from + qsizetype(take)));
        split->runs.push_back(std::move(run));
        done += take;
    }
    m_ptr = reinterpret_cast<std::uintptr_t>(split) | 1;
}

qsizetype ZelCategoryChildren::remove(const QString &key)
{
    const auto it = find(key);
    if (it == end())
        return 0;
    erase(it);
    return 1;
}

// Needs an iterator to an existing child and returns the one after it. Earlier iterators should
// not be used afterwards, as children and runs may have shifted.
ZelCategoryChildren::iterator ZelCategoryChildren::erase(iterator it)
{
    std::size_t run = it.m_run;
    Run &r = runData()[run];
    const auto next = r.erase(r.begin() + it.m_at);
    std::size_t at = std::size_t(next - r.begin());
    if (hasRuns()) {
        --runs()->size;
        if (r.empty()) {
            // No empty run may remain, because lowerBound() reads the last child of the runs it
            // tests. The following run moves into this index.
            runs()->runs.erase(runs()->runs.begin() + run);
            at = 0;
        } else if (at == r.size()) {
            ++run;
            at = 0;
        }
        return iterator(runData(), runCount(), run, at);
    }
    // One past the last child is not the form end() has, so it is converted.
    if (at == r.size())
        return end();
    return iterator(runData(), runCount(), run, at);
}

// Call it only when there is a child; the reference lives no longer than that child's node.
const QString &ZelCategoryChildren::firstKey() const
{
    return first()->key;
}

QStringList ZelCategoryChildren::keys() const
{
    QStringList result;
    result.reserve(size());
    for (const QSharedPointer<ZelCategoryNode> &child : *this)
        result.append(child->key);
    return result;
}
