#include "zelsingleinstance.h"

#include "logger.h"
#include "processutils.h"
#include "zelstream.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <utility>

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

// Reads one word of the guard's little protocol. TCP may split a word, so
// this waits, up to the deadline, until the bytes form a whole word or can no
// longer become one. At most 16 bytes are taken.
QByteArray readWord(QTcpSocket &socket, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QByteArray word;
    for (;;) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        word += socket.read(16 - word.size());
        const bool complete = word == askName || word == askShow || word == askNoShow;
        const bool partial
            = askName.startsWith(word) || askShow.startsWith(word) || askNoShow.startsWith(word);
        if (complete || !partial || word.size() >= 16 || deadline.hasExpired())
            break;
    }
    return word;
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
    return searchProcess(processName);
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

quint16 ZelSingleInstance::serverPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

void ZelSingleInstance::acceptConnection()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }

    const QByteArray message = readWord(*socket, answerTimeoutMs);
    if (message == askShow) {
        emit needShow();
    } else if (message == askName) {
        Logger::debug(QStringLiteral("Write: ") + m_compareMessage);
        QByteArray answer;
        QDataStream out(&answer, QIODevice::WriteOnly);
        out.setVersion(ZEL_STREAM_VERSION);
        out << m_compareMessage;
        socket->write(answer);
        socket->waitForBytesWritten(100);
        if (readWord(*socket, answerTimeoutMs) == askShow)
            emit needShow();
    }
    socket->disconnectFromHost();
    socket->deleteLater();
}
