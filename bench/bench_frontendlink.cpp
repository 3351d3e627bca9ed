// Times the frontend's side of the link against the real CorvaneServer
// program on the seeded store:
// - the floor: a raw TCP echo of 32 bytes between two threads of this
//   program, both ends waiting on their sockets;
// - the link test client: ttGetServerVersion written and its reply read on
//   one socket with blocking waits, the least a request can cost;
// - the frontend: ttGetServerVersion from its builder on the GUI thread,
//   through the task manager's thread, the link thread and the server, to
//   the listener's executeTask on the GUI thread, which asks the next one.
// Each series is 1000 requests one after the other (argument: another
// count). Figures are given as ratios to the floor and to the link client:
// the machines are noisy. Target: frontend median under 2 ms and within 3x
// the link client's.
//
// Usage: bench_frontendlink [runs]
// Run it inside scripts/isolated.sh: the server listens on the link port
// 1205. The store folders and settings live in temporary folders.

#include "appstoredir.h"
#include "frontendlink.h"
#include "linkclient.h"
#include "logger.h"
#include "serverprogram.h"
#include "zelcommunicationsocketcontroller.h"
#include "zelsettings.h"
#include "zeltaskexecuter.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

double medianOf(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0.0 : values.at(values.size() / 2);
}

QString ms(double value)
{
    return QString::number(value, 'f', 3);
}

void report(const QString &name, const QList<double> &times, double floorMs, double clientMs)
{
    if (times.isEmpty()) {
        out() << name << ": no figures" << Qt::endl;
        return;
    }
    QList<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = medianOf(times);
    out() << name << ": min " << ms(sorted.first()) << " ms; median " << ms(median) << " ms; 90% "
          << ms(sorted.at(sorted.size() * 9 / 10)) << " ms; max " << ms(sorted.last()) << " ms ("
          << times.size() << " runs); median " << QString::number(median / floorMs, 'f', 1) << "x the floor";
    if (clientMs > 0)
        out() << ", " << QString::number(median / clientMs, 'f', 2) << "x the link client";
    out() << Qt::endl;
}

QList<double> echoFloor(int runs)
{
    QSemaphore listening;
    std::atomic<quint16> port { 0 };
    QThread *echo = QThread::create([&] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        port = listener.serverPort();
        listening.release();
        if (!listener.waitForNewConnection(5000))
            return;
        QTcpSocket *socket = listener.nextPendingConnection();
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        while (socket->waitForReadyRead(10000)) {
            socket->write(socket->readAll());
            socket->flush();
        }
    });
    echo->start();
    listening.acquire();

    QList<double> times;
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        if (client.waitForConnected(5000)) {
            client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            const QByteArray message(32, 'x');
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer timer;
                timer.start();
                client.write(message);
                client.flush();
                QByteArray answer;
                while (answer.size() < message.size() && client.waitForReadyRead(5000))
                    answer += client.readAll();
                if (answer.size() != message.size())
                    break;
                times.append(timer.nsecsElapsed() / 1e6);
            }
        }
        client.abort();
    }
    echo->wait();
    delete echo;
    return times;
}

// The link test client's framing with blocking waits on one socket.
QList<double> linkClient(int runs)
{
    QList<double> times;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, 1205);
    if (!socket.waitForConnected(5000))
        return times;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray buffer;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        socket.write(LinkTest::packet(ttGetServerVersion, quint32(run + 1)));
        socket.flush();
        bool complete = false;
        while (!complete) {
            if (buffer.size() >= LinkTest::HeaderSize) {
                const LinkTest::Header head = LinkTest::Header::fromBytes(buffer.left(LinkTest::HeaderSize));
                const qsizetype size = LinkTest::HeaderSize + qsizetype(head.dataSize);
                if (buffer.size() >= size) {
                    buffer.remove(0, size);
                    complete = true;
                    break;
                }
            }
            if (!socket.waitForReadyRead(5000))
                break;
            buffer += socket.readAll();
        }
        if (!complete)
            break;
        times.append(timer.nsecsElapsed() / 1e6);
    }
    socket.abort();
    return times;
}

// Builder to listener through the frontend's link; each reply asks the next.
QList<double> frontendLink(int runs)
{
    QList<double> times;
    RecordingListener listener;
    QElapsedTimer timer;
    QEventLoop loop;
    listener.onReply = [&](ZelTask *, QDataStream *) {
        times.append(timer.nsecsElapsed() / 1e6);
        listener.replies.clear();
        if (times.size() >= runs) {
            loop.quit();
            return;
        }
        timer.restart();
        ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
    };
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    timer.start();
    ZelTaskManager::instance()->addGetServerVersionTask(listener.listenerId());
    loop.exec();
    return times;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(10, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;

    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    const QString store = home.path() + QStringLiteral("/Corvane/");
    QDir().mkpath(store);
    setAppStoreDir(store);
    QFile stopFile(store + QStringLiteral("doNotStopClientFile"));
    stopFile.open(QIODevice::WriteOnly);
    // Debug lines on, as a frontend has them by default: the figures
    // include the link's log lines.
    Logger::setFileName(store + QStringLiteral("frontend.log"));

    ServerProgram::buildDir() = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    ServerProgram server;
    if (!ServerProgram::canIsolate() || !server.seed() || !server.start() || !server.waitUntilUp(60000)) {
        out() << "cannot start the server program " << ServerProgram::programPath() << Qt::endl;
        return 1;
    }

    ZelTaskExecuter::instance();
    ZelTaskManager::instance();
    ZelSettings::setMediaServerHostLocal(true);
    LinkReceiver receiver;
    LinkThread link(&receiver);
    if (!receiver.waitForState(ssConnected, 60000)) {
        out() << "the link did not connect" << Qt::endl;
        return 1;
    }

    // Warm-up of every path before the timed series.
    linkClient(50);
    frontendLink(50);

    const QList<double> floor = echoFloor(runs);
    const QList<double> client = linkClient(runs);
    const QList<double> frontend = frontendLink(runs);
    const double floorMs = medianOf(floor);
    const double clientMs = medianOf(client);
    out() << "ttGetServerVersion, " << runs << " requests one after the other" << Qt::endl;
    report(QStringLiteral("floor (TCP echo, 32 bytes)"), floor, floorMs, 0);
    report(QStringLiteral("link client (blocking socket)"), client, floorMs, 0);
    report(QStringLiteral("frontend (builder to listener)"), frontend, floorMs, clientMs);
    const double frontendMs = medianOf(frontend);
    out() << "target: median " << ms(frontendMs) << " ms < 2 ms: " << (frontendMs < 2.0 ? "met" : "NOT met")
          << "; " << QString::number(frontendMs / clientMs, 'f', 2)
          << "x the link client <= 3x: " << (frontendMs <= 3 * clientMs ? "met" : "NOT met") << Qt::endl;
    return 0;
}
