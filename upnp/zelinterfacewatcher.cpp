/*
 * Turns kernel messages about links and IPv4 addresses into one signal without arguments. The
 * constructor sets up a netlink socket with a notifier or, when socket() or bind() fails, a
 * repeating timer; only one of the two ever drives the signal.
 */
#include "zelinterfacewatcher.h"

#include "logger.h"

#include <QSocketNotifier>
#include <QTimer>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

ZelInterfaceWatcher::ZelInterfaceWatcher(QObject *parent)
    : QObject(parent)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd >= 0) {
        sockaddr_nl address {};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0) {
            m_routeSocket = fd;
            m_routeNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(
                m_routeNotifier, &QSocketNotifier::activated, this, &ZelInterfaceWatcher::readRouteChanges);
            return;
        }
        ::close(fd);
    }
    // Without the routing socket there is no event to wait for.
    Logger::warning(
        QStringLiteral("[upnp] Cannot watch the network interfaces; looking every %1 ms").arg(checkMs));
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ZelInterfaceWatcher::changed);
    m_timer->start(checkMs);
}

ZelInterfaceWatcher::~ZelInterfaceWatcher()
{
    // The notifier goes before its descriptor is closed, or it would watch a number that may
    // already belong to another file. The timer is deleted as a child object.
    delete m_routeNotifier;
    if (m_routeSocket >= 0)
        ::close(m_routeSocket);
}

void ZelInterfaceWatcher::readRouteChanges()
{
    // A burst of messages is read whole and answered by one look.
    char buffer[8192];
    ssize_t received = 0;
    // The socket is non-blocking, so recv() returns -1 once the queue is empty and ends the loop;
    // a blocking one would hang the thread here.
    do {
        received = ::recv(m_routeSocket, buffer, sizeof(buffer), 0);
    } while (received > 0);
    emit changed();
}
