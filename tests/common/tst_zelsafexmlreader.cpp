/*
 * Checks which XML documents are let through and which are refused for their size, depth, element
 * count, attributes, document type or encoding, and that a refusal comes quickly. The tables give
 * each document with the expected root, value or part of the error message. Whole documents go
 * through the static readTree() and check(), which must agree; long ones are pulled token by token
 * from a device. Where a limit is tested, rows tend to come in pairs, one exactly at it and one
 * just beyond.
 */
#include "zelsafexmlreader.h"

#include "hostilexml.h"

#include <QBuffer>
#include <QDomDocument>
#include <QDomElement>
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QtTest>

namespace {

using Limits = ZelSafeXmlReader::Limits;
using Namespaces = ZelSafeXmlReader::Namespaces;
using Doctype = ZelSafeXmlReader::Doctype;
using HostileXml::attributes;

// Document types are refused unless a test asks for them.
Limits limits(Namespaces namespaces, Doctype doctype = Doctype::Refused)
{
    // In order: 1 MiB of text, 8 levels and 20 elements, small enough for short documents to reach
    // them. The limit of 64 attributes in a tag is not among these values; the reader brings it
    // along.
    return { 1024 * 1024, 8, 20, namespaces, doctype };
}

// The root is a level of its own: 7 levels inside it make a document 8 deep. Only the roots "<r>"
// and "<x:r>" get a matching end tag.
QByteArray nested(const QByteArray &root, int levels)
{
    const QByteArray end = root.startsWith("<x:") ? "</x:r>" : "</r>";
    return root + QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels) + end;
}

// Writes no byte order mark; a test that wants one puts it in front itself.
QByteArray inUtf16(const QString &text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(text);
}

} // namespace

// Test functions with a _data partner run once for each row of it, so a failure names the row.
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
        // An empty text here accepts whatever reason is given, since a string contains the empty
        // one. It is used where the wording is left open.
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
        // Without name-space processing the colon is just part of the name, so the root keeps its
        // prefix. The next row reads the same bytes with processing on and fails on the prefix.
        QTest::newRow("undeclared prefix, shallow, name spaces unprocessed")
            << QByteArray("<x:r><a/></x:r>") << unprocessed << refused << "x:r" << QString();
        QTest::newRow("undeclared prefix, shallow, name spaces processed")
            << QByteArray("<x:r><a/></x:r>") << processed << refused << QString() << "x";
        // The prefix is no error in this mode, so only the depth limit stands between the document
        // and a tree 100 001 levels deep.
        QTest::newRow("undeclared prefix, then 100 000 deep, name spaces unprocessed")
            << nested("<x:r>", 100000) << unprocessed << refused << QString() << "nested deeper than 8";
        // Here the first tag already ends the reading, so the message is about the prefix and not
        // the depth.
        QTest::newRow("undeclared prefix, then 100 000 deep, name spaces processed")
            << nested("<x:r>", 100000) << processed << refused << QString() << "x";
        // The root and 7 inner elements make exactly 8 levels.
        QTest::newRow("as deep as allowed") << nested("<r>", 7) << processed << refused << "r" << QString();
        QTest::newRow("a level deeper")
            << nested("<r>", 8) << processed << refused << QString() << "nested deeper than 8";
        // The root counts too: 1 + 19 = 20. One more inner element makes 21 and is refused.
        QTest::newRow("as many elements as allowed")
            << QByteArray("<r>" + QByteArray("<a/>").repeated(19) + "</r>") << processed << refused << "r"
            << QString();
        QTest::newRow("an element more") << QByteArray("<r>" + QByteArray("<a/>").repeated(20) + "</r>")
                                         << processed << refused << QString() << "more than 20 elements";
        // The root is never closed, so the fault shows only at the end; what was read until then
        // must not be left as a tree.
        QTest::newRow("broken at the end")
            << QByteArray("<r><a/>") << unprocessed << refused << QString() << "";
        QTest::newRow("content after the root")
            << QByteArray("<r/><r/>") << unprocessed << refused << QString() << "";
        QTest::newRow("empty") << QByteArray() << unprocessed << refused << QString() << "empty";
        // The spaces alone fill the limit of 1048576 bytes; the two tags add 7 and take it over.
        QTest::newRow("larger than allowed") << QByteArray("<r>" + QByteArray(1024 * 1024, ' ') + "</r>")
                                             << unprocessed << refused << QString() << "too large";
        QTest::newRow("bare document type, refused")
            << QByteArray("<!DOCTYPE r><r/>") << unprocessed << refused << QString() << "document type";
        QTest::newRow("bare document type, accepted")
            << QByteArray("<!DOCTYPE r><r/>") << unprocessed << bare << "r" << QString();
        QTest::newRow("an entity declared") << QByteArray("<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>")
                                            << unprocessed << bare << QString() << "document type";
        // A bare document type is a name and nothing else: even a pair of brackets with nothing in
        // between is too much.
        QTest::newRow("an empty subset")
            << QByteArray("<!DOCTYPE r []><r/>") << unprocessed << bare << QString() << "document type";
        QTest::newRow("an element declared") << QByteArray("<!DOCTYPE r [<!ELEMENT r ANY>]><r/>")
                                             << unprocessed << bare << QString() << "document type";
        QTest::newRow("an attribute default declared")
            << QByteArray("<!DOCTYPE r [<!ATTLIST r a CDATA \"v\">]><r/>") << unprocessed << bare << QString()
            << "document type";
        QTest::newRow("an external declaration") << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r/>")
                                                 << unprocessed << bare << QString() << "document type";
        // Accepting a bare document type does not make undeclared entities acceptable.
        QTest::newRow("an undeclared entity")
            << QByteArray("<r>&e;</r>") << unprocessed << bare << QString() << "";
        // The mildest setting: a declaration may name an external file. Qt's stream reader does
        // not load it, and the host name in the next row uses a reserved ending that does not
        // resolve.
        const int external = int(Doctype::ExternalAccepted);
        QTest::newRow("an external declaration, accepted")
            << QByteArray("<!DOCTYPE r PUBLIC \"-//R//DTD R//EN\" \"http://r.invalid/r.dtd\"><r/>")
            << unprocessed << external << "r" << QString();
        // Even at this setting an internal subset is refused, so a document cannot declare
        // entities of its own.
        QTest::newRow("an external declaration with a subset")
            << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY e \"v\">]><r>&e;</r>") << unprocessed
            << external << QString() << "document type";
        // The entity could only be declared in the external file, so the reference stays
        // unresolved and the document is refused.
        QTest::newRow("an undeclared entity behind an external declaration")
            << QByteArray("<!DOCTYPE r SYSTEM \"r.dtd\"><r>&e;</r>") << unprocessed << external << QString()
            << "";

        // Attributes: Qt's parser compares each with every earlier one, so
        // a tag with too many is refused before the parser sees it.
        QTest::newRow("40 attributes")
            << "<r" + attributes(40) + "/>" << processed << refused << "r" << QString();
        QTest::newRow("as many attributes as allowed")
            << "<r" + attributes(64) + "/>" << processed << refused << "r" << QString();
        QTest::newRow("an attribute more")
            << "<r" + attributes(65) + "/>" << processed << refused << QString() << "more than 64 attributes";
        // The crowded tag comes second among its siblings, after one of the same name without
        // attributes, so checking only the root or the first tag would miss it.
        QTest::newRow("300 attributes on an inner element")
            << "<r><a/><a" + attributes(300) + "></a></r>" << unprocessed << refused << QString()
            << "attributes";
        QTest::newRow("100 000 attributes on one element")
            << "<r" + attributes(100000) + "/>" << processed << refused << QString() << "attributes";
        QTest::newRow("100 000 attributes, name spaces unprocessed")
            << "<r" + attributes(100000) + "/>" << unprocessed << refused << QString() << "attributes";
        // Name-space declarations count towards the same limit as other attributes.
        QTest::newRow("60 000 name-space declarations") << "<r" + attributes(60000, "xmlns:p") + "/>"
                                                        << processed << refused << QString() << "attributes";
        // The comment holds an unfinished tag with an empty value. A scan that took it for markup
        // would lose its place before the real tag.
        QTest::newRow("100 000 attributes after the XML declaration and a comment")
            << "<?xml version=\"1.0\"?><!-- <a b='' --><r" + attributes(100000) + "/>" << processed << refused
            << QString() << "attributes";
        // The XML declaration is no element, yet what stands in it is counted like attributes.
        QTest::newRow("100 000 pseudo-attributes in the XML declaration")
            << "<?xml version=\"1.0\"" + attributes(100000) + "?><r/>" << processed << refused << QString()
            << "attributes";
        // What only looks like attributes is none.
        QTest::newRow("equal signs in values, text, comments, CDATA and instructions") << "<r a=\""
                + QByteArray(100000, '=') + "\" b='=\"=>'>" + QByteArray(1000, '=') + "<!-- <a"
                + attributes(1000) + " --><![CDATA[<a" + attributes(1000) + "]]><?pi <a" + attributes(1000)
                + "?><a" + attributes(64) + "/></r>" << processed << refused << "r" << QString();
        // The parser reads the document as its declaration says: the text
        // scanned must be the text it reads. Here the first bytes look like
        // UTF-8 and the declaration switches to UTF-16 for the rest.
        QTest::newRow("a declaration switching to UTF-16 before 40 000 attributes")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>") + QByteArray(39, ' ')
                + inUtf16(QString::fromLatin1("<r" + attributes(40000) + "/>"))
            << processed << refused << QString() << "";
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
        // The tree starts out filled, so that a refusal which left the old content in place would
        // be noticed.
        tree.setContent(QByteArray("<stale/>"));
        QString error;
        QElapsedTimer clock;
        clock.start();
        const bool read = ZelSafeXmlReader::readTree(document, bounds, &tree, &error);
        // A ceiling only, far above the time taken (the benchmark times
        // it): a refusal comes within the first levels, or in one pass over
        // the text; 100 000 attributes in Qt's parser take tens of seconds.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(read, !root.isEmpty());
        // For a refused row both sides are empty: a document without a root gives a null element,
        // whose tag name is empty.
        QCOMPARE(tree.documentElement().tagName(), root);
        if (!read) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(error.contains(why), qPrintable(error));
        }
        // The check alone and a decoded text say the same.
        QCOMPARE(ZelSafeXmlReader::check(document, bounds), read);
        // The text overload gets no bytes to decode, but has to come to the same verdict. The
        // error argument can be left out.
        QCOMPARE(ZelSafeXmlReader::readTree(QString::fromUtf8(document), bounds, &tree), read);
    }

    // The tree keeps what a DOM of the same text would hold.
    void treeOfADocument()
    {
        const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r>\n"
                                    "<r version=\"1.0\"><a>one &amp; two</a><!-- note --><b/></r>";
        QDomDocument tree;
        // The document has a document type, so the default of limits() would refuse it.
        QVERIFY(ZelSafeXmlReader::readTree(
            document, limits(Namespaces::Unprocessed, Doctype::BareAccepted), &tree));
        const QDomElement root = tree.documentElement();
        QCOMPARE(root.attribute(QStringLiteral("version")), QStringLiteral("1.0"));
        // The entity is resolved, and the comment that follows the element does not become part of
        // its text.
        QCOMPARE(root.firstChildElement(QStringLiteral("a")).text(), QStringLiteral("one & two"));
        QVERIFY(!root.firstChildElement(QStringLiteral("b")).isNull());
        QCOMPARE(tree.doctype().name(), QStringLiteral("r"));
    }

    // The parser is given the text decoded as it would decode it itself.
    void encodings_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("value"); // the root's attribute; empty: refused
        // The accented letter is one byte, E9, in Latin-1 and windows-1252 but two, C3 A9, in
        // UTF-8, so text decoded the wrong way does not match.
        const QString text = QStringLiteral("<r a=\"caf\u00e9\"/>");
        const QString declared = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>");
        const QString cafe = QStringLiteral("caf\u00e9");
        QTest::newRow("UTF-8") << text.toUtf8() << cafe;
        QTest::newRow("UTF-8 with its byte order mark") << "\xef\xbb\xbf" + text.toUtf8() << cafe;
        QTest::newRow("UTF-16 with its byte order mark") << "\xff\xfe" + inUtf16(text) << cafe;
        // The declaration is itself written in UTF-16, so the encoding has to be recognised from
        // the bytes before the declaration can be read.
        QTest::newRow("UTF-16 without, declared") << inUtf16(declared.arg("UTF-16") + text) << cafe;
        QTest::newRow("Latin-1, declared") << (declared.arg("ISO-8859-1") + text).toLatin1() << cafe;
        // toLatin1() serves here as well, because the letter has the same byte in both encodings.
        QTest::newRow("windows-1252, declared") << (declared.arg("windows-1252") + text).toLatin1() << cafe;
        // E9 followed by a quotation mark is not valid UTF-8. The document is refused rather than
        // read with a replacement character.
        QTest::newRow("Latin-1 undeclared, not UTF-8") << text.toLatin1() << QString();
        // The content is plain ASCII, so the unknown name is the only thing wrong.
        QTest::newRow("an encoding the parser does not know")
            << (declared.arg("x-none") + QStringLiteral("<r a=\"x\"/>")).toLatin1() << QString();
        // The bytes hold one character each, while the declaration claims two bytes for each.
        QTest::newRow("the declaration's own bytes unreadable in its encoding")
            << (declared.arg("UTF-16LE") + text).toUtf8() << QString();
    }

    void encodings()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, value);
        QDomDocument tree;
        QString error;
        const bool read = ZelSafeXmlReader::readTree(
            document, limits(Namespaces::Processed, Doctype::BareAccepted), &tree, &error);
        QVERIFY2(read == !value.isEmpty(), qPrintable(error));
        // Also holds for a refusal: the attribute of a null element is the empty string.
        QCOMPARE(tree.documentElement().attribute(QStringLiteral("a")), value);
    }

    // A file too large to hold whole is read in blocks, each scanned before
    // the parser sees it; a tag cut between two blocks is counted whole.
    void device_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("elements"); // read before the end or the refusal
        QTest::addColumn<QString>("why"); // empty: read whole

        // The root start tag is the first element and the loop adds 10000, hence the 10001
        // expected below.
        QByteArray blocks = "<?xml version=\"1.0\"?><r>";
        // Some 450 KB: several blocks.
        for (int i = 0; i < 10000; ++i)
            blocks += "<e" + attributes(i % 8) + ">" + QByteArray::number(i) + "</e>";
        blocks += "</r>";
        QTest::newRow("many blocks") << blocks << 10001 << QString();
        // Taking off the last 4 bytes removes "</r>", so the crowded tag still stands inside the
        // root. With -1 the number of elements is not compared, as in the next row.
        QTest::newRow("100 000 attributes across blocks")
            << blocks.left(blocks.size() - 4) + "<e" + attributes(100000) + "/></r>" << -1 << "attributes";
        // 300000 elements of 4 bytes and 7 bytes for the root make 1200007, above the limit of
        // 1048576. The size is noticed on the way, not up front.
        QTest::newRow("too large, read up to there")
            << "<r>" + QByteArray("<e/>").repeated(300000) + "</r>" << -1 << "too large";
        // The 10 bytes cut are "</r>", "</e>" and the last two digits of 9999. The start tags are
        // all still there, so the count stays at 10001 before the error.
        QTest::newRow("cut short") << blocks.left(blocks.size() - 10) << 10001 << "Premature";
        QTest::newRow("empty") << QByteArray() << 0 << "empty";
    }

    void device()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, elements);
        QFETCH(QString, why);
        QBuffer buffer(&document);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        Limits bounds = limits(Namespaces::Processed);
        bounds.maxDepth = 4;
        // Zero lifts the limit on elements; with the usual 20 the long documents would be refused
        // at once. The limit on size still holds.
        bounds.maxElements = 0;
        ZelSafeXmlReader reader(&buffer, bounds);
        int started = 0;
        QString texts;
        QElapsedTimer clock;
        clock.start();
        // An error ends the loop as well, since atEnd() is then true.
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType token = reader.readNext();
            if (token == QXmlStreamReader::StartElement)
                ++started;
            else if (token == QXmlStreamReader::Characters && started == 100)
                texts += reader.reader().text();
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(reader.hasError(), !why.isEmpty());
        QVERIFY2(reader.errorString().contains(why), qPrintable(reader.errorString()));
        // A negative number marks rows whose count at the refusal is not fixed.
        if (elements >= 0)
            QCOMPARE(started, elements);
        // Leaves out the rows that never get to the 100th element or have no fixed count.
        if (elements > 100)
            QCOMPARE(texts, QStringLiteral("98"));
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
        // Lines count from 1, and the end tag that does not match stands on the second. Its exact
        // column is the parser's affair, so only a positive one is asked for.
        QCOMPARE(line, 2);
        QVERIFY(column > 0);

        // A tag refused before the parser reads it is placed by the scan.
        QVERIFY(!ZelSafeXmlReader::readTree("<r>\n\n  <a" + attributes(100) + "/>\n</r>",
            limits(Namespaces::Processed), &tree, &error, &line, &column));
        // Different from the 2 left by the call before, so a position that was not written again
        // would show. The column is the number of characters before the sign: 4 for the indent and
        // "<a", then the 64 allowed attributes, then the 4 that open the next one.
        QCOMPARE(line, 3);
        // At the "=" of the 65th attribute.
        QCOMPARE(column, int(4 + attributes(64).size() + 4));
    }
};

// Only QDom and stream classes are used, which need no display.
QTEST_GUILESS_MAIN(TestZelSafeXmlReader)
#include "tst_zelsafexmlreader.moc"
