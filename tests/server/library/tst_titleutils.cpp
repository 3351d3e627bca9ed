/*
 * Tables of names and titles with the result expected from stripExtension and cleanTitle, two free
 * functions on strings. The rows pin down the limits of each rule as well as its plain use,
 * including titles that lose a number which belongs to them.
 */
#include "titleutils.h"

#include <QtTest>

class TestTitleUtils : public QObject
{
    Q_OBJECT

private slots:
    void stripExtension_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four-letter extension") << "Track 01.flac"
                                               << "Track 01";
        QTest::newRow("one-letter extension") << "Song.a"
                                              << "Song";
        // Six letters after the dot are too many for an extension, while the four of flac are not.
        QTest::newRow("extension too long") << "Track.backup"
                                            << "Track.backup";
        // The dot is followed by 13 characters, so it counts as part of the name.
        QTest::newRow("dot only in the name") << "Mr. Jones and me"
                                              << "Mr. Jones and me";
        QTest::newRow("no dot") << "Track 01"
                                << "Track 01";
        QTest::newRow("short name without dot") << "ab"
                                                << "ab";
        QTest::newRow("short name with dot") << "a.b"
                                             << "a";
        // Nothing remains in front of the dot, and the result is empty, not the dot itself.
        QTest::newRow("only a dot") << "."
                                    << "";
    }

    void stripExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The leading :: is needed: without it the name would mean this test's own slot, which
        // hides the free function.
        QCOMPARE(::stripExtension(name), expected);
    }

    void cleanTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The underscores count as spaces, which makes this 01 - My Song; then number and dash go.
        QTest::newRow("underscores and number") << "01_-_My_Song"
                                                << "My Song";
        QTest::newRow("digit and dash") << "1 - My Song"
                                        << "My Song";
        QTest::newRow("em dash") << QString::fromUtf8("1 \u2014 My Song") << "My Song";
        QTest::newRow("number with dot") << "07. My Song"
                                         << "My Song";
        QTest::newRow("number of 30 or more") << "45 My Song"
                                              << "45 My Song";
        // The rule looks at the value alone: 25 is below 30 and goes, although it belongs to this
        // title. The 6 and the 4 further on stay.
        QTest::newRow("number below 30") << "25 or 6 to 4"
                                         << "or 6 to 4";
        // Only the number in front of the dash is dropped; 800 is left although another number now
        // leads.
        QTest::newRow("digit and dash without space") << "1-800"
                                                      << "800";
        QTest::newRow("quoted") << "\"My Song\""
                                << "My Song";
        QTest::newRow("leading dot") << ".07 My Song"
                                     << "My Song";
        QTest::newRow("spaces around") << "  My Song  "
                                       << "My Song";
        // The underscore still becomes a space, but at two characters that space is not trimmed
        // away.
        QTest::newRow("two characters stay untrimmed") << "_a"
                                                       << " a";
        // The two characters are the digits 0 and 7 in another script, so the number rule is not
        // limited to ASCII.
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0660\u0667 Song") << "Song";
        QTest::newRow("plain title") << "My Song"
                                     << "My Song";
        QTest::newRow("empty") << ""
                               << "";
    }

    void cleanTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Qualified for the same reason as in stripExtension above.
        QCOMPARE(::cleanTitle(text), expected);
    }
};

QTEST_GUILESS_MAIN(TestTitleUtils)
#include "tst_titleutils.moc"
