/*
 * Puts the ordered container of category children and the counter of track ids through long runs
 * of random operations, each mirrored in a standard map or hash. compareWith then checks that
 * container and model agree in size, order and lookup. The random seeds are fixed, so a failure
 * comes back on the next run. Sizes are chosen to stay within one internal run of children as well
 * as to go far past it, where runs have to split and empty.
 */
#include "zelcategorychildren.h"
#include "zelcategorynode.h"
#include "zelcategorytrackcounts.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <map>

namespace {

// Makes a new node on each call. Shared pointers compare by address, so two nodes with one key
// still differ, and a replacement that did not happen is noticed.
QSharedPointer<ZelCategoryNode> childNamed(const QString &key)
{
    QSharedPointer<ZelCategoryNode> node(new ZelCategoryNode);
    node->key = key;
    return node;
}

// The children in order, each reached by value and find, against the model.
void compareWith(
    ZelCategoryChildren &children, const std::map<QString, QSharedPointer<ZelCategoryNode>> &model)
{
    QCOMPARE(children.size(), qsizetype(model.size()));
    QCOMPARE(children.isEmpty(), model.empty());
    // The model sorts as QString compares, by character and not by number: "Album 10" comes before
    // "Album 2".
    auto expected = model.begin();
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(children)) {
        // Stops a container with too many children before the model's end is dereferenced; the
        // check after the loop catches one with too few.
        QVERIFY(expected != model.end());
        QCOMPARE(child, expected->second);
        ++expected;
    }
    QVERIFY(expected == model.end());
    for (const auto &[key, node] : model) {
        QCOMPARE(children.value(key), node);
        const auto it = children.find(key);
        QVERIFY(it != children.end());
        QCOMPARE(*it, node);
    }
    // The first key and child are asked for only when there is one.
    if (!model.empty()) {
        QCOMPARE(children.firstKey(), model.begin()->first);
        QCOMPARE(children.first(), model.begin()->second);
    }
}

} // namespace

class TestZelCategoryChildren : public QObject
{
    Q_OBJECT

private slots:
    // Inserts, replacements, removals and erasures while walking, in runs
    // of a few children and of many times the capacity of one run.
    void againstMap_data()
    {
        QTest::addColumn<int>("keyRange");
        QTest::addColumn<int>("operations");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("few") << 20 << 200 << 1u;
        QTest::newRow("about one run") << 700 << 3000 << 2u;
        QTest::newRow("many runs") << 6000 << 20000 << 3u;
    }
    void againstMap()
    {
        QFETCH(int, keyRange);
        QFETCH(int, operations);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        ZelCategoryChildren children;
        std::map<QString, QSharedPointer<ZelCategoryNode>> model;
        for (int n = 0; n < operations; ++n) {
            const QString key = QStringLiteral("Album %1").arg(random.bounded(keyRange));
            // 0 to 6 inserts, 7 and 8 remove, 9 erases while walking, so about 70, 20 and 10
            // percent of the operations.
            const int what = random.bounded(10);
            if (what < 7) {
                const auto node = childNamed(key);
                // A key already present gets the new node in place of the old one, as the
                // assignment to the model does.
                children.insert(node);
                model[key] = node;
            } else if (what < 9) {
                // Both sides return how many were removed, 0 or 1, so removing an absent key is
                // covered too.
                QCOMPARE(children.remove(key), qsizetype(model.erase(key)));
                QVERIFY(!children.value(key));
            } else {
                // Erase every child whose key ends in the digit, walking.
                const QChar digit = QChar(u'0' + random.bounded(10));
                // end() is asked for again on each turn, since an erasure can move it.
                for (auto it = children.begin(); it != children.end();) {
                    if ((*it)->key.endsWith(digit)) {
                        // The model goes first, because the key is read through the iterator,
                        // which the erase below uses up.
                        QVERIFY(model.erase((*it)->key) == 1);
                        // erase returns the position after the removed child, so the walk goes on
                        // without skipping one, also across the end of a run.
                        it = children.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
            // A full comparison is costly, so it is made ten times: every 20th operation for 200,
            // every 2000th for 20000. Rows need at least 10 operations, or this divides by zero.
            if (n % (operations / 10) == 0)
                compareWith(children, model);
        }
        compareWith(children, model);
        QCOMPARE(children.keys().size(), qsizetype(model.size()));
        // Emptied one by one, then filled again.
        while (!model.empty()) {
            // Taking the lowest key each time empties the container from the front.
            QCOMPARE(children.remove(model.begin()->first), qsizetype(1));
            model.erase(model.begin());
        }
        compareWith(children, model);
        QVERIFY(children.begin() == children.end());
        // An emptied container must still take a child, with nothing left over from its former
        // runs.
        const auto again = childNamed(QStringLiteral("Again"));
        children.insert(again);
        model[again->key] = again;
        compareWith(children, model);
        children.clear();
        QVERIFY(children.isEmpty());
        QVERIFY(children.begin() == children.end());
    }

    // Children added in one sorted pass, into a node empty or holding some
    // already, then changed one by one as usual.
    void insertSorted_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("added");
        QTest::newRow("into an empty node") << 0 << 10;
        QTest::newRow("into an empty node, many runs") << 0 << 2000;
        QTest::newRow("among a few") << 5 << 100;
        QTest::newRow("among many, past one run") << 300 << 400;
        QTest::newRow("nothing added") << 3 << 0;
    }

    void insertSorted()
    {
        QFETCH(int, stored);
        QFETCH(int, added);
        QRandomGenerator random(7);
        QStringList keys;
        for (int n = 0; n < stored + added; ++n)
            keys.append(QStringLiteral("Album %1").arg(n));
        // The numbers are distinct, so stored and added keys do not overlap; shuffling makes the
        // two groups interleave in sort order.
        std::shuffle(keys.begin(), keys.end(), random);
        ZelCategoryChildren children;
        std::map<QString, QSharedPointer<ZelCategoryNode>> model;
        for (int n = 0; n < stored; ++n) {
            const auto node = childNamed(keys.at(n));
            children.insert(node);
            model[node->key] = node;
        }
        // Going through a map puts the nodes in key order, which insertSorted relies on.
        std::map<QString, QSharedPointer<ZelCategoryNode>> bulk;
        for (int n = stored; n < stored + added; ++n)
            bulk[keys.at(n)] = childNamed(keys.at(n));
        std::vector<QSharedPointer<ZelCategoryNode>> sorted;
        for (const auto &[key, node] : bulk)
            sorted.push_back(node);
        children.insertSorted(std::move(sorted));
        // std::map::insert keeps an existing entry, which is right only because no added key is
        // stored already.
        model.insert(bulk.begin(), bulk.end());
        compareWith(children, model);

        for (int n = 0; n < 600; ++n) {
            // About half the range lies beyond the keys in use, so new keys come up as well. With
            // 3 stored and 0 added it is 2 * 3 + 10 = 16.
            const QString key = QStringLiteral("Album %1").arg(random.bounded(2 * (stored + added) + 10));
            if (random.bounded(3) < 2) {
                const auto node = childNamed(key);
                children.insert(node);
                model[key] = node;
            } else {
                QCOMPARE(children.remove(key), qsizetype(model.erase(key)));
            }
        }
        compareWith(children, model);
    }

    // Ids of a library in order, odd ones below zero and far beyond, and
    // ids the array grows over after they were counted apart.
    void trackCountsAgainstHash()
    {
        QRandomGenerator random(7);
        ZelCategoryTrackCounts counts;
        QHash<qint64, int> model;
        // Two negative ids, two well above the ids that follow, and one that does not fit in 32
        // bits.
        const QList<qint64> odd { -1, -5, 200000, 150000, qint64(1) << 40 };
        auto check = [&](qint64 id) { QCOMPARE(counts.contains(id), model.contains(id)); };
        for (qint64 id : odd) {
            counts.add(id);
            ++model[id];
        }
        for (qint64 id = 1; id <= 60000; ++id) {
            // One to three entries per id: a release takes off one entry, and the id stays
            // contained until the last is gone.
            const int entries = 1 + random.bounded(3);
            for (int n = 0; n < entries; ++n) {
                counts.add(id);
                ++model[id];
            }
            if (random.bounded(4) == 0) {
                // Picks an id from 1 to the current one, so it was added before but may have been
                // released completely since.
                const qint64 gone = 1 + random.bounded(id);
                const bool counted = model.contains(gone);
                QCOMPARE(counts.release(gone), counted);
                // The test of counted comes first, because model[gone] would otherwise create an
                // entry for a missing id.
                if (counted && --model[gone] == 0)
                    model.remove(gone);
            }
        }
        // Grows the array over 150000, counted apart until now.
        counts.add(160000);
        ++model[160000];
        for (qint64 id : odd + QList<qint64> { 160000 }) {
            check(id);
            // These ids were added once each, so the first release removes them and the second
            // must report false.
            QVERIFY(counts.release(id));
            model.remove(id);
            check(id);
            QVERIFY(!counts.release(id));
        }
        // Reaches past both ends: -2, 0, 60001 and 60002 were not added, and -1 has just been
        // released.
        for (qint64 id = -2; id <= 60002; ++id)
            check(id);
        counts.clear();
        QVERIFY(!counts.contains(1));
        QVERIFY(!counts.release(1));
    }
};

QTEST_GUILESS_MAIN(TestZelCategoryChildren)
#include "tst_zelcategorychildren.moc"
