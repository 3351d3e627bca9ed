#ifndef SERVERSTATE_H
#define SERVERSTATE_H

#include <QMetaType>

// The link's state as the main window is told of it. Registered with the
// meta-type system as "serverState" so it travels in queued signals.
enum serverState {
    ssConnected = 0,
    ssStartingServer = 1, // the link is starting the server program here
    ssWaitingForServer = 2, // the server runs or updates but does not accept yet
    ssDisconnected = 3,
};

Q_DECLARE_METATYPE(serverState)

#endif // SERVERSTATE_H
