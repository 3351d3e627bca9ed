#ifndef ZELCACHEDQUERY_H
#define ZELCACHEDQUERY_H

#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>

// The prepared statements a connection keeps for reuse, by statement text.
// Only ZelDataBase and ZelCachedQuery use it.
struct ZelStatementPool
{
    // Enough for every fixed statement of the media database; statements
    // past it are prepared and dropped as before.
    static constexpr int capacity = 256;

    struct Statement
    {
        QSqlQuery query;
        // Its named placeholders (":id"), each once, read from its text.
        QStringList placeholders;
    };
    std::unordered_map<QString, Statement> idle;

    // The named placeholders of a statement's text, outside quoted parts.
    static QStringList placeholdersOf(const QString &statement);
};

// A prepared statement lent from its connection's pool for one use: bind,
// execute and read it through -> and *, like a QSqlQuery, within one scope.
// When the handle goes, the statement is reset (its read lock released, its
// bound values cleared) and goes back to the pool, so the next use of the
// same text skips SQLite's parse. A statement still lent out is never lent
// twice: a nested use of the same text gets a statement of its own. A
// statement that failed to prepare or to run is not kept.
class ZelCachedQuery
{
public:
    ZelCachedQuery(QSqlQuery &&query, const QString &statement, QStringList placeholders,
        const std::shared_ptr<ZelStatementPool> &pool);
    ZelCachedQuery(ZelCachedQuery &&other) noexcept;
    ZelCachedQuery(const ZelCachedQuery &) = delete;
    ZelCachedQuery &operator=(const ZelCachedQuery &) = delete;
    ZelCachedQuery &operator=(ZelCachedQuery &&) = delete;
    ~ZelCachedQuery();

    QSqlQuery &operator*() { return m_query; }
    const QSqlQuery &operator*() const { return m_query; }
    QSqlQuery *operator->() { return &m_query; }
    const QSqlQuery *operator->() const { return &m_query; }

private:
    QSqlQuery m_query;
    QString m_statement;
    QStringList m_placeholders;
    std::weak_ptr<ZelStatementPool> m_pool;
};

#endif // ZELCACHEDQUERY_H
