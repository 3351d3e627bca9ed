#ifndef ZELROWCURSOR_H
#define ZELROWCURSOR_H

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <memory>

struct sqlite3;
struct ZelStatementPool;
struct sqlite3_stmt;

// A forward-only walk over the rows of one statement, read straight from
// SQLite: each column is read where it stands, by position, with no QVariant
// per value and no copy of the row into a cache. Qt's driver spends most of
// a bulk read (every track, whole link tables) on exactly that.
//
// Values come out as the driver gives them: a NULL text is a null QString,
// an empty one an empty QString; a number stored as a double, a text or bytes
// converts as Qt's driver would hand it over.
//
// A cursor lives only inside the call that made it: its statement must be
// finalized before the connection closes, or the close fails.
class ZelRowCursor
{
public:
    // A null connection (the database is not open) gives a cursor that fails.
    ZelRowCursor(sqlite3 *connection, const QString &statement);
    // The same, with the statement lent from the connection's pool and given
    // back (reset, its values cleared) when the cursor goes, so a statement
    // run for every track is parsed once. A failed one is not kept.
    ZelRowCursor(
        sqlite3 *connection, const QString &statement, const std::shared_ptr<ZelStatementPool> &pool);
    ~ZelRowCursor();
    ZelRowCursor(const ZelRowCursor &) = delete;
    ZelRowCursor &operator=(const ZelRowCursor &) = delete;

    // Binds a named parameter (":idLibrary"); before the first next().
    void bindValue(const char *name, qint64 value);
    // A text as Qt's driver binds it: a null text as NULL, the rest as UTF-16.
    void bindText(const char *name, const QString &value);

    // Moves to the next row: false after the last one or on an error.
    bool next();
    // Whether the cursor stands on a row.
    bool isValid() const { return m_onRow; }
    // Whether preparing, binding or stepping failed; errorText() says why.
    bool failed() const { return !m_error.isEmpty(); }
    QString errorText() const { return m_error; }
    QString statement() const { return m_statementText; }

    bool isNull(int column) const;
    qint64 int64At(int column) const;
    double doubleAt(int column) const;
    QString textAt(int column) const;
    // The value's UTF-8 bytes, valid until the cursor moves; empty for NULL.
    QByteArrayView utf8At(int column) const;

private:
    void fail(const char *what);
    int parameter(const char *name);

    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QString m_statementText;
    std::weak_ptr<ZelStatementPool> m_pool;
    QString m_error;
    bool m_onRow = false;
    bool m_done = false;
};

#endif // ZELROWCURSOR_H
