#include "zelsingleinstance.h"

#include "appstoredir.h"
#include "logger.h"
#include "processutils.h"
#include "zelstream.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr int maxNameLength = 15;
constexpr int answerTimeoutMs = 1000;
constexpr int probeTimeoutMs = 1000;

const QByteArray askName("appname");
const QByteArray askShow("show");
const QByteArray askNoShow("nshw");

QList<quint16> shiftedPorts(int offset)
{
    static const quint16 frontend[]
        = { 43210, 12340, 13240, 21340, 32140, 34120, 19230, 12830, 18240, 27810 };
    QList<quint16> ports;
    for (quint16 port : frontend)
        ports.append(quint16(port + offset));
    return ports;
}

// Where the bytes read so far stand in the guard's little protocol. TCP may
// split a word, so a prefix of one is not yet an answer; at most 16 bytes are
// ever taken.
enum class WordState { Partial, Complete, Foreign };

WordState wordState(const QByteArray &word)
{
    if (word == askName || word == askShow || word == askNoShow)
        return WordState::Complete;
    const bool partial = askName.startsWith(word) || askShow.startsWith(word) || askNoShow.startsWith(word);
    return partial && word.size() < 16 ? WordState::Partial : WordState::Foreign;
}

} // namespace

const QList<quint16> ZelSingleInstance::CorvanePorts = shiftedPorts(0);
const QList<quint16> ZelSingleInstance::CorvaneServerPorts = shiftedPorts(1);
const QList<quint16> ZelSingleInstance::CorvaneTranscodeServerPorts = shiftedPorts(2);

ZelSingleInstance::ZelSingleInstance(const QList<quint16> &ports, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_compareMessage(QCoreApplication::applicationName().left(maxNameLength))
    , m_ports(ports)
{ }

ZelSingleInstance::~ZelSingleInstance()
{
    m_server->close();
    // Closing the only descriptor of the lock's open file releases it.
    if (m_storeLockFd >= 0)
        ::close(m_storeLockFd);
}

bool ZelSingleInstance::checkAnotherInstance(int timeoutMs, bool show, const QString &appName)
{
    const QString name = appName.left(maxNameLength);
    Logger::message(QStringLiteral("Check Another Instance by ports"));
    for (quint16 port : std::as_const(m_ports)) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.waitForConnected(timeoutMs))
            return false;
        Logger::message(QStringLiteral("Port %1 is busy. Checking for app name.").arg(port));

        socket.write(askName);
        socket.waitForBytesWritten(answerTimeoutMs);
        if (!socket.waitForReadyRead(answerTimeoutMs)) {
            Logger::debug(QStringLiteral("No answer. Trying another port."));
            continue;
        }

        // The answer is one string; wait for the rest of it if TCP split it.
        // What never completes reads as an empty name.
        const QDeadlineTimer deadline(answerTimeoutMs);
        QDataStream in(&socket);
        in.setVersion(ZEL_STREAM_VERSION);
        QString message;
        for (;;) {
            in.startTransaction();
            in >> message;
            if (in.commitTransaction())
                break;
            message.clear();
            if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
                break;
        }
        Logger::debug(QStringLiteral("Msg: ") + message);
        if (message == name) {
            Logger::message(QStringLiteral("Application %1 found").arg(name));
            socket.write(show ? askShow : askNoShow);
            socket.waitForBytesWritten(answerTimeoutMs);
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState)
                socket.waitForDisconnected(answerTimeoutMs);
            return true;
        }
    }
    return false;
}

bool ZelSingleInstance::checkAnotherInstance(const QString &processName)
{
    Logger::debug(QStringLiteral("Check Another Instance by process name"));
    // Only an instance that started before this one counts: one started
    // after it finds this one in turn. Counting every instance made two
    // programs started at the same moment each give way to the other, and
    // neither ran.
    return searchEarlierProcess(processName);
}

bool ZelSingleInstance::createServer()
{
    connect(m_server, &QTcpServer::newConnection, this, &ZelSingleInstance::acceptConnection,
        Qt::UniqueConnection);
    for (quint16 port : std::as_const(m_ports)) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (probe.waitForConnected(probeTimeoutMs)) {
            Logger::message(QStringLiteral("Port %1 is busy. Trying another port.").arg(port));
            probe.abort();
            continue;
        }
        // Every asker connects to 127.0.0.1; listening there only keeps the
        // guard out of reach of other computers.
        if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), port)) {
            Logger::warning(
                QStringLiteral("Unable to listen on port %1: %2").arg(port).arg(m_server->errorString()));
            return false;
        }
        Logger::message(QStringLiteral("Server created on port %1").arg(port));
        return true;
    }
    return false;
}

QString ZelSingleInstance::storeLockPath(const QString &programName)
{
    return appStoreDir() + programName + QStringLiteral(".lock");
}

ZelSingleInstance::StoreLock ZelSingleInstance::lockStoreFolder(const QString &programName)
{
    if (m_storeLockFd >= 0)
        return StoreLockTaken;
    const QString path = storeLockPath(programName);
    if (appStoreDir().isEmpty())
        return StoreLockUnavailable;
    // Open-file-description locks belong to this descriptor alone: no other
    // descriptor of the file in this process drops them, and close-on-exec
    // keeps the programs this one starts from holding them on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        Logger::warning(QStringLiteral("Cannot open the lock file %1: %2").arg(path, qt_error_string(errno)));
        return StoreLockUnavailable;
    }
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return StoreLockBusy;
        Logger::warning(QStringLiteral("Cannot lock %1: %2").arg(path, qt_error_string(error)));
        return StoreLockUnavailable;
    }
    // The holder's id, for messages and for waiting on its end.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        Logger::warning(QStringLiteral("Cannot write the process id into %1").arg(path));
    m_storeLockFd = fd;
    return StoreLockTaken;
}

ZelSingleInstance::StoreLockState ZelSingleInstance::storeLockState(
    const QString &programName, qint64 *holderPid)
{
    if (holderPid)
        *holderPid = 0;
    if (appStoreDir().isEmpty())
        return StoreLockUnknown;
    const QString path = storeLockPath(programName);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StoreLockFree : StoreLockUnknown;
    // Asks which lock would stand in the way of a whole-file write lock,
    // taking none: a transcoder starting meanwhile still gets its own.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    StoreLockState state = StoreLockUnknown;
    if (::fcntl(fd, F_OFD_GETLK, &lock) == 0)
        state = lock.l_type == F_UNLCK ? StoreLockFree : StoreLockHeld;
    if (state == StoreLockHeld && holderPid) {
        char text[24] = {};
        const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
        if (length > 0) {
            bool ok = false;
            const qint64 pid = QByteArray(text, int(length)).trimmed().toLongLong(&ok);
            if (ok && pid > 0)
                *holderPid = pid;
        }
    }
    ::close(fd);
    return state;
}

bool ZelSingleInstance::waitForStoreLockRelease(const QString &programName, int timeoutMs)
{
    // The holder's descriptor, opened for writing, closes when the holder
    // ends or lets go, and the lock goes with it: inotify reports that close
    // on the file. The watch is set before the lock is looked at, so a
    // release in between is not missed. Each wait is at most 20 ms, and
    // where no watch can be set that is all there is.
    const int pollMs = 20;
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = storeLockPath(programName);
    int watcher = path.isEmpty() ? -1 : ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher >= 0
        && ::inotify_add_watch(watcher, QFile::encodeName(path).constData(),
               IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB)
            < 0) {
        ::close(watcher);
        watcher = -1;
    }
    bool released = false;
    while (!(released = storeLockState(programName) != StoreLockHeld) && !deadline.hasExpired()) {
        const int waitMs = int(qMin<qint64>(pollMs, qMax<qint64>(0, deadline.remainingTime())));
        if (watcher < 0) {
            QThread::msleep(waitMs);
            continue;
        }
        pollfd entry { watcher, POLLIN, 0 };
        if (::poll(&entry, 1, waitMs) > 0) {
            char events[4096];
            while (::read(watcher, events, sizeof events) > 0) { }
        }
    }
    if (watcher >= 0)
        ::close(watcher);
    return released;
}

quint16 ZelSingleInstance::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void ZelSingleInstance::acceptConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->deleteLater();
            continue;
        }
        serveConnection(socket);
    }
}

// Each asker is read from the event loop as its bytes arrive: a client that
// connects and says nothing held the window (or the server's loop) still for
// the whole wait when this read blocked. Each word has its own deadline.
void ZelSingleInstance::serveConnection(QTcpSocket *socket)
{
    auto *deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    auto word = std::make_shared<QByteArray>();
    auto nameSent = std::make_shared<bool>(false);

    auto finish = [socket, deadline] {
        deadline->stop();
        socket->disconnect();
        socket->disconnectFromHost();
        socket->deleteLater();
    };
    auto readWords = [this, socket, deadline, word, nameSent, finish] {
        while (socket->bytesAvailable() > 0) {
            *word += socket->read(16 - word->size());
            const WordState state = wordState(*word);
            if (state == WordState::Partial)
                continue;
            if (state == WordState::Complete && *word == askName && !*nameSent) {
                Logger::debug(QStringLiteral("Write: ") + m_compareMessage);
                QByteArray answer;
                QDataStream out(&answer, QIODevice::WriteOnly);
                out.setVersion(ZEL_STREAM_VERSION);
                out << m_compareMessage;
                socket->write(answer);
                *nameSent = true;
                word->clear();
                deadline->start(answerTimeoutMs);
                continue;
            }
            if (state == WordState::Complete && *word == askShow)
                emit needShow();
            finish();
            return;
        }
    };
    connect(deadline, &QTimer::timeout, socket, finish);
    connect(socket, &QTcpSocket::disconnected, socket, finish);
    connect(socket, &QTcpSocket::readyRead, socket, readWords);
    deadline->start(answerTimeoutMs);
    readWords();
}
