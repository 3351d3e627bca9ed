#ifndef ZELSTOPSIGNALS_H
#define ZELSTOPSIGNALS_H

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into the server's orderly stop. The handler only
// writes the signal's number into a pipe; a socket notifier reads it on the
// thread that made this object, so no work happens inside the handler. Once a
// stop is under way, from a signal or any other trigger, a further signal
// ends the process at once with 128 + the signal's number, as a shell
// reports a program a signal ended.
class ZelStopSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers; one object per process. Without the pipe the
    // signals keep their default action.
    explicit ZelStopSignals(QObject *parent = nullptr);
    ~ZelStopSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

    // From now on a signal ends the process at once. Safe from any thread.
    static void setStopUnderWay();

    // "SIGINT", "SIGTERM", or "signal N".
    static QString signalName(int signalNumber);

signals:
    void received(int signalNumber);

private slots:
    void readSignals();

private:
    QSocketNotifier *m_notifier = nullptr;
};

#endif // ZELSTOPSIGNALS_H
