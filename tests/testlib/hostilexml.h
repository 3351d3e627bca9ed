#ifndef HOSTILEXML_H
#define HOSTILEXML_H

// XML documents a hostile peer, service or file gives a reader, built from
// the real shape of the reader's own documents: a start tag with a great many
// attributes (Qt's parser compares each with every earlier one before it
// hands the tag out, so 100 000 of them cost it tens of seconds), elements
// nested far deeper than any document has.
//
// Every reader of outside XML is tested with the same cases:
//
//   for (const HostileXml::Case &row : HostileXml::attributeCases())
//       QTest::newRow(row.name) << HostileXml::withAttributes(real, "tag", row.count) << row.read;
//
// and checks that the reading ends within HostileXml::ceilingMs.

#include <QByteArray>
#include <QList>

namespace HostileXml {

// Far above the time any reading of these takes once the tag is refused
// before the parser sees it (benchmarked in bench/bench_xmlreaders), far
// below the time the parser alone takes for 100 000 attributes.
constexpr int ceilingMs = 3000;

// " a0=\"\" a1=\"\" ...", the names counted in base 36 so 100 000 of them
// fit in 900 KB, under the usual 1 MiB limit.
inline QByteArray attributes(int count, const QByteArray &prefix = "a")
{
    QByteArray list;
    list.reserve(count * (prefix.size() + 7));
    for (int i = 0; i < count; ++i)
        list += ' ' + prefix + QByteArray::number(i, 36) + "=\"\"";
    return list;
}

// Where the first start tag named tag (the whole name, prefix included)
// begins, or -1.
inline qsizetype tagAt(const QByteArray &document, const QByteArray &tag)
{
    qsizetype at = -1;
    for (qsizetype from = 0; (at = document.indexOf('<' + tag, from)) >= 0; from = at + 1) {
        const char next = document.at(at + 1 + tag.size());
        if (next == ' ' || next == '>' || next == '/' || next == '\n' || next == '\t')
            return at;
    }
    return -1;
}

// The document with text inserted into that start tag, right after its name.
inline QByteArray insertedIntoTag(QByteArray document, const QByteArray &tag, const QByteArray &text)
{
    const qsizetype at = tagAt(document, tag);
    return at < 0 ? document : document.insert(at + 1 + tag.size(), text);
}

inline QByteArray withAttributes(const QByteArray &document, const QByteArray &tag, int count)
{
    return insertedIntoTag(document, tag, attributes(count));
}

// As many attributes as make the document size bytes long, white space
// making up the last few.
inline QByteArray filledWithAttributes(const QByteArray &document, const QByteArray &tag, qsizetype size)
{
    // Up to 36^4 attributes, each takes at most nine bytes.
    QByteArray added = attributes(int((size - document.size()) / 10));
    added += QByteArray(size - document.size() - added.size(), ' ');
    return insertedIntoTag(document, tag, added);
}

struct Case
{
    const char *name;
    int count;
    bool read;
};

// The attribute counts every reader is tested with: refused in time in
// proportion to the document, refused, and read as a real document is.
inline QList<Case> attributeCases()
{
    return { { "100 000 attributes on one element", 100000, false }, { "300 attributes", 300, false },
        { "40 attributes", 40, true } };
}

// The document with levels elements named name nested inside the first
// element named tag, before its content.
inline QByteArray nestedIn(
    QByteArray document, const QByteArray &tag, int levels, const QByteArray &name = "a")
{
    const qsizetype start = tagAt(document, tag);
    const qsizetype end = start < 0 ? -1 : document.indexOf('>', start);
    if (end < 0)
        return document;
    return document.insert(end + 1,
        QByteArray('<' + name + '>').repeated(levels) + QByteArray("</" + name + '>').repeated(levels));
}

} // namespace HostileXml

#endif // HOSTILEXML_H
