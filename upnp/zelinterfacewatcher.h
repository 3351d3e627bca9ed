#ifndef ZELINTERFACEWATCHER_H
#define ZELINTERFACEWATCHER_H

#include <QObject>

class QSocketNotifier;
class QTimer;

// Tells its owner that the network interfaces or their addresses may have
// changed, so that a network that comes up after the start is used too. The
// kernel reports every link and address change on its routing socket; where
// that socket cannot be opened, the interfaces are looked at every checkMs.
// It lives on the thread that made it.
class ZelInterfaceWatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int checkMs = 2000;

    explicit ZelInterfaceWatcher(QObject *parent = nullptr);
    ~ZelInterfaceWatcher() override;

signals:
    // What changed is not told: the interfaces are to be listed afresh.
    void changed();

private:
    void readRouteChanges();

    int m_routeSocket = -1;
    QSocketNotifier *m_routeNotifier = nullptr;
    QTimer *m_timer = nullptr;
};

#endif // ZELINTERFACEWATCHER_H
