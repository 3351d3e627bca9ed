/*
 * Polls the mount table from a timer and signals which removable file systems have come or gone
 * since the last look. Each tick parses the table into a list of locations, keeps those on
 * removable file systems, and compares that list with the previous one, which the constructor
 * fills first. A newly found location is named from the label links, or else from its mount point.
 * The paths of the table and the label folder are shared by all monitors and guarded by one mutex.
 */
#include "zeldevicemonitor.h"

#include "logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

namespace {

struct PlatformSources
{
    // Held just long enough to copy or set the paths; the files themselves are read after it is
    // released.
    QMutex mutex;
    QString mountTable = QStringLiteral("/proc/self/mounts");
    QString labelFolder = QStringLiteral("/dev/disk/by-label");
};

PlatformSources &sources()
{
    static PlatformSources instance;
    return instance;
}

// A mount table never lists more than this many file systems in practice;
// the cap only bounds what a broken file could cost.
constexpr int maxMounts = 4096;

// The mount table writes a space, tab, newline or backslash in a field as
// "\040", "\011", "\012" or "\134" (three octal digits).
QString decodeMountField(const QByteArray &field)
{
    QByteArray bytes;
    for (int i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash. "\040" is octal 40, so byte 32, a space; the
        // loop's own step then passes the last digit.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            // Three octal digits reach 511, more than a byte holds; such a sequence is kept as
            // written.
            if (ok && value < 256) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(field.at(i));
    }
    return QFile::decodeName(bytes);
}

// udev names a label link with "\xHH" for bytes it does not keep as they are
// ("My\x20Stick").
QString decodeLabel(const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    QByteArray bytes;
    for (int i = 0; i < encoded.size(); ++i) {
        if (encoded.at(i) == '\\' && i + 3 < encoded.size() && encoded.at(i + 1) == 'x') {
            bool ok = false;
            const int value = encoded.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(char(value));
                i += 3;
                continue;
            }
        }
        bytes.append(encoded.at(i));
    }
    return QString::fromUtf8(bytes);
}

} // namespace

// Locations already mounted here form the baseline, so the first check does not announce them. The
// timer is not started yet.
ZelDeviceMonitor::ZelDeviceMonitor(QObject *parent)
    : QObject(parent)
    , m_previous(currentLocations())
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &ZelDeviceMonitor::checkForChanges);
}

ZelDeviceMonitor::~ZelDeviceMonitor()
{
    stop();
}

// Call it before constructing a monitor: the baseline is read from the table set at that moment.
void ZelDeviceMonitor::setPlatformSources(const QString &mountTable, const QString &labelFolder)
{
    QMutexLocker locker(&sources().mutex);
    sources().mountTable = mountTable;
    sources().labelFolder = labelFolder;
}

bool ZelDeviceMonitor::isRemovableFileSystem(const QString &fileSystem, const QString &mountPoint)
{
    static const QStringList removable = { QStringLiteral("vfat"), QStringLiteral("ntfs"),
        QStringLiteral("fuseblk"), QStringLiteral("hfs"), QStringLiteral("hfsplus") };
    return removable.contains(fileSystem) && mountPoint != QLatin1String("/");
}

QList<RemovableLocation> ZelDeviceMonitor::currentLocations()
{
    QString mountTable;
    {
        QMutexLocker locker(&sources().mutex);
        mountTable = sources().mountTable;
    }
    QList<RemovableLocation> locations;
    QFile file(mountTable);
    if (!file.open(QIODevice::ReadOnly))
        return locations;
    for (int line = 0; line < maxMounts && !file.atEnd(); ++line) {
        // Split before decoding, so that an escaped space in "/media/My\040Stick" does not break
        // the mount point into two fields.
        const QList<QByteArray> fields = file.readLine(65536).simplified().split(' ');
        if (fields.size() < 3)
            continue;
        const RemovableLocation location { decodeMountField(fields.at(0)), decodeMountField(fields.at(1)),
            decodeMountField(fields.at(2)) };
        if (isRemovableFileSystem(location.fileSystem, location.location))
            locations.append(location);
    }
    return locations;
}

QString ZelDeviceMonitor::locationName(const RemovableLocation &location)
{
    Logger::debug(QStringLiteral("Getting name for device ") + location.device);
    Logger::debug(QStringLiteral("Location: ") + location.location);
    QString labelFolder;
    {
        QMutexLocker locker(&sources().mutex);
        labelFolder = sources().labelFolder;
    }
    // The links lead to device nodes, which QDir lists only with the System filter.
    const QFileInfoList entries
        = QDir(labelFolder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString label = decodeLabel(entry.fileName()).section(QLatin1Char('.'), 0, 0);
        const QString target = entry.canonicalFilePath();
        Logger::debug(label + QStringLiteral(" is label for ") + target);
        // A dangling link has an empty canonical path and matches no device.
        if (!target.isEmpty() && target == location.device)
            return label;
    }
    // Without a matching label, "/media/stick" gives "stick".
    const QStringList parts = location.location.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.last();
}

void ZelDeviceMonitor::checkForChanges()
{
    const QList<RemovableLocation> current = currentLocations();
    for (const RemovableLocation &location : current) {
        if (!m_previous.contains(location))
            emit locationAvailable(location.location, locationName(location));
    }
    for (const RemovableLocation &location : std::as_const(m_previous)) {
        if (!current.contains(location))
            emit locationUnavailable(location.location);
    }
    // Replaced only after both loops, since the second still needs the old list to find what is
    // gone.
    m_previous = current;
}

void ZelDeviceMonitor::start()
{
    // Starting a running QTimer again would restart its interval and delay the next check.
    if (m_running)
        return;
    m_running = true;
    m_timer->start(500);
}

void ZelDeviceMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer->stop();
}
