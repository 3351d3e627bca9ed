/*
 * Compares nameTemplate() with an expected result for each table row: letters and numbers stay, in
 * lower case, everything else is dropped, and accents are not normalised first.
 */
#include "nametemplate.h"

#include <QtTest>

class TestNameTemplate : public QObject
{
    Q_OBJECT

private slots:
    void templates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("slash") << "AC/DC" << "acdc";
        QTest::newRow("space") << "AC DC" << "acdc";
        QTest::newRow("dash, lower case") << "ac-dc" << "acdc";
        QTest::newRow("article stays") << "The Beatles" << "thebeatles";
        QTest::newRow("digits stay") << "2Pac" << "2pac";
        // Here the accented o is a single letter and stays. In the next row the accent is a
        // separate mark after a plain o and is dropped, so two spellings of one name give
        // different templates.
        QTest::newRow("precomposed accent stays") << QStringLiteral("Sigur R\u00f3s") << QStringLiteral("sigurr\u00f3s");
        QTest::newRow("combining accent goes") << QStringLiteral("Sigur Ro\u0301s") << "sigurros";
        // With no letter or number left the result is empty, so unrelated names can share it.
        QTest::newRow("punctuation only") << "!!!" << "";
        QTest::newRow("blanks only") << "   " << "";
        QTest::newRow("empty") << "" << "";
        // Roman numeral twelve is a number with a lower-case form, so U+216B becomes U+217B; the
        // superscript two below has none and stays as it is.
        QTest::newRow("letter number") << QStringLiteral("Louis \u216B") << QStringLiteral("louis\u217B");
        QTest::newRow("other number") << QStringLiteral("E=mc\u00b2") << QStringLiteral("emc\u00b2");
        QTest::newRow("cyrillic") << QStringLiteral("\u041A\u0438\u043D\u043E") << QStringLiteral("\u043A\u0438\u043D\u043E");
        // Outside the Basic Multilingual Plane a letter is two surrogate
        // halves, and halves are neither letters nor numbers.
        QTest::newRow("astral letters") << QString::fromUcs4(U"\U0001D400\U0001D401") << "";
        QTest::newRow("symbols and controls") << QStringLiteral("a\u00a9\tb\u200bc") << "abc";
    }

    void templates()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(nameTemplate(name), expected);
    }
};

QTEST_GUILESS_MAIN(TestNameTemplate)
#include "tst_nametemplate.moc"
