#include "md5.h"

#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

QByteArray digestOf(const QByteArray &input)
{
    MD5 md5;
    md5.update(reinterpret_cast<const unsigned char *>(input.constData()), std::size_t(input.size()));
    md5.finalize();
    return md5.hex_digest();
}

// What the calls write on standard error.
class CapturedErrors
{
public:
    CapturedErrors()
        : m_previous(std::cerr.rdbuf(m_text.rdbuf()))
    { }
    ~CapturedErrors() { std::cerr.rdbuf(m_previous); }
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf *m_previous;
};

} // namespace

class TestMD5 : public QObject
{
    Q_OBJECT

private slots:
    void rfc1321Suite_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("empty") << QByteArray("") << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("a") << QByteArray("a") << QByteArray("0cc175b9c0f1b6a831c399e269772661");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("900150983cd24fb0d6963f7d28e17f72");
        QTest::newRow("message digest")
            << QByteArray("message digest") << QByteArray("f96b697d7cb7938d525a2f31aaf161d0");
        QTest::newRow("alphabet") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                  << QByteArray("c3fcd3d76192e4007dfb496cca67e13b");
        QTest::newRow("alphanumeric")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")
            << QByteArray("d174ab98d277d9f5a5611c2c9f419d9f");
        QTest::newRow("80 digits") << QByteArray("1234567890").repeated(8)
                                   << QByteArray("57edf4a22be3c955ac49da2e2107b67a");
    }

    void rfc1321Suite()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, digest);
        QCOMPARE(digestOf(input), digest);
        std::istringstream stream(input.toStdString());
        QCOMPARE(MD5(stream).hex_digest(), digest);
    }

    // Pieces that end just before, at and after the 56-byte padding limit
    // and the 64-byte block.
    void piecesGiveTheSameDigest_data()
    {
        QTest::addColumn<int>("pieceSize");
        for (int size : { 1, 55, 56, 63, 64, 65 })
            QTest::addRow("%d", size) << size;
    }

    void piecesGiveTheSameDigest()
    {
        QFETCH(int, pieceSize);
        QByteArray input;
        for (int i = 0; i < 1000; ++i)
            input.append(char(i * 7 + 3));
        for (int length : { 55, 56, 63, 64, 65, 119, 120, 1000 }) {
            const QByteArray whole = input.left(length);
            MD5 md5;
            for (int at = 0; at < whole.size(); at += pieceSize) {
                const QByteArray piece = whole.mid(at, pieceSize);
                md5.update(
                    reinterpret_cast<const unsigned char *>(piece.constData()), std::size_t(piece.size()));
            }
            md5.finalize();
            QCOMPARE(md5.hex_digest(), QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex());
        }
    }

    void fileIsReadWholeAndClosed()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray data
            = QByteArray("0123456789abcdef").repeated(200) + "tail"; // over three 1024-byte blocks
        file.write(data);
        file.close();
        std::FILE *handle = std::fopen(QFile::encodeName(file.fileName()).constData(), "rb");
        QVERIFY(handle);
        const MD5 md5(handle);
        QCOMPARE(md5.hex_digest(), QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
        QCOMPARE(md5.raw_digest(), QCryptographicHash::hash(data, QCryptographicHash::Md5));
    }

    void streamOutputIsTheHexDigest()
    {
        std::istringstream input("abc");
        std::ostringstream shown;
        shown << MD5(input);
        QCOMPARE(shown.str(), std::string("900150983cd24fb0d6963f7d28e17f72"));
    }

    void misuseIsReportedAndChangesNothing()
    {
        MD5 md5;
        {
            CapturedErrors errors;
            QVERIFY(md5.hex_digest().isEmpty());
            QVERIFY(md5.raw_digest().isEmpty());
            QCOMPARE(errors.text(),
                std::string("MD5::hex_digest:  Can't get digest if you haven't finalized the digest!\n"
                            "MD5::raw_digest:  Can't get digest if you haven't finalized the digest!\n"));
        }
        md5.update(reinterpret_cast<const unsigned char *>("abc"), 3);
        md5.finalize();
        CapturedErrors errors;
        md5.update(reinterpret_cast<const unsigned char *>("more"), 4);
        md5.finalize();
        QCOMPARE(md5.hex_digest(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
        QCOMPARE(errors.text(),
            std::string("MD5::update:  Can't update a finalized digest!\n"
                        "MD5::finalize:  Already finalized this digest!\n"));
    }
};

QTEST_APPLESS_MAIN(TestMD5)
#include "tst_md5.moc"
