#ifndef TASKSERVER_H
#define TASKSERVER_H

// The real task manager and connection server in the test's process, with a
// request connection and a progress listener of the test's own.

#include "linkclient.h"
#include "logcapture.h"
#include "taskrequests.h"
#include "zelcommunicationservercontroller.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QTest>

namespace LinkTest {

// Starts the server and connects both; false when any step failed.
inline bool startTaskServer(TaskClient &client, Client &listener, const LogCapture &log)
{
    ZelTaskManager::instance();
    if (ZelCommunicationServerController::instance()->slotStart() != 1 || !client.connect()
        || !listener.connectTo())
        return false;
    listener.send(ttListenProgress, 90000);
    return QTest::qWaitFor([&] { return log.anyContains(QStringLiteral("Add listener for thread")); }, 5000);
}

// Starts the progress listener and waits until the server has taken it: from
// then on it hears every progress message, and none sent before, which a
// listener open all along may still be receiving.
inline bool listenFromNow(ProgressListener &progress, const LogCapture &log)
{
    const auto taken
        = [&log] { return log.texts().filter(QStringLiteral("Add listener for thread ")).size(); };
    const qsizetype before = taken();
    return progress.listen() && QTest::qWaitFor([&] { return taken() > before; }, 5000);
}

inline void stopTaskServer(TaskClient &client, Client &listener)
{
    listener.close();
    client.client().close();
    ZelCommunicationServerController::instance()->stop();
    ZelTaskManager::instance()->stop();
}

} // namespace LinkTest

#endif // TASKSERVER_H
