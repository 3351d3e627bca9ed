#ifndef ZELSERVERTASKHANDLERS_H
#define ZELSERVERTASKHANDLERS_H

#include "zeltaskmanager.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

class QDataStream;

// The requests that concern the server itself: keep-alive, its settings (with
// the gapless toggle that becomes an album update), restarting the UPnP
// server, version and default settings, file permissions, cancelling running
// jobs, shutting down, and the retired task types.
class ZelServerTaskHandlers
{
public:
    // Plugs every handler of this family into the manager's dispatch.
    static void install(ZelTaskManager *manager);

    // Where a request came from. The link asks no login and listens on every
    // address, so the settings that are secrets of this installation (the
    // web service's API key) are shown to, and cleared by, this machine only.
    enum class Peer { Local, Remote };

    // The reply of ttGetServerSettings for the key list in the request; a
    // remote peer gets each secret as an empty text.
    static QByteArray getServerSettings(QDataStream &request, Peer peer = Peer::Local);
    // Stores the (key, value) pairs of ttSetServerSettings in order. A
    // request that cannot be read whole (a value of a type that settings do
    // not hold, or one cut short) stores nothing and gives false. An empty
    // secret from a remote peer (what it was answered) keeps the stored one.
    static bool setServerSettings(QDataStream &request, Peer peer = Peer::Local);
    // Sets or clears bit 4 of every album's gapless flags, on a database
    // connection of its own.
    static bool setGaplessFlags(unsigned int toggle);

    // The stored value of a key of the group "Server", an invalid variant
    // when it was never stored. The settings file gives texts back, so the
    // keys the server knows are turned into their own types (a flag into a
    // bool, the gapless toggle into an unsigned number), as a typed store
    // would answer them; Port is given as stored.
    static QVariant storedSetting(const QString &key);

private:
    static void reactivateServer(ZelTaskManager::TaskContext &context);
    static void cancelCurrentProcess(ZelTaskManager::TaskContext &context);
    static void getDefaultServerSettings(ZelTaskManager::TaskContext &context);
    static void shutdownServer(ZelTaskManager::TaskContext &context);
    static void getServerVersion(ZelTaskManager::TaskContext &context);
    static void getFilePermissions(ZelTaskManager::TaskContext &context);
};

#endif // ZELSERVERTASKHANDLERS_H
