// The listener registry and the reply executer, fed directly: ids, delivery
// order, dropped replies, and deliveries held back by a listener's modal
// dialog.

#include "frontendglobals.h"
#include "frontendlink.h"
#include "zeltaskexecuter.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Replies are put straight into the shared executer, with no link or server, and the tests check
// which recording listener receives them, in what order, and which are dropped. Each test builds
// its listeners, queues tasks made by the helper under their ids, and then runs the event loop
// until the expected replies are recorded. The registry and the executer outlive each test, so ids
// run on from one test to the next, and the tests end by expecting an empty queue or a fixed
// order.
ZelTask *replyFor(qint64 listener, int type, const QByteArray &payload = QByteArray())
{
    auto *task = new ZelTask;
    task->taskType = type;
    task->listenerId = listener;
    task->status = ZelTask::tsReplyCopy;
    task->setData(payload);
    return task;
}

} // namespace

class TestReplyDelivery : public QObject
{
    Q_OBJECT

private slots:
    // Must stay the first slot: Qt Test runs slots in declaration order, and the ids expected here
    // are absolute. A listener created earlier in the run would shift them all.
    void listenerIdsCountUpAndAreNeverReused()
    {
        // The first listeners of the run.
        auto first = std::make_unique<RecordingListener>();
        RecordingListener second;
        QCOMPARE(first->listenerId(), 0);
        QCOMPARE(second.listenerId(), 1);
        first.reset();
        // Id 0 is free again by now, yet the next id is 2, so a late reply for 0 cannot reach a
        // newcomer.
        RecordingListener third;
        QCOMPARE(third.listenerId(), 2);

        // A copy and an assignment are new receivers.
        RecordingListener copy(third);
        QCOMPARE(copy.listenerId(), 3);
        // Assignment does not take over the source's id: the target gives up 3 and registers as 4,
        // while second stays registered under 1.
        copy = second;
        QCOMPARE(copy.listenerId(), 4);
        QVERIFY(!listenerRegistry().contains(3));
        QCOMPARE(listenerRegistry().value(4), &copy);
        QCOMPARE(listenerRegistry().value(1), &second);
    }

    void repliesArriveInOrderWithTheirPayload()
    {
        ZelTaskExecuter *executer = ZelTaskExecuter::instance();
        RecordingListener a;
        RecordingListener b;
        QString readBack;
        // Relies on the reply being recorded before the callback runs: the count is 1 during the
        // first reply, the only one for this listener that carries a payload.
        a.onReply = [&](ZelTask *, QDataStream *stream) {
            if (a.replies.size() == 1)
                *stream >> readBack;
        };
        QByteArray text;
        {
            QDataStream out(&text, QIODevice::WriteOnly);
            out.setVersion(ZEL_STREAM_VERSION);
            out << QStringLiteral("first");
        }
        executer->addResponse(replyFor(a.listenerId(), 28, text));
        executer->addResponse(replyFor(b.listenerId(), 11));
        executer->addResponse(replyFor(a.listenerId(), 31));
        // Ids start at 0, so -1 matches no listener; this reply must still leave the queue, as the
        // final count of 0 checks.
        executer->addResponse(replyFor(-1, 1));
        // Delivered by the queued call, well before the timer's interval.
        QVERIFY(QTest::qWaitFor([&] { return a.replies.size() == 2 && b.replies.size() == 1; }, 5000));
        QCOMPARE(a.replies.at(0).type, 28);
        QCOMPARE(a.replies.at(1).type, 31);
        QCOMPARE(a.replies.at(0).status, int(ZelTask::tsReplyCopy));
        QCOMPARE(readBack, QStringLiteral("first"));
        QCOMPARE(executer->queuedCount(), 0);
    }

    void replyForADestroyedListenerIsDropped()
    {
        ZelTaskExecuter *executer = ZelTaskExecuter::instance();
        auto gone = std::make_unique<RecordingListener>();
        const qint64 goneId = gone->listenerId();
        RecordingListener other;
        executer->addResponse(replyFor(goneId, 28));
        // The reply is already queued, but the event loop has not run since, so delivery meets an
        // id that is no longer registered.
        gone.reset();
        executer->addResponse(replyFor(other.listenerId(), 28));
        QVERIFY(other.waitForReplies(1));
        QCOMPARE(other.replies.size(), 1);
        QCOMPARE(executer->queuedCount(), 0);
    }

    void listenerDestroyingAnotherDropsItsQueuedReply()
    {
        ZelTaskExecuter *executer = ZelTaskExecuter::instance();
        RecordingListener killer;
        auto victim = new RecordingListener;
        RecordingListener witness;
        // Runs while the victim's reply is still waiting, so the receiver has to be looked up at
        // each reply's own turn; a pointer fetched before the pass would dangle here.
        killer.onReply = [&](ZelTask *, QDataStream *) {
            delete victim;
            victim = nullptr;
        };
        // Queued in one go, so all three wait in the same pass.
        executer->addResponse(replyFor(killer.listenerId(), 28));
        executer->addResponse(replyFor(victim->listenerId(), 28));
        executer->addResponse(replyFor(witness.listenerId(), 28));
        QVERIFY(witness.waitForReplies(1));
        QCOMPARE(killer.replies.size(), 1);
        QVERIFY(!victim);
        QCOMPARE(executer->queuedCount(), 0);
    }

    void modalDialogHoldsLaterRepliesBack()
    {
        ZelTaskExecuter *executer = ZelTaskExecuter::instance();
        RecordingListener modal;
        RecordingListener later;
        QList<int> order;
        bool heldBack = false;
        modal.onReply = [&](ZelTask *, QDataStream *) {
            order.append(0);
            QDialog dialog;
            // Fires only once exec() runs the dialog's loop, so both replies are queued while the
            // modal listener's callback is still on the stack.
            QTimer::singleShot(0, &dialog, [&] {
                executer->addResponse(replyFor(later.listenerId(), 11));
                executer->addResponse(replyFor(later.listenerId(), 12));
                // The dialog's loop runs the queued delivery and the timer:
                // neither may deliver while this reply is being handled, and
                // the timer does not go on waking the program meanwhile.
                QTimer::singleShot(3 * ZelTaskExecuter::DELIVERY_INTERVAL_MS, &dialog, [&] {
                    const QTimer *delivery = executer->findChild<QTimer *>();
                    // The count of 2 covers types 11 and 12 alone: the reply being handled has
                    // already left the queue.
                    heldBack = later.replies.isEmpty() && executer->queuedCount() == 2 && delivery
                        && !delivery->isActive();
                    // Ends exec() and lets the callback return, after which the held replies can
                    // be delivered.
                    dialog.accept();
                });
            });
            dialog.exec();
        };
        later.onReply = [&](ZelTask *task, QDataStream *) { order.append(task->taskType); };
        executer->addResponse(replyFor(modal.listenerId(), 28));
        QVERIFY(later.waitForReplies(2));
        QVERIFY(heldBack);
        QCOMPARE(order, (QList<int> { 0, 11, 12 }));
    }
};

QTEST_MAIN(TestReplyDelivery)
#include "tst_replydelivery.moc"
