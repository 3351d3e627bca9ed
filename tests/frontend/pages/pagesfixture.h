#ifndef PAGESFIXTURE_H
#define PAGESFIXTURE_H

// In-process fixtures for the dialogs of the pages folder: the requests they
// queue are read back from the frontend's task manager (no link runs, so
// they stay queued), and replies are handed to the reply executer as the
// link hands them over.

#include "frontendlink.h"
#include "streamhelpers.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"

#include <QDataStream>
#include <QDialog>
#include <QPointer>
#include <QtTest>

namespace PagesFixture {

using ::payloadOf;

// How many requests are queued now: requestsSince() gives those queued later.
inline int requestMark()
{
    return int(ZelTaskManager::instance()->queuedTasks().size());
}

inline QList<ZelTaskPtr> requestsSince(int mark)
{
    return ZelTaskManager::instance()->queuedTasks().mid(mark);
}

// A reader over a request's or reply's payload.
class Payload
{
public:
    explicit Payload(const QByteArray &bytes)
        : m_bytes(bytes)
        , m_stream(m_bytes)
    {
        m_stream.setVersion(ZEL_STREAM_VERSION);
    }
    QDataStream &stream() { return m_stream; }
    template <typename T> T read()
    {
        T value;
        m_stream >> value;
        return value;
    }
    bool atEnd() const { return m_stream.atEnd(); }

private:
    QByteArray m_bytes;
    QDataStream m_stream;
};

// Queues a reply for the listener and waits until the executer has handed
// it over (the listener's own work may go on from the event loop).
inline bool deliver(qint64 listener, int type, const QByteArray &payload)
{
    auto *task = new ZelTask;
    task->taskType = type;
    task->listenerId = listener;
    task->status = ZelTask::tsReplyCopy;
    task->setData(payload);
    ZelTaskExecuter::instance()->addResponse(task);
    return QTest::qWaitFor([] { return ZelTaskExecuter::instance()->queuedCount() == 0; }, 10000);
}

// Saves a picture of the window as <name>.png in the folder named by
// CORVANE_SHOTS, when it is set, for a person to look at.
inline void saveShot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANE_SHOTS");
    if (!folder.isEmpty())
        window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A double click as a widget gets it: press and release, then the second
// press as a double-click event, and its release.
inline void doubleClick(QWidget *widget, const QPoint &at)
{
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Rejects a dialog still open when it goes out of scope, so a check that
// fails inside a modal answer never leaves the test hanging in exec().
class CloseOnExit
{
public:
    explicit CloseOnExit(QWidget *window)
        : m_dialog(qobject_cast<QDialog *>(window))
    { }
    ~CloseOnExit()
    {
        if (m_dialog && m_dialog->isVisible())
            m_dialog->reject();
    }

private:
    QPointer<QDialog> m_dialog;
};

} // namespace PagesFixture

#endif // PAGESFIXTURE_H
