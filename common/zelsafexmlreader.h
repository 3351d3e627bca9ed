#ifndef ZELSAFEXMLREADER_H
#define ZELSAFEXMLREADER_H

#include "zelxmlmarkupscanner.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QXmlStreamReader>

class QDomDocument;
class QIODevice;

// The one way a document from outside (a peer, a web service, a file another
// program wrote) is read: a document type declaration that declares
// anything, an entity reference, elements nested deeper or more numerous
// than the limits, a start tag with more attributes than the limit, or any
// XML error end the reading as a whole, so no entity is ever defined or
// expanded and no tree or recursion ever sees more than the limits allow.
//
// The text reaches Qt's parser only once it has been scanned for start tags
// with too many attributes (ZelXmlMarkupScanner), so no document costs more
// than time in proportion to its size. The parser is given the text decoded
// here, as it would have decoded it itself (the encoding the declaration
// names, else the one the first bytes show, else UTF-8), so it reads
// exactly the characters that were scanned.
class ZelSafeXmlReader
{
public:
    static constexpr int maxDepth = 64;
    static constexpr qsizetype maxDocumentBytes = 1024 * 1024;
    // The attributes of one start tag, name-space declarations included: a
    // real description, DIDL "res" or reply carries a dozen or two.
    static constexpr int maxAttributes = 64;
    // No limits allow more: Qt's parser compares each attribute of a tag
    // with every earlier one.
    static constexpr int mostAttributes = 256;

    enum class Namespaces { Processed, Unprocessed };
    // BareAccepted lets "<!DOCTYPE name>" through: a type named, nothing
    // declared, no subset, no external identifier. ExternalAccepted also
    // lets an external identifier through ("<!DOCTYPE name PUBLIC ...>"):
    // what it names is never loaded.
    enum class Doctype { Refused, BareAccepted, ExternalAccepted };

    struct Limits
    {
        // In bytes, or in characters for a document already decoded.
        qsizetype maxSize;
        int maxDepth;
        // 0: no limit on the number of elements.
        int maxElements;
        Namespaces namespaces;
        Doctype doctype;
        // Attributes on one start tag; a value outside 1 to mostAttributes
        // counts as mostAttributes.
        int maxAttributes = ZelSafeXmlReader::maxAttributes;
    };
    // The kit's own limits: 1 MiB, 64 levels, any number of elements, 64
    // attributes a tag, name spaces processed, no document type.
    static Limits defaultLimits();

    explicit ZelSafeXmlReader(const QByteArray &document);
    ZelSafeXmlReader(const QByteArray &document, const Limits &limits);
    ZelSafeXmlReader(const QString &document, const Limits &limits);
    // Reads the device in blocks as the tokens are asked for, each block
    // scanned before the parser sees it: for a file too large to hold whole.
    // The size limit counts the bytes read.
    ZelSafeXmlReader(QIODevice *device, const Limits &limits);

    // The next token; Invalid once the document is refused or broken.
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const;
    bool hasError() const;
    QString errorString() const;
    // The depth of the element just started (1 for the document element),
    // or of the element whose end was just read.
    int depth() const { return m_depth; }
    QXmlStreamReader &reader() { return m_reader; }
    // Where the reading stands or stopped, as the parser counts (lines
    // from 1, columns from 0), or where the scan refused the text.
    qint64 lineNumber() const;
    qint64 columnNumber() const;

    // Reads the whole document through the limits, then builds its tree with
    // the same name-space processing, so both passes see the text alike. On
    // refusal or an XML error the tree is left empty and false is returned,
    // with the reason and, where the parser knows them, the line and column.
    static bool readTree(const QByteArray &document, const Limits &limits, QDomDocument *tree,
        QString *error = nullptr, int *line = nullptr, int *column = nullptr);
    static bool readTree(const QString &document, const Limits &limits, QDomDocument *tree,
        QString *error = nullptr, int *line = nullptr, int *column = nullptr);
    // Reads the whole document through the limits and builds nothing: for a
    // parser of another library that is given the text only once it passes.
    static bool check(const QByteArray &document, const Limits &limits, QString *error = nullptr);

private:
    void setUp();
    // The document as the parser would decode it, within the size limit.
    static bool decode(const QByteArray &document, const Limits &limits, QString *text, QString *error);
    // Scans the text and hands it to the parser; false once refused.
    bool feed(const QString &text);
    // The next block of the device; false at its end or once refused.
    bool feedFromDevice();
    void refuseDoctype();

    QXmlStreamReader m_reader;
    Limits m_limits;
    ZelXmlMarkupScanner m_scanner;
    QString m_error;
    bool m_refusedByScan = false;
    QIODevice *m_device = nullptr;
    QStringDecoder m_decoder;
    qint64 m_deviceBytes = 0;
    int m_depth = 0;
    int m_elements = 0;
    bool m_pendingEnd = false;
};

#endif // ZELSAFEXMLREADER_H
