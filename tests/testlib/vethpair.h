#ifndef VETHPAIR_H
#define VETHPAIR_H

// A network that comes up while a test runs: a veth pair made inside the
// test's private network namespace, its first end holding an IPv4 address
// and able to multicast. Both ends go with the object. Each test names its
// own pair and network: tests of several programs share the namespace.

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

class VethPair
{
public:
    // Runs ip(8) with the arguments; whether it succeeded.
    static bool runIp(const QStringList &arguments)
    {
        QProcess ip;
        ip.start(QStringLiteral("ip"), arguments);
        if (!ip.waitForFinished(10000) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
            qWarning() << "ip" << arguments << ip.readAllStandardError();
            return false;
        }
        return true;
    }

    VethPair(const QString &name, const QString &peer, const QString &addressWithPrefix)
        : m_name(name)
        , m_peer(peer)
    {
        m_made = runIp({ "link", "add", name, "type", "veth", "peer", "name", peer });
        m_ready = m_made && runIp({ "addr", "add", addressWithPrefix, "dev", name })
            && runIp({ "link", "set", name, "multicast", "on" });
    }
    ~VethPair()
    {
        if (m_made)
            runIp({ "link", "del", m_name });
    }
    VethPair(const VethPair &) = delete;
    VethPair &operator=(const VethPair &) = delete;

    // Whether the pair and the address are in place (still down).
    bool isReady() const { return m_ready; }
    // Brings both ends up: the network comes up.
    bool bringUp() const
    {
        return m_ready && runIp({ "link", "set", m_peer, "up" }) && runIp({ "link", "set", m_name, "up" });
    }

private:
    QString m_name;
    QString m_peer;
    bool m_made = false;
    bool m_ready = false;
};

#endif // VETHPAIR_H
