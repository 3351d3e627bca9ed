/*
 * Reads XML through QXmlStreamReader under limits on size, depth, elements, attributes and
 * document types. Input is decoded to text, passed through m_scanner in feed() and only then given
 * to the parser; readNext() hands out the tokens and applies the remaining limits. The first error
 * stays in m_error and ends the reading. readTree() first runs a whole document through such a
 * reader and builds the QDomDocument only when that succeeds.
 */
#include "zelsafexmlreader.h"

#include <QDomDocument>
#include <QIODevice>

namespace {
// The size limit is tested after each block, so a device is read at most one block past it: with a
// limit of 100000 bytes, the second block may bring the count to 131072 before the refusal.
constexpr qint64 deviceBlockBytes = 64 * 1024;

// The parser's own words for bytes its decoder cannot read.
QString incorrectlyEncoded()
{
    return QStringLiteral("Encountered incorrectly encoded content.");
}

// A request outside 1 to mostAttributes, such as 0 or a negative number, gives mostAttributes; it
// never switches the limit off.
int attributeLimit(int requested)
{
    return requested >= 1 && requested <= ZelSafeXmlReader::mostAttributes ? requested
                                                                           : ZelSafeXmlReader::mostAttributes;
}

// Just the four characters XML counts as white space; QChar::isSpace() would take more.
bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

enum class Declaration { None, Incomplete, Read };

// The encoding the XML declaration at the start of the text names (empty
// when it names none). Incomplete while the text ends inside it.
Declaration declaredEncoding(QStringView text, QString *encoding)
{
    const QStringView opening = u"<?xml";
    // "<?x" may still grow into a declaration, and "<?xml" needs the character after it to tell;
    // "<a>" is already none.
    if (text.size() <= opening.size())
        return opening.startsWith(text) ? Declaration::Incomplete : Declaration::None;
    // The space is required because "<?xml-stylesheet" begins the same way.
    if (!text.startsWith(opening) || !isSpace(text[opening.size()]))
        return Declaration::None;
    qsizetype i = opening.size();
    const qsizetype size = text.size();
    auto skipSpace = [&] {
        while (i < size && isSpace(text[i]))
            ++i;
    };
    // Each round reads one name and its quoted value. For <?xml version="1.0" encoding="UTF-8"?>
    // the first round passes over version, the second stores UTF-8, and the third meets the
    // question mark and returns Read.
    while (true) {
        skipSpace();
        if (i >= size)
            return Declaration::Incomplete;
        if (text[i] == u'?')
            return Declaration::Read;
        const qsizetype nameStart = i;
        while (i < size && !isSpace(text[i]) && text[i] != u'=' && text[i] != u'?')
            ++i;
        const QStringView name = text.mid(nameStart, i - nameStart);
        skipSpace();
        if (i >= size)
            return Declaration::Incomplete;
        // Not a declaration the parser takes: it tells so itself.
        if (text[i] != u'=')
            return Declaration::Read;
        ++i;
        skipSpace();
        if (i >= size)
            return Declaration::Incomplete;
        const QChar quote = text[i];
        if (quote != u'"' && quote != u'\'')
            return Declaration::Read;
        const qsizetype end = text.indexOf(quote, i + 1);
        // The closing quote has not arrived yet; nothing is stored, so a half-read encoding name
        // is never used.
        if (end < 0)
            return Declaration::Incomplete;
        if (name == QLatin1String("encoding"))
            *encoding = text.mid(i + 1, end - i - 1).toString();
        i = end + 1;
    }
}

// The decoder the parser would take for a document beginning with head:
// the one its declaration names, else the one its first bytes show, else
// UTF-8. False while head is too short to tell (complete: head is all).
bool chooseDecoder(QByteArrayView head, bool complete, QStringDecoder *decoder, QString *error)
{
    // The byte order marks of UTF-16 and UTF-32 in little-endian order share their first two
    // bytes; it takes four to tell them apart.
    if (!complete && head.size() < 4)
        return false;
    const QStringConverter::Encoding shown
        = QStringDecoder::encodingForData(head, u'<').value_or(QStringConverter::Utf8);
    // A declaration is some tens of characters: the first kilobyte tells,
    // unless it ends inside one.
    constexpr qsizetype probeBytes = 1024;
    QString encoding;
    // Uses a decoder of its own, so the one handed to the caller starts fresh and must be given
    // the document from its first byte.
    auto probe = [shown, &encoding](QByteArrayView bytes) {
        QStringDecoder decoder(shown);
        return declaredEncoding(QString(decoder.decode(bytes)), &encoding);
    };
    Declaration declaration = probe(head.first(qMin(head.size(), probeBytes)));
    if (declaration == Declaration::Incomplete && head.size() > probeBytes)
        declaration = probe(head);
    if (declaration == Declaration::Incomplete && !complete)
        return false;
    if (encoding.isEmpty()) {
        *decoder = QStringDecoder(shown);
        return true;
    }
    *decoder = QStringDecoder(encoding.toLatin1().constData());
    if (!decoder->isValid())
        *error = QStringLiteral("Encoding %1 is unsupported").arg(encoding);
    // True also with an error set, since more bytes would not change the choice: callers have to
    // look at the error too.
    return true;
}
} // namespace

ZelSafeXmlReader::Limits ZelSafeXmlReader::defaultLimits()
{
    // maxElements is 0, which readNext() takes as no limit on their number.
    return { maxDocumentBytes, maxDepth, 0, Namespaces::Processed, Doctype::Refused, maxAttributes };
}

ZelSafeXmlReader::ZelSafeXmlReader(const QByteArray &document)
    : ZelSafeXmlReader(document, defaultLimits())
{ }

ZelSafeXmlReader::ZelSafeXmlReader(const QByteArray &document, const Limits &limits)
    : m_limits(limits)
    , m_scanner(attributeLimit(limits.maxAttributes))
{
    setUp();
    QString text;
    // A failure here is only stored: the caller meets it through atEnd() and hasError() before any
    // token.
    if (decode(document, limits, &text, &m_error))
        feed(text);
}

ZelSafeXmlReader::ZelSafeXmlReader(const QString &document, const Limits &limits)
    : m_limits(limits)
    , m_scanner(attributeLimit(limits.maxAttributes))
{
    setUp();
    // Counts UTF-16 units, whereas the byte array and device forms count bytes.
    if (document.size() > m_limits.maxSize)
        m_error = QStringLiteral("document too large");
    else if (document.isEmpty())
        m_error = QStringLiteral("empty document");
    else
        feed(document);
}

ZelSafeXmlReader::ZelSafeXmlReader(QIODevice *device, const Limits &limits)
    : m_limits(limits)
    , m_scanner(attributeLimit(limits.maxAttributes))
    , m_device(device)
{
    setUp();
    // False without an error means that there was no device or that it gave no bytes.
    if (!feedFromDevice() && m_error.isEmpty())
        m_error = QStringLiteral("empty document");
}

void ZelSafeXmlReader::setUp()
{
    m_reader.setNamespaceProcessing(m_limits.namespaces == Namespaces::Processed);
}

bool ZelSafeXmlReader::decode(const QByteArray &document, const Limits &limits, QString *text, QString *error)
{
    if (document.size() > limits.maxSize) {
        *error = QStringLiteral("document too large");
        return false;
    }
    if (document.isEmpty()) {
        *error = QStringLiteral("empty document");
        return false;
    }
    QStringDecoder decoder;
    // With complete set the choice is always made, so only the error is tested. That test needs
    // the caller's error text to be empty on entry.
    chooseDecoder(document, true, &decoder, error);
    if (!error->isEmpty())
        return false;
    *text = decoder.decode(document);
    if (decoder.hasError()) {
        *error = incorrectlyEncoded();
        return false;
    }
    return true;
}

bool ZelSafeXmlReader::feed(const QString &text)
{
    // The scan comes first, so the parser never receives text that the scanner refuses. A device's
    // text passes here block by block, through the same scanner.
    if (!m_scanner.scan(text)) {
        m_error = m_scanner.errorString();
        m_refusedByScan = true;
        return false;
    }
    // Given as text, the parser keeps to it and decodes nothing again.
    m_reader.addData(text);
    return true;
}

bool ZelSafeXmlReader::feedFromDevice()
{
    if (!m_error.isEmpty() || !m_device)
        return false;
    QByteArray block;
    // Appends to block, so the bytes already looked at stay in front for the decoder. False at the
    // end of the data or once the size limit is passed.
    auto readBlock = [&] {
        const QByteArray more = m_device->read(deviceBlockBytes);
        block += more;
        m_deviceBytes += more.size();
        if (m_deviceBytes > m_limits.maxSize)
            m_error = QStringLiteral("document too large");
        return !more.isEmpty() && m_error.isEmpty();
    };
    readBlock();
    // Chosen once, on the first call; later blocks go on with the same decoder.
    if (!m_decoder.isValid() && m_error.isEmpty()) {
        // The first block runs at least to the end of the XML declaration.
        while (!chooseDecoder(block, false, &m_decoder, &m_error)) {
            if (!readBlock()) {
                // The device ended before the choice was clear, so it is made from what there is.
                if (m_error.isEmpty())
                    chooseDecoder(block, true, &m_decoder, &m_error);
                break;
            }
        }
    }
    if (!m_error.isEmpty() || block.isEmpty())
        return false;
    // The decoder keeps its state between calls, so a character split between two blocks is
    // completed by the second.
    const QString text = m_decoder.decode(block);
    if (m_decoder.hasError()) {
        m_error = incorrectlyEncoded();
        return false;
    }
    return feed(text);
}

void ZelSafeXmlReader::refuseDoctype()
{
    // A bare "<!DOCTYPE name>" names a type and changes nothing. A subset
    // may declare entities, which the reader expands without a reference
    // token, or attribute defaults; an external identifier points at
    // declarations the reader never loads.
    const bool declares = !m_reader.entityDeclarations().isEmpty()
        || !m_reader.notationDeclarations().isEmpty() || m_reader.text().contains(QLatin1Char('['));
    const bool external = !m_reader.dtdPublicId().isEmpty() || !m_reader.dtdSystemId().isEmpty();
    // "<!DOCTYPE a>" passes under BareAccepted and ExternalAccepted, "<!DOCTYPE a SYSTEM 'a.dtd'>"
    // only under ExternalAccepted, and one with a bracket under neither.
    const bool accepted = (m_limits.doctype == Doctype::BareAccepted && !declares && !external)
        || (m_limits.doctype == Doctype::ExternalAccepted && !declares);
    if (!accepted)
        m_error = QStringLiteral("document type declarations are refused");
}

QXmlStreamReader::TokenType ZelSafeXmlReader::readNext()
{
    // An error is final: nothing more is taken from the parser or the device.
    if (!m_error.isEmpty())
        return QXmlStreamReader::Invalid;
    if (m_pendingEnd) {
        --m_depth;
        m_pendingEnd = false;
    }
    QXmlStreamReader::TokenType token = m_reader.readNext();
    // The parser asks for more where its text ends; a device gives it the
    // next block.
    while (token == QXmlStreamReader::Invalid
        && m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && feedFromDevice())
        token = m_reader.readNext();
    // A failure in feedFromDevice() must return here, or the parser's premature end would replace
    // its message.
    if (!m_error.isEmpty())
        return QXmlStreamReader::Invalid;
    switch (token) {
    case QXmlStreamReader::DTD:
        refuseDoctype();
        if (!m_error.isEmpty())
            return QXmlStreamReader::Invalid;
        break;
    case QXmlStreamReader::EntityReference:
        m_error = QStringLiteral("entity references are refused");
        return QXmlStreamReader::Invalid;
    case QXmlStreamReader::StartElement:
        // With a limit of 2, <a><b/></a> passes: b reaches 2 and its end token still shows 2;
        // asking for the next token brings the depth back to 1.
        if (++m_depth > m_limits.maxDepth) {
            m_error = QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth);
            return QXmlStreamReader::Invalid;
        }
        // Elements are counted only while a limit is set.
        if (m_limits.maxElements > 0 && ++m_elements > m_limits.maxElements) {
            m_error = QStringLiteral("more than %1 elements").arg(m_limits.maxElements);
            return QXmlStreamReader::Invalid;
        }
        break;
    case QXmlStreamReader::EndElement:
        // The depth stays that of the closed element until the next token.
        m_pendingEnd = true;
        break;
    case QXmlStreamReader::Invalid:
        // Kept as the reader's own error, so later calls stop at the top.
        m_error = m_reader.errorString();
        break;
    default:
        break;
    }
    return token;
}

qint64 ZelSafeXmlReader::lineNumber() const
{
    // The parser was never given the refused text, so its own position would lie before the fault.
    if (m_refusedByScan)
        return m_scanner.lineNumber();
    return m_reader.lineNumber();
}

qint64 ZelSafeXmlReader::columnNumber() const
{
    if (m_refusedByScan)
        return m_scanner.columnNumber();
    return m_reader.columnNumber();
}

bool ZelSafeXmlReader::atEnd() const
{
    // True on a refusal as well, which ends loops that read until atEnd().
    return !m_error.isEmpty() || m_reader.atEnd();
}

bool ZelSafeXmlReader::hasError() const
{
    return !m_error.isEmpty() || m_reader.hasError();
}

QString ZelSafeXmlReader::errorString() const
{
    return m_error.isEmpty() ? m_reader.errorString() : m_error;
}

namespace {

// Reads to the end and drops the tokens; only the verdict counts. The position is written on
// success too, the error text only on failure, and each of the three pointers may be null.
template <typename Text>
bool checkWhole(
    const Text &document, const ZelSafeXmlReader::Limits &limits, QString *error, int *line, int *column)
{
    ZelSafeXmlReader reader(document, limits);
    while (!reader.atEnd())
        reader.readNext();
    if (line)
        *line = int(reader.lineNumber());
    if (column)
        *column = int(reader.columnNumber());
    if (!reader.hasError())
        return true;
    if (error)
        *error = reader.errorString();
    return false;
}

bool readWholeTree(const QString &document, const ZelSafeXmlReader::Limits &limits, QDomDocument *tree,
    QString *error, int *line, int *column)
{
    *tree = QDomDocument();
    if (!checkWhole(document, limits, error, line, column))
        return false;
    // The tree is built from a reader set up as the check's was.
    QXmlStreamReader reader(document);
    // This second parser applies none of the limits itself; it relies on the check having passed
    // the same text. The namespace setting must match too, or the two could judge names
    // differently.
    const bool namespaces = limits.namespaces == ZelSafeXmlReader::Namespaces::Processed;
    reader.setNamespaceProcessing(namespaces);
    if (tree->setContent(&reader, namespaces, error, line, column))
        return true;
    *tree = QDomDocument();
    return false;
}

} // namespace

bool ZelSafeXmlReader::readTree(const QByteArray &document, const Limits &limits, QDomDocument *tree,
    QString *error, int *line, int *column)
{
    // Decoded once, so the check and the tree read the same text.
    QString text;
    QString refusal;
    if (!decode(document, limits, &text, &refusal)) {
        *tree = QDomDocument();
        // Nothing has been parsed at this point, so line and column are given as 0.
        if (error)
            *error = refusal;
        if (line)
            *line = 0;
        if (column)
            *column = 0;
        return false;
    }
    // Goes on in the text overload, which measures the size again in UTF-16 units; UTF-8 never
    // yields more of them than it had bytes.
    return readTree(text, limits, tree, error, line, column);
}

bool ZelSafeXmlReader::readTree(
    const QString &document, const Limits &limits, QDomDocument *tree, QString *error, int *line, int *column)
{
    return readWholeTree(document, limits, tree, error, line, column);
}

// Judges a document by the same limits as readTree(), without building a tree.
bool ZelSafeXmlReader::check(const QByteArray &document, const Limits &limits, QString *error)
{
    return checkWhole(document, limits, error, nullptr, nullptr);
}
