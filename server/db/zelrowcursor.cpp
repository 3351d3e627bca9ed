#include "zelrowcursor.h"

#include "zelcachedquery.h"

#include <QVariant>

#include <sqlite3.h>

ZelRowCursor::ZelRowCursor(sqlite3 *connection, const QString &statement)
    : ZelRowCursor(connection, statement, nullptr)
{ }

ZelRowCursor::ZelRowCursor(
    sqlite3 *connection, const QString &statement, const std::shared_ptr<ZelStatementPool> &pool)
    : m_connection(connection)
    , m_statementText(statement)
    , m_pool(pool)
{
    if (!m_connection) {
        m_error = QStringLiteral("Driver not loaded");
        return;
    }
    if (pool) {
        const auto it = pool->idleDirect.find(statement);
        if (it != pool->idleDirect.end()) {
            m_statement = it->second;
            pool->idleDirect.erase(it);
            return;
        }
    }
    const QByteArray text = statement.toUtf8();
    if (sqlite3_prepare_v2(m_connection, text.constData(), int(text.size()), &m_statement, nullptr)
            != SQLITE_OK
        || !m_statement) {
        fail("Unable to prepare the statement");
    }
}

ZelRowCursor::~ZelRowCursor()
{
    const std::shared_ptr<ZelStatementPool> pool = m_pool.lock();
    if (m_statement && pool && !failed() && pool->idleDirect.size() < ZelStatementPool::capacity
        && sqlite3_reset(m_statement) == SQLITE_OK && sqlite3_clear_bindings(m_statement) == SQLITE_OK
        && pool->idleDirect.try_emplace(m_statementText, m_statement).second) {
        return;
    }
    sqlite3_finalize(m_statement);
}

void ZelRowCursor::fail(const char *what)
{
    m_error = QString::fromUtf8(what);
    if (m_connection)
        m_error += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_connection));
    m_onRow = false;
    m_done = true;
}

int ZelRowCursor::parameter(const char *name)
{
    if (failed())
        return 0;
    const int index = sqlite3_bind_parameter_index(m_statement, name);
    if (index == 0)
        fail("Unable to bind a value");
    return index;
}

void ZelRowCursor::bindValue(const char *name, qint64 value)
{
    const int index = parameter(name);
    if (index != 0 && sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        fail("Unable to bind a value");
}

void ZelRowCursor::bindText(const char *name, const QString &value)
{
    const int index = parameter(name);
    if (index == 0)
        return;
    const int result = value.isNull() ? sqlite3_bind_null(m_statement, index)
                                      : sqlite3_bind_text16(m_statement, index, value.utf16(),
                                          int(value.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    if (result != SQLITE_OK)
        fail("Unable to bind a value");
}

bool ZelRowCursor::next()
{
    if (m_done || failed())
        return false;
    const int result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    m_onRow = false;
    m_done = true;
    if (result != SQLITE_DONE)
        fail("Unable to fetch row");
    return false;
}

bool ZelRowCursor::isNull(int column) const
{
    return !m_onRow || sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 ZelRowCursor::int64At(int column) const
{
    if (!m_onRow)
        return 0;
    // A value of another type than an integer converts as Qt's driver hands
    // it over (a double rounded, a text or bytes only when the whole of it
    // is a number), so a row reads the same here as through a QSqlQuery.
    // SQLite's own conversion took the leading digits of a text and cut a
    // double short, and a track read again after its cached record went
    // changed its album, duration or numbers.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column)).toLongLong();
    case SQLITE_TEXT:
        return QVariant(textAt(column)).toLongLong();
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(m_statement, column))).toLongLong();
    }
    default:
        return sqlite3_column_int64(m_statement, column);
    }
}

double ZelRowCursor::doubleAt(int column) const
{
    return m_onRow ? sqlite3_column_double(m_statement, column) : 0.0;
}

QByteArrayView ZelRowCursor::utf8At(int column) const
{
    if (!m_onRow)
        return QByteArrayView();
    // The text first, then its size: the order SQLite's documentation asks
    // for, since asking for the text may convert the value.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

QString ZelRowCursor::textAt(int column) const
{
    if (isNull(column))
        return QString();
    const QByteArrayView bytes = utf8At(column);
    // An empty value is an empty text, not a null one, as Qt's driver gives it.
    if (bytes.isEmpty())
        return QStringLiteral("");
    return QString::fromUtf8(bytes);
}
