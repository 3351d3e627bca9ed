/*
 * Pins down the byte layout and checksums of the packet header, the printed names of task types,
 * and how a task object starts out and is copied. Expected values are literals or are recomputed
 * byte by byte, so a change to the wire format shows up as a failed row. A slot ending in _data
 * fills a table, and Qt Test then runs the slot of the same name once per row, with the columns
 * fetched by name. The tests share no state, so one can be run alone.
 */
#include "pkthead.h"
#include "zeltask.h"
#include "zeltasktype.h"

#include <QtTest>

class TestTask : public QObject
{
    Q_OBJECT

private slots:
    void checksums_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<quint32>("checksum");
        // The column is quint32 and Qt Test insists on the exact type, hence the u suffixes. No
        // bytes give 0, not the 1 that the sum otherwise starts from.
        QTest::newRow("empty") << QByteArray() << 0u;
        QTest::newRow("0x00") << QByteArray(1, '\0') << 257u;
        QTest::newRow("0x01") << QByteArray(1, '\x01') << 258u;
        // By hand: 1 * 257 + 1 = 258, 258 * 257 + 2 = 66308, 66308 * 257 + 3 = 17041159.
        QTest::newRow("01 02 03") << QByteArray::fromHex("010203") << 17041159u;
        // Bytes count as unsigned, and the sum wraps at 32 bits.
        QTest::newRow("16 x 0xFF") << QByteArray(16, '\xFF') << 1119856625u;
    }

    void checksums()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(quint32, checksum);
        QCOMPARE(payloadChecksum(bytes), checksum);
        QCOMPARE(packetChecksum(bytes.constData(), bytes.size()), checksum);
    }

    // The checksum takes the bytes several at a time: every length, across
    // the steps and their remainders, must give the one-byte-a-time sum.
    void checksumOfEveryLengthMatchesByteByByte()
    {
        QByteArray bytes;
        // The factor 89 is odd, so the 40 bytes all differ; the third is 195, which brings in
        // values above 127.
        for (int i = 0; i < 40; ++i)
            bytes.append(char((i * 89 + 17) & 0xFF));
        // Length 0 is left out because the plain sum would give 1 there, while the function gives
        // 0, as checksumOfNoBytes expects.
        for (int length = 1; length <= bytes.size(); ++length) {
            quint32 expected = 1;
            for (int i = 0; i < length; ++i)
                expected = expected * 257u + uchar(bytes.at(i));
            QCOMPARE(packetChecksum(bytes.constData(), length), expected);
        }
    }

    void checksumOfNoBytes()
    {
        // A null pointer gives 0 even with a length of 5, so the length must not be trusted before
        // the pointer is checked.
        QCOMPARE(packetChecksum(nullptr, 5), 0u);
        QCOMPARE(packetChecksum("x", 0), 0u);
    }

    void freshHeader()
    {
        pktHead head;
        // A type other than 0 is set first, to show that initPacketHeader resets the field instead
        // of leaving it.
        head.taskType = 9;
        initPacketHeader(head);
        QCOMPARE(head.toBytes().toHex(' '),
            QByteArray::fromHex("20011120 00000000 0103 0000 00000000 00000000 00000000 0000000000000000")
                .toHex(' '));
    }

    void headerBytes_data()
    {
        QTest::addColumn<int>("taskType");
        QTest::addColumn<quint32>("seqNumber");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("expected");

        // The checksum 0x6a222f8c is taken over the header with bytes 4..7 zero.
        QTest::newRow("type 46, sequence 7, empty payload")
            << 46 << 7u << QByteArray()
            << QByteArray::fromHex("20011120 8c2f226a 0103 2e00 07000000 00000000 00000000 0000000000000000");
        // 0x10000 + 46 is 65582, whose low 16 bits are 46 again, so the whole header, checksum
        // included, equals the row above.
        QTest::newRow("type above 65535 keeps its low 16 bits")
            << (0x10000 + 46) << 7u << QByteArray()
            << QByteArray::fromHex("20011120 8c2f226a 0103 2e00 07000000 00000000 00000000 0000000000000000");
    }

    void headerBytes()
    {
        QFETCH(int, taskType);
        QFETCH(quint32, seqNumber);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, expected);
        const pktHead head = makePacketHeader(taskType, seqNumber, payload);
        QCOMPARE(head.toBytes().toHex(' '), expected.toHex(' '));
    }

    void headerWithPayload()
    {
        const QByteArray payload = QByteArray::fromHex("010203");
        const pktHead head = makePacketHeader(ttPing, 0xFFFFFFFEu, payload);
        const QByteArray bytes = head.toBytes();
        QCOMPARE(bytes.size(), pktHeadSize);
        // Bytes 12 to 23 hold sequence, payload size and payload checksum, low byte first:
        // 17041159 is 0x01040707 and is written 07 07 04 01.
        QCOMPARE(bytes.mid(12, 12).toHex(' '), QByteArray::fromHex("feffffff 03000000 07070401").toHex(' '));

        // The checksum cannot cover itself, so its four bytes are zeroed before the sum is taken
        // again.
        QByteArray zeroed = bytes;
        zeroed.replace(4, 4, QByteArray(4, '\0'));
        QCOMPARE(head.checksum, packetChecksum(zeroed.constData(), zeroed.size()));

        const pktHead read = pktHead::fromBytes(bytes.constData());
        QCOMPARE(read.magicNumber, MAGIC_NUMBER);
        QCOMPARE(read.checksum, head.checksum);
        QCOMPARE(read.taskType, quint16(ttPing));
        QCOMPARE(read.seqNumber, 0xFFFFFFFEu);
        QCOMPARE(read.dataSize, 3u);
        QCOMPARE(read.dataChecksum, 17041159u);
        QCOMPARE(read.toBytes(), bytes);
    }

    void typeNames_data()
    {
        QTest::addColumn<int>("taskType");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "ttNoneNA";
        QTest::newRow("10") << 10 << "ttListenProgress";
        QTest::newRow("27") << 27 << "ttShutdownServer";
        QTest::newRow("46") << 46 << "ttGetFullTrackInfos";
        QTest::newRow("50") << 50 << "ttGetTrackFailuresInfo";
        // 50 is the last number here with a name; 51 and -1 fall outside and come back as plain
        // decimal text.
        QTest::newRow("51") << 51 << "51";
        QTest::newRow("-1") << -1 << "-1";
    }

    void typeNames()
    {
        QFETCH(int, taskType);
        QFETCH(QString, name);
        QCOMPARE(taskTypeName(taskType), name);
    }

    void description_data()
    {
        QTest::addColumn<quint32>("seqNumber");
        QTest::addColumn<int>("taskType");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("text");
        QTest::newRow("ping") << 12u << int(ttPing) << QByteArray() << "task #12 (ttPing), payload 0";
        // Printed as a signed number this sequence would read -1. Type 99 has no name, so its
        // number stands in the brackets.
        QTest::newRow("unsigned sequence")
            << 0xFFFFFFFFu << 99 << QByteArray(5, 'x') << "task #4294967295 (99), payload 5";
    }

    void description()
    {
        QFETCH(quint32, seqNumber);
        QFETCH(int, taskType);
        QFETCH(QByteArray, payload);
        QFETCH(QString, text);
        ZelTask task(0, taskType, seqNumber);
        task.setData(payload);
        QCOMPARE(task.toString(), text);
    }

    void defaultsAndCopy()
    {
        ZelTask task;
        QCOMPARE(task.status, 0);
        QCOMPARE(task.listenerId, qint64(-1));
        QVERIFY(task.oneShot);
        // The timestamp counts whole seconds; two seconds of slack cover a clock tick between
        // making the task and checking it.
        QVERIFY(qAbs(task.timestamp - QDateTime::currentSecsSinceEpoch()) <= 2);

        ZelTask received(4, ttGetTracks, 9);
        QCOMPARE(received.threadId, 4);
        QCOMPARE(received.status, 0);

        received.status = ZelTask::tsReady;
        received.listenerId = 77;
        received.oneShot = false;
        received.data().append("abc");
        // Locked before the copy is made, so that the tryLock below can tell a fresh mutex from
        // shared lock state.
        QMutexLocker locker(&received.mutex);
        const ZelTask copy(received);
        QCOMPARE(copy.threadId, 4);
        QCOMPARE(copy.taskType, int(ttGetTracks));
        QCOMPARE(copy.seqNumber, 9u);
        QCOMPARE(copy.status, int(ZelTask::tsReady));
        QCOMPARE(copy.listenerId, qint64(77));
        QCOMPARE(copy.oneShot, false);
        QCOMPARE(copy.payload(), QByteArray("abc"));
        QCOMPARE(copy.timestamp, received.timestamp);
        // The copy's mutex is its own, free although the original's is held.
        QVERIFY(const_cast<ZelTask &>(copy).mutex.tryLock());
        // Released before the copy goes out of scope, since a mutex must not be destroyed while
        // locked.
        const_cast<ZelTask &>(copy).mutex.unlock();
    }
};

// Builds a main with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTask)
#include "tst_task.moc"
