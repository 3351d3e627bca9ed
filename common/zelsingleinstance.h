#ifndef ZELSINGLEINSTANCE_H
#define ZELSINGLEINSTANCE_H

#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

// Keeps each program to one running instance per computer. A starting
// program asks the ports of its own list, over localhost TCP, which program
// listens there ("appname"; the answer is the listener's application name cut
// to 15 characters, as one data-stream string), then tells a match "show" or
// "nshw". Finding none, it opens the guard on the first free port of the list
// and answers later instances from its event loop. The process-name search is
// the second check, for an instance whose guard could not listen.
//
// The server and the transcoder run once per store folder instead: each takes
// its program's lock in the store folder (lockStoreFolder), a kernel file lock
// that goes with the process however it ends, so a server of another store
// folder, and the transcoder it starts, run beside them. They still open the
// guard on their port list, where a frontend finds a server as before.
class ZelSingleInstance : public QObject
{
    Q_OBJECT

public:
    // Ten ports each, probed in this order. The server's are the frontend's
    // plus one, the transcoder's plus two, so the programs never meet.
    static const QList<quint16> CorvanePorts;
    static const QList<quint16> CorvaneServerPorts;
    static const QList<quint16> CorvaneTranscodeServerPorts;

    explicit ZelSingleInstance(const QList<quint16> &ports, QObject *parent = nullptr);
    ~ZelSingleInstance() override;

    // True when an instance named appName (cut to 15 characters) answers on
    // one of the ports. Ports are asked in order and the search ends at the
    // first one that accepts no connection within timeoutMs; a port that
    // accepts but does not answer within 1000 ms is skipped. Blocks the caller.
    bool checkAnotherInstance(int timeoutMs, bool show, const QString &appName);

    // True when another process that started before this one runs the
    // executable processName.
    bool checkAnotherInstance(const QString &processName);

    // Starts answering on the first port of the list that nobody accepts
    // connections on, on 127.0.0.1 only. True when the guard listens.
    bool createServer();

    // The port the guard listens on, 0 when it does not.
    quint16 serverPort() const;

    enum StoreLock {
        StoreLockTaken, // this guard holds it now
        StoreLockBusy, // another instance of this store folder holds it
        StoreLockUnavailable, // no lock file could be made (no store folder)
    };
    // Takes programName's lock of the store folder (storeLockPath) and keeps
    // it while the guard lives; this process's id is written into the file.
    // Never waits.
    StoreLock lockStoreFolder(const QString &programName);

    enum StoreLockState { StoreLockFree, StoreLockHeld, StoreLockUnknown };
    // Whether a process holds programName's lock of the store folder, found
    // without taking it; holderPid gets the id the holder wrote (as its own
    // process namespace numbers it), 0 when there is none. Unknown when the
    // lock file exists but cannot be asked.
    static StoreLockState storeLockState(const QString &programName, qint64 *holderPid = nullptr);
    // Waits up to timeoutMs while programName's lock in the store folder is
    // held; true once it is not (also when it cannot be told), false when
    // the time ran out with the lock still held.
    static bool waitForStoreLockRelease(const QString &programName, int timeoutMs);
    // The store folder + programName + ".lock".
    static QString storeLockPath(const QString &programName);

signals:
    void needShow();

private slots:
    void acceptConnection();

private:
    void serveConnection(QTcpSocket *socket);

    QTcpServer *m_server;
    QString m_compareMessage;
    QList<quint16> m_ports;
    int m_storeLockFd = -1;
};

#endif // ZELSINGLEINSTANCE_H
