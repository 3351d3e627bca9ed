#ifndef ZELSOURCESMODEL_H
#define ZELSOURCESMODEL_H

#include "zellibrary.h"
#include "zeltaskeventlistener.h"

#include <QAbstractTableModel>
#include <QList>

// The user's libraries as the server lists them (the deleted ones left out),
// followed by libraries loaded one by one. A table model for its signals
// (reset, rows inserted and removed); it shows no cell text. It asks the
// server for the list, tells when a library is new, and removes libraries
// on the server together with the view settings the library pages keep for
// them. Everything runs on the GUI thread.
class ZelSourcesModel : public QAbstractTableModel, public ZelTaskEventListener
{
    Q_OBJECT

public:
    explicit ZelSourcesModel(QObject *parent = nullptr);
    ~ZelSourcesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The empty text for the display role, nothing for the others.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Column 4 (edit role, a valid value) removes the row's library and asks
    // for the list again.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Row -1 asks the server to remove every library; a row of the list
    // removes that library. The list changes at once; the server's answer
    // brings somethingChanged().
    virtual void removeLibrary(int row);

    // Asks the server for the list of libraries.
    void refresh();
    // Asks the server for one library; a new one is appended.
    void loadLibrary(qint64 idLibrary);
    QList<ZelLibrary> libraries() const;
    // Tab n of the library area shows library n-1 (tab 0 shows them all).
    void setLibraryName(int tabIndex, const QString &name);

    void executeTask(ZelTask *task, QDataStream *stream) override;

signals:
    void libraryAdded(ZelLibrary lib);
    void somethingChanged();
    // The server has no library: the main window shows itself, so the user
    // can add one.
    void noLibraries();

private:
    // Takes away the view settings the library pages stored for it.
    static void forgetLibrarySettings(qint64 idLibrary);

    QList<ZelLibrary> m_libraries;
};

#endif // ZELSOURCESMODEL_H
