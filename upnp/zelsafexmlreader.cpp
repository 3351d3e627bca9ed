/*
 * Wraps QXmlStreamReader with refusals and a depth count. The first error, its own or the
 * parser's, is kept in m_error; from then on readNext gives Invalid and atEnd is true, so a
 * caller's loop stops and has to ask hasError afterwards. Callers look at the current token
 * through reader() but must advance with the readNext here, or the depth goes wrong.
 */
#include "zelsafexmlreader.h"

ZelSafeXmlReader::ZelSafeXmlReader(const QByteArray &document)
    : m_reader(document.size() > maxDocumentBytes ? QByteArray() : document)
{
    m_reader.setNamespaceProcessing(true);
    // The parser was given nothing of an oversized document; the error set here keeps readNext
    // from reaching it.
    if (document.size() > maxDocumentBytes)
        m_error = QStringLiteral("document too large");
    else if (document.isEmpty())
        m_error = QStringLiteral("empty document");
}

QXmlStreamReader::TokenType ZelSafeXmlReader::readNext()
{
    if (!m_error.isEmpty())
        return QXmlStreamReader::Invalid;
    // For b inside a, the end of b is reported at depth 2; the count drops to 1 here, before the
    // end of a is read.
    if (m_pendingEnd) {
        --m_depth;
        m_pendingEnd = false;
    }
    const QXmlStreamReader::TokenType token = m_reader.readNext();
    switch (token) {
    case QXmlStreamReader::DTD:
        m_error = QStringLiteral("document type declarations are refused");
        return QXmlStreamReader::Invalid;
    case QXmlStreamReader::EntityReference:
        m_error = QStringLiteral("entity references are refused");
        return QXmlStreamReader::Invalid;
    case QXmlStreamReader::StartElement:
        // An element at depth 64 passes, one inside it is refused.
        if (++m_depth > maxDepth) {
            m_error = QStringLiteral("elements nested too deep");
            return QXmlStreamReader::Invalid;
        }
        break;
    case QXmlStreamReader::EndElement:
        // The depth stays that of the closed element until the next token.
        m_pendingEnd = true;
        break;
    case QXmlStreamReader::Invalid:
        m_error = m_reader.errorString();
        break;
    default:
        break;
    }
    return token;
}

bool ZelSafeXmlReader::atEnd() const
{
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
