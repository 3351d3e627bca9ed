#ifndef ZELMEDIASERVERINFO_H
#define ZELMEDIASERVERINFO_H

#include <QList>
#include <QMetaType>
#include <QString>

class QDataStream;

// One known media server of the frontend's list (Server/MediaServersList),
// keyed by its address.
class ZelMediaServerInfo
{
public:
    QString address;
    QString name;
    QString platform;
    QString version;
    // Whether discovery reports the server now; never stored.
    bool online = false;

    bool operator==(const ZelMediaServerInfo &other) const;
    bool operator!=(const ZelMediaServerInfo &other) const { return !(*this == other); }
    // The display order: "localhost" first, then by address, name, platform
    // and version as plain strings; an offline entry before an online twin.
    bool operator<(const ZelMediaServerInfo &other) const;
};

// Stream form: address, name, platform, version; online is not written, and
// reading sets it false.
QDataStream &operator<<(QDataStream &stream, const ZelMediaServerInfo &info);
QDataStream &operator>>(QDataStream &stream, ZelMediaServerInfo &info);

Q_DECLARE_METATYPE(ZelMediaServerInfo)

#endif // ZELMEDIASERVERINFO_H
