/*
 * Carries SIGINT and SIGTERM from the signal handler into Qt's event loop through a pipe. The
 * constructor opens the pipe, makes the notifier and installs the handler last; handleStopSignal
 * writes one byte, and readSignals emits received for it. The flag stopUnderWay, set by the first
 * signal or by setStopUnderWay, makes the next signal end the process instead.
 */
#include "zelstopsignals.h"

#include "logger.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int stopSignals[] = { SIGINT, SIGTERM };

// Read and written by the handler, so only what is safe there.
volatile std::sig_atomic_t stopUnderWay = 0;
int signalPipe[2] = { -1, -1 };

extern "C" void handleStopSignal(int signalNumber)
{
    // Only write and _exit are called, as both are allowed in a signal handler. SIGINT (2) gives
    // exit code 130, SIGTERM (15) gives 143.
    if (stopUnderWay) {
        static const char line[] = "CorvaneServer stopped at once: a second signal came during the stop.\n";
        [[maybe_unused]] const ssize_t shown = ::write(STDOUT_FILENO, line, sizeof line - 1);
        ::_exit(128 + signalNumber);
    }
    stopUnderWay = 1;
    // The handler may interrupt code that is about to read errno, which write can change.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a stop request; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

ZelStopSignals::ZelStopSignals(QObject *parent)
    : QObject(parent)
{
    // Without O_NONBLOCK a full pipe would block the handler, and the loop in readSignals would
    // hang once the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Logger::warning(QStringLiteral("ZelStopSignals: no pipe for the stop signals: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ZelStopSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = handleStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : stopSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

ZelStopSignals::~ZelStopSignals()
{
    if (!m_notifier)
        return;
    // The default action returns before the pipe closes, so a later signal does not write to a
    // closed descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : stopSignals)
        ::sigaction(signalNumber, &action, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ZelStopSignals::setStopUnderWay()
{
    stopUnderWay = 1;
}

QString ZelStopSignals::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QStringLiteral("signal %1").arg(signalNumber);
    }
}

void ZelStopSignals::readSignals()
{
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1)
        emit received(byte);
}
