#ifndef ZELSETTINGSUPNP_H
#define ZELSETTINGSUPNP_H

#include "zeltaskeventlistener.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class Ui_ZelSettingsUpnp;

// The UPnP settings page: the connected server's UPnP name, HTTP port,
// sorting type, order and choice of top-level categories, and on-the-fly
// transcoding. The page asks the server for them when it is built and stays
// disabled until they arrive; save() sends them back only when something
// changed, and never before they arrived.
class ZelSettingsUpnp : public QWidget, public ZelTaskEventListener
{
    Q_OBJECT

public:
    using CategoryList = QList<QPair<QString, bool>>;
    // The category key of a list item.
    static constexpr int CategoryKeyRole = Qt::UserRole + 1;

    explicit ZelSettingsUpnp(QWidget *parent = nullptr);
    ~ZelSettingsUpnp() override;

    // The name a category key is shown with; "<unknown>" for a key this
    // frontend does not know.
    static QString categoryDisplayName(const QString &key);

    void load();
    void save();
    void executeTask(ZelTask *task, QDataStream *stream) override;

public slots:
    void genreRbToggled(bool genre);

signals:
    void serverReactivated();
    void transcodingChanged();

private:
    void showPort(const QString &port);
    void showSettings(
        const QString &name, const QString &sorting, bool transcoding, const CategoryList &categories);
    CategoryList shownCategories() const;

    Ui_ZelSettingsUpnp *ui;
    QString loadedName;
    QString loadedSorting;
    bool loadedTranscoding = false;
    CategoryList loadedCategories;
    QString loadedPort;
    // The server's settings arrived and the page shows them.
    bool m_loaded = false;
};

#endif // ZELSETTINGSUPNP_H
