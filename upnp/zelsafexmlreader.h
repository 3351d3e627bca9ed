#ifndef ZELSAFEXMLREADER_H
#define ZELSAFEXMLREADER_H

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

// A namespace-aware reader for documents from peers: a document type
// declaration, an entity reference or elements nested deeper than the cap
// end the reading with an error, so no entity is ever defined or expanded.
class ZelSafeXmlReader
{
public:
    static constexpr int maxDepth = 64;
    static constexpr qsizetype maxDocumentBytes = 1024 * 1024;

    explicit ZelSafeXmlReader(const QByteArray &document);

    // The next token; Invalid once the document is refused or broken.
    QXmlStreamReader::TokenType readNext();
    bool atEnd() const;
    bool hasError() const;
    QString errorString() const;
    // The depth of the element just started (1 for the document element),
    // or of the element whose end was just read.
    int depth() const { return m_depth; }
    QXmlStreamReader &reader() { return m_reader; }

private:
    QXmlStreamReader m_reader;
    QString m_error;
    int m_depth = 0;
    bool m_pendingEnd = false;
};

#endif // ZELSAFEXMLREADER_H
