#ifndef ZELEDITTAGSWIDGET_H
#define ZELEDITTAGSWIDGET_H

#include "zelfulltrackinfo.h"
#include "zeltaskeventlistener.h"
#include "zeltrack.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPointer>

#include <optional>

class QComboBox;
class QSpinBox;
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
// (the first), and every look-up by entry goes through that position. A
// list that changes while the dialog is open (a late reply, changed tracks)
// changes the entries only: each box keeps the text it shows. The fields
// are filled once per opening, when the lists asked for it have come; Accept
// stays disabled until then.
//
// The page's model and view are held guarded: a page that goes while the
// dialog is open leaves nothing to apply to. Runs on the GUI thread.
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
    // The page of that model goes: an edit open on it is cancelled, and the
    // editor lets go of the model and view (null: whichever page it holds,
    // or the page it waits for). A cancelled edit shows the notice, which
    // tells the user why it went; an empty notice shows nothing.
    void releasePage(const ZelTrackTreeModel *model = nullptr, const QString &notice = QString());
    // Every page goes and the pages are made anew (the libraries reloaded,
    // the link lost and back): an open edit stays open with what the user
    // typed and chose, and waits for its library's new page, saying so;
    // Accept applies nothing meanwhile. A closed editor lets go of its page.
    void detachPage();
    // Whether an open edit waits for its library's new page, and that
    // library's id (-1 the Master List).
    bool waitsForPage() const { return m_waitingLibraryId.has_value(); }
    qint64 waitedLibraryId() const { return m_waitingLibraryId.value_or(-1); }
    // The waiting edit goes on over the new page of its library.
    void attachPage(ZelTrackTreeModel *model, ZelTracksTreeView *treeView);
    // The link is gone: no reply to a request in flight will come.
    void abandonRequests();

    void executeTask(ZelTask *task, QDataStream *stream) override;

signals:
    void dialogAboutToClose();

public slots:
    void changeItems(const QList<ZelTrack> &trackIds);
    void updateComboboxes();

private slots:
    void accept() override;
    // Escape and the window's close button come here too.
    void reject() override;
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
    // Fills the fields when this opening waits for it (once per opening).
    void finishLoading();
    void setFieldsDisabled(bool disable);
    // Accept is enabled while an edit can be applied: the fields are filled,
    // the value lists asked for have come and a page is attached. Otherwise
    // the line above it says what the editor waits for.
    bool canApply() const;
    void enableAccept();
    void closeEditor();
    // The compilation box ends checked by the user: a kept album field then
    // means the first track's album for every track.
    bool compilationJoinsAlbums() const;
    // The gapless box ends in another state than it was filled with.
    bool gaplessEdited() const;
    // The sub-genres of the genre field's genre again, keeping the sub-genre
    // field's text (fillSubGenres starts it afresh).
    void refreshSubGenres();
    // The sub-genre field's entries: the sub-genres of the genre field's
    // genre, or none.
    void loadSubGenres();

    // The edited record built from the fields over a copy of the first
    // loaded track; marks the lists that may have gained a typed name.
    ZelFullTrackInfo setTrackInfoFieldFromCombobox();
    void acceptSingleTrack();
    void acceptAllTracks();
    // Copies into the track every field of the edit that does not show the
    // keep-existing marker, a blank spin box or a partially checked box; the
    // gapless box's value only when the user changed the box.
    void mergeChangedFields(ZelFullTrackInfo &track, const ZelFullTrackInfo &edited) const;
    // Gives the model the cover field's picture for the album, when it is
    // new, to go with the edit.
    void saveCover(const ZelArtist &albumArtist, const ZelAlbum &album);

    QList<ZelGenre> childGenres(const QList<ZelGenre> &genres, qint64 parentId) const;
    bool genreFromCombobox(ZelGenre &result, QComboBox *box, const QList<ZelGenre> &genres) const;
    template <typename T> static void fillCombobox(QComboBox *box, const QList<T> &list);
    // As fillCombobox, keeping the text the box shows.
    template <typename T> static void refillCombobox(QComboBox *box, const QList<T> &list);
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
    // The number boxes' ranges as the form made them, for typing.
    QHash<const QSpinBox *, int> m_formMaxima;
    QList<ZelFullTrackInfo> m_tracks;
    QPointer<ZelTrackTreeModel> m_model;
    QPointer<ZelTracksTreeView> m_treeView;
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
    // The value-list requests in flight, oldest first: their kind and the
    // batch (updateComboboxes call) that asked. Only the replies of the
    // latest batch count; an older batch's reply changes nothing.
    struct AskedList
    {
        quint64 kind;
        quint64 batch;
    };
    QList<AskedList> m_askedLists;
    quint64 m_batch = 0;
    // Openings (setMediaItem calls) so far, and the opening of each cover
    // request in flight, oldest first: a cover that comes for an earlier
    // opening is not shown.
    quint64 m_opening = 0;
    QList<quint64> m_askedCovers;
    // This opening's fields wait for the lists.
    bool m_fillPending = false;
    // The compilation box as the fields were filled, and whether a click on
    // it put the first track's album in place of the marker.
    Qt::CheckState m_filledCompilation = Qt::Unchecked;
    bool m_albumJoinedByCompilation = false;
    // The gapless box as the fields were filled.
    Qt::CheckState m_filledGapless = Qt::Unchecked;
    // The album node's id, 64-bit like every record id.
    qint64 m_containerId = -1;
    // The library whose new page an open edit waits for (detachPage).
    std::optional<qint64> m_waitingLibraryId;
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
