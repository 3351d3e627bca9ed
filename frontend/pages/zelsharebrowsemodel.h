#ifndef ZELSHAREBROWSEMODEL_H
#define ZELSHAREBROWSEMODEL_H

#include "zelauthtoken.h"
#include "zelsharenode.h"
#include "zeltaskeventlistener.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QMap>
#include <QStringList>

// The network shares as the server lists them, one level at a time: the
// computers under the root, their shares, then folders and files. A node is
// listed when a view first expands it (canFetchMore/fetchMore); the login
// travels with every request, and a share that refuses it is reported with
// authRequired(), any other failure with errorOccured(). Both signals come
// after the reply's delivery has ended, through the event loop, so a slot
// may run a dialog while further replies arrive.
//
// An index's internal id names its node (from 1, in the order nodes first
// get an index, never reused); a numbered node stays known for the life of
// the model, also once removed from the tree.
class ZelShareBrowseModel : public QAbstractItemModel, public ZelTaskEventListener
{
    Q_OBJECT

public:
    explicit ZelShareBrowseModel(QObject *parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The names from the computer down to the node; empty for the root and
    // for an index without a node.
    QStringList pathForIndex(const QModelIndex &index) const;
    ZelAuthToken authTokenForIndex(const QModelIndex &index) const;
    // True for a computer, share or folder: a node that has a listing. A
    // file has none.
    bool canList(const QModelIndex &index) const;
    // Lists the node at that path again with the new login, also when it was
    // listed already (its children are replaced when the listing comes). A
    // file has nothing to list and is left as it is.
    void setAuthToken(const QStringList &path, const ZelAuthToken &token);

    void executeTask(ZelTask *task, QDataStream *stream) override;

signals:
    void authRequired(const QStringList &path, const ZelAuthToken &auth_token, const QModelIndex &index);
    void errorOccured(const QStringList &path, const QString &res_code, const QModelIndex &index);

private:
    ZelShareNodePtr nodeForIndex(const QModelIndex &index) const;
    QModelIndex indexForNode(const ZelShareNodePtr &node) const;
    int idForNode(const ZelShareNodePtr &node) const;
    ZelShareNodePtr nodeForPath(const QStringList &path) const;
    static QStringList pathOf(const ZelShareNodePtr &node);
    // Depth below the root: 1 a computer, 2 a share, more a folder or file.
    static int depthOf(const ZelShareNodePtr &node);
    void requestListing(const ZelShareNodePtr &node);
    void addChildren(const ZelShareNodePtr &node, QStringList folders, QStringList files);

    ZelShareNodePtr m_root;
    // Filled lazily by index(), which is const.
    mutable QMap<int, ZelShareNodePtr> m_nodeById;
    mutable QHash<ZelShareNode *, int> m_idByNode;
};

#endif // ZELSHAREBROWSEMODEL_H
