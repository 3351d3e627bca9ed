// The library sources model: replies fed directly for the model's own
// rules, and against the real server on the seeded store for the requests
// around it, under QAbstractItemModelTester throughout.

#include "appstoredir.h"
#include "frontendlink.h"
#include "logcapture.h"
#include "seededstore.h"
#include "serverprogram.h"
#include "streamhelpers.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelsettings.h"
#include "zelsourcesmodel.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The shared manager is also the one the models put their requests into, so the tests can inspect
// its queue for what a model asked.
ZelTaskManager *manager()
{
    return ZelTaskManager::instance();
}

// A reply for the model as the link hands it over.
void deliver(ZelSourcesModel &model, int type, const QByteArray &payload = QByteArray())
{
    // An answer is addressed by listener id, so this one reaches the given model alone. The task
    // is not used again here once addResponse() has it.
    auto *task = new ZelTask;
    task->taskType = type;
    task->listenerId = model.listenerId();
    task->status = ZelTask::tsReplyCopy;
    task->setData(payload);
    ZelTaskExecuter::instance()->addResponse(task);
    // Waits until the queue is empty so that callers can check the model on the next line. A
    // timeout marks the test as failed but returns from this helper only; the calling test runs
    // on.
    QVERIFY(QTest::qWaitFor([] { return ZelTaskExecuter::instance()->queuedCount() == 0; }, 5000));
}

// Names in row order, so comparing the result checks the order of the libraries as well as which
// ones are listed.
QStringList names(const ZelSourcesModel &model)
{
    QStringList result;
    for (const ZelLibrary &library : model.libraries())
        result.append(library.Name);
    return result;
}

// Every call gives a new QSettings. Values set through one are visible through the next, since
// objects on the same file share their data within the process.
QSettings store()
{
    return QSettings(QStringLiteral("DrovanAudio"), QStringLiteral("Corvane"));
}

} // namespace

// The order of the functions matters, and Qt Test runs them as declared. The loading test adds the
// library "Blues" to the server, the removal test after it needs that library and takes it away
// again, and the last one ends the link. Moving or running one alone changes what it finds.
class TestSourcesModel : public QObject
{
    Q_OBJECT

private:
    SeededServerLink m_server;

    // Starts the server on the first call and reuses the link afterwards, so the tests that need
    // no server can run without one. It is false when the server cannot be isolated or does not
    // start, and the callers then fail at once.
    bool ensureLink() { return m_server.isLinked() || (ServerProgram::canIsolate() && m_server.start()); }

private slots:
    void initTestCase() { QVERIFY(startFrontend()); }

    // Runs after the last test function, also when some of them failed, so the server does not
    // outlive the test program.
    void cleanupTestCase() { m_server.stop(); }

    void showsNoTextAndFlagsTwoColumns()
    {
        ZelSourcesModel model;
        // The tester follows the model's signals and checks its consistency at each change; in
        // this mode a violation fails the running test. It is declared after the model and
        // therefore destroyed before it.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        deliver(model, ttGetLibraries, payloadOf(QList<ZelLibrary> { ZelLibrary(4, "Jazz", "/j") }));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 5);
        // An empty string is still a valid value, unlike the tooltip below, for which the model
        // returns nothing at all.
        QCOMPARE(model.data(model.index(0, 1)), QVariant(QString()));
        QVERIFY(!model.data(model.index(0, 1), Qt::ToolTipRole).isValid());
        QStringList titles;
        for (int section = 0; section < 5; ++section)
            titles.append(model.headerData(section, Qt::Horizontal).toString());
        QCOMPARE(titles, (QStringList { "", "Name", "Location", "Files", "Size" }));
        // Section 5 is the first one past the last column. Neither it nor a row header has a
        // title.
        QVERIFY(!model.headerData(5, Qt::Horizontal).isValid());
        QVERIFY(!model.headerData(1, Qt::Vertical).isValid());
        // Columns 0 and 4 accept edits, and column 2 stands for one that does not. An edit of
        // column 4 removes the library, as the removal test shows.
        QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
        QVERIFY(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
        QVERIFY(!(model.flags(model.index(0, 2)) & Qt::ItemIsEditable));
        // Column 0 is editable, yet edits nothing.
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x")));
        QCOMPARE(names(model), QStringList { "Jazz" });
    }

    void repliesFedDirectly()
    {
        LogCapture log;
        ZelSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are made before the first reply, so their counts cover the whole function.
        QSignalSpy added(&model, &ZelSourcesModel::libraryAdded);
        QSignalSpy changed(&model, &ZelSourcesModel::somethingChanged);
        QSignalSpy none(&model, &ZelSourcesModel::noLibraries);

        // The server lists no live library (the deleted flag never travels:
        // the server leaves deleted ones out): the window shows itself.
        deliver(model, ttGetLibraries, payloadOf(QList<ZelLibrary>()));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(none.count(), 1);
        QVERIFY(log.texts().contains(QStringLiteral("Showing main window because there're no libraries")));

        // The same new library twice: appended once, announced once.
        deliver(model, ttGetLibrary, payloadOf(ZelLibrary(7, "Blues", "/b")));
        // The id decides what is the same library: the second reply with id 7 changes the name in
        // the existing row and adds no row.
        deliver(model, ttGetLibrary, payloadOf(ZelLibrary(7, "Blues 2", "/b")));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(names(model), QStringList { "Blues 2" });
        QVERIFY(log.texts().contains(QStringLiteral("Added library id: 7 Name: Blues")));
        // A library with no id changes nothing.
        deliver(model, ttGetLibrary, payloadOf(ZelLibrary(-1, "None", "/n")));
        QCOMPARE(model.rowCount(), 1);

        deliver(model, ttRemoveLibrary);
        // A count of one also shows that none of the replies before this one sent the signal.
        QCOMPARE(changed.count(), 1);

        // Positions count from 1 here, with 0 standing for the "All" line, which cannot be
        // renamed. With one library, 1 is that library and 2 is already past the end and ignored.
        model.setLibraryName(0, QStringLiteral("All"));
        QCOMPARE(names(model), QStringList { "Blues 2" });
        model.setLibraryName(1, QStringLiteral("Delta"));
        QCOMPARE(names(model), QStringList { "Delta" });
        model.setLibraryName(2, QStringLiteral("Nowhere"));
        QCOMPARE(names(model), QStringList { "Delta" });
    }

    void refreshListsTheLiveLibraries()
    {
        QVERIFY(ensureLink());
        ZelSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // refresh() only sends a request; the list arrives later with a model reset. The spy is
        // made before the call so that the reset cannot be missed.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.refresh();
        QVERIFY(reset.wait(30000));
        QCOMPARE(names(model), SeededStore::liveLibraries);
    }

    void loadedLibraryIsAddedOnce()
    {
        QVERIFY(ensureLink());
        // A library new to the server.
        RecordingListener stored;
        // The id -1 marks a library the server does not know yet; the server assigns the real one.
        manager()->addUpdateLibraryTask(
            ZelLibrary(-1, QStringLiteral("Blues"), QStringLiteral("/music/blues")), stored.listenerId());
        QVERIFY(stored.waitForReplies(1, 30000));
        qint64 id = -1;
        {
            // The answer to an update is the full list of libraries, so the new one is searched by
            // name. If it is missing, id stays -1 and the check below fails.
            QDataStream in(stored.replies.first().payload);
            in.setVersion(ZEL_STREAM_VERSION);
            QList<ZelLibrary> libraries;
            zelReadList(in, libraries);
            for (const ZelLibrary &library : libraries)
                id = library.Name == QLatin1String("Blues") ? library.id : id;
        }
        QVERIFY(id > 0);

        ZelSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.refresh();
        QVERIFY(reset.wait(30000));
        // The live libraries of the seeded store plus "Blues".
        QCOMPARE(model.rowCount(), 3);

        // Rows outside the list are ignored.
        QSignalSpy added(&model, &ZelSourcesModel::libraryAdded);
        // Valid rows are 0 to 2, so 3 is just past the end. -2 is used as the negative case
        // because -1 has a meaning of its own: remove everything.
        model.removeLibrary(3);
        model.removeLibrary(-2);
        // Row 3 does not exist, so index() gives an invalid index and the edit must be refused.
        QVERIFY(!model.setData(model.index(3, 4), true));
        QCOMPARE(model.rowCount(), 3);

        // Two loads of a library the model does not list yet.
        ZelSourcesModel fresh;
        QAbstractItemModelTester freshTester(&fresh, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy freshAdded(&fresh, &ZelSourcesModel::libraryAdded);
        fresh.loadLibrary(id);
        // Both requests are made before an answer can arrive, so the model cannot know at the
        // second call that the library is on its way. The repeat has to be caught when the answers
        // come in.
        fresh.loadLibrary(id);
        QVERIFY(freshAdded.wait(30000));
        // The first signal alone proves little: waiting until no request is queued gives the
        // second load its chance to add a row too.
        QVERIFY(QTest::qWaitFor([] { return manager()->queuedTasks().isEmpty(); }, 30000));
        QCOMPARE(freshAdded.count(), 1);
        QCOMPARE(names(fresh), QStringList { "Blues" });
        QCOMPARE(freshAdded.first().first().value<ZelLibrary>().id, id);
        // The first model was alive all the time and heard nothing, since answers go to the model
        // that asked.
        QCOMPARE(added.count(), 0);
    }

    void removedLibraryGoesWithItsKeys()
    {
        QVERIFY(ensureLink());
        ZelSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.refresh();
        QVERIFY(reset.wait(30000));
        const int row = int(names(model).indexOf(QStringLiteral("Blues")));
        // Fails here when the loading test before it has not added "Blues".
        QVERIFY(row >= 0);
        // The id is read before the removal, because the row it comes from is gone afterwards and
        // the setting names are built from it.
        const qint64 id = model.libraries().at(row).id;
        const QString type = QStringLiteral("Library/category/Type_%1").arg(id);
        const QString path = QStringLiteral("Library/category/Path_%1").arg(id);
        store().setValue(type, 3);
        store().setValue(path, QStringList { "x" });
        // A key for another id, which must survive: only the removed library's own keys may go.
        store().setValue(QStringLiteral("Library/category/Type_1"), 5);

        // Through the edit of column 4, as the library area removes one.
        QVERIFY(model.setData(model.index(row, 4), true));
        // The row and its keys disappear at once, without waiting for the server's answer.
        QVERIFY(!names(model).contains(QStringLiteral("Blues")));
        QVERIFY(!store().contains(type));
        QVERIFY(!store().contains(path));
        QVERIFY(store().contains(QStringLiteral("Library/category/Type_1")));

        // The server removes it in the background: a later list lacks it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Each round asks for a fresh list. One that still holds "Blues" makes the
                // condition false and leads to another try, until the overall limit of 60 seconds.
                reset.clear();
                model.refresh();
                return reset.wait(30000) && !names(model).contains(QStringLiteral("Blues"));
            },
            60000));
        QCOMPARE(names(model), SeededStore::liveLibraries);
    }

    void removingEverythingFromAnEmptyModelAnnouncesNoRows()
    {
        // Without the link the request stays queued, to be read here.
        m_server.endLink();
        ZelSourcesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        // -1 asks for the removal of all libraries.
        model.removeLibrary(-1);
        // Announcing a removal from a model with no rows would name an impossible row range, so no
        // signal may be sent. The request still has to go out, as checked next.
        QCOMPARE(removed.count(), 0);
        ZelTaskPtr request;
        // The manager is shared and may hold tasks of others, so the one with this model's
        // listener id is picked out.
        for (const ZelTaskPtr &task : manager()->queuedTasks())
            request = task->listenerId == model.listenerId() ? task : request;
        QVERIFY(request);
        QCOMPARE(request->taskType, int(ttRemoveLibrary));
        QDataStream in(request->payload());
        in.setVersion(ZEL_STREAM_VERSION);
        ZelLibrary library;
        in >> library;
        // A library with id -1 and no name or path is how "all libraries" is expressed in the
        // request.
        QCOMPARE(library.id, -1);
        QVERIFY(library.Name.isEmpty() && library.Path.isEmpty());
        // Its deleted flag is set too, but the record's stream form does not
        // carry it.
        QVERIFY(library.Active);
        QVERIFY(in.atEnd());
    }
};

QTEST_MAIN(TestSourcesModel)
#include "tst_sourcesmodel.moc"
