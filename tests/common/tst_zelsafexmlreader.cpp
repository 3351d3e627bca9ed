#include "zelsafexmlreader.h"

#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QtTest>

namespace {

using Limits = ZelSafeXmlReader::Limits;
using Namespaces = ZelSafeXmlReader::Namespaces;
using Doctype = ZelSafeXmlReader::Doctype;

Limits limits(Namespaces namespaces, Doctype doctype = Doctype::Refused)
{
    return { 1024 * 1024, 8, 20, namespaces, doctype };
}

QByteArray nested(const QByteArray &root, int levels)
{
    const QByteArray end = root.startsWith("<x:") ? "</x:r>" : "</r>";
    return root + QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels) + end;
}

} // namespace

class TestZelSafeXmlReader : public QObject
{
    Q_OBJECT

private slots:
    // The tree is built only from what the reading let through, and both
    // see the text alike: a prefix the reading did not object to is one the
    // tree is built without, and any error of the reading is a refusal.
    void readTree_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("namespaces");
        QTest::addColumn<int>("doctype");
        QTest::addColumn<QString>("root"); // the tree's root; empty: refused
        QTest::addColumn<QString>("why"); // part of the refusal's reason

        const int processed = int(Namespaces::Processed);
        const int unprocessed = int(Namespaces::Unprocessed);
        const int refused = int(Doctype::Refused);
        const int bare = int(Doctype::BareAccepted);

        QTest::newRow("plain document")
            << QByteArray("<r><a>x</a></r>") << processed << refused << "r" << QString();
        // With name spaces processed, an element is known by its local name.
        QTest::newRow("declared prefix")
            << QByteArray("<x:r xmlns:x=\"urn:x\"><x:a/></x:r>") << processed << refused << "r" << QString();
        QTest::newRow("undeclared prefix, shallow, name spaces unprocessed")
            << QByteArray("<x:r><a/></x:r>") << unprocessed << refused << "x:r" << QString();
        QTest::newRow("undeclared prefix, shallow, name spaces processed")
            << QByteArray("<x:r><a/></x:r>") << processed << refused << QString() << "x";
        QTest::newRow("undeclared prefix, then 100 000 deep, name spaces unprocessed")
            << nested("<x:r>", 100000) << unprocessed << refused << QString() << "nested deeper than 8";
        QTest::newRow("undeclared prefix, then 100 000 deep, name spaces processed")
            << nested("<x:r>", 100000) << processed << refused << QString() << "x";
        QTest::newRow("as deep as allowed") << nested("<r>", 7) << processed << refused << "r" << QString();
        QTest::newRow("a level deeper")
            << nested("<r>", 8) << processed << refused << QString() << "nested deeper than 8";
        QTest::newRow("as many elements as allowed")
            << QByteArray("<r>" + QByteArray("<a/>").repeated(19) + "</r>") << processed << refused << "r"
            << QString();
        QTest::newRow("an element more") << QByteArray("<r>" + QByteArray("<a/>").repeated(20) + "</r>")
                                         << processed << refused << QString() << "more than 20 elements";
        QTest::newRow("broken at the end")
            << QByteArray("<r><a/>") << unprocessed << refused << QString() << "";
        QTest::newRow("content after the root")
            << QByteArray("<r/><r/>") << unprocessed << refused << QString() << "";
        QTest::newRow("empty") << QByteArray() << unprocessed << refused << QString() << "empty";
        QTest::newRow("larger than allowed") << QByteArray("<r>" + QByteArray(1024 * 1024, ' ') + "</r>")
                                             << unprocessed << refused << QString() << "too large";
        QTest::newRow("bare document type, refused")
            << QByteArray("<!DOCTYPE r><r/>") << unprocessed << refused << QString() << "document type";
        QTest::newRow("bare document type, accepted")
            << QByteArray("<!DOCTYPE r><r/>") << unprocessed << bare << "r" << QString();
        QTest::newRow("an entity declared") << QByteArray("<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>")
                                            << unprocessed << bare << QString() << "document type";
        QTest::newRow("an empty subset")
            << QByteArray("<!DOCTYPE r []><r/>") << unprocessed << bare << QString() << "document type";
        QTest::newRow("an element declared") << QByteArray("<!DOCTYPE r [<!ELEMENT r ANY>]><r/>")
                                             << unprocessed << bare << QString() << "document type";
        QTest::newRow("an attribute default declared")
            << QByteArray("<!DOCTYPE r [<!ATTLIST r a CDATA \"v\">]><r/>") << unprocessed << bare << QString()
            << "document type";
        QTest::newRow("an external declaration") << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r/>")
                                                 << unprocessed << bare << QString() << "document type";
        QTest::newRow("an undeclared entity")
            << QByteArray("<r>&e;</r>") << unprocessed << bare << QString() << "";
    }

    void readTree()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, namespaces);
        QFETCH(int, doctype);
        QFETCH(QString, root);
        QFETCH(QString, why);

        const Limits bounds = limits(Namespaces(namespaces), Doctype(doctype));
        QDomDocument tree;
        tree.setContent(QByteArray("<stale/>"));
        QString error;
        QElapsedTimer clock;
        clock.start();
        const bool read = ZelSafeXmlReader::readTree(document, bounds, &tree, &error);
        // A ceiling only: the refusal comes within the first levels.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read, !root.isEmpty());
        QCOMPARE(tree.documentElement().tagName(), root);
        if (!read) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(error.contains(why), qPrintable(error));
        }
        // The check alone and a decoded text say the same.
        QCOMPARE(ZelSafeXmlReader::check(document, bounds), read);
        QCOMPARE(ZelSafeXmlReader::readTree(QString::fromUtf8(document), bounds, &tree), read);
    }

    // The tree keeps what a DOM of the same text would hold.
    void treeOfADocument()
    {
        const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n"
                                    "<r version=\"1.0\"><a>one &amp; two</a><!-- note --><b/></r>";
        QDomDocument tree;
        QVERIFY(ZelSafeXmlReader::readTree(
            document, limits(Namespaces::Unprocessed, Doctype::BareAccepted), &tree));
        const QDomElement root = tree.documentElement();
        QCOMPARE(root.attribute(QStringLiteral("version")), QStringLiteral("1.0"));
        QCOMPARE(root.firstChildElement(QStringLiteral("a")).text(), QStringLiteral("one & two"));
        QVERIFY(!root.firstChildElement(QStringLiteral("b")).isNull());
        QCOMPARE(tree.doctype().name(), QStringLiteral("r"));
    }

    // Where a tree is refused, the line and column of the error are told.
    void errorPosition()
    {
        QDomDocument tree;
        QString error;
        int line = 0;
        int column = 0;
        QVERIFY(!ZelSafeXmlReader::readTree(QByteArray("<r>\n  <a></b>\n</r>"), limits(Namespaces::Processed),
            &tree, &error, &line, &column));
        QCOMPARE(line, 2);
        QVERIFY(column > 0);
    }
};

QTEST_GUILESS_MAIN(TestZelSafeXmlReader)
#include "tst_zelsafexmlreader.moc"
