#include "logcapture.h"
#include "scratchstore.h"
#include "zelmediadb.h"
#include "zelsqlitedatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A second connection to the store's file with a short busy timeout, so a
// refused lock shows at once.
std::unique_ptr<ZelSQLiteDataBase> impatientConnection(const QString &path)
{
    auto db = std::make_unique<ZelSQLiteDataBase>();
    db->setHost(QStringLiteral("localhost"), -1, QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    db->setDatabaseName(path);
    db->connect();
    return db;
}

// A batch of writes on a thread of its own, as a scan batch or an edit: it
// begins, reads, writes one artist of the given name and commits.
class ThreadBatch
{
public:
    explicit ThreadBatch(const QString &name)
        : m_thread(QThread::create([this, name] { run(name); }))
    {
        m_thread->start();
    }
    ~ThreadBatch() { m_thread->wait(); }

    // Waiting for its turn to begin, or through already.
    bool waitingOrDone() const { return done || ZelDataBase::writersWaiting() == 1; }
    bool finish() { return m_thread->wait(30000); }

    std::atomic<bool> wrote { false };
    std::atomic<bool> committed { false };
    std::atomic<bool> done { false };
    QString error;

private:
    void run(const QString &name)
    {
        ZelMediaDb db;
        db.beginTransaction();
        QSqlQuery look = db.prepare(QStringLiteral("select count(*) from Artist"));
        ZelMediaDb::getFirstId(look, -1);
        QSqlQuery write = db.prepare(QStringLiteral("insert into Artist (Name) values (?)"));
        write.addBindValue(name);
        wrote = write.exec();
        if (!wrote)
            error = write.lastError().text();
        committed = db.commitTransaction();
        done = true;
    }

    std::unique_ptr<QThread> m_thread;
};

} // namespace

class TestZelDataBase : public QObject
{
    Q_OBJECT

private slots:
    void connectionNamesAreNeverReused()
    {
        quint64 first = 0;
        {
            ZelSQLiteDataBase db;
            QVERIFY(db.connectionName().startsWith(QLatin1String("ZelConnection_")));
            first = db.connectionName().mid(14).toULongLong();
            QVERIFY(QSqlDatabase::contains(db.connectionName()));
        }
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("ZelConnection_%1").arg(first)));
        ZelSQLiteDataBase second;
        ZelSQLiteDataBase third;
        QCOMPARE(second.connectionName(), QStringLiteral("ZelConnection_%1").arg(first + 1));
        QCOMPARE(third.connectionName(), QStringLiteral("ZelConnection_%1").arg(first + 2));
    }

    void portIsSetOnlyInRange_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("expected");
        QTest::newRow("zero") << 0 << -1;
        QTest::newRow("negative") << -1 << -1;
        QTest::newRow("65535") << 65535 << -1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("65534") << 65534 << 65534;
    }

    void portIsSetOnlyInRange()
    {
        QFETCH(int, port);
        QFETCH(int, expected);
        ZelSQLiteDataBase db;
        db.setHost(QStringLiteral("somewhere"), port, QString());
        const QSqlDatabase handle = QSqlDatabase::database(db.connectionName(), false);
        QCOMPARE(handle.port(), expected);
        QCOMPARE(handle.hostName(), QStringLiteral("somewhere"));
        QVERIFY(handle.connectOptions().isEmpty());
    }

    void connectionPragmas()
    {
        ScratchStore store;
        ZelMediaDb db;
        QVERIFY(db.isOpen());
        const struct
        {
            const char *pragma;
            qint64 value;
        } expected[] = {
            { "PRAGMA foreign_keys", 1 },
            { "PRAGMA synchronous", 0 },
            { "PRAGMA temp_store", 2 },
            { "PRAGMA busy_timeout", ZelSQLiteDataBase::BUSY_TIMEOUT_MS },
        };
        for (const auto &row : expected) {
            QSqlQuery query = db.prepare(QString::fromUtf8(row.pragma));
            QCOMPARE(ZelMediaDb::getFirstId(query, -99), row.value);
        }
    }

    void secondBeginIsRefused()
    {
        ScratchStore store;
        LogCapture log;
        ZelMediaDb db;
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
        QVERIFY(db.beginTransaction());
        QVERIFY(!db.beginTransaction());
        QVERIFY(log.contains(QStringLiteral("[DB] Unable to begin a transaction")));
        QCOMPARE(ZelDataBase::openTransactionCount(), 1);
        QVERIFY(db.commitTransaction());
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
        QVERIFY(!db.commitTransaction());
        QVERIFY(log.contains(QStringLiteral("[DB] Unable to commit a transaction")));
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
        QVERIFY(!db.rollbackTransaction());
        QVERIFY(log.contains(QStringLiteral("[DB] Unable to rollback a transaction")));
    }

    void transactionActiveAcrossConnections()
    {
        ScratchStore store;
        ZelMediaDb first;
        ZelMediaDb second;
        QVERIFY(!ZelDataBase::isTransactionActive());
        QVERIFY(first.beginTransaction());
        QVERIFY(second.beginTransaction());
        QVERIFY(ZelDataBase::isTransactionActive());
        QVERIFY(first.commitTransaction());
        QVERIFY(second.connection()->isTransactionActive());
        QVERIFY(second.rollbackTransaction());
        QVERIFY(!ZelDataBase::isTransactionActive());
    }

    // An object that goes away inside its transaction loses the transaction,
    // and the process no longer counts it as open.
    void destroyedConnectionLeavesNoCount()
    {
        ScratchStore store;
        {
            ZelMediaDb db;
            QVERIFY(db.beginTransaction());
            QSqlQuery insert = db.prepare(QStringLiteral("insert into Artist (Name) values ('lost')"));
            QVERIFY(insert.exec());
            QVERIFY(ZelDataBase::isTransactionActive());
        }
        QVERIFY(!ZelDataBase::isTransactionActive());
        ZelMediaDb again;
        QSqlQuery count = again.prepare(QStringLiteral("select count(*) from Artist"));
        QCOMPARE(ZelMediaDb::getFirstId(count, -1), 0);
    }

    void closedConnectionBeginsNothingSilently()
    {
        ScratchStore store;
        setAppStoreDir(store.dir() + QStringLiteral("missing/"));
        LogCapture log;
        ZelMediaDb db;
        QVERIFY(!db.isOpen());
        log.clear();
        QVERIFY(!db.beginTransaction());
        QVERIFY(!db.beginLockedTransaction());
        QVERIFY(!db.commitTransaction());
        QVERIFY(log.lines().isEmpty());
    }

    // A refused "begin exclusive" must not count as an open transaction.
    void refusedBeginIsNotCounted()
    {
        ScratchStore store;
        ZelMediaDb holder;
        QVERIFY(holder.beginLockedTransaction());
        QCOMPARE(ZelDataBase::openTransactionCount(), 1);

        LogCapture log;
        auto other = impatientConnection(store.databasePath());
        QVERIFY(!other->begin(true));
        QVERIFY(!other->hasOpenTransaction());
        QCOMPARE(ZelDataBase::openTransactionCount(), 1);
        QVERIFY(log.anyContains(QStringLiteral("\"begin exclusive\" refused")));

        QVERIFY(holder.commitTransaction());
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
        QVERIFY(other->begin(true));
        QVERIFY(other->commit());
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
    }

    // A commit the file refuses (another connection still reads) leaves the
    // transaction open: it is still counted and can be committed later.
    void refusedCommitKeepsTransactionOpen()
    {
        ScratchStore store;
        ZelMediaDb reader;
        auto writer = impatientConnection(store.databasePath());

        QVERIFY(writer->begin(false));
        QSqlQuery write = writer->prepare(QStringLiteral("insert into Artist (Name) values ('x')"));
        QVERIFY(write.exec());

        QVERIFY(reader.beginTransaction());
        QSqlQuery read = reader.prepare(QStringLiteral("select count(*) from Artist"));
        QCOMPARE(ZelMediaDb::getFirstId(read, -1), 0);

        QVERIFY(!writer->commit());
        QVERIFY(writer->hasOpenTransaction());
        QCOMPARE(ZelDataBase::openTransactionCount(), 2);

        QVERIFY(reader.commitTransaction());
        QVERIFY(writer->commit());
        QCOMPARE(ZelDataBase::openTransactionCount(), 0);
        QSqlQuery count = reader.prepare(QStringLiteral("select count(*) from Artist"));
        QCOMPARE(ZelMediaDb::getFirstId(count, -1), 1);
    }

    // A second connection waits for a writer instead of failing at once.
    void writerIsWaitedFor()
    {
        ScratchStore store;
        ZelMediaDb db;
        const QString path = store.databasePath();
        std::atomic<bool> locked { false };
        std::atomic<bool> committed { false };
        QThread *worker = QThread::create([&] {
            ZelSQLiteDataBase conn;
            conn.setDatabaseName(path);
            conn.connect();
            conn.begin(true);
            QSqlQuery query = conn.prepare(QStringLiteral("insert into Artist (Name) values ('held')"));
            query.exec();
            locked = true;
            QThread::msleep(300);
            committed = conn.commit();
        });
        worker->start();
        while (!locked)
            QThread::msleep(5);
        QSqlQuery insert = db.prepare(QStringLiteral("insert into Artist (Name) values ('waited')"));
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(committed);
        QSqlQuery count = db.prepare(QStringLiteral("select count(*) from Artist"));
        QCOMPARE(ZelMediaDb::getFirstId(count, -1), 2);
    }

    // Two batches of writes from two threads: the later one waits for the
    // earlier one's commit instead of losing its statements. Before, a batch
    // that had read first had its writes refused at once ("database is
    // locked") while the other held the file's write lock, and it committed
    // the rest: half a track.
    void writersTakeTurns()
    {
        ScratchStore store;
        ZelMediaDb first;
        QVERIFY(first.beginTransaction());
        QSqlQuery read = first.prepare(QStringLiteral("select count(*) from Artist"));
        QCOMPARE(ZelMediaDb::getFirstId(read, -1), 0);
        QSqlQuery insert = first.prepare(QStringLiteral("insert into Artist (Name) values ('first')"));
        QVERIFY(insert.exec());

        ThreadBatch second(QStringLiteral("second"));
        QTRY_VERIFY_WITH_TIMEOUT(second.waitingOrDone(), 30000);
        QVERIFY(first.commitTransaction());
        QVERIFY(second.finish());
        QVERIFY2(second.wrote, qPrintable(second.error));
        QVERIFY(second.committed);
        QSqlQuery names = first.prepare(QStringLiteral("select Name from Artist order by id"));
        QCOMPARE(ZelMediaDb::getStrings(names), QStringList({ "first", "second" }));
    }

    // A batch that commits and begins again at once (a scan) lets a writer
    // that waited meanwhile (an edit) go first, and the edit is stored.
    void aWaitingWriterGoesBeforeTheNextBatch()
    {
        ScratchStore store;
        ZelMediaDb scan;
        QVERIFY(scan.beginTransaction());
        QSqlQuery insert = scan.prepare(QStringLiteral("insert into Artist (Name) values ('batch 1')"));
        QVERIFY(insert.exec());

        ThreadBatch edit(QStringLiteral("edit"));
        QTRY_VERIFY_WITH_TIMEOUT(edit.waitingOrDone(), 30000);
        QVERIFY(scan.commitTransaction());
        QVERIFY(scan.beginTransaction());
        QSqlQuery next = scan.prepare(QStringLiteral("insert into Artist (Name) values ('batch 2')"));
        QVERIFY(next.exec());
        QVERIFY(scan.commitTransaction());
        QVERIFY(edit.finish());
        QVERIFY2(edit.wrote, qPrintable(edit.error));
        QSqlQuery names = scan.prepare(QStringLiteral("select Name from Artist order by id"));
        QCOMPARE(ZelMediaDb::getStrings(names), QStringList({ "batch 1", "edit", "batch 2" }));
    }

    void errorReportWritesFourLines()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QSqlQuery query = db.prepare(QStringLiteral("insert into Artist (id, Name) values (:id, :name)"));
        query.bindValue(QStringLiteral(":id"), 1);
        query.bindValue(QStringLiteral(":name"), QStringLiteral("A"));
        QVERIFY(query.exec());
        log.clear();
        ZelMediaDb::reportError(query);
        QVERIFY(log.lines().isEmpty());

        QVERIFY(!query.exec()); // the same id again
        ZelMediaDb::reportError(query);
        const QStringList errors = log.errors();
        QCOMPARE(errors.size(), 4);
        QCOMPARE(errors.at(0), QStringLiteral("***** DB error *****"));
        QVERIFY(errors.at(1).startsWith(QLatin1String("> with a message: ")));
        QVERIFY(errors.at(1).contains(QLatin1String("UNIQUE")));
        QCOMPARE(
            errors.at(2), QStringLiteral("> query was: insert into Artist (id, Name) values ('1', 'A')"));
        QCOMPARE(errors.at(3), QStringLiteral("***** end of error *****"));
    }

    void boundQueryTextReplacesWholePlaceholders()
    {
        ScratchStore store;
        ZelMediaDb db;
        QSqlQuery query = db.prepare(QStringLiteral(
            "select id from Album where id = :id and idLibrary = :idLibrary and Name = :name"));
        query.bindValue(QStringLiteral(":id"), 5);
        query.bindValue(QStringLiteral(":idLibrary"), 7);
        query.bindValue(QStringLiteral(":name"), QStringLiteral("has :id inside"));
        QCOMPARE(ZelMediaDb::boundQueryText(query),
            QStringLiteral(
                "select id from Album where id = '5' and idLibrary = '7' and Name = 'has :id inside'"));
    }

    // The credentials of a share are bound like every value but never logged.
    void errorReportHidesCredentials()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QSqlQuery query = db.prepare(QStringLiteral(
            "insert into NetworkShare (idLibrary, ShareType, Machine, Resource, Path, Login, Password) "
            "values (:idLibrary, :shareType, :machine, :resource, :path, :login, :password)"));
        query.bindValue(QStringLiteral(":idLibrary"), qint64(99)); // no such library: refused
        query.bindValue(QStringLiteral(":shareType"), 1);
        query.bindValue(QStringLiteral(":machine"), QStringLiteral("nas"));
        query.bindValue(QStringLiteral(":resource"), QStringLiteral("music"));
        query.bindValue(QStringLiteral(":path"), QStringLiteral("rock"));
        query.bindValue(QStringLiteral(":login"), QStringLiteral("alice-login"));
        query.bindValue(QStringLiteral(":password"), QStringLiteral("s3cret-pass"));
        QCOMPARE(db.insertAndGetId(query), qint64(-1));
        QCOMPARE(log.errors().size(), 4);
        QVERIFY(log.anyContains(QStringLiteral("'nas'")));
        QVERIFY(!log.anyContains(QStringLiteral("s3cret-pass")));
        QVERIFY(!log.anyContains(QStringLiteral("alice-login")));
        QVERIFY(log.anyContains(QStringLiteral(":login")) == false);
        QVERIFY(log.anyContains(QStringLiteral("'***'")));
    }

    // A station's address is bound like every value, and logged without
    // its user, password and key.
    void errorReportHidesAStationsSecrets()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QSqlQuery query = db.prepare(QStringLiteral(
            "insert into Radio (id, Title, Url, Autopopulated) values (:id, :title, :url, 0)"));
        query.bindValue(QStringLiteral(":id"), qint64(7));
        query.bindValue(QStringLiteral(":title"), QStringLiteral("Locked FM"));
        query.bindValue(QStringLiteral(":url"), QStringLiteral("http://fan:s3cret@radio.example/live?key=k3y"));
        QVERIFY(db.insertAndGetId(query) != -1);
        QCOMPARE(db.insertAndGetId(query), qint64(-1)); // the same id again
        QCOMPARE(log.errors().size(), 4);
        QVERIFY(log.anyContains(QStringLiteral("'http://radio.example/live'")));
        for (const QString secret : { "fan", "s3cret", "k3y" })
            QVERIFY2(!log.anyContains(secret), qPrintable(secret));
    }

    // The pool of prepared statements must behave as a statement prepared
    // anew: a nested use of the same text gets its own statement, a reused
    // one carries no value of its last use, a select left half-read holds no
    // lock once its handle is gone, and a statement that failed is not kept.
    void cachedStatementsAreIndependent()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        for (const QString &name :
            { QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three") }) {
            ZelCachedQuery insert
                = db.prepareCached(QStringLiteral("insert into Artist (Name) values (:name)"));
            insert->bindValue(QStringLiteral(":name"), name);
            QVERIFY(insert->exec());
        }
        const QString byId = QStringLiteral("select Name from Artist where id >= :id order by id");
        {
            ZelCachedQuery outer = db.prepareCached(byId);
            outer->bindValue(QStringLiteral(":id"), 1);
            QVERIFY(outer->exec());
            QVERIFY(outer->next());
            {
                ZelCachedQuery inner = db.prepareCached(byId);
                inner->bindValue(QStringLiteral(":id"), 3);
                QVERIFY(inner->exec());
                QVERIFY(inner->next());
                QCOMPARE(inner->value(0).toString(), QStringLiteral("Three"));
            }
            QVERIFY(outer->next());
            QCOMPARE(outer->value(0).toString(), QStringLiteral("Two"));
        }
        {
            // Reused without binding: a fresh statement would compare with
            // NULL and find nothing.
            ZelCachedQuery again = db.prepareCached(byId);
            QVERIFY(again->exec());
            QVERIFY(!again->next());
        }

        // A select left on its first row, then a write from another
        // connection of the same file.
        {
            ZelCachedQuery reader = db.prepareCached(byId);
            reader->bindValue(QStringLiteral(":id"), 1);
            QVERIFY(reader->exec());
            QVERIFY(reader->next());
        }
        const std::unique_ptr<ZelSQLiteDataBase> writer = impatientConnection(store.databasePath());
        QSqlQuery write = writer->prepare(QStringLiteral("update Artist set Name = 'Uno' where id = 1"));
        QVERIFY2(write.exec(), qPrintable(write.lastError().text()));

        {
            ZelCachedQuery broken = db.prepareCached(QStringLiteral("select nothing from NoSuchTable"));
            QVERIFY(!broken->exec());
        }
        ZelCachedQuery brokenAgain = db.prepareCached(QStringLiteral("select nothing from NoSuchTable"));
        QVERIFY(!brokenAgain->exec());
        QCOMPARE(log.errors().filter(QStringLiteral("DB prepare error")).size(), 2);
    }

    // A statement back from the pool carries none of the values of its last
    // use, however its placeholders are written.
    void reusedStatementForgetsItsValues_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QStringList>("placeholders");
        QTest::newRow("plain") << "select :first, :second" << QStringList { ":first", ":second" };
        QTest::newRow("repeated name")
            << "select :first, :first || :second" << QStringList { ":first", ":second" };
        QTest::newRow("colon in a quoted text")
            << "select ':first', :first, \":x\", :second" << QStringList { ":first", ":second" };
        QTest::newRow("leading underscore")
            << "select :_first, :second" << QStringList { ":_first", ":second" };
    }

    void reusedStatementForgetsItsValues()
    {
        QFETCH(QString, statement);
        QFETCH(QStringList, placeholders);
        ScratchStore store;
        ZelMediaDb db;
        {
            ZelCachedQuery first = db.prepareCached(statement);
            for (const QString &name : placeholders)
                first->bindValue(name, QStringLiteral("kept?"));
            QVERIFY(first->exec());
            QVERIFY(first->next());
        }
        ZelCachedQuery again = db.prepareCached(statement);
        QVERIFY(again->exec());
        QVERIFY(again->next());
        QSqlQuery fresh = db.prepare(statement);
        QVERIFY(fresh.exec());
        QVERIFY(fresh.next());
        for (int column = 0; column < fresh.record().count(); ++column) {
            QCOMPARE(again->value(column).isNull(), fresh.value(column).isNull());
            QCOMPARE(again->value(column).toString(), fresh.value(column).toString());
        }
    }

    void prepareFailureIsLogged()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QSqlQuery query = db.prepare(QStringLiteral("select nothing from NoSuchTable"));
        QVERIFY(!query.exec());
        const QStringList errors = log.errors();
        QVERIFY(!errors.isEmpty());
        QVERIFY(errors.first().startsWith(QLatin1String("***** DB prepare error: ")));
    }

    void helpers()
    {
        ScratchStore store;
        ZelMediaDb db;
        LogCapture log;
        QSqlQuery insert = db.prepare(QStringLiteral("insert into Artist (Name) values (:name)"));
        insert.bindValue(QStringLiteral(":name"), QStringLiteral("One"));
        QCOMPARE(db.insertAndGetId(insert), qint64(1));
        insert.bindValue(QStringLiteral(":name"), QStringLiteral("Two"));
        QCOMPARE(db.insertAndGetId(insert), qint64(2));

        QSqlQuery ids = db.prepare(QStringLiteral("select id from Artist order by id"));
        QCOMPARE(ZelMediaDb::getIds(ids), (QList<qint64> { 1, 2 }));
        QSqlQuery names = db.prepare(QStringLiteral("select Name from Artist order by id desc"));
        QCOMPARE(
            ZelMediaDb::getStrings(names), (QStringList { QStringLiteral("Two"), QStringLiteral("One") }));

        QSqlQuery none = db.prepare(QStringLiteral("select id from Artist where id > 100"));
        QCOMPARE(ZelMediaDb::getFirstId(none, 0), qint64(0));
        QSqlQuery noName = db.prepare(QStringLiteral("select Name from Artist where id > 100"));
        QCOMPARE(ZelMediaDb::getFirstString(noName, QStringLiteral("dflt")), QStringLiteral("dflt"));

        // A query the caller executed is read, not executed again.
        QSqlQuery executed = db.prepare(QStringLiteral("select id from Artist order by id"));
        QVERIFY(executed.exec());
        QCOMPARE(ZelMediaDb::getFirstId(executed, -1), qint64(1));

        QVERIFY(db.deleteById(QStringLiteral("Artist"), QStringLiteral("id"), 1));
        QSqlQuery left = db.prepare(QStringLiteral("select id from Artist"));
        QCOMPARE(ZelMediaDb::getIds(left), QList<qint64> { 2 });
        QVERIFY(log.errors().isEmpty());

        QVERIFY(!db.deleteById(QStringLiteral("NoSuchTable"), QStringLiteral("id"), 1));
        QVERIFY(log.contains(QStringLiteral("***** DB error *****")));
        QSqlQuery broken = db.prepare(QStringLiteral("select id from NoSuchTable"));
        QCOMPARE(ZelMediaDb::getFirstId(broken, 42), qint64(42));
    }
};

QTEST_GUILESS_MAIN(TestZelDataBase)
#include "tst_zeldatabase.moc"
