/*
 * Orders, compares and streams the records of known media servers. The writer and the reader must
 * name the four strings in the same order, because the stream carries no field names.
 */
#include "zelmediaserverinfo.h"

#include <QDataStream>

#include <tuple>

bool ZelMediaServerInfo::operator==(const ZelMediaServerInfo &other) const
{
    return address == other.address && name == other.name && platform == other.platform
        && version == other.version && online == other.online;
}

bool ZelMediaServerInfo::operator<(const ZelMediaServerInfo &other) const
{
    if (address != other.address) {
        const QLatin1String local("localhost");
        if (address == local)
            return true;
        if (other.address == local)
            return false;
        return address < other.address;
    }
    return std::tie(name, platform, version, online)
        < std::tie(other.name, other.platform, other.version, other.online);
}

QDataStream &operator<<(QDataStream &stream, const ZelMediaServerInfo &info)
{
    return stream << info.address << info.name << info.platform << info.version;
}

QDataStream &operator>>(QDataStream &stream, ZelMediaServerInfo &info)
{
    stream >> info.address >> info.name >> info.platform >> info.version;
    info.online = false;
    return stream;
}
