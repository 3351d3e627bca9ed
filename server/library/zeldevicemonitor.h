#ifndef ZELDEVICEMONITOR_H
#define ZELDEVICEMONITOR_H

#include <QList>
#include <QObject>
#include <QString>

class QTimer;

// One mounted removable file system.
struct RemovableLocation
{
    QString device; // the device node
    QString location; // the mount point
    QString fileSystem;

    bool operator==(const RemovableLocation &other) const
    {
        return device == other.device && location == other.location && fileSystem == other.fileSystem;
    }
};

// Reports removable locations that appear or vanish, polling the mount table
// every 500 ms. Locations mounted when the monitor is made are never reported
// as new.
class ZelDeviceMonitor : public QObject
{
    Q_OBJECT

public:
    explicit ZelDeviceMonitor(QObject *parent = nullptr);
    ~ZelDeviceMonitor() override;

    bool isRunning() const { return m_running; }

    // The mounted file systems of the types removable media carry ("vfat",
    // "ntfs", "fuseblk", "hfs", "hfsplus"), except one mounted on "/".
    static QList<RemovableLocation> currentLocations();
    // The volume label whose link in the label folder points at the device,
    // else the last part of the mount point.
    static QString locationName(const RemovableLocation &location);
    static bool isRemovableFileSystem(const QString &fileSystem, const QString &mountPoint);

    // Where the mount table and the label links are read ("/proc/self/mounts"
    // and "/dev/disk/by-label" unless set); tests point them at their own.
    static void setPlatformSources(const QString &mountTable, const QString &labelFolder);

signals:
    void locationAvailable(const QString &location, const QString &name);
    void locationUnavailable(const QString &location);

public slots:
    void checkForChanges();
    void start();
    void stop();

private:
    QList<RemovableLocation> m_previous;
    bool m_running = false;
    QTimer *m_timer;
};

#endif // ZELDEVICEMONITOR_H
