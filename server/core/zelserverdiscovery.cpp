/*
 * Builds the backend's discovery object, with default endpoints unless some are given, and sets a
 * callback as name source instead of a name fixed at creation.
 */
#include "zelserverdiscovery.h"

#include "serversettings.h"

ZelNetworkDiscovery *createServerDiscovery(QObject *parent)
{
    return createServerDiscovery(ZelNetworkDiscovery::defaultEndpoints(ZelNetworkDiscovery::Backend), parent);
}

ZelNetworkDiscovery *createServerDiscovery(const ZelNetworkDiscovery::Endpoints &endpoints, QObject *parent)
{
    auto *discovery = new ZelNetworkDiscovery(ZelNetworkDiscovery::Backend, endpoints, parent);
    discovery->setNameSource([] { return ServerSettings::name(); });
    return discovery;
}
