#ifndef PUBLISHEDTRACKS_H
#define PUBLISHEDTRACKS_H

// The tracks the UPnP media server publishes, as Browse lists them under All
// Tracks: the category tree of the process's media-server controller (built
// from the store's database on first use).

#include "categorytreelines.h"
#include "zelcategorytree.h"
#include "zelcategorytype.h"
#include "zeldbmediaservercontroller.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"
#include "zelmediaserverdelegate.h"
#include "zeltrackref.h"

#include <QList>

inline QList<qint64> publishedTrackIds()
{
    const QSharedPointer<ZelMediaServerDelegate> delegate
        = ZelDbMediaServerController::instance()->delegate();
    return delegate ? delegate->tree().categoryNodeRef(ctAllTracks).itemIds() : QList<qint64>();
}

// Builds the published tree anew from the store's database as it stands: a
// test with a database of its own drops what earlier tests published (their
// track ids repeat in every new file).
inline void rebuildPublishedTree()
{
    ZelMediaDbCache::instance().clear();
    ZelDbMediaServerController::instance()->rebuildCategoryTree();
}

// Puts a stored track into the published tree, as a scan does.
inline void publishTrack(ZelMediaDb &db, qint64 idTrack)
{
    ZelDbMediaServerController::instance()->addTrack(ZelTrackRef(&db, idTrack));
}

// Where the published tree differs from one built afresh from the store's
// database, after the changes named in done; empty when the two are equal.
inline QString publishedTreeDifference(const QStringList &done)
{
    const QSharedPointer<ZelMediaServerDelegate> delegate
        = ZelDbMediaServerController::instance()->delegate();
    if (!delegate)
        return QStringLiteral("no published tree");
    ZelMediaDbCache freshCache;
    ZelMediaDb fresh;
    fresh.setCache(&freshCache);
    ZelCategoryTree built(&fresh, nullptr, -1, ZelCategoryTree::ServerHost);
    built.build();
    return keptTreeDifference(delegate->tree(), built, done);
}

#endif // PUBLISHEDTRACKS_H
