#include "zelcoverfiles.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The 160 x 160 16-bit device bitmap read back as the players read it.
class TestZelCoverFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    static quint16 pixel(const QByteArray &bmp, int x, int row)
    {
        return qFromLittleEndian<quint16>(bmp.constData() + 66 + row * 320 + x * 2);
    }

private slots:
    void header()
    {
        QImage source(100, 100, QImage::Format_RGB32);
        source.fill(Qt::white);
        const QString png = m_dir.filePath("white.png");
        QVERIFY(source.save(png));
        const QString bmp = m_dir.filePath("white.bmp");
        writeDeviceBitmap(png, bmp);
        QFile file(bmp);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.size(), 51266);
        QCOMPARE(data.left(2), QByteArray("BM"));
        auto u32 = [&](int at) { return qFromLittleEndian<quint32>(data.constData() + at); };
        auto u16 = [&](int at) { return qFromLittleEndian<quint16>(data.constData() + at); };
        QCOMPARE(u32(2), 51266u);
        QCOMPARE(u32(10), 66u);
        QCOMPARE(u32(14), 40u);
        QCOMPARE(u32(18), 160u);
        QCOMPARE(u32(22), 160u);
        QCOMPARE(u16(26), quint16(1));
        QCOMPARE(u16(28), quint16(16));
        QCOMPARE(u32(30), 3u);
        QCOMPARE(u32(46), 64536u);
        QCOMPARE(u32(54), 0xF800u);
        QCOMPARE(u32(58), 0x07E0u);
        QCOMPARE(u32(62), 0x001Fu);
        // A smaller square picture is enlarged to fill the whole bitmap.
        QCOMPARE(pixel(data, 0, 0), quint16(0xFFFF));
        QCOMPARE(pixel(data, 159, 159), quint16(0xFFFF));
    }

    void wideCoverGetsBandsTopRowFirst()
    {
        // 600 x 400: red top half, blue bottom half.
        QImage source(600, 400, QImage::Format_RGB32);
        source.fill(Qt::blue);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 600; ++x)
                source.setPixel(x, y, qRgb(255, 0, 0));
        const QString png = m_dir.filePath("wide.png");
        QVERIFY(source.save(png));
        const QString bmp = m_dir.filePath("wide.bmp");
        writeDeviceBitmap(png, bmp);
        QFile file(bmp);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QCOMPARE(data.size(), 51266);
        // Scaled to 160 x 106, centred at y = 27: black bands above and below.
        QCOMPARE(pixel(data, 80, 0), quint16(0));
        QCOMPARE(pixel(data, 80, 26), quint16(0));
        QCOMPARE(pixel(data, 80, 30), quint16(0xF800));
        QCOMPARE(pixel(data, 80, 125), quint16(0x001F));
        QCOMPARE(pixel(data, 80, 159), quint16(0));
    }

    void unreadableSourceWritesNothing()
    {
        const QString bmp = m_dir.filePath("none.bmp");
        writeDeviceBitmap(m_dir.filePath("missing.png"), bmp);
        QVERIFY(!QFile::exists(bmp));
    }
};

QTEST_GUILESS_MAIN(TestZelCoverFiles)
#include "tst_zelcoverfiles.moc"
