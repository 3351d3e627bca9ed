#ifndef ZELSERVERDISCOVERY_H
#define ZELSERVERDISCOVERY_H

#include "zelnetworkdiscovery.h"

// The server's discovery responder: it listens on UDP 12875 (or the given
// endpoints) and answers every request to the asker's port 12876 with the
// role "backend", the version, the system and the name stored in Server/Name,
// read afresh for every answer so a renamed server is found by its new name.
ZelNetworkDiscovery *createServerDiscovery(QObject *parent = nullptr);
ZelNetworkDiscovery *createServerDiscovery(const ZelNetworkDiscovery::Endpoints &endpoints, QObject *parent = nullptr);

#endif // ZELSERVERDISCOVERY_H
