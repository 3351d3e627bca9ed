#include "logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

#include <pthread.h>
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

namespace {

const char *levelText(MessageType type)
{
    switch (type) {
    case mtMessage:
        return " [MESSAGE] ";
    case mtWarning:
        return " [WARNING] ";
    case mtError:
        return " [ ERROR ] ";
    case mtDebug:
        return " [ DEBUG ] ";
    default:
        return " [  ???  ] ";
    }
}

// Writes the decimal digits of value, at least minDigits of them (leading
// zeros), ending at end; returns where they start.
char *decimalBefore(char *end, qint64 value, int minDigits)
{
    char *p = end;
    const bool negative = value < 0;
    quint64 rest = negative ? quint64(0) - quint64(value) : quint64(value);
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
        --minDigits;
    } while (rest != 0 || minDigits > 0);
    if (negative)
        *--p = '-';
    return p;
}

// What a line starts with that changes seldom, kept per thread so a line
// needs neither a lock nor a date conversion: the date and time up to the
// second (made again when the second changes) and " [pid:thread]". Plain
// bytes only, so nothing is destroyed when the thread ends and a line
// logged late in a thread's shut-down still finds it whole.
struct LinePrefix
{
    qint64 second = std::numeric_limits<qint64>::min();
    char stamp[48] = {};
    int stampLength = 0;
    qint64 pid = -1;
    char process[48] = {};
    int processLength = 0;
};

thread_local LinePrefix linePrefix;
thread_local int threadNumber = 0;

// The pid, asked once and again in a forked child.
std::atomic<qint64> cachedPid { 0 };

void forgetPidInChild()
{
    cachedPid.store(0);
}

qint64 processId()
{
    qint64 pid = cachedPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool registered = ::pthread_atfork(nullptr, nullptr, forgetPidInChild) == 0;
        pid = QCoreApplication::applicationPid();
        if (registered)
            cachedPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// The longest line start: the date and time, " [pid:thread]" and the tag.
constexpr int maxPrefixLength = 160;

// Writes "yyyy.MM.dd hh:mm:ss.zzz" (UTC), then " [pid:nnn]" when withThread,
// then the level tag to out (room for maxPrefixLength bytes); returns the
// length written.
int writePrefix(char *out, MessageType type, bool withThread)
{
    LinePrefix &prefix = linePrefix;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 second = now / 1000;
    qint64 millis = now % 1000;
    if (millis < 0) {
        millis += 1000;
        --second;
    }
    if (second != prefix.second) {
        const QByteArray stamp = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::UTC)
                                     .toString(QStringLiteral("yyyy.MM.dd hh:mm:ss."))
                                     .toLatin1();
        const int length = std::min(int(stamp.size()), int(sizeof(prefix.stamp)));
        std::memcpy(prefix.stamp, stamp.constData(), size_t(length));
        prefix.stampLength = length;
        prefix.second = second;
    }
    char *p = out;
    std::memcpy(p, prefix.stamp, size_t(prefix.stampLength));
    p += prefix.stampLength;
    char digits[24];
    char *end = digits + sizeof(digits);
    char *start = decimalBefore(end, millis, 3);
    std::memcpy(p, start, size_t(end - start));
    p += end - start;

    if (withThread) {
        // A forked child logs under its own pid.
        const qint64 pid = processId();
        if (pid != prefix.pid) {
            char *q = prefix.process + sizeof(prefix.process);
            *--q = ']';
            q = decimalBefore(q, Logger::currentThreadNumber(), 3);
            *--q = ':';
            q = decimalBefore(q, pid, 1);
            *--q = '[';
            *--q = ' ';
            prefix.processLength = int(prefix.process + sizeof(prefix.process) - q);
            std::memmove(prefix.process, q, size_t(prefix.processLength));
            prefix.pid = pid;
        }
        std::memcpy(p, prefix.process, size_t(prefix.processLength));
        p += prefix.processLength;
    }
    const char *tag = levelText(type);
    const size_t tagLength = std::strlen(tag);
    std::memcpy(p, tag, tagLength);
    p += tagLength;
    return int(p - out);
}

} // namespace

QString Logger::levelTag(MessageType type)
{
    return QString::fromLatin1(levelText(type));
}

QString Logger::prepareString(const QString &text, MessageType type, bool withThread)
{
    char prefix[maxPrefixLength];
    const int length = writePrefix(prefix, type, withThread);
    return QString::fromLatin1(prefix, length) + text;
}

int Logger::currentThreadNumber()
{
    if (threadNumber != 0)
        return threadNumber;
    QMutexLocker locker(&threadMapMutex());
    const Qt::HANDLE handle = QThread::currentThreadId();
    auto it = threadMap().constFind(handle);
    if (it == threadMap().constEnd())
        it = threadMap().insert(handle, threadMap().size() + 1);
    threadNumber = it.value();
    return threadNumber;
}

QString Logger::logPartName(const QString &path, int part)
{
    // "frontend.log" gives the parts "frontend1.log" and "frontend2.log"; a
    // name without ".log" gets the part number appended.
    if (path.endsWith(QLatin1String(".log")))
        return path.left(path.size() - 4) + QString::number(part) + QStringLiteral(".log");
    return path + QString::number(part);
}

// The older parts move up one, the oldest going, so part 1 is free.
static void shiftLogParts(const QString &path)
{
    QFile::remove(Logger::logPartName(path, Logger::MAX_LOG_PARTS - 1));
    for (int part = Logger::MAX_LOG_PARTS - 2; part >= 1; --part) {
        if (QFile::exists(Logger::logPartName(path, part)))
            QFile::rename(Logger::logPartName(path, part), Logger::logPartName(path, part + 1));
    }
}

void Logger::rotateLogFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() <= MAX_LOG_SIZE)
        return;
    shiftLogParts(path);
    QFile::rename(path, logPartName(path, 1));
}

bool Logger::rotateAppendedFile(const QString &path)
{
    QFile file(path);
    if (!file.exists() || file.size() <= MAX_LOG_SIZE)
        return false;
    shiftLogParts(path);
    // Renamed, the file would go on growing under its new name: the writer
    // keeps its descriptor. Copied and emptied in place instead, its next
    // line (appended) starts the file again; a line written between the two
    // steps is lost.
    return QFile::copy(path, logPartName(path, 1)) && file.resize(0);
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
    const QByteArray body = text.toUtf8();
    char prefix[maxPrefixLength];
    const int prefixLength = writePrefix(prefix, type, true);
    const qint64 length = prefixLength + body.size() + 1;
    // A usual line is put together on the stack; a long one on the heap.
    char shortLine[1024];
    QByteArray longLine;
    char *line = shortLine;
    if (length > qint64(sizeof(shortLine))) {
        longLine.resize(length);
        line = longLine.data();
    }
    std::memcpy(line, prefix, size_t(prefixLength));
    std::memcpy(line + prefixLength, body.constData(), size_t(body.size()));
    line[length - 1] = '\n';
    const qint64 written = file.device.write(line, length);
    if (written > 0)
        file.size += written;
    return written == length;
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
    char prefix[maxPrefixLength];
    const QByteArray line = QByteArray(prefix, writePrefix(prefix, type, false)) + text.toLocal8Bit() + '\n';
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
