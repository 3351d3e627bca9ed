#ifndef ZELLIBRARIESWATCHER_H
#define ZELLIBRARIESWATCHER_H

#include <QMutex>
#include <QThread>

// A thread that processes its pending events once and ends; it reports no
// location so far, but the main controller wires it like the device monitor.
class ZelLibrariesWatcher : public QThread
{
    Q_OBJECT

public:
    explicit ZelLibrariesWatcher(QObject *parent = nullptr);
    ~ZelLibrariesWatcher() override;

    // Asks the thread to end and waits for it at most msecs milliseconds;
    // true when it has ended.
    bool stop(int msecs = 1000);

signals:
    void locationAvailable(const QString &location, const QString &name);
    void locationUnavailable(const QString &location);

protected:
    void run() override;

private:
    QMutex m_mutex;
    bool m_stop = false;
};

#endif // ZELLIBRARIESWATCHER_H
