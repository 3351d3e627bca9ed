/*
 * Serialises values to byte arrays, reads them back through zelReadVariant, zelReadList and
 * zelReadSet, and checks the stream status together with what was built. Single values all go
 * through readVariant; the list and set tests open a stream of their own. A slot ending in _data
 * fills a table of rows, and Qt Test runs the slot of the same name once for each row. The status
 * carries the verdict: Ok for a value taken whole, ReadCorruptData for a refused type or count,
 * ReadPastEnd for bytes that run out inside a value.
 */
#include "hostilevariants.h"
#include "streamhelpers.h"
#include "zelstream.h"

#include <QColor>
#include <QDate>
#include <QtTest>

// The reader of a peer's variants: plain values come through as Qt's own
// reader gives them; every other type, and a string list above its cap,
// fails the read without building anything.
class TestZelStream : public QObject
{
    Q_OBJECT

private:
    static QVariant readVariant(const QByteArray &bytes, QDataStream::Status *status, bool *atEnd = nullptr)
    {
        // The stream must carry the same version as the bytes were written with, as QDataStream's
        // layout of a type may differ between versions.
        QDataStream in(bytes);
        in.setVersion(ZEL_STREAM_VERSION);
        // Starts out valid on purpose: a failed read that merely left its argument alone would
        // then be caught by the callers' isValid() checks.
        QVariant value(QStringLiteral("not yet read"));
        zelReadVariant(in, value);
        *status = in.status();
        if (atEnd)
            *atEnd = in.atEnd();
        return value;
    }

private slots:
    void plainValuesAreRead_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("uint") << QVariant(4u);
        // This is minus two to the 40th, which does not fit 32 bits, so a reader that narrowed it
        // would show.
        QTest::newRow("qlonglong") << QVariant(qlonglong(-1099511627776));
        QTest::newRow("qulonglong") << QVariant(~qulonglong(0));
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("string") << QVariant(QStringLiteral("Den"));
        QTest::newRow("empty string") << QVariant(QString(""));
        // The length is given because the data starts with a zero byte, where the one-argument
        // constructor would stop and give an empty array.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\x02", 3));
        QTest::newRow("string list") << QVariant(
            QStringList { QStringLiteral("a"), QString(), QStringLiteral("c") });
    }

    void plainValuesAreRead()
    {
        QFETCH(QVariant, value);
        QDataStream::Status status;
        bool atEnd = false;
        // Four more bytes follow the value, so a reader that swallows the rest of the stream is
        // seen by atEnd.
        const QVariant read = readVariant(streamBytes(value) + "tail", &status, &atEnd);
        QCOMPARE(status, QDataStream::Ok);
        // Compared apart from the value, because QVariant's equality lets different number types
        // be equal: an int 4 equals a uint 4.
        QCOMPARE(read.typeId(), value.typeId());
        QCOMPARE(read, value);
        // Exactly the variant's bytes were taken.
        QVERIFY(!atEnd);
    }

    void otherTypesFailTheRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        for (const auto &hostile : HostileVariants::all())
            QTest::newRow(qPrintable(hostile.first)) << hostile.second;
        QTest::newRow("colour") << HostileVariants::written(QColor(Qt::red));
        QTest::newRow("date") << HostileVariants::written(QDate(2026, 12, 13));
        QTest::newRow("map") << HostileVariants::written(QVariantMap { { QStringLiteral("k"), 1 } });
        QTest::newRow("one-level list") << HostileVariants::written(QVariantList { 1, 2 });
        // The smallest count that is refused. The cap itself gets past this check and fails later
        // with ReadPastEnd, so the status tells the two apart.
        QTest::newRow("string list one above the cap")
            << HostileVariants::announcedCount(HostileVariants::StringListId, ZEL_MAX_VARIANT_STRINGS + 1);
        // A user type by name: 127, the null flag, then the type's name.
        QTest::newRow("user type") << QByteArray::fromHex("0000007f00") + streamBytes(QByteArray("QPixmap"));
    }

    void otherTypesFailTheRead()
    {
        QFETCH(QByteArray, bytes);
        QDataStream::Status status;
        const QVariant read = readVariant(bytes, &status);
        QCOMPARE(status, QDataStream::ReadCorruptData);
        QVERIFY(!read.isValid());
    }

    void aValueCutShortFails()
    {
        QDataStream::Status status;
        // The text is stored as UTF-16, two bytes a character: of the six bytes announced for
        // "cut" five remain, so the last character is half there.
        const QByteArray whole = streamBytes(QVariant(QStringLiteral("cut")));
        const QVariant read = readVariant(whole.left(whole.size() - 1), &status);
        QCOMPARE(status, QDataStream::ReadPastEnd);
        QVERIFY(!read.isValid());
    }

    // A string list at its cap is still a value; its count reserves nothing
    // beyond what arrives.
    void aStringListAtTheCapIsReadAsFarAsItGoes()
    {
        QDataStream::Status status;
        readVariant(
            HostileVariants::announcedCount(HostileVariants::StringListId, ZEL_MAX_VARIANT_STRINGS), &status);
        QCOMPARE(status, QDataStream::ReadPastEnd);
    }

    void pairListsStopAtTheFirstBadValue()
    {
        // The first pair is plain and the second holds a date, a type the rows above show to be
        // refused.
        const QByteArray bytes = HostileVariants::settingsPairs(QStringLiteral("Name"), QStringLiteral("Den"),
            QStringLiteral("Evil"), HostileVariants::written(QDate()));
        QDataStream in(bytes);
        in.setVersion(ZEL_STREAM_VERSION);
        QList<QPair<QString, QVariant>> pairs;
        zelReadList(in, pairs, zelReadVariantPair);
        QCOMPARE(in.status(), QDataStream::ReadCorruptData);
        // What was read before the bad value stays in the list, so a caller has to look at the
        // status before using it.
        QCOMPARE(pairs.first(), (QPair<QString, QVariant>(QStringLiteral("Name"), QStringLiteral("Den"))));

        QList<QPair<QString, QVariant>> plain { { QStringLiteral("Port"), 8080 },
            { QStringLiteral("Name"), QString() } };
        QDataStream good(streamBytes(plain));
        good.setVersion(ZEL_STREAM_VERSION);
        // The list still holds the pair left by the failed read; comparing it whole with plain
        // shows that a read replaces the content and does not append.
        zelReadList(good, pairs, zelReadVariantPair);
        QCOMPARE(good.status(), QDataStream::Ok);
        QCOMPARE(pairs, plain);
    }

    void setsAreReadAsFarAsTheyGo_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<bool>("ok");
        const QSet<qint64> three { 4, 8, 15 };
        QTest::newRow("whole") << streamBytes(three) << QList<qint64> { 4, 8, 15 } << true;
        QTest::newRow("empty") << streamBytes(QSet<qint64>()) << QList<qint64>() << true;
        // A count of four billion with two ids behind it: the two are read,
        // and nothing is reserved for the rest.
        QByteArray huge;
        {
            QDataStream out(&huge, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << quint32(0xFFFFFFFFu) << qint64(16) << qint64(23);
        }
        QTest::newRow("count above the payload") << huge << QList<qint64> { 16, 23 } << true;
        QByteArray cut;
        {
            QDataStream out(&cut, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << quint32(2) << qint64(4) << qint64(8);
        }
        // Keeps 15 of the 20 bytes: the count, the first id and three bytes of the second. Running
        // out inside an id is an error, while running out between two ids, as in the row above, is
        // not.
        QTest::newRow("cut inside an id") << cut.left(4 + 8 + 3) << QList<qint64> { 4 } << false;
    }

    void setsAreReadAsFarAsTheyGo()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<qint64>, expected);
        QFETCH(bool, ok);
        QDataStream in(bytes);
        in.setVersion(ZEL_STREAM_VERSION);
        // The old entry 99 must be gone afterwards; a reader that only added to the set would
        // leave it in the compared list.
        QSet<qint64> set { 99 };
        zelReadSet(in, set);
        QList<qint64> read = set.values();
        // A QSet has no fixed order, so the ids are sorted to match the ascending lists of the
        // rows.
        std::sort(read.begin(), read.end());
        QCOMPARE(read, expected);
        QCOMPARE(in.status() == QDataStream::Ok, ok);
    }
};

QTEST_MAIN(TestZelStream)
#include "tst_zelstream.moc"
