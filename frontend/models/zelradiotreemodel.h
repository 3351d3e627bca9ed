#ifndef ZELRADIOTREEMODEL_H
#define ZELRADIOTREEMODEL_H

#include <QAbstractItemModel>
#include <QList>

class QMimeData;
class RadioTreeItem;
class ZelRadiosContainer;

// The cached radio stations as a library page shows them in its table area:
// one row per genre, in name order, holding its stations in title order.
// Stations without a genre get a row of their own each, named "Unknown". The track delegate
// draws the rows by role, so data() ignores the column.
class ZelRadioTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The roles the track delegate and the pages read by number (roles
    // below 32 are empty).
    enum Role {
        RoleKind = 32,
        RoleCategoryType = 33,
        RoleGroup = 34,
        RoleId = 35,
        RoleName = 37,
        RoleBitrate = 40,
        RoleGenre = 41,
        RoleFormat = 44,
        RoleUrl = 59,
        RoleInfoName = 60,
        RoleDescription = 64,
        RolePlaying = 70,
    };

    static constexpr int ColumnCount = 6;

    explicit ZelRadioTreeModel(ZelRadiosContainer *radios, QObject *parent = nullptr);
    ~ZelRadioTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    // Roles 33 and 34 remove the station whose id is the value, without asking.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // Removes every station that the drag data lists, without asking.
    void deleteRadios(const QMimeData *data);
    void deleteRadios(const QList<qint64> &ids);
    void setPlayingId(qint64 id);
    bool removePlayingId(qint64 id);

signals:
    void saveCurrentPosition();
    void restoreCurrentPosition();

public slots:
    void updateRadioList();

private:
    RadioTreeItem *itemOf(const QModelIndex &index) const;

    RadioTreeItem *m_rootItem;
    ZelRadiosContainer *m_radios;
    QList<qint64> m_playingIds;
};

#endif // ZELRADIOTREEMODEL_H
