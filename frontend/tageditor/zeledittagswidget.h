#ifndef ZELEDITTAGSWIDGET_H
#define ZELEDITTAGSWIDGET_H

#include "zelfulltrackinfo.h"
#include "zeltaskeventlistener.h"
#include "zeltrack.h"

#include <QDialog>
#include <QList>
#include <QModelIndex>

class QComboBox;
class Ui_EditTagsWidget;
class ZelAllCoverArtsContainer;
class ZelAllTracksContainer;
class ZelTrackTreeModel;
class ZelTracksTreeView;

// The tag editor: edits one track, several selected tracks or every track
// under a selected album node of a library page. A page hands it its model
// and view, makes sure the row it acted on is selected, loads the selection
// (setMediaItem) and runs it modally.
//
// The value lists behind the combo boxes (albums, artists, genres,
// composers, groupings, conductors, orchestras) are kept between edits; only
// lists marked outdated are asked from the server, and the fields stay
// disabled until the last of those replies. Fields in which the loaded
// tracks differ show keepExistingValue() (a blank spin box, a partially
// checked box), which leaves that field of every track unchanged.
//
// Every combo box entry carries, as item data, the position of its record
// in the list it was filled from; two records of one name share one entry
// (the first), and every look-up by entry goes through that position.
// Runs on the GUI thread.
class ZelEditTagsWidget : public QDialog, public ZelTaskEventListener
{
    Q_OBJECT

public:
    ZelEditTagsWidget(ZelAllTracksContainer *tracksContainer, ZelAllCoverArtsContainer *coverArtsContainer,
        QWidget *parent = nullptr);
    ~ZelEditTagsWidget() override;

    void setModel(ZelTrackTreeModel *model);
    void setTreeView(ZelTracksTreeView *treeView);
    // Selects the row alone unless the view's selection already holds it.
    void ensureItemSelected(const QModelIndex &index);
    // Loads the tracks of the view's selection; the index is not read.
    void setMediaItem(const QModelIndex &index);
    // Empties every value list and marks it outdated.
    void resetCachedLists();
    void setAllListsOutdated();

    void executeTask(ZelTask *task, QDataStream *stream) override;

signals:
    void dialogAboutToClose();

public slots:
    void changeItems(const QList<ZelTrack> &trackIds);
    void updateComboboxes();

private slots:
    void accept() override;
    void cancel();
    void fillSubGenres();
    void changeCoverArtInfo();
    void changeAlbumArtistState();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateGeometry();
    void clearFields();
    void fillFields();
    void setFieldsDisabled(bool disable);
    void closeEditor();

    // The edited record built from the fields over a copy of the first
    // loaded track; marks the lists that may have gained a typed name.
    ZelFullTrackInfo setTrackInfoFieldFromCombobox();
    void acceptSingleTrack();
    void acceptAllTracks();
    // Copies into the track every field of the edit that does not show the
    // keep-existing marker, a blank spin box or a partially checked box.
    void mergeChangedFields(ZelFullTrackInfo &track, const ZelFullTrackInfo &edited) const;

    QList<ZelGenre> childGenres(const QList<ZelGenre> &genres, qint64 parentId) const;
    bool genreFromCombobox(ZelGenre &result, QComboBox *box, const QList<ZelGenre> &genres) const;
    template <typename T> static void fillCombobox(QComboBox *box, const QList<T> &list);
    template <typename T> static void selectComboboxItemById(QComboBox *box, qint64 id, const QList<T> &list);
    template <typename T>
    static void selectComboboxItemForTrack(
        QComboBox *box, const QList<T> &values, const QList<T> &list, int position);
    static void selectComboboxItemByText(QComboBox *box, const QString &text);
    template <typename T> static void insertSorted(QComboBox *box, const T &record, QList<T> &list);
    template <typename T>
    static void insertSorted(const QList<QComboBox *> &boxes, const T &record, QList<T> &list);
    template <typename T> static bool recordFromCombobox(T &record, QComboBox *box, const QList<T> &list);
    template <typename T>
    static bool recordsFromCombobox(QList<T> &records, QComboBox *box, const QList<T> &list, bool clearFirst);
    // The list position the entry stands for, -1 for none.
    static int listPosition(const QComboBox *box, int entry);
    // The entry that stands for the list position, -1 for none.
    static int entryOf(const QComboBox *box, int position);

    Ui_EditTagsWidget *ui;
    QList<ZelFullTrackInfo> m_tracks;
    ZelTrackTreeModel *m_model = nullptr;
    ZelTracksTreeView *m_treeView = nullptr;
    QList<ZelGenre> m_genres;
    QList<ZelGenre> m_topGenres;
    QList<ZelGenre> m_subGenres;
    QList<ZelArtist> m_artists;
    QList<ZelAlbum> m_albums;
    QList<ZelComposer> m_composers;
    QList<ZelConductor> m_conductors;
    QList<ZelOrchestra> m_orchestras;
    QList<ZelGrouping> m_groupings;
    int m_pendingReplies = 0;
    // The album node's id, 64-bit like every record id.
    qint64 m_containerId = -1;
    ZelAllTracksContainer *m_tracksContainer;
    bool m_albumsOutdated = true;
    bool m_artistsOutdated = true;
    bool m_composersOutdated = true;
    bool m_groupingsOutdated = true;
    bool m_genresOutdated = true;
    bool m_conductorsOutdated = true;
    bool m_orchestrasOutdated = true;
    bool m_applyToAll = false;

    friend class TestEditTagsWidget;
};

#endif // ZELEDITTAGSWIDGET_H
