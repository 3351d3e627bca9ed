#ifndef ZELDEVICEMONITOR_H
#define ZELDEVICEMONITOR_H

#include <QObject>
#include <QString>

class QTimer;

// Reports removable locations that appear or vanish.
//
// The platform's list of removable locations is not part of this build yet:
// it is empty, so the monitor polls but never reports.
class ZelDeviceMonitor : public QObject
{
    Q_OBJECT

public:
    explicit ZelDeviceMonitor(QObject *parent = nullptr);
    ~ZelDeviceMonitor() override;

    bool isRunning() const { return m_running; }

signals:
    void locationAvailable(const QString &location, const QString &name);
    void locationUnavailable(const QString &location);

public slots:
    void checkForChanges();
    void start();
    void stop();

private:
    bool m_running = false;
    QTimer *m_timer;
};

#endif // ZELDEVICEMONITOR_H
