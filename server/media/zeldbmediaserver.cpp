/*
 * Sets up a media server device over a shared delegate and answers its search capabilities
 * request. Construction settles the identity first, from a UUID kept in the settings, then gives
 * the delegate its port and name before the base receives it. Icons come from Qt resources through
 * setupIcons(), and one that cannot be read is logged and left out.
 */
#include "zeldbmediaserver.h"

#include "logger.h"
#include "serversettings.h"
#include "zeldeviceicon.h"
#include "zelmediaserverdelegate.h"
#include "zelprotocolinfo.h"
#include "zelupnpaction.h"
#include "zelupnpresult.h"

#include <QFile>
#include <QUuid>

const QString ZelDbMediaServer::SEARCH_CAPABILITIES = QStringLiteral(
    "res@resolution,res@size,res@duration,dc:title,dc:creator,upnp:actor,upnp:artist,upnp:genre,upnp:album,"
    "dc:date,upnp:class,@id,@refID,@protocolInfo,upnp:author,dc:description,pv:avKeywords");

namespace {
QString sourceProtocolInfoList()
{
    QStringList infos;
    for (const ZelProtocolInfo &info : ZelProtocolInfo::sourceProtocolInfos())
        infos.append(info.toString());
    return infos.join(QLatin1Char(','));
}
} // namespace

ZelDbMediaServer::ZelDbMediaServer(
    const QSharedPointer<ZelMediaServerDelegate> &delegate, const QString &friendlyName)
    : ZelMediaServer(friendlyName, serverUuid(friendlyName), ServerSettings::port())
    , m_delegate(delegate)
{
    m_delegate->setPort(port());
    m_delegate->setFriendlyName(friendlyName);
    // The base gets a bare pointer; m_delegate holds the shared reference that keeps the object
    // alive behind it.
    setDelegate(m_delegate.data());
    setSourceProtocolInfo(sourceProtocolInfoList());
}

ZelDbMediaServer::~ZelDbMediaServer() = default;

// Runs in the constructor's initializer list, before the base exists, so it must touch no member.
// A stored id is reused, which keeps it the same across restarts and name changes; a new one is
// the prefix plus 32 hex digits without braces or hyphens.
QString ZelDbMediaServer::serverUuid(const QString &friendlyName)
{
    Q_UNUSED(friendlyName);
    QString uuid = ServerSettings::uuid();
    if (uuid.isEmpty()) {
        Logger::message(QStringLiteral("Generating new UUID"));
        uuid = QStringLiteral("Corvane_") + QUuid::createUuid().toString(QUuid::Id128);
        ServerSettings::setUuid(uuid);
    }
    Logger::message(QStringLiteral("Server unique id: ") + uuid);
    return uuid;
}

int ZelDbMediaServer::setupIcons()
{
    addIcon(
        QStringLiteral(":/pic/vuduruze-120x120.png"), "image/png", 120, 120, "/images/vuduruze-120x120.png");
    addIcon(QStringLiteral(":/pic/vuduruze-48x48.png"), "image/png", 48, 48, "/images/vuduruze-48x48.png");
    addIcon(
        QStringLiteral(":/pic/vuduruze-120x120.jpg"), "image/jpeg", 120, 120, "/images/vuduruze-120x120.jpg");
    addIcon(QStringLiteral(":/pic/vuduruze-48x48.jpg"), "image/jpeg", 48, 48, "/images/vuduruze-48x48.jpg");
    return ZelUpnpResult::Success;
}

bool ZelDbMediaServer::addIcon(
    const QString &resourcePath, const QByteArray &mimeType, int width, int height, const QByteArray &urlPath)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::error(QStringLiteral("Unable to open icon file ") + resourcePath);
        return false;
    }
    const qint64 size = file.size();
    const QByteArray data = file.readAll();
    // Refuses an empty file as well as a short read, since 0 bytes read of 0 would pass the size
    // comparison alone.
    if (data.size() != size || data.isEmpty()) {
        Logger::error(QStringLiteral("Unable to read icon from file: ") + resourcePath
            + QStringLiteral(" - no such file"));
        return false;
    }
    ZelDeviceIcon icon;
    icon.mimeType = mimeType;
    icon.width = width;
    icon.height = height;
    icon.depth = 24;
    icon.urlPath = urlPath;
    icon.data = data;
    // The qualifier is needed because this class's own addIcon hides the base's.
    ZelUpnpDevice::addIcon(icon);
    return true;
}

int ZelDbMediaServer::onGetSearchCapabilities(ZelUpnpAction &action)
{
    Logger::debug(QStringLiteral("OnGetSearchCapabilities request"));
    action.setArgumentsOutFromStateVariable();
    // Set after the general fill, so the fixed list is what SearchCaps ends up with.
    return action.setArgumentValue("SearchCaps", SEARCH_CAPABILITIES);
}
