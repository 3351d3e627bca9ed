#include "zelcachedquery.h"

#include <QSqlError>
#include <QVariant>

QStringList ZelStatementPool::placeholdersOf(const QString &statement)
{
    QStringList names;
    QChar quote;
    const qsizetype size = statement.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = statement.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':') || i + 1 >= size || !statement.at(i + 1).isLetterOrNumber())
            continue;
        qsizetype end = i + 1;
        while (end < size && (statement.at(end).isLetterOrNumber() || statement.at(end) == QLatin1Char('_')))
            ++end;
        const QString name = statement.mid(i, end - i);
        if (!names.contains(name))
            names.append(name);
        i = end - 1;
    }
    return names;
}

ZelCachedQuery::ZelCachedQuery(QSqlQuery &&query, const QString &statement, QStringList placeholders,
    const std::shared_ptr<ZelStatementPool> &pool)
    : m_query(std::move(query))
    , m_statement(statement)
    , m_placeholders(std::move(placeholders))
    , m_pool(pool)
{ }

ZelCachedQuery::ZelCachedQuery(ZelCachedQuery &&other) noexcept
    : m_query(std::move(other.m_query))
    , m_statement(std::move(other.m_statement))
    , m_placeholders(std::move(other.m_placeholders))
    , m_pool(std::move(other.m_pool))
{
    other.m_pool.reset();
}

ZelCachedQuery::~ZelCachedQuery()
{
    // A moved-from handle has no pool left.
    const std::shared_ptr<ZelStatementPool> pool = m_pool.lock();
    if (!pool || m_statement.isEmpty() || m_query.lastError().isValid()
        || pool->idle.size() >= ZelStatementPool::capacity)
        return;
    m_query.finish();
    // A fresh statement runs with NULL in every placeholder it was not given.
    // Cleared by name: Qt makes and looks up a name for every position
    // cleared by position, which cost more than running the statement. A
    // position no name reached is cleared by position after all.
    for (const QString &name : std::as_const(m_placeholders))
        m_query.bindValue(name, QVariant());
    const QVariantList values = m_query.boundValues();
    for (qsizetype position = 0; position < values.size(); ++position) {
        if (!values.at(position).isNull())
            m_query.bindValue(int(position), QVariant());
    }
    // A statement of this text already back in the pool (a nested use) stays
    // there; this one goes.
    pool->idle.try_emplace(m_statement, ZelStatementPool::Statement { std::move(m_query), m_placeholders });
}
