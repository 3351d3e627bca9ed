/*
 * Checks three text helpers against tables of exact expected strings: a duration in seconds, a
 * frequency in hertz and a format name taken from a file name. Each method ending in _data fills
 * the rows, and Qt Test then runs the method of the same name without that ending once per row,
 * fetching the columns by name and type. No state passes from row to row, so a new case needs only
 * a new row.
 */
#include "formatutils.h"

#include <QtTest>

class TestFormatUtils : public QObject
{
    Q_OBJECT

private slots:
    void duration_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero is empty") << 0u << "";
        QTest::newRow("seconds only") << 59u << "00:59";
        QTest::newRow("minutes") << 75u << "01:15";
        QTest::newRow("just below an hour") << 3599u << "59:59";
        QTest::newRow("one hour") << 3600u << "1:00:00";
        QTest::newRow("hours") << 3723u << "1:02:03";
        // 360005 seconds: the hour count runs past a day and into three digits.
        QTest::newRow("hours are not padded or wrapped") << 100u * 3600 + 5 << "100:00:05";
    }

    void duration()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }

    void frequency_data()
    {
        QTest::addColumn<int>("hertz");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0 Hz";
        QTest::newRow("1000 stays in Hz") << 1000 << "1000 Hz";
        QTest::newRow("1001") << 1001 << "1.001 kHz";
        QTest::newRow("CD rate") << 44100 << "44.1 kHz";
        QTest::newRow("whole kHz") << 48000 << "48 kHz";
        QTest::newRow("1000000 stays in kHz") << 1000000 << "1000 kHz";
        QTest::newRow("DSD rate") << 2822400 << "2.8224 MHz";
        QTest::newRow("six significant digits") << 1234567 << "1.23457 MHz";
        // As 32 unsigned bits, -1 is 4294967295 Hz, or 4294.967295 MHz before rounding to six
        // digits.
        QTest::newRow("negative is read unsigned") << -1 << "4294.97 MHz";
    }

    void frequency()
    {
        QFETCH(int, hertz);
        QFETCH(QString, text);
        QCOMPARE(formatFrequency(hertz), text);
    }

    void formatName_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("name");
        QTest::newRow("flac") << "x.flac" << "FLAC";
        QTest::newRow("several dots") << "a.b.mp3" << "MP3";
        QTest::newRow("m4a") << "x.m4a" << "Apple Lossless";
        QTest::newRow("aif in mixed case") << "x.Aif" << "AIFF";
        QTest::newRow("no dot") << "README" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only dots") << "..." << "";
        QTest::newRow("trailing dot keeps the part before") << "song.flac." << "FLAC";
        QTest::newRow("leading dot") << ".wav" << "WAV";
        QTest::newRow("doubled dot before the extension") << "a..ogg" << "OGG";
        QTest::newRow("several trailing dots") << "x.mp3.." << "MP3";
        // Once there is a dot, the last non-empty part counts, even if it is the only one; README
        // above has no dot and gives nothing.
        QTest::newRow("trailing dot without another") << "song." << "SONG";
    }

    void formatName()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, name);
        QCOMPARE(formatNameForFile(fileName), name);
    }
};

QTEST_GUILESS_MAIN(TestFormatUtils)
#include "tst_formatutils.moc"
