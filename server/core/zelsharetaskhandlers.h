#ifndef ZELSHARETASKHANDLERS_H
#define ZELSHARETASKHANDLERS_H

#include "zeltaskmanager.h"

#include <QStringList>

// The requests of the frontend's "Add network share" dialog: browsing the
// machines, shares and folders of the network, and recording a share as a
// (hidden) library, which the shares watcher brings back once its folder is
// reachable.
class ZelShareTaskHandlers
{
public:
    // Plugs every handler of this family into the manager's dispatch.
    static void install(ZelTaskManager *manager);

    // Whether every name of a network path may become part of a local path:
    // the machine and the share name are not empty, and no name holds ".."
    // or "/".
    static bool isSafePath(const QStringList &path);

private:
    static void listNetworkShare(ZelTaskManager::TaskContext &context);
    static void addNetworkShare(ZelTaskManager::TaskContext &context);
};

#endif // ZELSHARETASKHANDLERS_H
