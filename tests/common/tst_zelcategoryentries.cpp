#include "zelcategoryentries.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <map>
#include <utility>

namespace {

// Entries of a few albums, told apart by album, track number and id, as the
// nodes of a large library hold them.
ZelCategoryEntry entryNumber(int n, int version = 0)
{
    ZelCategoryEntry e;
    e.kind = ZelCategoryEntry::KindTrack;
    e.album = QStringLiteral("Album %1").arg(n % 7);
    e.albumId = n % 7;
    e.trackNumber = n / 7;
    e.title = QStringLiteral("Track %1").arg(n);
    // Outside the order: an entry of another version is equal to this one.
    e.artists = QStringLiteral("Artist v%1").arg(version);
    e.id = n;
    return e;
}

// (album id, track number) to (artists, value)
using Model = std::map<std::pair<qint64, int>, std::pair<QString, qint64>>;

std::pair<qint64, int> modelKey(const ZelCategoryEntry &e)
{
    return { e.albumId, e.trackNumber };
}

// The entries in order, with everything the model keeps of them, walked
// forward and backward, and each one reached by its index and by find.
void compareWith(const ZelCategoryEntries &entries, const Model &model)
{
    QCOMPARE(entries.size(), qsizetype(model.size()));
    QCOMPARE(entries.isEmpty(), model.empty());
    auto it = entries.cbegin();
    qsizetype index = 0;
    for (const auto &[key, item] : model) {
        QVERIFY(it != entries.cend());
        QCOMPARE(modelKey(it.key()), key);
        QCOMPARE(it.key().artists, item.first);
        QCOMPARE(it.value(), item.second);
        const auto at = entries.iteratorAt(index);
        QVERIFY(at == it);
        QVERIFY(entries.find(it.key()) == it);
        ++it;
        ++index;
    }
    QVERIFY(it == entries.cend());
    QVERIFY(entries.iteratorAt(index) == entries.cend());
    QVERIFY(entries.iteratorAt(-1) == entries.cend());
    for (auto back = model.rbegin(); back != model.rend(); ++back) {
        --it;
        QCOMPARE(modelKey(it.key()), back->first);
    }
    QVERIFY(it == entries.cbegin());
    if (!model.empty()) {
        QCOMPARE(modelKey(entries.firstKey()), model.begin()->first);
        QCOMPARE(entries.first(), model.begin()->second.second);
        QCOMPARE(modelKey(entries.lastKey()), model.rbegin()->first);
        QCOMPARE(entries.last(), model.rbegin()->second.second);
    }
}

} // namespace

class TestZelCategoryEntries : public QObject
{
    Q_OBJECT

private slots:
    // The value an entry gets, whether it is its id (not stored) or another
    // (stored apart), follows the entry through replace, erase and a new
    // entry at the same place.
    void valueStoredOrDerived()
    {
        ZelCategoryEntries entries;
        entries.insert(entryNumber(3), 70);
        QCOMPARE(entries.value(entryNumber(3)), qint64(70));
        entries.insert(entryNumber(3, 1), 3);
        QCOMPARE(entries.value(entryNumber(3)), qint64(3));
        QCOMPARE(entries.firstKey().artists, entryNumber(3, 1).artists);
        entries.setValue(entries.cbegin(), 9);
        QCOMPARE(entries.first(), qint64(9));
        entries.setValue(entries.cbegin(), 3);
        QCOMPARE(entries.values(), QList<qint64>({ 3 }));
        entries.insert(entryNumber(4), 80);
        QCOMPARE(entries.remove(entryNumber(4)), qsizetype(1));
        entries.insert(entryNumber(4), 4);
        QCOMPARE(entries.values(), QList<qint64>({ 3, 4 }));
        entries.clear();
        entries.insert(entryNumber(4), 4);
        QCOMPARE(entries.last(), qint64(4));
    }

    // Enough entries for many runs, so runs split, fill and empty, inserted
    // in the orders a scan produces; compared at each stage with a map.
    void againstMap_data()
    {
        QTest::addColumn<QString>("order");
        QTest::newRow("ascending") << QStringLiteral("ascending");
        QTest::newRow("descending") << QStringLiteral("descending");
        QTest::newRow("shuffled") << QStringLiteral("shuffled");
    }

    void againstMap()
    {
        QFETCH(QString, order);
        const int count = int(3 * ZelCategoryEntries::runCapacity + 77);
        QList<int> numbers;
        for (int n = 0; n < count; ++n)
            numbers.append(n);
        if (order == QLatin1String("descending"))
            std::reverse(numbers.begin(), numbers.end());
        QRandomGenerator random(38);
        if (order == QLatin1String("shuffled"))
            std::shuffle(numbers.begin(), numbers.end(), random);

        ZelCategoryEntries entries;
        Model model;
        for (int n : std::as_const(numbers)) {
            const auto it = entries.insert(entryNumber(n), n);
            QCOMPARE(it.value(), qint64(n));
            model[modelKey(entryNumber(n))] = { entryNumber(n).artists, n };
        }
        compareWith(entries, model);

        // An equal entry replaces the stored one, key and value.
        for (int n = 0; n < count; n += 5) {
            entries.insert(ZelCategoryEntries::Shared::create(entryNumber(n, 1)), 100000 + n);
            model[modelKey(entryNumber(n))] = { entryNumber(n, 1).artists, 100000 + n };
        }
        compareWith(entries, model);

        // Erasing answers the entry after the erased one; whole runs go.
        for (auto it = entries.begin(); it != entries.end();) {
            const std::pair<qint64, int> key = modelKey(it.key());
            if (random.bounded(3) == 0 || (key.second > 100 && key.second < 300)) {
                it = entries.erase(it);
                const auto next = model.erase(model.find(key));
                if (next == model.end())
                    QVERIFY(it == entries.end());
                else
                    QCOMPARE(modelKey(it.key()), next->first);
            } else {
                ++it;
            }
        }
        compareWith(entries, model);

        // Setting a value changes the stored value only.
        entries.setValue(entries.cbegin(), -5);
        model.begin()->second.second = -5;
        QCOMPARE(entries.remove(entryNumber(count + 1)), qsizetype(0));
        QVERIFY(!entries.contains(entryNumber(count + 1)));
        QCOMPARE(entries.value(entryNumber(count + 1), -2), qint64(-2));
        compareWith(entries, model);

        // And the rest by remove, from the middle outwards, down to nothing.
        while (!model.empty()) {
            auto middle = model.begin();
            std::advance(middle, model.size() / 2);
            const int n = int(middle->first.first + 7 * middle->first.second);
            QCOMPARE(entries.remove(entryNumber(n, 2)), qsizetype(1));
            model.erase(middle);
            if (model.size() % 397 == 0)
                compareWith(entries, model);
        }
        compareWith(entries, model);
        QVERIFY(entries.begin() == entries.end());
    }

    // The nodes of a track share its one entry; each keeps its own value.
    void sharedEntry()
    {
        const auto shared = ZelCategoryEntries::Shared::create(entryNumber(3));
        ZelCategoryEntries a;
        ZelCategoryEntries b;
        a.insert(shared, 1);
        b.insert(shared, 2);
        QCOMPARE(&a.firstKey(), shared.data());
        QCOMPARE(&b.firstKey(), shared.data());
        QCOMPARE(a.first(), qint64(1));
        QCOMPARE(b.first(), qint64(2));
        QVERIFY(a.insert(ZelCategoryEntries::Shared(), 3) == a.end());
        QCOMPARE(a.size(), qsizetype(1));
        a.clear();
        QVERIFY(a.isEmpty());
        QCOMPARE(b.firstKey().title, QStringLiteral("Track 3"));
    }
};

QTEST_GUILESS_MAIN(TestZelCategoryEntries)
#include "tst_zelcategoryentries.moc"
