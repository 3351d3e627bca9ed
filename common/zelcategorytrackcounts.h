#ifndef ZELCATEGORYTRACKCOUNTS_H
#define ZELCATEGORYTRACKCOUNTS_H

#include <QHash>
#include <QtGlobal>

#include <vector>

// How many entries of the category tree carry each track id, answering as a
// QHash<qint64, int> of the ids counted above zero would.
//
// Track ids are row ids, dense from 1 up, so the counts lie in an array
// indexed by the id, 2 bytes a track where a hash spent some 20. An id below
// zero, or far beyond the largest counted so far (more than a few times the
// number of ids counted), is kept in a hash instead, so that one odd id
// does not size the array. A count that reaches the largest a slot holds
// stays there for good: it may then run high, never low.
class ZelCategoryTrackCounts
{
public:
    bool contains(qint64 id) const;
    void add(qint64 id);
    // Counts one entry of the id less; the id is forgotten at zero.
    // Returns false when the id was not counted.
    bool release(qint64 id);
    void clear();

private:
    using Count = quint16;
    static constexpr Count stuck = 0xffff;
    // Whether the array may grow to hold the id.
    bool fitsArray(qint64 id) const;

    std::vector<Count> m_counts;
    qsizetype m_counted = 0;
    QHash<qint64, int> m_others;
};

#endif // ZELCATEGORYTRACKCOUNTS_H
