/*
 * Matches service types against patterns and picks the short name out of a type.
 */
#include "zelservicedata.h"

bool ZelServiceData::typeMatches(const QByteArray &type, const QByteArray &pattern)
{
    if (pattern.endsWith(":*")) {
        // The stem keeps its last colon, so AVTransport:* takes AVTransport:1 but neither
        // AVTransport:1:2 nor an empty version.
        const QByteArray stem = pattern.left(pattern.size() - 1);
        return type.startsWith(stem) && type.indexOf(':', stem.size()) < 0 && type.size() > stem.size();
    }
    return type == pattern;
}

QByteArray ZelServiceData::name() const
{
    const QList<QByteArray> parts = serviceType.split(':');
    return parts.size() >= 2 ? parts[parts.size() - 2] : serviceType;
}
