#include "logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

// The logger's state is made once and never destroyed: a static object's
// destructor may log after the statics made later than it are gone, and
// function-local statics are destroyed in reverse order of construction.
QString &staticFilename()
{
    static QString *name = new QString;
    return *name;
}

// The same name as bytes for nativeFileName(). A replaced copy is never
// freed: a crashing thread may be reading it at that moment, and the name
// changes only a few times in a run.
std::atomic<const char *> staticNativeFilename { "logger.log" };

void publishNativeFilename(const QString &name)
{
    const QByteArray native = QFile::encodeName(name);
    char *copy = new char[size_t(native.size()) + 1];
    std::memcpy(copy, native.constData(), size_t(native.size()) + 1);
    staticNativeFilename.store(copy);
}

// Read by every thread that logs, changed by the settings: an atomic flag.
std::atomic<bool> staticEnabled { true };

QMutex &threadMapMutex()
{
    static QMutex *mutex = new QMutex;
    return *mutex;
}

QHash<Qt::HANDLE, int> &threadMap()
{
    static auto *map = new QHash<Qt::HANDLE, int>;
    return *map;
}

// The log file, kept open between lines (guarded by Logger::mutex()). The
// size it has reached is counted as lines are written, so rotation needs no
// look at the file; whether the file is still the one at the path is checked
// cheaply on the open descriptor for every line (it was deleted) and by path
// at most once a second (it was renamed away, as by another process's
// rotation).
struct LogFile
{
    static constexpr qint64 PATH_CHECK_MS = 1000;

    QFile device;
    QString path;
    qint64 size = 0;
    QElapsedTimer sinceCheck;
    dev_t deviceId = 0;
    ino_t inode = 0;

    bool isOpen() const { return device.isOpen(); }

    bool open(const QString &name)
    {
        device.setFileName(name);
        // Unbuffered: every line goes to the file in the write() that adds it.
        if (!device.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        path = name;
        struct stat info;
        if (::fstat(device.handle(), &info) == 0) {
            size = qint64(info.st_size);
            deviceId = info.st_dev;
            inode = info.st_ino;
        } else {
            size = device.size();
            deviceId = 0;
            inode = 0;
        }
        sinceCheck.start();
        return true;
    }

    void close() { device.close(); }

    bool isGone()
    {
        struct stat info;
        if (::fstat(device.handle(), &info) != 0 || info.st_nlink == 0)
            return true;
        if (sinceCheck.elapsed() < PATH_CHECK_MS)
            return false;
        sinceCheck.start();
        const QByteArray native = QFile::encodeName(path);
        if (::stat(native.constData(), &info) != 0)
            return true;
        return info.st_dev != deviceId || info.st_ino != inode;
    }
};

LogFile &logFile()
{
    static LogFile *file = new LogFile;
    return *file;
}

} // namespace

QRecursiveMutex &Logger::mutex()
{
    static QRecursiveMutex *recursiveMutex = new QRecursiveMutex;
    return *recursiveMutex;
}

void Logger::setFileName(const QString &fileName)
{
    QMutexLocker locker(&mutex());
    staticFilename() = fileName;
    publishNativeFilename(fileName.isEmpty() ? QStringLiteral("logger.log") : fileName);
    // The next line opens the file afresh, whatever it was called before.
    logFile().close();
}

QString Logger::fileName()
{
    QMutexLocker locker(&mutex());
    return staticFilename().isEmpty() ? QStringLiteral("logger.log") : staticFilename();
}

void Logger::setEnabled(bool enabled)
{
    staticEnabled.store(enabled);
}

const char *Logger::nativeFileName()
{
    return staticNativeFilename.load();
}

bool Logger::isEnabled()
{
    return staticEnabled.load();
}

QString Logger::levelTag(MessageType type)
{
    switch (type) {
    case mtMessage:
        return QStringLiteral(" [MESSAGE] ");
    case mtWarning:
        return QStringLiteral(" [WARNING] ");
    case mtError:
        return QStringLiteral(" [ ERROR ] ");
    case mtDebug:
        return QStringLiteral(" [ DEBUG ] ");
    default:
        return QStringLiteral(" [  ???  ] ");
    }
}

QString Logger::prepareString(const QString &text, MessageType type, bool withThread)
{
    QString line = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    if (withThread) {
        line += QStringLiteral(" [%1:%2]")
                    .arg(QCoreApplication::applicationPid())
                    .arg(currentThreadNumber(), 3, 10, QLatin1Char('0'));
    }
    line += levelTag(type);
    line += text;
    return line;
}

int Logger::currentThreadNumber()
{
    QMutexLocker locker(&threadMapMutex());
    const Qt::HANDLE handle = QThread::currentThreadId();
    auto it = threadMap().constFind(handle);
    if (it != threadMap().constEnd())
        return it.value();
    const int number = threadMap().size() + 1;
    threadMap().insert(handle, number);
    return number;
}

void Logger::rotateLogFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() <= MAX_LOG_SIZE)
        return;
    // "frontend.log" gives the parts "frontend1.log" and "frontend2.log"; a
    // name without ".log" gets the part number appended.
    QString pattern = path;
    if (pattern.endsWith(QLatin1String(".log")))
        pattern = pattern.left(pattern.size() - 4) + QStringLiteral("%1.log");
    else
        pattern += QStringLiteral("%1");
    QFile::remove(pattern.arg(MAX_LOG_PARTS - 1));
    for (int part = MAX_LOG_PARTS - 2; part >= 1; --part) {
        if (QFile::exists(pattern.arg(part)))
            QFile::rename(pattern.arg(part), pattern.arg(part + 1));
    }
    QFile::rename(path, pattern.arg(1));
}

bool Logger::write(const QString &text, MessageType type)
{
    LogFile &file = logFile();
    const QString path = staticFilename().isEmpty() ? QStringLiteral("logger.log") : staticFilename();
    if (file.isOpen() && (file.path != path || file.isGone()))
        file.close();
    if (file.isOpen() && file.size > MAX_LOG_SIZE) {
        file.close();
        rotateLogFile(path);
    }
    if (!file.isOpen()) {
        // A file found too large when it is (re)opened is rotated first.
        rotateLogFile(path);
        if (!file.open(path))
            return false;
    }
    // One write call per line, unbuffered: the line is in the file once the
    // call returns, and lines of other processes sharing the file cannot
    // split it.
    const QByteArray line = prepareString(text, type, true).toUtf8() + '\n';
    const qint64 written = file.device.write(line);
    if (written > 0)
        file.size += written;
    return written == line.size();
}

bool Logger::message(const QString &text)
{
    QMutexLocker locker(&mutex());
    if (!staticEnabled.load())
        return true;
    return write(text, mtMessage);
}

bool Logger::debug(const QString &text)
{
    QMutexLocker locker(&mutex());
    if (!staticEnabled.load())
        return true;
    return write(text, mtDebug);
}

bool Logger::warning(const QString &text)
{
    QMutexLocker locker(&mutex());
    return write(text, mtWarning);
}

bool Logger::error(const QString &text)
{
    QMutexLocker locker(&mutex());
    return write(text, mtError);
}

static QString locatedText(const char *file, const char *function, unsigned int line, const QString &text)
{
    // __FILE__ is the path the build saw; the source file's name is enough
    // to find the line and says nothing about the build machine.
    const QString path = QString::fromUtf8(file);
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("File: %1, Func: %2, line: %3, msg: %4")
        .arg(name, QString::fromUtf8(function))
        .arg(line)
        .arg(text);
}

bool Logger::message(const char *file, const char *function, unsigned int line, const QString &text)
{
    QMutexLocker locker(&mutex());
    return message(locatedText(file, function, line, text));
}

bool Logger::debug(const char *file, const char *function, unsigned int line, const QString &text)
{
    QMutexLocker locker(&mutex());
    return debug(locatedText(file, function, line, text));
}

void Logger::console(const QString &text, MessageType type)
{
    QMutexLocker locker(&mutex());
    const QByteArray line = prepareString(text, type, false).toLocal8Bit() + '\n';
    FILE *stream = type == mtError ? stderr : stdout;
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fflush(stream);
}

void ZelLoggerMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        Logger::debug(QStringLiteral("[Qt] ") + text);
        break;
    case QtWarningMsg:
        Logger::warning(QStringLiteral("[Qt] ") + text);
        break;
    case QtCriticalMsg:
        Logger::error(QStringLiteral("[Qt] ") + text);
        break;
    case QtFatalMsg:
        Logger::error(QStringLiteral("[Qt] [FATAL] ") + text);
        break;
    }
}

QtMessageHandler installLoggerMessageHandler()
{
    return qInstallMessageHandler(ZelLoggerMessageHandler);
}

bool saveDataToFile(const QString &path, const char *data, qint64 length, bool lineBreak)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    QByteArray dump;
    dump.reserve(int(length * 3 + 1));
    for (qint64 i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        dump += QByteArray::number(byte, 16).rightJustified(2, ' ');
        dump += ' ';
    }
    if (lineBreak)
        dump += '\n';
    return file.write(dump) == dump.size();
}
