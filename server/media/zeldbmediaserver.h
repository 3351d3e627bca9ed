#ifndef ZELDBMEDIASERVER_H
#define ZELDBMEDIASERVER_H

#include "zelmediaserver.h"

#include <QSharedPointer>
#include <QString>

class ZelMediaServerDelegate;

// The media server device the players see: its friendly name, its lasting
// identity (Server/UUID), the HTTP port of Server/Port, four icons and the
// search capabilities. Browse, Search and file requests go to the delegate,
// which the device keeps alive for as long as it lives itself, so a device
// replaced by a restart still finishes the requests it began.
class ZelDbMediaServer : public ZelMediaServer
{
public:
    static const QString SEARCH_CAPABILITIES;

    ZelDbMediaServer(const QSharedPointer<ZelMediaServerDelegate> &delegate, const QString &friendlyName);
    ~ZelDbMediaServer() override;

    // Server/UUID, made ("Corvane_" and the 32 hexadecimal digits of a new
    // random UUID) and stored the first time.
    static QString serverUuid(const QString &friendlyName);

    int setupIcons() override;
    // Reads the whole resource and adds it as an icon; false, with an error
    // line, when the resource cannot be read.
    bool addIcon(const QString &resourcePath, const QByteArray &mimeType, int width, int height,
        const QByteArray &urlPath);

protected:
    int onGetSearchCapabilities(ZelUpnpAction &action) override;

private:
    QSharedPointer<ZelMediaServerDelegate> m_delegate;
};

#endif // ZELDBMEDIASERVER_H
