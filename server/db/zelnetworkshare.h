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
    // The stored password when this installation's key cannot open it (the
    // key file is gone, or came from elsewhere); empty when it was read. While
    // it is set and auth carries no password, a store writes it back as it
    // is, so a password that cannot be read is kept rather than erased.
    QString sealedPassword;

    bool passwordUnreadable() const { return !sealedPassword.isEmpty(); }
};

#endif // ZELNETWORKSHARE_H
