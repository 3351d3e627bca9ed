#include "zeldatabase.h"

#include "logger.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QThread>
#include <QWaitCondition>

namespace {

// Guards the connection counter and the count of open transactions. It is
// never held together with anything but the construction mutex of ZelMediaDb
// (taken before it).
QMutex &transactionMutex()
{
    static QMutex mutex;
    return mutex;
}

quint64 connectionCounter = 0;
int openTransactions = 0;

// The process's turn to write in a transaction: one thread at a time, the
// waiting ones in the order they asked. A thread that holds the turn may
// open further transactions on other connections without waiting for itself.
// Taken before the transaction mutex, never while holding it.
class WriterTurn
{
public:
    // Whether the turn is this thread's now; `shared` tells that it already
    // was. False when the wait ran out.
    bool take(int waitMs, bool *shared)
    {
        QMutexLocker locker(&m_mutex);
        const Qt::HANDLE self = QThread::currentThreadId();
        *shared = m_owner == self;
        if (*shared) {
            ++m_depth;
            return true;
        }
        const quint64 ticket = m_nextTicket++;
        m_queue.append(ticket);
        const QDeadlineTimer deadline(waitMs);
        while (m_owner || m_queue.first() != ticket) {
            if (!m_changed.wait(&m_mutex, deadline) && deadline.hasExpired()) {
                m_queue.removeOne(ticket);
                m_changed.wakeAll();
                return false;
            }
        }
        m_queue.removeFirst();
        m_owner = self;
        m_depth = 1;
        return true;
    }

    void give()
    {
        QMutexLocker locker(&m_mutex);
        if (m_owner != QThread::currentThreadId() || --m_depth > 0)
            return;
        m_owner = nullptr;
        m_changed.wakeAll();
    }

    int waiting()
    {
        QMutexLocker locker(&m_mutex);
        return int(m_queue.size());
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    Qt::HANDLE m_owner = nullptr;
    int m_depth = 0;
    quint64 m_nextTicket = 0;
    QList<quint64> m_queue;
};

WriterTurn &writerTurn()
{
    static WriterTurn turn;
    return turn;
}

} // namespace

ZelDataBase::ZelDataBase(const QString &driverName)
{
    {
        QMutexLocker locker(&transactionMutex());
        m_connectionName = QStringLiteral("ZelConnection_") + QString::number(connectionCounter);
        ++connectionCounter;
    }
    m_database = QSqlDatabase::addDatabase(driverName, m_connectionName);
    setHost(QStringLiteral("localhost"), -1, QString());
}

ZelDataBase::~ZelDataBase()
{
    if (m_inTransaction) {
        // A connection that goes away with its transaction open loses the
        // transaction; keep the process-wide count true.
        Logger::warning(
            QStringLiteral("ZelDataBase: connection %1 closed with a transaction open; it is rolled back")
                .arg(m_connectionName));
        QMutexLocker locker(&transactionMutex());
        m_inTransaction = false;
        --openTransactions;
        if (m_holdsTurn) {
            m_holdsTurn = false;
            writerTurn().give();
        }
    }
    m_statements.reset();
    m_database.close();
    m_database = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool ZelDataBase::setUserInfo(const QString &userName, const QString &password)
{
    m_database.setUserName(userName);
    m_database.setPassword(password);
    return true;
}

bool ZelDataBase::setDatabaseName(const QString &name)
{
    m_database.setDatabaseName(name);
    return true;
}

bool ZelDataBase::setHost(const QString &host, int port, const QString &options)
{
    m_database.setHostName(host);
    if (port > 0 && port < 65535)
        m_database.setPort(port);
    if (!options.isEmpty())
        m_database.setConnectOptions(options);
    return true;
}

bool ZelDataBase::connect()
{
    if (m_database.isOpen())
        return true;
    return m_database.open();
}

void ZelDataBase::close()
{
    m_statements = std::make_shared<ZelStatementPool>();
    m_database.close();
}

bool ZelDataBase::isOpen() const
{
    return m_database.isOpen();
}

bool ZelDataBase::hasError() const
{
    return m_database.lastError().isValid();
}

QString ZelDataBase::lastErrorText() const
{
    return hasError() ? m_database.lastError().text() : QString();
}

QString ZelDataBase::databaseName() const
{
    return m_database.databaseName();
}

QSqlQuery ZelDataBase::exec(const QString &statement)
{
    QSqlQuery query(m_database);
    query.exec(statement);
    return query;
}

QSqlQuery ZelDataBase::prepare(const QString &statement, bool cacheable)
{
    Q_UNUSED(cacheable)
    QSqlQuery query(m_database);
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        if (query.lastError().isValid()) {
            Logger::error(QStringLiteral("***** DB prepare error: ") + query.lastError().text()
                + QStringLiteral(" *****"));
            const QString text = query.executedQuery().isEmpty() ? query.lastQuery() : query.executedQuery();
            Logger::error(QStringLiteral("***** query was: ") + text + QStringLiteral(" *****"));
        } else {
            Logger::error(QStringLiteral("***** DB prepare error: <unable to show error> *****"));
        }
    }
    return query;
}

ZelCachedQuery ZelDataBase::prepareCached(const QString &statement)
{
    if (m_statements && m_database.isOpen()) {
        const auto it = m_statements->idle.find(statement);
        if (it != m_statements->idle.end()) {
            ZelStatementPool::Statement pooled = std::move(it->second);
            m_statements->idle.erase(it);
            return ZelCachedQuery(
                std::move(pooled.query), statement, std::move(pooled.placeholders), m_statements);
        }
    }
    return ZelCachedQuery(
        prepare(statement), statement, ZelStatementPool::placeholdersOf(statement), m_statements);
}

bool ZelDataBase::begin(bool locked)
{
    if (hasOpenTransaction())
        return false;
    bool shared = false;
    const bool turn = writerTurn().take(WRITER_TURN_WAIT_MS, &shared);
    if (!turn)
        Logger::warning(QStringLiteral("ZelDataBase::begin(): %1 waited %2 s for the transactions of other "
                                       "threads; it begins regardless")
                            .arg(m_connectionName)
                            .arg(WRITER_TURN_WAIT_MS / 1000));
    QMutexLocker locker(&transactionMutex());
    const QString statement = beginStatement(locked, turn && !shared);
    // Executed under the mutex: a begin that waits for the file's lock delays
    // every other begin of the process, which keeps the count honest.
    const QSqlQuery query = exec(statement);
    const bool ok = !query.lastError().isValid();
    if (!ok)
        Logger::error(QStringLiteral("ZelDataBase::begin(): \"%1\" refused on %2: %3")
                          .arg(statement, m_connectionName, query.lastError().text()));
    if (databaseInTransaction(ok)) {
        m_inTransaction = true;
        m_holdsTurn = turn;
        ++openTransactions;
    } else if (turn) {
        writerTurn().give();
    }
    return ok && m_inTransaction;
}

QString ZelDataBase::beginStatement(bool locked, bool ownTurn) const
{
    Q_UNUSED(ownTurn)
    return locked ? QStringLiteral("begin exclusive") : QStringLiteral("begin");
}

bool ZelDataBase::commit()
{
    return finishTransaction(QStringLiteral("commit"));
}

bool ZelDataBase::rollback()
{
    return finishTransaction(QStringLiteral("rollback"));
}

bool ZelDataBase::finishTransaction(const QString &statement)
{
    // The statement runs without the mutex: a commit that waits for readers
    // must not hold up the rest of the process.
    const QSqlQuery query = exec(statement);
    const bool ok = !query.lastError().isValid();
    if (!ok)
        Logger::error(QStringLiteral("ZelDataBase: \"%1\" failed on %2: %3")
                          .arg(statement, m_connectionName, query.lastError().text()));

    QMutexLocker locker(&transactionMutex());
    const bool wasOpen = m_inTransaction;
    // A failed commit can leave the transaction open (the file was busy); a
    // failed rollback means there was nothing left to roll back.
    const bool stillOpen = databaseInTransaction(wasOpen && !ok && statement == QLatin1String("commit"));
    if (wasOpen && !stillOpen) {
        m_inTransaction = false;
        --openTransactions;
        if (m_holdsTurn) {
            m_holdsTurn = false;
            writerTurn().give();
        }
    }
    return wasOpen && ok && !stillOpen;
}

bool ZelDataBase::hasOpenTransaction() const
{
    QMutexLocker locker(&transactionMutex());
    return m_inTransaction;
}

bool ZelDataBase::isTransactionActive()
{
    QMutexLocker locker(&transactionMutex());
    return openTransactions > 0;
}

int ZelDataBase::writersWaiting()
{
    return writerTurn().waiting();
}

int ZelDataBase::openTransactionCount()
{
    QMutexLocker locker(&transactionMutex());
    return openTransactions;
}

bool ZelDataBase::databaseInTransaction(bool assumed) const
{
    return assumed;
}
