#ifndef ZELPLAYINGQUERYINTERFACE_H
#define ZELPLAYINGQUERYINTERFACE_H

#include <QList>
#include <QPair>
#include <QtGlobal>

// The play queue of the active renderer, as the library area offers it to the
// category tree: (id, kind) pairs in queue order, kind 1 a track and 2 a radio
// station. Both operations answer the same list; the tree reads queueItems().
class ZelPlayingQueryInterface
{
public:
    virtual ~ZelPlayingQueryInterface() = default;

    virtual QList<QPair<qlonglong, int>> playingItems() = 0;
    virtual QList<QPair<qlonglong, int>> queueItems() = 0;
};

#endif // ZELPLAYINGQUERYINTERFACE_H
