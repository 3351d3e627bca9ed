/*
 * Checks a typed row cursor over three kinds of source: an executed SQLite statement, a list in
 * memory and no source at all. The statement tests read a three-row table that is made once, and
 * ZelRowTraits turns the current row into a record. Walking past the end is followed with isValid,
 * next and current, whose record then has id -1. The log file is cleared before each test, so a
 * check on its text concerns that test alone. Later tests cover what copies of a handle share.
 */
#include "logcapture.h"
#include "recordids.h"
#include "zelqueryresult.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The id of -1 marks a default record, which is how the tests tell "no row" from a stored row,
// whose ids start at 1.
struct Row
{
    qint64 id = -1;
    QString name;
};

} // namespace

// Reads by position, so a statement for Row has to select id first and name second.
template <> struct ZelRowTraits<Row>
{
    static Row read(const QSqlQuery &query)
    {
        return Row { query.value(0).toLongLong(), query.value(1).toString() };
    }
};

class TestZelQueryResult : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;

    // Prepared forward-only and executed, as the database layer does.
    QSqlQuery select(const QString &statement)
    {
        QSqlQuery query(m_db);
        // Set before prepare and exec, since Qt needs to know the mode before the statement runs.
        query.setForwardOnly(true);
        query.prepare(statement);
        // The result is not checked here: failedStatement passes a statement that cannot run and
        // expects the cursor to report it.
        query.exec();
        return query;
    }

private slots:
    void initTestCase()
    {
        // A named connection is not the default one, so each QSqlQuery here has to be given m_db.
        m_db = QSqlDatabase::addDatabase("QSQLITE", "cursors");
        m_db.setDatabaseName(m_dir.filePath("cursors.sqlite"));
        QVERIFY(m_db.open());
        QSqlQuery query(m_db);
        QVERIFY(query.exec("create table Item (id integer primary key, name text)"));
        QVERIFY(query.exec("insert into Item values (1, 'one'), (2, 'two'), (3, 'three')"));
    }

    void init()
    {
        Logger::setFileName(m_dir.filePath("test.log"));
        // Entries left by the previous test would upset the checks for an empty log and the counts
        // in failedStatement.
        QFile::remove(Logger::fileName());
    }

    void statementWalk()
    {
        ZelQueryResult<Row> rows(select("select id, name from Item order by id"));
        // The new cursor already stands on the first row; no next is needed before current.
        QVERIFY(rows.isValid());
        QCOMPARE(rows.current().id, 1);
        QCOMPARE(rows.current().name, QString("one"));
        QVERIFY(rows.next());
        QVERIFY(rows.next());
        QCOMPARE(rows.current().id, 3);
        QVERIFY(!rows.next());
        QVERIFY(!rows.isValid());
        QCOMPARE(rows.current().id, -1);
        QVERIFY(rows.current().name.isEmpty());
        QVERIFY(loggedText().isEmpty());
    }

    // A forward-only statement cannot go back: toList gives the rows from
    // where the cursor stands.
    void statementToList_data()
    {
        QTest::addColumn<int>("advance");
        QTest::addColumn<QList<qint64>>("first");
        QTest::addColumn<QList<qint64>>("second");
        QTest::newRow("new cursor") << 0 << QList<qint64> { 1, 2, 3 } << QList<qint64> {};
        // The current row is part of the list: one next moves from 1 to 2, and toList gives 2 and
        // 3.
        QTest::newRow("after one next") << 1 << QList<qint64> { 2, 3 } << QList<qint64> {};
        // Three steps from row 1 pass 2 and 3 and end behind the last row, so nothing is left.
        QTest::newRow("past the end") << 3 << QList<qint64> {} << QList<qint64> {};
    }

    void statementToList()
    {
        QFETCH(int, advance);
        QFETCH(QList<qint64>, first);
        QFETCH(QList<qint64>, second);
        ZelQueryResult<Row> rows(select("select id, name from Item order by id"));
        for (int i = 0; i < advance; ++i)
            rows.next();
        QCOMPARE(ids(rows.toList()), first);
        // The first toList used the statement up, so the second one finds no rows.
        QCOMPARE(ids(rows.toList()), second);
        QVERIFY2(loggedText().isEmpty(), qPrintable(loggedText()));
    }

    void statementWithoutRows()
    {
        ZelQueryResult<Row> rows(select("select id, name from Item where id > 100"));
        QVERIFY(!rows.isValid());
        QCOMPARE(rows.current().id, -1);
        QVERIFY(rows.toList().isEmpty());
        QVERIFY2(loggedText().isEmpty(), qPrintable(loggedText()));

        ZelSqlQueryResult<Row> cursor(QSharedPointer<QSqlQuery>::create(select("select id, name from Item")));
        QCOMPARE(cursor.size(), 0); // SQLite reports no row count
    }

    void failedStatement()
    {
        ZelQueryResult<Row> rows(select("select id, name from NoSuchTable"));
        // The construction alone logs the failure once. The text is matched literally, so
        // rewording the message breaks this test.
        QCOMPARE(loggedText().count("Wrong query in ZelSqlQueryResult<T>::rewind()"), 1);
        QVERIFY(!rows.isValid());
        QVERIFY(!rows.next());
        QCOMPARE(rows.current().id, -1);
        QVERIFY(rows.toList().isEmpty());
        // The calls since the construction add exactly one more entry.
        QCOMPARE(loggedText().count("Wrong query in ZelSqlQueryResult<T>::rewind()"), 2);
    }

    void listWalk()
    {
        ZelListQueryResult<Row> cursor({ Row { 1, "a" }, Row { 2, "b" } });
        QCOMPARE(cursor.size(), 2);
        QVERIFY(cursor.isValid());
        QCOMPARE(cursor.current().id, 1);
        QVERIFY(cursor.next());
        QVERIFY(!cursor.next());
        QVERIFY(!cursor.next());
        QVERIFY(!cursor.isValid());
        QCOMPARE(cursor.current().id, -1);
        // Unlike a statement, a list gives all its rows wherever the cursor stands, here even past
        // the end.
        QCOMPARE(ids(cursor.toList()), (QList<qint64> { 1, 2 }));
        QVERIFY(cursor.rewind());
        QVERIFY(cursor.isValid());
        QCOMPARE(cursor.current().id, 1);

        ZelListQueryResult<Row> empty({});
        // Rewinding an empty list succeeds although no row is current, while the dummy cursor in
        // emptyCursor refuses to rewind.
        QVERIFY(empty.rewind());
        QVERIFY(!empty.isValid());
        QVERIFY(empty.toList().isEmpty());
    }

    void emptyCursor()
    {
        ZelQueryResult<Row> rows;
        QVERIFY(!rows.isValid());
        QVERIFY(!rows.next());
        QCOMPARE(rows.current().id, -1);
        QVERIFY(rows.toList().isEmpty());
        ZelQueryResult<Row> copy(rows);
        QVERIFY(!copy.isValid());
        QVERIFY(copy.toList().isEmpty());

        ZelDummyQueryResult<Row> cursor;
        QCOMPARE(cursor.size(), 0);
        QVERIFY(!cursor.rewind());
        // The caller owns the clone, so the scoped pointer deletes it.
        QScopedPointer<ZelQueryResultImpl<Row>> clone(cursor.clone());
        QVERIFY(!clone->isValid());

        // For a plain id the "no row" value is -1 too, not the 0 of a value-initialised qint64.
        QCOMPARE(ZelQueryResult<qint64>().current(), qint64(-1));
        QVERIFY2(loggedText().isEmpty(), qPrintable(loggedText()));
    }

    // A copied handle owns a clone of the cursor: over a statement the clone
    // shares the statement's position, over a list it walks on its own.
    void copiedHandles()
    {
        ZelQueryResult<Row> statement(select("select id, name from Item order by id"));
        ZelQueryResult<Row> statementCopy(statement);
        QVERIFY(statementCopy.next());
        QCOMPARE(statementCopy.current().id, 2);
        // Only the copy was moved, yet the original now stands on row 2 as well.
        QCOMPARE(statement.current().id, 2);

        ZelQueryResult<Row> list(QList<Row> { Row { 1, "a" }, Row { 2, "b" } });
        ZelQueryResult<Row> listCopy(list);
        QVERIFY(listCopy.next());
        QCOMPARE(listCopy.current().id, 2);
        QCOMPARE(list.current().id, 1);

        ZelQueryResult<Row> assigned;
        // Assignment has to behave like the copy constructor: a step of the target leaves the
        // source on its row.
        assigned = list;
        QVERIFY(assigned.next());
        QCOMPARE(list.current().id, 1);
        QCOMPARE(assigned.current().id, 2);
    }

    // The statement stays alive for as long as a handle over it exists.
    void handleOutlivesItsStatement()
    {
        ZelQueryResult<Row> rows;
        {
            ZelQueryResult<Row> made(select("select id, name from Item order by id"));
            rows = made;
        }
        // The first handle is gone by now, and neither handle has called next, so all three rows
        // are still to come.
        QCOMPARE(ids(rows.toList()), (QList<qint64> { 1, 2, 3 }));
    }
};

QTEST_GUILESS_MAIN(TestZelQueryResult)
#include "tst_zelqueryresult.moc"
