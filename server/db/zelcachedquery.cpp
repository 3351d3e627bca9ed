#include "zelcachedquery.h"

#include <QSqlError>
#include <QVariant>

ZelCachedQuery::ZelCachedQuery(
    QSqlQuery &&query, const QString &statement, const std::shared_ptr<ZelStatementPool> &pool)
    : m_query(std::move(query))
    , m_statement(statement)
    , m_pool(pool)
{ }

ZelCachedQuery::ZelCachedQuery(ZelCachedQuery &&other) noexcept
    : m_query(std::move(other.m_query))
    , m_statement(std::move(other.m_statement))
    , m_pool(std::move(other.m_pool))
{
    other.m_pool.reset();
}

ZelCachedQuery::~ZelCachedQuery()
{
    // A moved-from handle has no pool left.
    const std::shared_ptr<ZelStatementPool> pool = m_pool.lock();
    if (!pool || m_statement.isEmpty() || m_query.lastError().isValid() || pool->idle.count(m_statement) != 0
        || pool->idle.size() >= ZelStatementPool::capacity)
        return;
    m_query.finish();
    // A fresh statement runs with NULL in every placeholder it was not given.
    const qsizetype bound = m_query.boundValues().size();
    for (qsizetype position = 0; position < bound; ++position)
        m_query.bindValue(int(position), QVariant());
    pool->idle.emplace(m_statement, std::move(m_query));
}
