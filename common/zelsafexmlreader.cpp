#include "zelsafexmlreader.h"

#include <QDomDocument>

ZelSafeXmlReader::Limits ZelSafeXmlReader::defaultLimits()
{
    return { maxDocumentBytes, maxDepth, 0, Namespaces::Processed, Doctype::Refused };
}

ZelSafeXmlReader::ZelSafeXmlReader(const QByteArray &document)
    : ZelSafeXmlReader(document, defaultLimits())
{ }

ZelSafeXmlReader::ZelSafeXmlReader(const QByteArray &document, const Limits &limits)
    : m_reader(document.size() > limits.maxSize ? QByteArray() : document)
    , m_limits(limits)
{
    refuseOversized(document.size());
}

ZelSafeXmlReader::ZelSafeXmlReader(const QString &document, const Limits &limits)
    : m_reader(document.size() > limits.maxSize ? QString() : document)
    , m_limits(limits)
{
    refuseOversized(document.size());
}

void ZelSafeXmlReader::refuseOversized(qsizetype size)
{
    m_reader.setNamespaceProcessing(m_limits.namespaces == Namespaces::Processed);
    if (size > m_limits.maxSize)
        m_error = QStringLiteral("document too large");
    else if (size == 0)
        m_error = QStringLiteral("empty document");
}

void ZelSafeXmlReader::refuseDoctype()
{
    // A bare "<!DOCTYPE name>" names a type and changes nothing. A subset
    // may declare entities, which the reader expands without a reference
    // token, or attribute defaults; an external identifier points at
    // declarations the reader never loads.
    const bool bare = m_reader.entityDeclarations().isEmpty() && m_reader.notationDeclarations().isEmpty()
        && m_reader.dtdPublicId().isEmpty() && m_reader.dtdSystemId().isEmpty()
        && !m_reader.text().contains(QLatin1Char('['));
    if (m_limits.doctype != Doctype::BareAccepted || !bare)
        m_error = QStringLiteral("document type declarations are refused");
}

QXmlStreamReader::TokenType ZelSafeXmlReader::readNext()
{
    if (!m_error.isEmpty())
        return QXmlStreamReader::Invalid;
    if (m_pendingEnd) {
        --m_depth;
        m_pendingEnd = false;
    }
    const QXmlStreamReader::TokenType token = m_reader.readNext();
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
        if (++m_depth > m_limits.maxDepth) {
            m_error = QStringLiteral("elements nested deeper than %1").arg(m_limits.maxDepth);
            return QXmlStreamReader::Invalid;
        }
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

namespace {

template <typename Text>
bool checkWhole(
    const Text &document, const ZelSafeXmlReader::Limits &limits, QString *error, int *line, int *column)
{
    ZelSafeXmlReader reader(document, limits);
    while (!reader.atEnd())
        reader.readNext();
    if (line)
        *line = int(reader.reader().lineNumber());
    if (column)
        *column = int(reader.reader().columnNumber());
    if (!reader.hasError())
        return true;
    if (error)
        *error = reader.errorString();
    return false;
}

template <typename Text>
bool readWholeTree(const Text &document, const ZelSafeXmlReader::Limits &limits, QDomDocument *tree,
    QString *error, int *line, int *column)
{
    *tree = QDomDocument();
    if (!checkWhole(document, limits, error, line, column))
        return false;
    // The tree is built from a reader set up as the check's was.
    QXmlStreamReader reader(document);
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
    return readWholeTree(document, limits, tree, error, line, column);
}

bool ZelSafeXmlReader::readTree(
    const QString &document, const Limits &limits, QDomDocument *tree, QString *error, int *line, int *column)
{
    return readWholeTree(document, limits, tree, error, line, column);
}

bool ZelSafeXmlReader::check(const QByteArray &document, const Limits &limits, QString *error)
{
    return checkWhole(document, limits, error, nullptr, nullptr);
}
