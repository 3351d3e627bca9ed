/*
 * Works out which notification types a device announces and which searches it answers.
 * notificationTypes gives the full list, answersFor returns that list or echoes the search target,
 * and usnFor makes the unique name that goes with a type.
 */
#include "zelssdpdevice.h"

namespace {
// "urn:domain:device:Name:2" -> base "urn:domain:device:Name", version 2.
bool splitVersion(const QByteArray &type, QByteArray *base, int *version)
{
    const int colon = type.lastIndexOf(':');
    if (colon <= 0)
        return false;
    // Both outputs are written before the version is checked, so they count only when the result
    // is true.
    bool ok = false;
    *version = type.mid(colon + 1).toInt(&ok);
    *base = type.left(colon);
    return ok && *version > 0;
}
} // namespace

QList<QByteArray> ZelSsdpDevice::notificationTypes() const
{
    // The order matters: answersFor skips the first two entries to reach the versioned types. Two
    // services of one type are listed once.
    QList<QByteArray> types { "upnp:rootdevice", udn, deviceType };
    for (const QByteArray &service : serviceTypes)
        if (!types.contains(service))
            types.append(service);
    return types;
}

QByteArray ZelSsdpDevice::usnFor(const QByteArray &type) const
{
    return type == udn ? udn : udn + "::" + type;
}

QList<QByteArray> ZelSsdpDevice::answersFor(const QByteArray &st) const
{
    if (st == "ssdp:all")
        return notificationTypes();
    if (st == "upnp:rootdevice" || st == udn)
        return { st };
    if (!st.startsWith("urn:"))
        return {};
    // A search for an older version of a type we offer is answered too, with
    // the version that was asked for.
    QByteArray wantedBase;
    int wantedVersion = 0;
    if (!splitVersion(st, &wantedBase, &wantedVersion))
        return {};
    for (const QByteArray &type : notificationTypes().mid(2)) {
        QByteArray base;
        int version = 0;
        // With version 2 on offer, searches for 1 and 2 are answered and one for 3 is not.
        if (splitVersion(type, &base, &version) && base == wantedBase && wantedVersion <= version)
            return { st };
    }
    return {};
}
