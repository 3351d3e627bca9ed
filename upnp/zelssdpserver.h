#ifndef ZELSSDPSERVER_H
#define ZELSSDPSERVER_H

#include "zelssdpdevice.h"

#include <QString>

class QThread;
class ZelSsdpEngine;

// SSDP for the devices of this process: ssdp:alive at start and at intervals
// within max-age, ssdp:byebye at stop, and answers to M-SEARCH (multicast
// after a random delay within MX, unicast at once) sent to the searcher
// only, with LOCATION on the address the search came in on. Runs on a thread
// of its own; every call is safe from any thread.
class ZelSsdpServer
{
public:
    ZelSsdpServer();
    ~ZelSsdpServer();

    ZelSsdpServer(const ZelSsdpServer &) = delete;
    ZelSsdpServer &operator=(const ZelSsdpServer &) = delete;

    bool start(QString *error = nullptr);
    // Says byebye for every device and closes the socket.
    void stop();
    bool isRunning() const;
    void addDevice(const ZelSsdpDevice &device);
    void removeDevice(const QByteArray &udn);
    void setMaxAge(int seconds);
    void setAnnounceInterval(int milliseconds);

private:
    QThread *m_thread;
    ZelSsdpEngine *m_engine;
};

#endif // ZELSSDPSERVER_H
