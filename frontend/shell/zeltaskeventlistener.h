#ifndef ZELTASKEVENTLISTENER_H
#define ZELTASKEVENTLISTENER_H

#include <QtGlobal>

class QDataStream;
class ZelTask;

// Base of every frontend object that receives the server's replies. Each
// object is registered under a listener id of its own (from 0 up, never given
// out twice in a run), which it passes to the request builders; the reply
// executer hands it every reply that carries that id, on the GUI thread.
//
// It is a second base beside a widget or model, not a QObject itself.
// Listeners are made and destroyed on the GUI thread, where replies are
// delivered, so one cannot disappear between its look-up and its delivery.
class ZelTaskEventListener
{
public:
    ZelTaskEventListener();
    // A copy is a different receiver: it gets a fresh id.
    ZelTaskEventListener(const ZelTaskEventListener &other);
    // Gives up the old id (replies still on their way to it are dropped) and
    // takes a fresh one.
    ZelTaskEventListener &operator=(const ZelTaskEventListener &other);
    virtual ~ZelTaskEventListener();

    qint64 listenerId() const { return m_listenerId; }

    // One reply for this listener. The task is the request's copy carrying
    // the reply's type and payload; stream reads a private copy of that
    // payload. Neither may be kept past the call. No lock of the link is
    // held: the call may send requests, make or destroy listeners and run
    // modal dialogs.
    virtual void executeTask(ZelTask *task, QDataStream *stream) = 0;

    // Hands the reply to the listener registered under its id; a reply for
    // no listener (-1) or for one that is gone is dropped without a word.
    static void dispatch(ZelTask *task, QDataStream *stream);

private:
    void registerListener();
    void unregisterListener();

    qint64 m_listenerId = -1;
};

#endif // ZELTASKEVENTLISTENER_H
