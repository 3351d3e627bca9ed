#ifndef ZELDATABASE_H
#define ZELDATABASE_H

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

#include "zelcachedquery.h"

class QMutex;

// One named connection of the server to its database. Every ZelMediaDb owns
// one; a connection is used only on the thread that made it. Names are
// "ZelConnection_" followed by a process-wide counter and are never reused,
// so a connection removed on one thread can never be confused with a new one
// made on another.
//
// Transactions do not nest: begin() on a connection that has one open is
// refused. Transactions of different threads take turns, in the order they
// began: SQLite lets one connection write at a time, refuses at once a write
// from a transaction that has read while another one writes, and its busy
// handler polls, so a batch that commits and begins again at once would
// always win over a writer that has been waiting. The process keeps a count of connections with an open
// transaction (isTransactionActive()), which lets optional writers stay out of the way of a running batch.
class ZelDataBase
{
public:
    explicit ZelDataBase(const QString &driverName);
    virtual ~ZelDataBase();

    ZelDataBase(const ZelDataBase &) = delete;
    ZelDataBase &operator=(const ZelDataBase &) = delete;

    bool setUserInfo(const QString &userName, const QString &password);
    // For SQLite the database name is the file path.
    bool setDatabaseName(const QString &name);
    // The port is set only when it lies in 1..65534, the options only when
    // they are not empty.
    bool setHost(const QString &host, int port, const QString &options);

    // True at once when the connection is already open.
    virtual bool connect();
    void close();
    bool isOpen() const;
    bool hasError() const;
    QString lastErrorText() const;
    QString connectionName() const { return m_connectionName; }
    QString databaseName() const;

    // Runs the statement at once on this connection.
    QSqlQuery exec(const QString &statement);

    // A forward-only query prepared for the statement. A statement that cannot
    // be prepared is logged and comes back unprepared, so its execution fails
    // and the caller's error report shows it too. Statements are prepared
    // anew at every call: a QSqlQuery can no longer be shared cheaply between
    // callers, and the SQLite driver never let a prepared statement be reused
    // through the old cache anyway. `cacheable` is kept for the callers' sake.
    QSqlQuery prepare(const QString &statement, bool cacheable = true);
    // The same statement from this connection's pool of prepared statements
    // (see ZelCachedQuery): for statements run over and over, such as the
    // look-ups and writes of a library scan, where SQLite's parse of the
    // text cost about a fifth of the scan. The handle must stay in the
    // caller's scope; a query that outlives it is made with prepare().
    ZelCachedQuery prepareCached(const QString &statement);
    // The pool itself, for statements read straight from SQLite
    // (ZelRowCursor); replaced when the connection closes.
    std::shared_ptr<ZelStatementPool> statementPool() const { return m_statements; }

    // begin() answers false when this connection already has a transaction
    // open or when the database refuses the statement (for instance "begin
    // exclusive" while another connection holds the file); a refused begin
    // leaves no transaction counted. commit() and rollback() answer true only
    // when they ended a transaction that this connection had open. After a
    // failed commit the transaction may still be open: the caller rolls back.
    bool begin(bool locked);
    bool commit();
    bool rollback();
    bool hasOpenTransaction() const;

    // Whether any connection of the process has a transaction open.
    static bool isTransactionActive();
    static int openTransactionCount();
    // How many threads wait for their turn to begin a transaction.
    static int writersWaiting();

    // How long a begin waits for the transactions of other threads before it
    // goes on regardless (a batch that never ends must not stop the rest).
    static constexpr int WRITER_TURN_WAIT_MS = 30000;

protected:
    QSqlDatabase &database() { return m_database; }
    const QSqlDatabase &database() const { return m_database; }

    // Whether the database itself is inside a transaction on this connection.
    // A driver that cannot tell answers `assumed`, what the statement results
    // suggest.
    virtual bool databaseInTransaction(bool assumed) const;
    // The statement that opens a transaction. `ownTurn` is true when this
    // connection has just been given the process's turn to write, false when
    // another transaction of this thread holds it or the wait for it ran out.
    virtual QString beginStatement(bool locked, bool ownTurn) const;

private:
    bool finishTransaction(const QString &statement);

    QSqlDatabase m_database;
    // Released before the connection closes: Qt wants no statement left on
    // a connection it removes.
    std::shared_ptr<ZelStatementPool> m_statements = std::make_shared<ZelStatementPool>();
    bool m_inTransaction = false;
    // Whether the open transaction holds a share of the process's turn to
    // write (given back when it ends).
    bool m_holdsTurn = false;
    QString m_connectionName;
};

#endif // ZELDATABASE_H
