#include "zelmediadb.h"

#include "appstoredir.h"
#include "formatutils.h"
#include "logger.h"
#include "serversettings.h"
#include "zelmediadbcache.h"
#include "zelrowcursor.h"
#include "zelsqlitedatabase.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QVariant>

const QString ZelMediaDb::CURRENT_VERSION = QStringLiteral("2012.07.12");
const QString ZelMediaDb::OLDEST_VERSION = QStringLiteral("2011.03.15");
const QString ZelMediaDb::NO_VERSION = QStringLiteral("*init*");
const QString ZelMediaDb::DATABASE_FILE_NAME = QStringLiteral("Corvane.sqlite");

namespace {

// Database/Version in the server's settings store.
const char *const VERSION_GROUP = "Database";
const char *const VERSION_NAME = "Version";

// Per file path: whether its stored version has been examined in this process
// and whether the file may be used. Guarded by the construction mutex.
QHash<QString, bool> &examinedFiles()
{
    static QHash<QString, bool> files;
    return files;
}

// SQLite keeps a rolled-back or unfinished write beside the file under these
// suffixes; they belong to the file and move with it.
const char *const SIDE_FILE_SUFFIXES[] = { "-journal", "-wal", "-shm" };

} // namespace

// ---------------------------------------------------------------------------
// Construction, the file and its schema version
// ---------------------------------------------------------------------------

QMutex &ZelMediaDb::constructionMutex()
{
    static QMutex mutex;
    return mutex;
}

ZelMediaDb::ZelMediaDb()
    : m_database(new ZelSQLiteDataBase)
{
    QMutexLocker locker(&constructionMutex());
    const QString path = databaseFilePath();
    if (!checkStoredVersionOnce(path)) {
        Logger::error(QStringLiteral("Cannot connect to database ") + path
            + QStringLiteral(": the file has no usable schema version and could not be moved aside"));
        return;
    }
    openConnection(path);
}

ZelMediaDb::~ZelMediaDb()
{
    // Closing the connection rolls an open transaction back.
    if (m_database->hasOpenTransaction())
        cache().closeJournal(true);
}

QString ZelMediaDb::databaseFilePath()
{
    return appStoreDir() + DATABASE_FILE_NAME;
}

QString ZelMediaDb::readVersion()
{
    QString version
        = ServerSettings::value(QLatin1String(VERSION_NAME), NO_VERSION, QLatin1String(VERSION_GROUP))
              .toString();
    if (version == NO_VERSION) {
        // Installations before the settings moved kept the version in a store
        // of their own; it is read, never written.
        version = QSettings(QStringLiteral("Corvane"), QStringLiteral("Database"))
                      .value(QStringLiteral("Version"), NO_VERSION)
                      .toString();
    }
    return version;
}

bool ZelMediaDb::writeVersion(const QString &version)
{
    if (ServerSettings::setValue(QLatin1String(VERSION_NAME), version, QLatin1String(VERSION_GROUP)))
        return true;
    // The file is then taken for its older version at the next start and
    // its steps run again.
    Logger::error(QStringLiteral("ZelMediaDb::writeVersion: the schema version %1 could not be stored in the "
                                 "settings store")
                      .arg(version));
    return false;
}

bool ZelMediaDb::checkStoredVersionOnce(const QString &path)
{
    auto found = examinedFiles().constFind(path);
    if (found != examinedFiles().constEnd())
        return found.value();

    bool usable = true;
    const QString version = readVersion();
    if (version < OLDEST_VERSION) {
        // Without a version we cannot tell what the file holds, so it is
        // replaced by a new one; but it may be the user's whole library (the
        // settings were reset, for instance), so it is kept under a dated name.
        if (QFile::exists(path))
            usable = moveFileAside(path);
        if (usable)
            writeVersion(OLDEST_VERSION);
    }
    examinedFiles().insert(path, usable);
    return usable;
}

bool ZelMediaDb::moveFileAside(const QString &path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString backup = path + QStringLiteral(".backup-") + stamp;
    for (int n = 1; QFile::exists(backup); ++n)
        backup = path + QStringLiteral(".backup-") + stamp + QLatin1Char('-') + QString::number(n);

    if (!QFile::rename(path, backup)) {
        Logger::error(QStringLiteral(
            "ZelMediaDb: no schema version is stored for %1 and it cannot be moved aside to %2; "
            "the file is left as it is and not opened")
                          .arg(path, backup));
        return false;
    }
    for (const char *suffix : SIDE_FILE_SUFFIXES) {
        const QString side = path + QLatin1String(suffix);
        if (QFile::exists(side) && !QFile::rename(side, backup + QLatin1String(suffix)))
            Logger::error(
                QStringLiteral("ZelMediaDb: cannot move %1 beside the backup %2").arg(side, backup));
    }
    Logger::warning(
        QStringLiteral("ZelMediaDb: no schema version is stored for %1; the file was moved aside to %2 "
                       "and a new database is created")
            .arg(path, backup));
    return true;
}

void ZelMediaDb::openConnection(const QString &path)
{
    m_database->setDatabaseName(path);
    if (!m_database->connect()) {
        Logger::error(QStringLiteral("Cannot connect to database ") + path + QStringLiteral(": ")
            + m_database->lastErrorText());
        return;
    }
    // A file that holds no table has nothing to lose: a new file, or one whose
    // creation was rolled back.
    if (!hasSchema())
        createNewFile();
    executeStatement(QStringLiteral("PRAGMA synchronous = OFF;"));
    executeStatement(QStringLiteral("PRAGMA temp_store = MEMORY;"));
}

bool ZelMediaDb::hasSchema()
{
    QSqlQuery query = prepare(QStringLiteral("select count(*) from sqlite_master where type = 'table'"));
    // A file that cannot be read (not a database) is left alone.
    return getFirstId(query, -1) != 0;
}

void ZelMediaDb::createNewFile()
{
    if (!beginTransaction()) {
        Logger::error(QStringLiteral("ZelMediaDb: cannot create the database %1").arg(databaseFilePath()));
        return;
    }
    // The version is stored only once the whole file is made and committed:
    // a file stamped current but half made would never be completed.
    if (createDatabase() && commitTransaction()) {
        writeVersion(CURRENT_VERSION);
        return;
    }
    rollbackTransaction();
    Logger::error(
        QStringLiteral("ZelMediaDb: creating the database %1 failed; nothing of it was kept and the next "
                       "start tries again")
            .arg(databaseFilePath()));
}

bool ZelMediaDb::isOpen() const
{
    return m_database->isOpen();
}

ZelDataBase *ZelMediaDb::connection() const
{
    return m_database.get();
}

sqlite3 *ZelMediaDb::sqliteHandle() const
{
    return m_database->handle();
}

// ---------------------------------------------------------------------------
// Transactions and statement helpers
// ---------------------------------------------------------------------------

bool ZelMediaDb::isTransactionActive()
{
    return ZelDataBase::isTransactionActive();
}

bool ZelMediaDb::beginTransaction()
{
    if (!m_database->isOpen())
        return false;
    // What was known of the tracks of an earlier transaction may have been
    // changed by other connections since.
    m_linklessTracks.clear();
    if (!m_database->begin(false)) {
        Logger::error(QStringLiteral("[DB] Unable to begin a transaction"));
        return false;
    }
    cache().openJournal();
    return true;
}

bool ZelMediaDb::hasOpenTransaction() const
{
    return m_database && m_database->hasOpenTransaction();
}

bool ZelMediaDb::beginLockedTransaction()
{
    if (!m_database->isOpen())
        return false;
    // What was known of the tracks of an earlier transaction may have been
    // changed by other connections since.
    m_linklessTracks.clear();
    if (!m_database->begin(true)) {
        Logger::error(QStringLiteral("[DB] Unable to begin a locked transaction"));
        return false;
    }
    cache().openJournal();
    return true;
}

bool ZelMediaDb::commitTransaction()
{
    if (!m_database->isOpen())
        return false;
    // Only a transaction of this object has a journal to close.
    const bool wasOpen = m_database->hasOpenTransaction();
    if (m_mustRollBack) {
        Logger::error(
            QStringLiteral("[DB] A transaction whose failed part could not be undone is not committed"));
        rollbackTransaction();
        return false;
    }
    if (!m_database->commit()) {
        Logger::error(QStringLiteral("[DB] Unable to commit a transaction"));
        // A commit that failed may have ended the transaction all the same
        // (SQLite rolls back on some errors): then nothing of it is in the file.
        if (wasOpen && !m_database->hasOpenTransaction())
            cache().closeJournal(true);
        return false;
    }
    if (wasOpen)
        cache().closeJournal(false);
    if (!m_pendingVersion.isEmpty()) {
        writeVersion(m_pendingVersion);
        m_pendingVersion.clear();
    }
    return true;
}

bool ZelMediaDb::rollbackTransaction()
{
    if (!m_database->isOpen())
        return false;
    m_pendingVersion.clear();
    m_mustRollBack = false;
    // The cache followed the writes as they ran; what they set is no longer
    // in the file.
    if (m_database->hasOpenTransaction())
        cache().closeJournal(true);
    if (!m_database->rollback()) {
        Logger::error(QStringLiteral("[DB] Unable to rollback a transaction"));
        return false;
    }
    return true;
}

void ZelMediaDb::stampVersion(const QString &version)
{
    if (m_database->hasOpenTransaction())
        m_pendingVersion = version;
    else
        writeVersion(version);
}

QSqlQuery ZelMediaDb::prepare(const QString &statement) const
{
    return m_database->prepare(statement);
}

ZelCachedQuery ZelMediaDb::prepareCached(const QString &statement) const
{
    return m_database->prepareCached(statement);
}

bool ZelMediaDb::executeStatement(const QString &statement)
{
    QSqlQuery query = prepare(statement);
    if (query.exec())
        return true;
    reportError(query);
    return false;
}

namespace {
thread_local quint64 refusedStatements = 0;
} // namespace

quint64 ZelMediaDb::refusedStatementCount()
{
    return refusedStatements;
}

void ZelMediaDb::reportError(const QSqlQuery &query)
{
    if (!query.lastError().isValid())
        return;
    ++refusedStatements;
    Logger::error(QStringLiteral("***** DB error *****"));
    Logger::error(QStringLiteral("> with a message: ") + query.lastError().text());
    Logger::error(QStringLiteral("> query was: ") + boundQueryText(query));
    Logger::error(QStringLiteral("***** end of error *****"));
}

void ZelMediaDb::reportError(const ZelRowCursor &cursor)
{
    if (!cursor.failed())
        return;
    ++refusedStatements;
    Logger::error(QStringLiteral("***** DB error *****"));
    Logger::error(QStringLiteral("> with a message: ") + cursor.errorText());
    Logger::error(QStringLiteral("> query was: ") + cursor.statement());
    Logger::error(QStringLiteral("***** end of error *****"));
}

QString ZelMediaDb::boundQueryText(const QSqlQuery &query)
{
    static const QRegularExpression placeholder(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    // Credentials of network shares are bound like any other value; they
    // must never reach the log.
    static const QRegularExpression secret(
        QStringLiteral("password|passwd|login|secret"), QRegularExpression::CaseInsensitiveOption);
    const QString text = query.lastQuery();
    QString result;
    result.reserve(text.size());
    qsizetype done = 0;
    // One pass over whole placeholders: ":id" is not replaced inside
    // ":idAlbum", and a value that itself contains ":name" stays as it is.
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(0);
        const QVariant value = query.boundValue(name);
        result += QStringView(text).mid(done, match.capturedStart() - done);
        if (secret.match(name).hasMatch())
            result += QStringLiteral("'***'");
        else if (name.compare(QLatin1String(":url"), Qt::CaseInsensitive) == 0)
            // A station's address may carry a user, a password or a key.
            result += QLatin1Char('\'') + addressWithoutSecrets(value.toString()) + QLatin1Char('\'');
        else
            result += QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
        done = match.capturedEnd();
    }
    result += QStringView(text).mid(done);
    return result;
}

qint64 ZelMediaDb::insertAndGetId(QSqlQuery &query)
{
    if (query.exec()) {
        const QVariant id = query.lastInsertId();
        if (id.isValid())
            return id.toLongLong();
    }
    reportError(query);
    return -1;
}

QList<qint64> ZelMediaDb::getIds(QSqlQuery &query)
{
    QList<qint64> ids;
    if (!query.isActive() && !query.exec()) {
        reportError(query);
        return ids;
    }
    while (query.next())
        ids.append(query.value(0).toLongLong());
    return ids;
}

qint64 ZelMediaDb::getFirstId(QSqlQuery &query, qint64 defaultValue)
{
    const QList<qint64> ids = getIds(query);
    return ids.isEmpty() ? defaultValue : ids.first();
}

QStringList ZelMediaDb::getStrings(QSqlQuery &query)
{
    QStringList strings;
    if (!query.isActive() && !query.exec()) {
        reportError(query);
        return strings;
    }
    while (query.next())
        strings.append(query.value(0).toString());
    return strings;
}

QString ZelMediaDb::getFirstString(QSqlQuery &query, const QString &defaultValue)
{
    const QStringList strings = getStrings(query);
    return strings.isEmpty() ? defaultValue : strings.first();
}

bool ZelMediaDb::deleteById(const QString &table, const QString &keyColumn, qint64 id)
{
    // From the connection's pool: a scan deletes the old link rows of every
    // track it stores, and parsing the statement each time cost more than
    // running it.
    ZelCachedQuery statement
        = prepareCached(QStringLiteral("delete from %1 where %2 = :id").arg(table, keyColumn));
    QSqlQuery &query = *statement;
    query.bindValue(QStringLiteral(":id"), id);
    if (query.exec())
        return true;
    reportError(query);
    return false;
}
