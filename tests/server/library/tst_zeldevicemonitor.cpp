/*
 * Runs the device monitor against a mount table and a label folder inside a temporary folder, so
 * no real device is needed. Before each test the monitor's static sources are pointed at that
 * folder, and afterwards they are set back to the system paths. A test replaces the table as a
 * whole, has the monitor look again through checkForChanges or its timer, and reads the arrivals
 * and removals from signal spies. Order matters: what the table holds when a monitor is
 * constructed is its starting state, so a test that expects an arrival writes the mount after
 * that.
 */
#include "logcapture.h"
#include "zeldevicemonitor.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The monitor reads a mount table and a label folder that the test writes.
class TestZelDeviceMonitor : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString mountTable() const { return m_dir->filePath(QStringLiteral("mounts")); }
    QString labels() const { return m_dir->filePath(QStringLiteral("by-label")); }

    // A stand-in for a device node; its canonical path is what label links
    // point at.
    QString device(const QString &name) const
    {
        // The file has to exist before its path is resolved, because canonicalFilePath gives an
        // empty string for a missing file. It lands in the dev folder that init makes.
        const QString path = m_dir->filePath(QStringLiteral("dev/") + name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        return QFileInfo(path).canonicalFilePath();
    }

    // Replaces the whole table, so an empty list unmounts whatever an earlier call added. A caller
    // gives only device, mount point and type: "/dev/sdb1 /media/a vfat" is written as "/dev/sdb1
    // /media/a vfat rw,relatime 0 0".
    bool writeMounts(const QStringList &lines) const
    {
        QFile file(mountTable());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // These two lines are in each table, so every count in the tests also shows that neither
        // proc nor the root disk is reported.
        file.write("proc /proc proc rw,nosuid 0 0\n/dev/sda1 / ext4 rw 0 0\n");
        for (const QString &line : lines)
            file.write(line.toUtf8() + " rw,relatime 0 0\n");
        return true;
    }

    bool addLabel(const QString &linkName, const QString &target) const
    {
        // QFile::link takes the target first and the link's own path second.
        return QFile::link(target, labels() + QLatin1Char('/') + linkName);
    }

private slots:
    void init()
    {
        // Runs again for each data row too, so label links made for one row are gone in the next.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(labels()));
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("dev"))));
        QVERIFY(writeMounts({}));
        // The sources are static and must be set before a test constructs its monitor, which takes
        // its starting mounts from them.
        ZelDeviceMonitor::setPlatformSources(mountTable(), labels());
    }

    void cleanup()
    {
        // The static sources outlive the test object's folder, so they are moved off it before it
        // is deleted.
        ZelDeviceMonitor::setPlatformSources(
            QStringLiteral("/proc/self/mounts"), QStringLiteral("/dev/disk/by-label"));
        m_dir.reset();
    }

    void newMounts_data()
    {
        QTest::addColumn<QString>("mountLine");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        // In each row %1 is replaced by the path of the device file, which is known only once the
        // test runs.
        QTest::newRow("label link") << "%1 /media/u/STICK vfat"
                                    << "MUSIC"
                                    << "/media/u/STICK"
                                    << "MUSIC";
        // With no label to use, the name is the last part of the mount point: /media/usb0 gives
        // usb0.
        QTest::newRow("no label link") << "%1 /media/usb0 ntfs"
                                       << ""
                                       << "/media/usb0"
                                       << "usb0";
        // The two sources escape a space differently: the mount table in octal as \040, the label
        // link in hexadecimal as \x20. Both are character 32, and both must be undone before the
        // signal is sent.
        QTest::newRow("escaped label and mount point") << "%1 /media/u/My\\040Stick fuseblk"
                                                       << "My\\x20Stick"
                                                       << "/media/u/My Stick"
                                                       << "My Stick";
        QTest::newRow("hfsplus") << "%1 /Volumes/Mac hfsplus"
                                 << ""
                                 << "/Volumes/Mac"
                                 << "Mac";
    }

    void newMounts()
    {
        QFETCH(QString, mountLine);
        QFETCH(QString, label);
        QFETCH(QString, location);
        QFETCH(QString, name);
        const QString node = device(QStringLiteral("sdb1"));
        // A label for another device is present in each row, so the lookup has to match the link's
        // target and cannot just take the first link it finds.
        QVERIFY(addLabel(QStringLiteral("OTHER"), device(QStringLiteral("sdc1"))));
        if (!label.isEmpty())
            QVERIFY(addLabel(label, node));

        LogCapture log;
        ZelDeviceMonitor monitor;
        QSignalSpy available(&monitor, &ZelDeviceMonitor::locationAvailable);
        QSignalSpy unavailable(&monitor, &ZelDeviceMonitor::locationUnavailable);
        // The table has not changed since construction, so this check must report nothing.
        monitor.checkForChanges();
        QCOMPARE(available.size(), 0);

        QVERIFY(writeMounts({ mountLine.arg(node) }));
        monitor.checkForChanges();
        QCOMPARE(available.size(), 1);
        // A spy entry holds the arguments of one emission, here the location and then the name.
        QCOMPARE(available.first(), (QVariantList { location, name }));
        QVERIFY(log.contains(QStringLiteral("Getting name for device ") + node));
        QVERIFY(log.contains(QStringLiteral("Location: ") + location));
        // A mount already announced stays quiet while the table is unchanged, so the count remains
        // 1.
        monitor.checkForChanges();
        QCOMPARE(available.size(), 1);

        QVERIFY(writeMounts({}));
        monitor.checkForChanges();
        QCOMPARE(unavailable.size(), 1);
        // A removal carries the location alone, in its unescaped form.
        QCOMPARE(unavailable.first(), QVariantList { location });
    }

    // A location mounted before the monitor was made is never announced;
    // its removal is reported once.
    void mountPresentAtConstruction()
    {
        const QString node = device(QStringLiteral("sdb1"));
        QVERIFY(writeMounts({ node + QStringLiteral(" /media/old vfat") }));
        ZelDeviceMonitor monitor;
        QSignalSpy available(&monitor, &ZelDeviceMonitor::locationAvailable);
        QSignalSpy unavailable(&monitor, &ZelDeviceMonitor::locationUnavailable);
        monitor.checkForChanges();
        QVERIFY(writeMounts({}));
        monitor.checkForChanges();
        // The second check after the removal shows that the location was forgotten once reported.
        monitor.checkForChanges();
        QCOMPARE(available.size(), 0);
        QCOMPARE(unavailable.size(), 1);
        QCOMPARE(unavailable.first(), QVariantList { QStringLiteral("/media/old") });
    }

    // Only removable file systems count, and never the root.
    void notRemovable_data()
    {
        QTest::addColumn<QString>("mountLine");
        QTest::newRow("ext4") << "/dev/sdb1 /media/disk ext4";
        // The type alone would qualify here; the mount point is what rules it out.
        QTest::newRow("vfat on the root") << "/dev/sdb1 / vfat";
        QTest::newRow("tmpfs") << "tmpfs /run tmpfs";
    }

    void notRemovable()
    {
        QFETCH(QString, mountLine);
        ZelDeviceMonitor monitor;
        QSignalSpy available(&monitor, &ZelDeviceMonitor::locationAvailable);
        // Written after the monitor is made, so a wrongly accepted line would show up as an
        // arrival.
        QVERIFY(writeMounts({ mountLine }));
        monitor.checkForChanges();
        QCOMPARE(available.size(), 0);
        // The static query has to apply the same filter as the signals.
        QVERIFY(ZelDeviceMonitor::currentLocations().isEmpty());
    }

    // The same mount point with another device is one removal and one arrival.
    void changedDeviceIsRemovalAndArrival()
    {
        QVERIFY(writeMounts({ QStringLiteral("/dev/sdb1 /media/stick vfat") }));
        ZelDeviceMonitor monitor;
        QSignalSpy available(&monitor, &ZelDeviceMonitor::locationAvailable);
        QSignalSpy unavailable(&monitor, &ZelDeviceMonitor::locationUnavailable);
        // Compared by mount point alone, the two tables would look the same and neither signal
        // would come.
        QVERIFY(writeMounts({ QStringLiteral("/dev/sdc1 /media/stick vfat") }));
        monitor.checkForChanges();
        QCOMPARE(available.size(), 1);
        QCOMPARE(unavailable.size(), 1);
    }

    // The timer polls while running: start twice starts it once, stop on a
    // stopped monitor does nothing, and start after stop polls again.
    void startAndStop()
    {
        ZelDeviceMonitor monitor;
        QSignalSpy available(&monitor, &ZelDeviceMonitor::locationAvailable);
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        monitor.start();
        monitor.start();
        QVERIFY(monitor.isRunning());
        QVERIFY(writeMounts({ QStringLiteral("/dev/sdb1 /media/a vfat") }));
        // The wait runs an event loop, which the timer needs in order to fire; checkForChanges is
        // not called here. It ends at the first signal or fails after five seconds.
        QVERIFY(available.wait(5000));
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        monitor.start();
        // The first mount stays in the table, so only /media/b is new. The spy keeps counting
        // across the restart: one arrival before it and one after make 2, and announcing /media/a
        // again would break that.
        QVERIFY(writeMounts(
            { QStringLiteral("/dev/sdb1 /media/a vfat"), QStringLiteral("/dev/sdc1 /media/b vfat") }));
        QVERIFY(available.wait(5000));
        QCOMPARE(available.size(), 2);
    }
};

// Sets up a core application without a GUI, which is enough for the timer and the event loop.
QTEST_GUILESS_MAIN(TestZelDeviceMonitor)
#include "tst_zeldevicemonitor.moc"
