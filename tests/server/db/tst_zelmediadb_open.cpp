/*
 * Checks what constructing a ZelMediaDb does to the database file and to the stored schema
 * version: the file may be created, kept, moved aside or left alone. The tests prepare a scratch
 * folder, a file or a version, construct the object, and then compare file, log and settings with
 * what the case calls for. The version is held in settings and not in the database, so file and
 * version can be set up independently, and init() has to clear the version between tests. Objects
 * are often closed in an inner block, because a second construction on the same path is the thing
 * being tested.
 */
#include "logcapture.h"
#include "mediadbrows.h"
#include "scratchstore.h"
#include "serversettings.h"
#include "zeldatabase.h"
#include "zelmediadb.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using DbRows::number;

namespace {

// Reads the settings directly instead of calling ZelMediaDb::readVersion(), whose fallback to the
// older store would hide a version that was not stamped. A missing key gives an empty string.
QString storedVersion()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"))
        .value(QStringLiteral("Database/Version"))
        .toString();
}

// Organisation and application differ from those in storedVersion(), so this writes a separate
// store. sync() writes the value out at once.
void setOlderStoreVersion(const QString &version)
{
    QSettings older(QStringLiteral("Corvane"), QStringLiteral("Database"));
    older.setValue(QStringLiteral("Version"), version);
    older.sync();
}

// A database file of our own at path holding one marker row, made without
// ZelMediaDb.
void writeMarkerFile(const QString &path, const QString &marker)
{
    {
        // The connection has its own name so that it does not replace the default one. The inner
        // block destroys db and query before removeDatabase(), which otherwise warns that the
        // connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("marker"));
        db.setDatabaseName(path);
        // QVERIFY returns from this helper only: the failure is recorded, but the calling test
        // runs on.
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("create table Marker (Text VARCHAR)")));
        QVERIFY(query.prepare(QStringLiteral("insert into Marker (Text) values (:text)")));
        query.bindValue(QStringLiteral(":text"), marker);
        QVERIFY(query.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("marker"));
}

// Gives a null string if the file cannot be opened, has no Marker table or has no row, so a
// comparison with the expected text then fails.
QString readMarker(const QString &path)
{
    QString marker;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("marker"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("select Text from Marker")) && query.next())
                marker = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("marker"));
    return marker;
}

// The pattern also matches the moved journal, so one database moved together with its journal
// counts as two names. The names come without their folder.
QStringList backups(const ScratchStore &store)
{
    return QDir(store.dir()).entryList({ QStringLiteral("Corvane.sqlite.backup-*") }, QDir::Files);
}

} // namespace

class TestZelMediaDbOpen : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and again before each data row, so no case sees
    // the version an earlier one stamped.
    void init() { ScratchStore::clearStoredVersions(); }

    void readVersionFallsBack()
    {
        // With neither store filled, readVersion() answers this marker instead of an empty string.
        // The steps below then add the older store, and after it the current one, which wins:
        // 2011.05.23 first, 2012.01.01 afterwards.
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("*init*"));
        setOlderStoreVersion(QStringLiteral("2011.05.23"));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2011.05.23"));
        ZelMediaDb::writeVersion(QStringLiteral("2012.01.01"));
        QCOMPARE(ZelMediaDb::readVersion(), QStringLiteral("2012.01.01"));
        // The older store is only read.
        QCOMPARE(
            QSettings(QStringLiteral("Corvane"), QStringLiteral("Database")).value(QStringLiteral("Version")),
            QVariant(QStringLiteral("2011.05.23")));
    }

    void firstStartCreatesTheFile()
    {
        ScratchStore store;
        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        QVERIFY(QFile::exists(store.databasePath()));
        QCOMPARE(storedVersion(), QStringLiteral("2012.07.12"));
        // The default genres amount to 284 rows. Other tests use the same count to tell that a
        // file was filled, and filled only once.
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QVERIFY(log.contains(QStringLiteral("Creating tables...")));
        QVERIFY(log.contains(QStringLiteral("Creating indices...")));
        QVERIFY(log.contains(QStringLiteral("Filling default genres...")));
        QVERIFY(backups(store).isEmpty());
        QVERIFY(log.errors().isEmpty());
    }

    void reopeningKeepsData()
    {
        ScratchStore store;
        {
            // The block closes the first object before the file is opened again.
            ZelMediaDb db;
            QSqlQuery insert = db.prepare(QStringLiteral("insert into Artist (Name) values ('Kept')"));
            QVERIFY(insert.exec());
        }
        // Capturing starts only now, since the first construction logs "Creating tables..." itself
        // and would spoil the check below.
        LogCapture log;
        ZelMediaDb again;
        QCOMPARE(number(again, QStringLiteral("select count(*) from Artist where Name = 'Kept'")), qint64(1));
        QCOMPARE(number(again, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QVERIFY(!log.contains(QStringLiteral("Creating tables...")));
        QCOMPARE(storedVersion(), QStringLiteral("2012.07.12"));
    }

    // Without a usable version the file is replaced by a new one, but the old
    // file is kept under a dated name and the move is logged.
    void fileWithoutVersionIsMovedAside_data()
    {
        // A null string leaves both stores empty. 2010.12.31 lies before 2011.03.15, the oldest
        // version that versionsThatKeepTheFile() expects to be kept.
        QTest::addColumn<QString>("olderVersion");
        QTest::newRow("no version at all") << QString();
        QTest::newRow("too old") << QStringLiteral("2010.12.31");
    }

    void fileWithoutVersionIsMovedAside()
    {
        QFETCH(QString, olderVersion);
        ScratchStore store;
        writeMarkerFile(store.databasePath(), QStringLiteral("my library"));
        // SQLite finds a journal by the name of its database, so one left behind would be taken as
        // belonging to the new file. Even an empty journal must therefore move along.
        QFile journal(store.databasePath() + QStringLiteral("-journal"));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        journal.close();
        if (!olderVersion.isEmpty())
            setOlderStoreVersion(olderVersion);

        LogCapture log;
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        const QStringList moved = backups(store);
        QCOMPARE(moved.size(), 2); // the file and its journal
        // Picks the name without the journal suffix, whichever of the two is listed first.
        const QString backup = store.filePath(
            moved.first().endsWith(QLatin1String("-journal")) ? moved.last() : moved.first());
        QVERIFY(QFile::exists(backup + QStringLiteral("-journal")));
        QCOMPARE(readMarker(backup), QStringLiteral("my library"));
        QVERIFY(log.anyContains(QStringLiteral("moved aside to ") + backup));

        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QCOMPARE(storedVersion(), QStringLiteral("2012.07.12"));
    }

    // The version is examined once per process: removing it while the server
    // runs does not make a later construction give up the file.
    void versionIsExaminedOnce()
    {
        ScratchStore store;
        {
            ZelMediaDb first;
            QSqlQuery insert = first.prepare(QStringLiteral("insert into Artist (Name) values ('Kept')"));
            QVERIFY(insert.exec());
        }
        // Only the settings are emptied. The file keeps its one Artist row, and finding that row
        // below shows that the second object opened the same file.
        ScratchStore::clearStoredVersions();
        ZelMediaDb second;
        QCOMPARE(number(second, QStringLiteral("select count(*) from Artist")), qint64(1));
        QVERIFY(backups(store).isEmpty());
        // Still empty, so opening an existing file did not stamp a version either.
        QCOMPARE(storedVersion(), QString());
    }

    void versionsThatKeepTheFile_data()
    {
        // The rows cover the lower bound, a version known only to the older store, the current
        // version and one later than it.
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("inOlderStore");
        QTest::newRow("oldest upgradable") << QStringLiteral("2011.03.15") << false;
        QTest::newRow("older store only") << QStringLiteral("2011.05.23") << true;
        QTest::newRow("current") << QStringLiteral("2012.07.12") << false;
        QTest::newRow("newer than known") << QStringLiteral("2013.01.01") << false;
    }

    void versionsThatKeepTheFile()
    {
        QFETCH(QString, version);
        QFETCH(bool, inOlderStore);
        ScratchStore store;
        // The marker table makes this an existing database and not a new one. Its row must still
        // be there after opening.
        writeMarkerFile(store.databasePath(), QStringLiteral("old"));
        if (inOlderStore)
            setOlderStoreVersion(version);
        else
            ZelMediaDb::writeVersion(version);

        ZelMediaDb db;
        QVERIFY(db.isOpen());
        QVERIFY(backups(store).isEmpty());
        QCOMPARE(number(db, QStringLiteral("select count(*) from Marker")), qint64(1));
        // Opening leaves the version to the start-up maintenance.
        QCOMPARE(ZelMediaDb::readVersion(), version);
    }

    void missingFileWithCurrentVersionIsCreated()
    {
        ScratchStore store;
        // A current version alone does not stand for a file: the tables and genres must still be
        // created when the file is absent.
        ZelMediaDb::writeVersion(QStringLiteral("2012.07.12"));
        ZelMediaDb db;
        QCOMPARE(number(db, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QCOMPARE(storedVersion(), QStringLiteral("2012.07.12"));
    }

    // A creation that fails part-way keeps nothing of itself and stamps no
    // version; the next construction creates the file again.
    void failedCreationIsNotStamped()
    {
        ScratchStore store;
        // This version is old enough to differ from the current one, yet not so old that the file
        // is moved aside. Finding it unchanged below shows that the failed creation stamped
        // nothing.
        ZelMediaDb::writeVersion(QStringLiteral("2011.03.15"));
        {
            // A file without tables counts as new, but its view takes the name
            // of a table, so creating that table fails.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(store.databasePath());
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(query.exec(QStringLiteral("create view Track as select 1 as id")));
            raw.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));

        LogCapture log;
        {
            ZelMediaDb db;
            QVERIFY(db.isOpen());
            QVERIFY(log.anyContains(QStringLiteral("creating the database")));
            // Tables made before the failing one must be rolled back. The view is not counted, its
            // type in sqlite_master being 'view'.
            QCOMPARE(number(db, QStringLiteral("select count(*) from sqlite_master where type = 'table'")),
                qint64(0));
            QCOMPARE(storedVersion(), QStringLiteral("2011.03.15"));
            QCOMPARE(ZelDataBase::openTransactionCount(), 0);
            // With the view gone the file still has no tables, so the next construction treats it
            // as new and can finish.
            QVERIFY(db.connection()->prepare(QStringLiteral("drop view Track")).exec());
        }
        ZelMediaDb again;
        QCOMPARE(number(again, QStringLiteral("select count(*) from GenreTree")), qint64(284));
        QCOMPARE(storedVersion(), QStringLiteral("2012.07.12"));
    }

    // A file that is not a database is reported, never overwritten.
    void foreignFileIsLeftAlone()
    {
        ScratchStore store;
        // With a current version stored, the file is not moved aside for its version, and the test
        // gets as far as opening it.
        ZelMediaDb::writeVersion(QStringLiteral("2012.07.12"));
        const QByteArray garbage(4096, 'x');
        {
            QFile file(store.databasePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        LogCapture log;
        {
            ZelMediaDb db;
            // SQLite reads the file header only when a statement needs it, so the failure is
            // looked for here and not in isOpen().
            QSqlQuery query = db.prepare(QStringLiteral("select count(*) from Artist"));
            QVERIFY(!query.exec());
        }
        QVERIFY(log.contains(QStringLiteral("***** DB error *****")));
        QFile file(store.databasePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
        QVERIFY(backups(store).isEmpty());
    }

    void unopenableFolderIsLogged()
    {
        ScratchStore store;
        // SQLite creates a missing file but not a missing folder, so opening must fail.
        setAppStoreDir(store.dir() + QStringLiteral("missing/"));
        LogCapture log;
        ZelMediaDb db;
        QVERIFY(!db.isOpen());
        QVERIFY(log.anyContains(QStringLiteral("Cannot connect to database ") + store.dir()
            + QStringLiteral("missing/Corvane.sqlite: ")));
        // A closed database still hands out a query; the failure shows when it is executed.
        QSqlQuery query = db.prepare(QStringLiteral("select 1"));
        QVERIFY(!query.exec());
    }

    // A version the settings store refuses is reported: the next start
    // would take the file for its older version.
    void refusedVersionWriteIsLogged()
    {
        ScratchStore store;
        // A settings file below a plain file can never be written.
        writeMarkerFile(store.filePath(QStringLiteral("blocker")), QStringLiteral("x"));
        ServerSettings::setStoreFile(store.filePath(QStringLiteral("blocker/settings.ini")));
        LogCapture log;
        const bool written = ZelMediaDb::writeVersion(QStringLiteral("2012.07.12"));
        // Reset before the first check, because a failing QVERIFY leaves the function at once and
        // later tests would inherit the blocked path.
        ServerSettings::setStoreFile(QString());
        QVERIFY(!written);
        QVERIFY(log.anyContains(QStringLiteral("the schema version 2012.07.12 could not be stored")));
        // The same write succeeds with the normal store, so the refusal came from the path alone.
        QVERIFY(ZelMediaDb::writeVersion(QStringLiteral("2012.07.12")));
    }
};

QTEST_GUILESS_MAIN(TestZelMediaDbOpen)
#include "tst_zelmediadb_open.moc"
