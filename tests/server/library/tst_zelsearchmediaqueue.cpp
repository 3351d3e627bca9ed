/*
 * Drives the media queue end to end on real tagged audio files and a temporary database, judging
 * it by the rows left behind, the signals sent and the lines logged. A test fills a queue with
 * tasks and starts it, then polls with a timeout until the work shows as done and the queue
 * reports idle. The database fixture and the music folder are rebuilt for every test, so counts do
 * not carry over from an earlier one.
 */
#include "logcapture.h"
#include "mediadbfixture.h"
#include "taggedaudiofile.h"
#include "zelitunesdataminer.h"
#include "zelnativemediawatcher.h"
#include "zelsearchmediaqueue.h"

#include <QDir>
#include <QtTest>

#include <memory>

// The queue runs its jobs on its own thread, one after the other.
class TestZelSearchMediaQueue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<MediaDbFixture> m_fixture;
    std::unique_ptr<QTemporaryDir> m_musicDir;
    QString m_music;

    qint64 count(const QString &table, const QString &where = QString())
    {
        return m_fixture->count(table, where);
    }

private slots:
    void initTestCase() { ZelNativeMediaWatcher::instance(); }

    void init()
    {
        m_fixture = std::make_unique<MediaDbFixture>();
        // The cache is one shared instance that outlives the fixture, so it is emptied here;
        // otherwise entries from the previous test's database could still be found.
        ZelMediaDbCache::instance().clear();
        m_musicDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_musicDir->isValid());
        m_music = m_musicDir->path() + QStringLiteral("/");
    }

    void cleanup()
    {
        m_fixture.reset();
        m_musicDir.reset();
    }

    void cleanupTestCase() { QVERIFY(ZelITunesDataMiner::shutdown(10000)); }

    // Two scans back to back, then a removal: progress goes out through the
    // queue, the new library is announced, and the idle flag follows the jobs.
    void scansThenRemoves()
    {
        QVERIFY(!makeTaggedAudioFile(m_music + QStringLiteral("A/a.mp3")).isEmpty());
        QVERIFY(!makeTaggedAudioFile(m_music + QStringLiteral("B/b.mp3")).isEmpty());
        ZelSearchMediaQueue queue;
        QSignalSpy added(&queue, &ZelSearchMediaQueue::libraryAdded);
        QList<sProgressState> states;
        QMutex statesMutex;
        // A direct connection runs the lambda on the emitting thread, not on the test's, so every
        // access to states has to hold statesMutex.
        connect(
            &queue, &ZelSearchMediaQueue::changeProgressState, this,
            [&](const sProgressState &state) {
                QMutexLocker locker(&statesMutex);
                states.append(state);
            },
            Qt::DirectConnection);
        QVERIFY(queue.isIdle());
        queue.addTask(ZelSearchMediaTask(1, m_music + QStringLiteral("A"), true, true));
        queue.addTask(ZelSearchMediaTask(1, m_music + QStringLiteral("B"), true, true));
        // Asked before start(), while both tasks are still waiting: the answer is their action, 1.
        QCOMPARE(queue.nextAction(), 1);
        queue.start();
        QTRY_VERIFY_WITH_TIMEOUT(added.size() == 2 && queue.isIdle(), 60000);
        QCOMPARE(count(QStringLiteral("Library")), qint64(2));
        QCOMPARE(count(QStringLiteral("Track")), qint64(2));
        {
            QMutexLocker locker(&statesMutex);
            // Only state 4 is counted, as other states may come in between. Two scans give two
            // such reports, one for each.
            int reports = 0;
            for (const sProgressState &state : states)
                reports += state.state == 4 ? 1 : 0;
            QCOMPARE(reports, 2);
            states.clear();
        }

        // Both removals wait in the list before the queue starts: one run of
        // removals ends with one report.
        LogCapture log;
        ZelSearchMediaQueue removals;
        connect(
            &removals, &ZelSearchMediaQueue::changeProgressState, this,
            [&](const sProgressState &state) {
                QMutexLocker locker(&statesMutex);
                states.append(state);
            },
            Qt::DirectConnection);
        for (const qlonglong id : { added.at(0).at(0).toLongLong(), added.at(1).at(0).toLongLong() }) {
            ZelSearchMediaTask removal(7, QString(), false, true);
            // The path is empty, so the library is named by its id, which is the first argument of
            // the libraryAdded signal caught above.
            removal.idLibrary = id;
            removal.removeLibrary = true;
            removals.addTask(removal);
        }
        removals.start();
        QTRY_VERIFY_WITH_TIMEOUT(count(QStringLiteral("Library")) == 0 && removals.isIdle(), 30000);
        QTRY_VERIFY(log.contains(QStringLiteral("It was last deletion task.")));
        QCOMPARE(log.count(QStringLiteral("Removing library")), 2);
        // Of the two removals, the first still has another behind it and logs this line; the
        // second has none and logs the last-deletion line instead.
        QCOMPARE(log.count(QStringLiteral("Next task is a one like this.")), 1);
        QMutexLocker locker(&statesMutex);
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().state, 4);
    }

    void hideByPathWithoutLibrary()
    {
        ZelSearchMediaQueue queue;
        LogCapture log;
        // Started while still empty, unlike the queues above, so the task has to be picked up by a
        // queue that is already running.
        queue.start();
        queue.addTask(ZelSearchMediaTask(6, m_music + QStringLiteral("nowhere"), false, true));
        QTRY_VERIFY(log.contains(QStringLiteral("Unable to delete library by path!")));
        QTRY_VERIFY(queue.isIdle());
    }
};

QTEST_GUILESS_MAIN(TestZelSearchMediaQueue)
#include "tst_zelsearchmediaqueue.moc"
