#ifndef ZELDISCOVEREDPEER_H
#define ZELDISCOVEREDPEER_H

#include <QString>

// One answer to a discovery request: what the program said about itself and
// where the answer came from ("localhost" when it came from this computer).
struct ZelDiscoveredPeer
{
    QString role;    // "frontend" or "backend"
    QString version; // as sent, e.g. "0.32.03"
    QString system;
    QString name;    // a server's name setting; "Corvane" for a frontend
    QString address; // "localhost" or the sender's address, dotted for IPv4
};

#endif // ZELDISCOVEREDPEER_H
