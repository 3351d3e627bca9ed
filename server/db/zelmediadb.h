#ifndef ZELMEDIADB_H
#define ZELMEDIADB_H

#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>

class QMutex;
class ZelDataBase;
class ZelEditedListItem;
class ZelGenre;
class ZelSQLiteDataBase;

// The server's database object. Every thread that uses the database makes its
// own ZelMediaDb, which owns one connection to appStoreDir() + "Corvane.sqlite".
// The main thread's object lives for the whole run; workers make one per task,
// scan or request. Failures are logged and answered as false, -1, a default
// record or an empty list; nothing here throws.
//
// The class is split over several source files by table group; keep each
// group below in its own section.
class ZelMediaDb
{
public:
    // ---------------------------------------------------------------------
    // Construction, the file and its schema version (zelmediadb.cpp)
    // ---------------------------------------------------------------------

    // Schema versions are dates "yyyy.MM.dd", compared as text.
    static const QString CURRENT_VERSION; // "2012.07.12"
    static const QString OLDEST_VERSION;  // "2011.03.15", the oldest that can be upgraded
    static const QString NO_VERSION;      // "*init*", sorts before every date
    static const QString DATABASE_FILE_NAME; // "Corvane.sqlite"

    // Opens the file, creating it (tables, indices, default genres) when it is
    // new. The stored version is examined once per process and file: a file
    // without a usable version is moved aside to a dated backup, never deleted.
    // A failure is logged and leaves an object whose statements fail.
    ZelMediaDb();
    virtual ~ZelMediaDb();

    ZelMediaDb(const ZelMediaDb &) = delete;
    ZelMediaDb &operator=(const ZelMediaDb &) = delete;

    // appStoreDir() + "Corvane.sqlite".
    static QString databaseFilePath();

    // The version in the setting Database/Version; when absent, the key
    // Version of the older store (organisation "Corvane", application
    // "Database"), which is only read; NO_VERSION when neither holds one.
    static QString readVersion();
    static void writeVersion(const QString &version);

    bool isOpen() const;
    ZelDataBase *connection() const;

    // ---------------------------------------------------------------------
    // Transactions and statement helpers (zelmediadb.cpp)
    // ---------------------------------------------------------------------

    bool beginTransaction();
    // "begin exclusive": used by the start-up maintenance.
    bool beginLockedTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // A forward-only query on this object's connection, prepared anew.
    QSqlQuery prepare(const QString &statement) const;

    // Logs a failed statement in four lines ("***** DB error *****", the
    // message, the statement with its bound values, "***** end of error
    // *****"); a query without an error logs nothing.
    static void reportError(const QSqlQuery &query);
    // The statement with every bound value written in its placeholder's place.
    // Values bound to credentials (":login", ":password" and the like) are
    // never written out.
    static QString boundQueryText(const QSqlQuery &query);

    // Executes a prepared and bound insert; the new row id, or -1 after the
    // error report.
    qint64 insertAndGetId(QSqlQuery &query);
    // The first column of every row as ids or texts. A query not yet executed
    // is executed first; a failure is reported and gives an empty list.
    static QList<qint64> getIds(QSqlQuery &query);
    static qint64 getFirstId(QSqlQuery &query, qint64 defaultValue);
    static QStringList getStrings(QSqlQuery &query);
    static QString getFirstString(QSqlQuery &query, const QString &defaultValue);
    // "delete from <table> where <keyColumn> = :id". Table and column are
    // names from this code, never from outside input.
    bool deleteById(const QString &table, const QString &keyColumn, qint64 id);

    // ---------------------------------------------------------------------
    // Schema and default genre tree (zelmediadb_schema.cpp)
    // ---------------------------------------------------------------------

    bool createDatabase();
    bool createTables();
    bool createIndices();
    // Drops every index but SQLite's own ("sqlite_autoindex..."): used by the
    // schema upgrade before it creates the indices again.
    bool dropIndices();
    bool fillDefaultGenres();

    // The default genre list: a name beginning with "*" opens a top genre,
    // every other name is a child of the last top genre before it.
    static const QStringList &defaultGenreList();

    // The CREATE TABLE statement a new file uses for the table; empty for a
    // table a new file does not have.
    static QString createTableStatement(const QString &table);

    // ---------------------------------------------------------------------
    // Storing records (zelmediadb_stores.cpp)
    // ---------------------------------------------------------------------

    // Inserts the genre as a new row (no look-up for an existing one) and
    // writes the new id into it, -1 when refused (empty name) or failed.
    bool insertGenre(ZelGenre &genre);

    // ---------------------------------------------------------------------
    // Schema upgrade ladder (zelmediadb_upgrade.cpp)
    // ---------------------------------------------------------------------

    // Brings a file of an older schema version to CURRENT_VERSION, one dated
    // step after another. Each step is all or nothing: a step that fails is
    // rolled back and the ladder stops there, with the version of the last
    // step that succeeded stored, so the next start resumes at the failed
    // step. Inside a transaction of this object the versions are stored only
    // once it commits. Answers whether every step succeeded (true also when
    // there was nothing to do, or the file is newer than this program).
    bool upgradeDatabase();

    // ---------------------------------------------------------------------
    // Start-up maintenance (zelmediadb_maintenance.cpp)
    // ---------------------------------------------------------------------

    // Once per start, on the main thread's object before anything else uses
    // the database: the summary, then in one exclusive transaction the
    // upgrade, the orphan clean-up and the sanity check. Answers false when
    // any of them failed; what succeeded is committed all the same.
    bool serviceDatabase();
    bool cleanOrphans();
    // Reports anomalies in the log; repairs nothing.
    bool checkSanity();
    void logSummary();

    // ---------------------------------------------------------------------
    // Editing tag-value lists (zelmediadb_listedit.cpp)
    // ---------------------------------------------------------------------

    // The kinds of tag-value lists: "artist", "composer", "grouping",
    // "conductor", "orchestra", "instrument" and "genre".
    static const QStringList &listKinds();

    // Every entry of the kind's table; for "genre" each top genre followed by
    // its sub-genres by name. An unknown kind is refused with an error line.
    QList<ZelEditedListItem> getListEntries(const QString &kind);

    // Applies an edited list in order: deletes, renames (merging entries that
    // then share a name template, and their track links, into the edited
    // one) and additions (the ids of added genres are written back into
    // items). Every track whose entry changed, or was merged away, is taken
    // out of the published category tree first; the answer holds their ids
    // so the caller puts them back once its transaction has committed.
    // Runs inside the caller's transaction. An unknown kind is refused with
    // an error line and changes nothing.
    QSet<qint64> changeListEntry(const QString &kind, QList<ZelEditedListItem> &items);

protected:
    // Held for the whole of every construction and of the schema upgrade.
    // Not recursive: nothing under it may construct a ZelMediaDb.
    static QMutex &constructionMutex();

private:
    // Prepares, executes and reports one statement; whether it succeeded.
    bool executeStatement(const QString &statement);
    // The stored version is examined once per process for each file path;
    // false when the file cannot be used (it could not be moved aside).
    static bool checkStoredVersionOnce(const QString &path);
    static bool moveFileAside(const QString &path);
    void openConnection(const QString &path);
    bool hasSchema();
    void createNewFile();
    // Stores a schema version reached by the upgrade: at once outside a
    // transaction, else when this object's transaction commits, so a stored
    // version never runs ahead of what the file holds.
    void stampVersion(const QString &version);

    QString m_pendingVersion;

    std::unique_ptr<ZelSQLiteDataBase> m_database;
};

#endif // ZELMEDIADB_H
