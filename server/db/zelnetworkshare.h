#ifndef ZELNETWORKSHARE_H
#define ZELNETWORKSHARE_H

#include "zelauthtoken.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The network share behind a library, as the NetworkShare table keeps it.
// The folders inside the share are stored joined with "/" and read back split
// at "/" with empty parts dropped. Never log the credentials.
class ZelNetworkShare
{
public:
    qint64 idLibrary = -1;
    // A share-type code of the share access layer; 0 names none.
    int shareType = 0;
    QString machine;
    QString resource;
    QStringList path;
    ZelAuthToken auth;
};

#endif // ZELNETWORKSHARE_H
