/*
 * Opens a SQLite connection with a busy timeout and foreign keys on, and asks SQLite itself about
 * its state. The state checks go through handle(), which is null when the database is not open,
 * and have an answer for that case.
 */
#include "zelsqlitedatabase.h"

#include "logger.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

ZelSQLiteDataBase::ZelSQLiteDataBase()
    : ZelDataBase(QStringLiteral("QSQLITE"))
{ }

bool ZelSQLiteDataBase::connect()
{
    if (isOpen())
        return true;
    // Done before the open, when Qt reads the connect options; a timeout already given is kept.
    if (!database().connectOptions().contains(QLatin1String("QSQLITE_BUSY_TIMEOUT"))) {
        QString options = database().connectOptions();
        if (!options.isEmpty())
            options += QLatin1Char(';');
        options += QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BUSY_TIMEOUT_MS);
        database().setConnectOptions(options);
    }
    const bool opened = ZelDataBase::connect();
    // SQLite holds this setting per connection, so it is sent after each open.
    QSqlQuery query = prepare(QStringLiteral("pragma foreign_keys = on;"));
    if (!query.exec())
        Logger::error(
            QStringLiteral("ZelSQLiteDataBase::connect(): unable to enable foreign_keys in SQLite"));
    return opened;
}

sqlite3 *ZelSQLiteDataBase::handle() const
{
    if (!isOpen() || !database().driver())
        return nullptr;
    const QVariant handle = database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    // The variant stores the pointer itself, so its data is a pointer to that pointer.
    return *static_cast<sqlite3 *const *>(handle.constData());
}

bool ZelSQLiteDataBase::foreignKeysEnforced() const
{
    sqlite3 *connection = handle();
    int enforced = 0;
    // Passing -1 reads the setting without changing it.
    return connection
        && sqlite3_db_config(connection, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &enforced) == SQLITE_OK
        && enforced != 0;
}

QString ZelSQLiteDataBase::beginStatement(bool locked, bool ownTurn) const
{
    // Takes the write lock at the start, so the transaction need not upgrade from reading to
    // writing midway, where SQLite may refuse.
    if (!locked && ownTurn)
        return QStringLiteral("begin immediate");
    return ZelDataBase::beginStatement(locked, ownTurn);
}

bool ZelSQLiteDataBase::databaseInTransaction(bool assumed) const
{
    // SQLite knows exactly whether a transaction is open: outside one it is
    // in autocommit mode. Asking it keeps the flag true when a commit was
    // refused (still open) or rolled back by SQLite itself (closed).
    sqlite3 *connection = handle();
    if (!connection)
        return assumed;
    return sqlite3_get_autocommit(connection) == 0;
}
