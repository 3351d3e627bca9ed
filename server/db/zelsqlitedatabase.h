#ifndef ZELSQLITEDATABASE_H
#define ZELSQLITEDATABASE_H

#include "zeldatabase.h"

struct sqlite3;

// The connection kind the server uses: SQLite through Qt's QSQLITE driver,
// with foreign keys switched on (the schema's cascades depend on them) and a
// busy timeout, so a connection waits for another one's write instead of
// failing at once.
class ZelSQLiteDataBase : public ZelDataBase
{
public:
    // How long a statement waits for a lock held by another connection.
    static constexpr int BUSY_TIMEOUT_MS = 10000;

    ZelSQLiteDataBase();

    // The open result only: a failed foreign-key pragma is logged but does not
    // make the connection count as closed.
    bool connect() override;

    // SQLite's own handle of the open connection, for reads that go around
    // Qt's driver (ZelRowCursor); null while the connection is closed. Used
    // only on the connection's thread, like the connection itself.
    sqlite3 *handle() const;

    // Whether SQLite enforces foreign keys on this connection now (the pragma
    // can fail, or be switched off by a statement).
    bool foreignKeysEnforced() const;

protected:
    bool databaseInTransaction(bool assumed) const override;
    // A transaction given the turn takes the file's write lock at its begin
    // ("begin immediate"), where SQLite waits for other connections as it
    // should: a deferred one that has read and then writes while another
    // connection writes is refused at once. One that shares its thread's turn
    // stays deferred, as it would wait for its own thread.
    QString beginStatement(bool locked, bool ownTurn) const override;
};

#endif // ZELSQLITEDATABASE_H
