#ifndef ZELSHARENODE_H
#define ZELSHARENODE_H

#include "zelauthtoken.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QWeakPointer>

// One node of the network share tree: the root, then computers, their
// shares, and the folders and files below them.
struct ZelShareNode
{
    enum State {
        NotListed = 0,
        ListingRequested = 1,
        Listed = 2,
    };

    QString name;
    // The root, computers, shares and folders; false for files.
    bool container = false;
    int state = NotListed;
    // Folders first, then files.
    QList<QSharedPointer<ZelShareNode>> children;
    // Index in the parent's children; -1 for the root.
    int row = -1;
    QWeakPointer<ZelShareNode> parent;
    // The login this node is listed with; a child starts with its parent's.
    ZelAuthToken authToken;
};

using ZelShareNodePtr = QSharedPointer<ZelShareNode>;

#endif // ZELSHARENODE_H
