#ifndef EMPTYPLAYQUEUE_H
#define EMPTYPLAYQUEUE_H

#include "zelplayingqueryinterface.h"
#include "zeltrackcategorytreemodel.h"

#include <QAbstractItemModel>
#include <QList>
#include <QModelIndex>
#include <QPair>

// Nothing plays and nothing is queued: what the category and track models
// ask of the player while a test fills them.
class EmptyPlayQueue : public ZelPlayingQueryInterface
{
public:
    QList<QPair<qlonglong, int>> playingItems() override { return {}; }
    QList<QPair<qlonglong, int>> queueItems() override { return {}; }
};

// The category tree's top row of that category type, or an invalid index.
inline QModelIndex rowOfType(const QAbstractItemModel &model, int type)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        if (index.data(ZelTrackCategoryTreeModel::RoleType).toInt() == type)
            return index;
    }
    return QModelIndex();
}

#endif // EMPTYPLAYQUEUE_H
