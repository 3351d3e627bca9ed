/*
 * Feeds byte sequences to PixelDeflater in pieces of a chosen size and lets zlib's uncompress
 * judge the result, both for content and for size. The sequences aim at the hard spots of deflate:
 * empty input, long runs, runs cut by a piece's end, noise, and counts that call for overlong
 * codes. The class's adler32 is compared with zlib's separately, in one go and in two steps.
 */
#include "pixeldeflater.h"

#include <QByteArray>
#include <QtTest>

#include <random>
#include <vector>
#include <zlib.h>

namespace {

// The standard fixes the output of mt19937 for a given seed, so every run and platform packs the
// same bytes.
QByteArray noise(int size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(random() & 0xff);
    return bytes;
}

// Bytes whose counts grow as the Fibonacci numbers from 1, 2, 3 on (the
// block's end is the first 1), never one twice in a row (no runs) and
// within one block: a Huffman code of their own would need codes of 20
// bits, beyond deflate's 15.
QByteArray skewed()
{
    std::vector<int> left;
    int a = 1;
    int b = 2;
    // The counts run 1, 2, 3, 5, 8 up to 10946 for the twentieth symbol, 28655 bytes in all.
    for (int symbol = 0; symbol < 20; ++symbol) {
        left.push_back(a);
        const int next = a + b;
        a = b;
        b = next;
    }
    QByteArray bytes;
    int previous = -1;
    for (;;) {
        int most = -1;
        // Takes the symbol with the most left other than the one just written. Spending the large
        // counts first leaves enough other symbols to stand between them.
        for (int symbol = 0; symbol < int(left.size()); ++symbol) {
            if (symbol != previous && left[size_t(symbol)] > 0
                && (most < 0 || left[size_t(symbol)] > left[size_t(most)]))
                most = symbol;
        }
        // Either every count is used up or only the previous symbol has any left, which would make
        // a run.
        if (most < 0)
            break;
        --left[size_t(most)];
        // The twenty symbols become the byte values 10, 13, 16 and so on up to 67.
        bytes.append(char(10 + most * 3));
        previous = most;
    }
    return bytes;
}

// Runs a whole stream through one deflater. With takeAsItGoes the output is drained after each
// piece, otherwise it gathers until the end; both ways must give a valid stream.
QByteArray pack(const QByteArray &bytes, int piece, bool takeAsItGoes)
{
    PixelDeflater deflater;
    QByteArray packed;
    const auto takeAll = [&] {
        packed.append(reinterpret_cast<const char *>(deflater.pending()), qsizetype(deflater.pendingSize()));
        // The bytes have to be copied before take, which gives them up.
        deflater.take(deflater.pendingSize());
    };
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        // The last piece may be shorter: 300000 bytes in pieces of 4001 end with one of 3926.
        const qsizetype size = qMin<qsizetype>(piece, bytes.size() - at);
        deflater.add(reinterpret_cast<const uchar *>(bytes.constData() + at), size_t(size));
        if (takeAsItGoes)
            takeAll();
    }
    // finish can add output of its own, so a last takeAll has to follow it. For empty input it is
    // the only call that produces any.
    deflater.finish();
    takeAll();
    return packed;
}

} // namespace

class TestPixelDeflater : public QObject
{
    Q_OBJECT

private slots:
    // zlib unpacks what was packed, checksum included, whatever the pieces
    // the bytes came in.
    void zlibUnpacksIt_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("takeAsItGoes");
        QTest::addColumn<double>("mostPackedPerByte");

        QTest::newRow("nothing") << QByteArray() << 1 << false << 100.0;
        QTest::newRow("one byte") << QByteArray("x") << 1 << false << 100.0;
        QTest::newRow("a run past the longest match") << QByteArray(100000, '\0') << 100000 << false << 0.01;
        // Pieces of 7 do not line up with the runs: the piece from 4998 to 5004 holds two a, three
        // b and two c.
        QTest::newRow("runs over the pieces' ends")
            << QByteArray(5000, 'a') + QByteArray(3, 'b') + QByteArray(2, 'c') + QByteArray(4000, 'a') << 7
            << true << 0.05;
        QTest::newRow("noise over many blocks") << noise(300000, 3) << 4001 << true << 1.01;
        // Deflate's fixed code spends 8 bits on each of these byte values, so plain literals in it
        // would miss the bound of 0.7.
        QTest::newRow("codes longer than 15 bits") << skewed() << 1000 << false << 0.7;
        QByteArray rows;
        for (int y = 0; y < 200; ++y) {
            // One leading byte and 3000 more make the 3001 of the piece size, so each add gets
            // exactly one row.
            rows.append(char(4));
            for (int x = 0; x < 3000; ++x)
                rows.append(char((x / 50 + y / 20) % 3 == 0 ? 0 : (x * y) % 7));
        }
        QTest::newRow("filtered rows") << rows << 3001 << true << 0.5;
    }

    void zlibUnpacksIt()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, piece);
        QFETCH(bool, takeAsItGoes);
        QFETCH(double, mostPackedPerByte);

        const QByteArray packed = pack(bytes, piece, takeAsItGoes);
        // With 16 bytes to spare, output slightly too long shows up as a wrong size instead of a
        // full buffer.
        QByteArray unpacked(bytes.size() + 16, Qt::Uninitialized);
        uLongf unpackedSize = uLongf(unpacked.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef *>(unpacked.data()), &unpackedSize,
                     reinterpret_cast<const Bytef *>(packed.constData()), uLong(packed.size())),
            Z_OK);
        unpacked.resize(qsizetype(unpackedSize));
        QCOMPARE(unpacked, bytes);
        // The 64 bytes allow for header, checksum and block overhead. The 100000 zeros may thus
        // take 0.01 * 100000 + 64 = 1064 bytes.
        if (!bytes.isEmpty())
            QVERIFY2(packed.size() <= mostPackedPerByte * bytes.size() + 64,
                qPrintable(QString::number(packed.size())));
    }

    void checksumAsZlibs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("splitAt");

        // 5552 bytes of 255 are the most the sums hold between two modulos.
        for (const int size : { 1, 15, 16, 17, 5551, 5552, 5553, 100003 }) {
            // For size 1 this splits at 0 and the noise row below at 1, so an empty first and an
            // empty second part are both covered.
            QTest::addRow("%d bytes of 255", size) << QByteArray(size, char(0xff)) << size / 3;
            QTest::addRow("%d bytes of noise", size) << noise(size, unsigned(size)) << size / 2 + 1;
        }
    }

    void checksumAsZlibs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, splitAt);

        const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
        const uLong expected = ::adler32(1, data, uInt(bytes.size()));
        QCOMPARE(uLong(PixelDeflater::adler32(1, data, size_t(bytes.size()))), expected);
        // 1 is the checksum's start value. The sum of the first part is handed on as the start of
        // the second, and the two must give the sum of the whole.
        const uint32_t first = PixelDeflater::adler32(1, data, size_t(splitAt));
        QCOMPARE(
            uLong(PixelDeflater::adler32(first, data + splitAt, size_t(bytes.size() - splitAt))), expected);
    }
};

QTEST_GUILESS_MAIN(TestPixelDeflater)
#include "tst_pixeldeflater.moc"
