#ifndef ZELSAFEXMLREADER_H
#define ZELSAFEXMLREADER_H

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

class QDomDocument;

// The one way a document from outside (a peer, a web service, a file another
// program wrote) is read: a document type declaration that declares
// anything, an entity reference, elements nested deeper or more numerous
// than the limits, or any XML error end the reading as a whole, so no entity
// is ever defined or expanded and no tree or recursion ever sees more than
// the limits allow.
class ZelSafeXmlReader
{
public:
    static constexpr int maxDepth = 64;
    static constexpr qsizetype maxDocumentBytes = 1024 * 1024;

    enum class Namespaces { Processed, Unprocessed };
    enum class Doctype { Refused, BareAccepted };

    struct Limits
    {
        // In bytes, or in characters for a document already decoded.
        qsizetype maxSize;
        int maxDepth;
        // 0: no limit on the number of elements.
        int maxElements;
        Namespaces namespaces;
        // BareAccepted lets "<!DOCTYPE name>" through: a type named, nothing
        // declared, no subset, no external identifier.
        Doctype doctype;
    };
    // The kit's own limits: 1 MiB, 64 levels, any number of elements, name
    // spaces processed, no document type.
    static Limits defaultLimits();

    explicit ZelSafeXmlReader(const QByteArray &document);
    ZelSafeXmlReader(const QByteArray &document, const Limits &limits);
    ZelSafeXmlReader(const QString &document, const Limits &limits);

    // The next token; Invalid once the document is refused or broken.
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const;
    bool hasError() const;
    QString errorString() const;
    // The depth of the element just started (1 for the document element),
    // or of the element whose end was just read.
    int depth() const { return m_depth; }
    QXmlStreamReader &reader() { return m_reader; }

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
    void refuseOversized(qsizetype size);
    void refuseDoctype();

    QXmlStreamReader m_reader;
    Limits m_limits;
    QString m_error;
    int m_depth = 0;
    int m_elements = 0;
    bool m_pendingEnd = false;
};

#endif // ZELSAFEXMLREADER_H
