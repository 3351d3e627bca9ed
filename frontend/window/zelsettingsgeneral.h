#ifndef ZELSETTINGSGENERAL_H
#define ZELSETTINGSGENERAL_H

#include "zelalbum.h"
#include "zeltaskeventlistener.h"

#include <QString>
#include <QWidget>

#include <array>

class Ui_ZelSettingsGeneral;
class ZelLibraryInfoDialog;

// The General settings page: the frontend's own switches (kept in its
// settings store) and five of the server's, which are asked for when the
// page is built and sent back on save. The server's boxes stay disabled
// until its values arrive; a value that never arrived is never sent, so the
// page cannot overwrite what it has not seen.
class ZelSettingsGeneral : public QWidget, public ZelTaskEventListener
{
    Q_OBJECT

public:
    // The server's keys, in the order they are asked for and sent.
    enum ServerValue { svEmbedTags, svServerLogs, svAutoDownloadCovers, svToggleGapless, svAlbumArtistSame };
    static constexpr int SERVER_VALUES = 5;
    static const std::array<QString, SERVER_VALUES> &serverKeys();

    explicit ZelSettingsGeneral(QWidget *parent = nullptr);
    ~ZelSettingsGeneral() override;

    // Asks the server for its values; their boxes wait disabled.
    void load();
    // Stores the frontend's values and sends the server values that arrived.
    void save();
    void executeTask(ZelTask *task, QDataStream *stream) override;

    // The program that removes Corvane: "remover" in the program's own
    // folder. Tests point it elsewhere; nothing read from outside does.
    static QString removerPath();
    static void setRemoverPath(const QString &path);

public slots:
    void uninstall();
    void changeEmbedWarningCB();

signals:
    void embedChanged();
    void makeAllGapless(ZelAlbum::GAPLESS_FLAGS flags);

private:
    void applyServerValues(const QList<QVariant> &values);

    Ui_ZelSettingsGeneral *ui;
    // Whether the all-albums gapless box was checked when the server's value
    // arrived.
    bool loadedGapless = false;
    // Which of the server's values arrived, by ServerValue.
    std::array<bool, SERVER_VALUES> m_arrived {};
    ZelLibraryInfoDialog *m_libraryInfo;
};

#endif // ZELSETTINGSGENERAL_H
