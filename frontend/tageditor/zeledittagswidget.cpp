/*
 * Edits the tags of the tracks selected in a library tree and hands the result to that tree's
 * model. An opening gathers the tracks, asks the server for the value lists marked outdated and
 * fills the fields once the last awaited reply is in; until then Accept stays off. Fields in which
 * the tracks differ show a marker, a blank number or a half-checked box, and on accepting these
 * leave the tracks' own values alone. Combo box entries carry positions in the cached lists, so a
 * list and the boxes showing it have to change together. Two counters, the batch and the opening,
 * tell late replies from those now waited for.
 */
#include "zeledittagswidget.h"

#include "formatutils.h"
#include "frontendglobals.h"
#include "logger.h"
#include "tracktreeitem.h"
#include "ui_edittagswidget.h"
#include "zelalltrackscontainer.h"
#include "zelcategorytype.h"
#include "zelcoverartwidget.h"
#include "zeldbitemsquery.h"
#include "zelstream.h"
#include "zeltask.h"
#include "zeltaskmanager.h"
#include "zeltasktype.h"
#include "zeltrackstreeview.h"
#include "zeltracktreemodel.h"
#include "zelwaitcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <limits>

namespace {

constexpr int ContainerItem = TrackTreeItem::KindContainer;
constexpr int TrackItem = TrackTreeItem::KindTrack;
constexpr int ItemKindRole = TrackTreeItem::RoleKind;
constexpr int ItemIdRole = TrackTreeItem::RoleId;
// Beyond this many changed tracks every list is asked again.
constexpr int MaxMergedTracks = 500;
// Passed to collectIndexes with each selected row, so it applies per row and not to the selection
// as a whole.
constexpr int MaxTracksPerRow = 100000;
// Height asked for at each showing, before showEvent cuts it to 95 percent of the available screen
// height.
constexpr int DialogHeight = 680;
constexpr int RightMargin = 25;

// The blank choice at the head of the album list. Its id of -1 is what executeTask looks for to
// see whether the list already has one, so that repeated replies do not stack up blank entries.
ZelAlbum albumPlaceholder()
{
    return ZelAlbum(-1, -1, QString(), QString(), QDateTime(), 0, 0, 0, false, 0);
}

// Brings equal names next to each other, which fillCombobox needs to skip duplicates, and gives
// the order insertSorted walks. It uses the same operator< on the names as insertSorted; another
// ordering here would put later insertions in the wrong place. Being stable, it leaves records of
// one name in the order received.
template <typename T> void sortByName(QList<T> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const T &a, const T &b) { return a.Name < b.Name; });
}

// Keeps what a box shows across a change of its entries: its text, and
// whether that text is a chosen entry or typed. Without it a refill chooses
// the first entry, and a box that gains its first entry shows that entry.
// The box's signals stay blocked meanwhile, as the text does not change.
class BoxTextKeeper
{
public:
    // Has to be constructed before the entries change, as it reads the text and the chosen state
    // at that moment. A null box is accepted: nothing is read and the destructor then does
    // nothing.
    explicit BoxTextKeeper(QComboBox *box)
        : m_box(box)
        , m_blocker(box)
        , m_text(box ? box->currentText() : QString())
        , m_chosen(box && shows(box, m_text))
    { }

    // Restores the box when its scope ends. If both the text and the chosen state came through the
    // change, the box is not touched.
    ~BoxTextKeeper()
    {
        if (!m_box || (m_box->currentText() == m_text && shows(m_box, m_text) == m_chosen))
            return;
        // A text that was typed stays typed, even when the new entries now include that name: the
        // index goes to -1 and the text is written back. A chosen text is looked up again, since
        // its entry may have moved, and is kept as plain text when its entry is gone and the box
        // is editable.
        const int entry = m_chosen ? m_box->findText(m_text) : -1;
        m_box->setCurrentIndex(entry);
        if (entry < 0 && m_box->isEditable())
            m_box->setEditText(m_text);
    }

    BoxTextKeeper(const BoxTextKeeper &) = delete;
    BoxTextKeeper &operator=(const BoxTextKeeper &) = delete;

private:
    // An editable box can keep its current index while the user types over the entry, so the index
    // alone does not prove a choice; the entry's text must match as well.
    static bool shows(const QComboBox *box, const QString &text)
    {
        const int entry = box->currentIndex();
        return entry >= 0 && box->itemText(entry) == text;
    }

    QComboBox *m_box;
    // Released after the destructor body has run, so the restoring calls there send no signals
    // either.
    QSignalBlocker m_blocker;
    QString m_text;
    bool m_chosen;
};

// Shows a stored number. The form's range is for typing; a stored number
// beyond it (track 120 of a box set, disc 12) widens the box for this
// opening, as a clamped number would be sent back in place of the stored one.
void showNumber(QSpinBox *box, quint32 value)
{
    // Capped before the cast, as a quint32 above the int range would turn negative: 4294967295 is
    // shown as 2147483647. With a box maximum of 99, a stored 120 raises the maximum to 120 first
    // and is then set unclamped. clearFields puts the form's maximum back at the next opening.
    const int shown = int(qMin<quint32>(value, quint32(std::numeric_limits<int>::max())));
    if (shown > box->maximum())
        box->setMaximum(shown);
    box->setValue(shown);
}

} // namespace

// Wires the fields together and notes the form's number ranges. The dialog holds no tracks yet:
// setModel, setTreeView and then setMediaItem have to follow before there is something to edit.
ZelEditTagsWidget::ZelEditTagsWidget(
    ZelAllTracksContainer *tracksContainer, ZelAllCoverArtsContainer *coverArtsContainer, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags())
    , ui(new Ui_EditTagsWidget)
    , m_tracksContainer(tracksContainer)
{
    ui->setupUi(this);

    connect(ui->acceptButton, &QPushButton::clicked, this, &ZelEditTagsWidget::accept);
    connect(ui->cancelButton, &QPushButton::clicked, this, &ZelEditTagsWidget::cancel);
    // Typing in an editable box can emit both signals for one change, so the slot may run twice.
    // It rebuilds the sub-genres from the genre field alone, and a second run gives the same
    // result.
    connect(ui->genreComboBox, &QComboBox::currentTextChanged, this, &ZelEditTagsWidget::fillSubGenres);
    connect(ui->genreComboBox, &QComboBox::editTextChanged, this, &ZelEditTagsWidget::fillSubGenres);
    // clicked comes from the user only, not from setChecked or setCheckState, which is why
    // fillFields calls changeAlbumArtistState itself. Slots run in the order connected: the album
    // field is adjusted first, and changeCoverArtInfo then reads the adjusted album.
    connect(ui->compilationCheckBox, &QCheckBox::clicked, this, &ZelEditTagsWidget::changeAlbumArtistState);
    connect(ui->compilationCheckBox, &QCheckBox::clicked, this, &ZelEditTagsWidget::changeCoverArtInfo);
    connect(ui->albumComboBox, &QComboBox::currentTextChanged, this, &ZelEditTagsWidget::changeCoverArtInfo);
    connect(ui->albumComboBox, &QComboBox::editTextChanged, this, &ZelEditTagsWidget::changeCoverArtInfo);
    connect(ui->artistComboBox, &QComboBox::currentTextChanged, this, &ZelEditTagsWidget::changeCoverArtInfo);
    connect(ui->albumArtistComboBox, &QComboBox::currentTextChanged, this,
        &ZelEditTagsWidget::changeCoverArtInfo);

    // The title bar buttons are taken away, which leaves the dialog's own Accept and Cancel, and
    // the Escape key through reject(), as the ways for the user to close it.
    Qt::WindowFlags flags = windowFlags();
    flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
        | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint | Qt::MacWindowToolBarButtonHint
        | Qt::CustomizeWindowHint);
    setWindowFlags(flags);

    // Noted while the boxes still have the ranges of the form. Taken later, a maximum that
    // showNumber had raised for one track would become the permanent limit.
    for (QSpinBox *box : { ui->yearSpinBox, ui->trackNumberSpinBox, ui->tracksTotalSpinBox,
             ui->discNumberSpinBox, ui->discsTotalSpinBox })
        m_formMaxima.insert(box, box->maximum());
    ui->coverArtWidget->setCoverArtsContainer(coverArtsContainer);
    ui->toAlbumCheckBox->hide();
    // (0, 0) marks a dialog that was never placed (see showEvent).
    move(0, 0);
}

ZelEditTagsWidget::~ZelEditTagsWidget()
{
    // Frees the struct of pointers. The widgets it points to are children of the dialog and go
    // with it.
    delete ui;
}

void ZelEditTagsWidget::setModel(ZelTrackTreeModel *model)
{
    m_model = model;
}

void ZelEditTagsWidget::setTreeView(ZelTracksTreeView *treeView)
{
    m_treeView = treeView;
}

// Leaves a selection that already contains the item as it is, so that opening the editor on one of
// several selected rows edits them all. Otherwise the item becomes the sole selection. Call it
// before setMediaItem, which reads the tree's selection and not its argument.
void ZelEditTagsWidget::ensureItemSelected(const QModelIndex &index)
{
    if (!m_treeView)
        return;
    const QModelIndexList selected = m_treeView->getSelectedIndexes();
    for (const QModelIndex &item : selected) {
        // Compares the items behind the indexes: an index of another column with the same internal
        // pointer counts as the same item, where comparing the indexes themselves would not match.
        if (item.internalPointer() == index.internalPointer())
            return;
    }
    m_treeView->clearSelection();
    m_treeView->setCurrentIndex(index);
}

// Starts an opening: empties the fields, gathers the selected tracks once each and asks for the
// outdated lists. The fields are filled later, in finishLoading, or before this call returns when
// no list is outdated. Without a tree view or a model the edit has no tracks.
void ZelEditTagsWidget::setMediaItem(const QModelIndex &index)
{
    Q_UNUSED(index)
    Logger::debug(QStringLiteral("ZelEditTagsWidget::setMediaItem"));
    ZelWaitCursor::instance()->show(ZelWaitCursor::TagsEditor, false);
    // Stamps the cover requests of this opening, so that a cover asked for by an earlier one is
    // recognised in executeTask and not shown here.
    ++m_opening;
    // Set before the lists are asked for, because updateComboboxes may reach finishLoading at
    // once, and that fills the fields only while this is set.
    m_fillPending = true;

    clearFields();
    m_tracks.clear();
    m_containerId = -1;

    bool containerSelected = false;
    bool trackSelected = false;
    QSet<qint64> seenContainers;
    QSet<qint64> seenTracks;
    const QModelIndexList selected = m_treeView ? m_treeView->getSelectedIndexes() : QModelIndexList();
    if (!selected.isEmpty() && m_model) {
        // A row selected across its width yields one index per column. Keeping to the first
        // index's column visits each row once.
        const int column = selected.first().column();
        for (const QModelIndex &item : selected) {
            if (item.column() != column)
                continue;
            const int kind = item.data(ItemKindRole).toInt();
            if (kind == ContainerItem) {
                const qint64 id = item.data(ItemIdRole).toLongLong();
                if (!seenContainers.contains(id)) {
                    // With several containers selected, the id of the last new one stays. Whatever
                    // its value, an id other than -1 makes setFieldsDisabled hide the title field.
                    m_containerId = id;
                    seenContainers.insert(id);
                }
                containerSelected = true;
            } else if (kind == TrackItem) {
                trackSelected = true;
            }
            // A container's row stands for the tracks under it. A track reached twice, through its
            // container and through its own row, is taken once; otherwise it would be handed to
            // the model twice.
            for (const QModelIndex &trackIndex : m_model->collectIndexes(item, false, MaxTracksPerRow)) {
                const ZelFullTrackInfo info = m_model->getTrack(trackIndex);
                if (seenTracks.contains(info.track.id))
                    continue;
                seenTracks.insert(info.track.id);
                m_tracks.append(info);
            }
        }
    }
    // Containers mixed with single tracks count as no container, which keeps the title field
    // visible. The edit still goes through acceptAllTracks, as the next statement looks at
    // containerSelected.
    if (containerSelected && trackSelected)
        m_containerId = -1;
    // A container goes the merging way even when it holds a single track: its title field is
    // hidden, and the merge takes no title.
    m_applyToAll = containerSelected || m_tracks.size() > 1;
    Logger::message(QStringLiteral("m_tracks size: %1").arg(m_tracks.size()));

    // Has to come before updateComboboxes. When no list is outdated, that call fills and enables
    // the fields straight away, and disabling afterwards would leave them greyed.
    setFieldsDisabled(true);
    updateComboboxes();
    Logger::debug(QStringLiteral("~ZelEditTagsWidget::setMediaItem"));
}

// Drops the cached lists as well as marking them outdated. Album replies are merged into the
// existing list and remove nothing, so albums that no longer exist go only when the list is
// emptied here. Nothing is asked for yet; the next updateComboboxes does that.
void ZelEditTagsWidget::resetCachedLists()
{
    setAllListsOutdated();
    m_genres.clear();
    m_topGenres.clear();
    m_subGenres.clear();
    m_artists.clear();
    m_albums.clear();
    m_composers.clear();
    m_conductors.clear();
    m_orchestras.clear();
    m_groupings.clear();
}

// Lets go of a library page for good. A null model means whichever page is in use; a model other
// than the editor's own is ignored. An open edit is cancelled, and the notice, when there is one,
// is shown after the editor has closed.
void ZelEditTagsWidget::releasePage(const ZelTrackTreeModel *model, const QString &notice)
{
    if (model && model != m_model)
        return;
    m_waitingLibraryId.reset();
    if (isVisible()) {
        Logger::message(QStringLiteral("The library page of the tag editor goes: the edit is cancelled"));
        cancel();
        // What the user typed is gone with the editor: the user is told,
        // without waiting, as this runs while the pages are rebuilt.
        if (!notice.isEmpty()) {
            // Belongs to the editor's parent, as the editor itself has just been hidden. It
            // deletes itself on closing, so no pointer to it is kept.
            auto *box = new QMessageBox(
                QMessageBox::Information, tr("Tag editor"), notice, QMessageBox::Ok, parentWidget());
            box->setObjectName(QStringLiteral("tagEditorClosedNotice"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }
    m_model = nullptr;
    m_treeView = nullptr;
}

// Lets go of the page while keeping an open edit. A visible editor remembers the library's id and
// keeps its tracks and typed text. When it is visible but has already lost its page, the
// remembered id stays, so a second call does not end the wait. A hidden editor waits for nothing.
void ZelEditTagsWidget::detachPage()
{
    if (isVisible() && m_model) {
        // The same library comes back with the tabs made anew (a reload, a
        // reconnect): the edit waits for it, and Accept with it.
        Logger::message(QStringLiteral("The library page of the tag editor goes: the edit waits for the "
                                       "new page of library %1")
                            .arg(m_model->library().id));
        m_waitingLibraryId = m_model->library().id;
    } else if (!isVisible()) {
        m_waitingLibraryId.reset();
    }
    m_model = nullptr;
    m_treeView = nullptr;
    enableAccept();
}

// Ends the wait begun by detachPage; without one the call does nothing. The page passed in must be
// that of the library waited for, as only the presence of a wait is tested here. Fields and tracks
// stay untouched, and Accept comes back unless lists are still loading.
void ZelEditTagsWidget::attachPage(ZelTrackTreeModel *model, ZelTracksTreeView *treeView)
{
    if (!m_waitingLibraryId)
        return;
    Logger::message(
        QStringLiteral("The tag editor goes on over the new page of library %1").arg(*m_waitingLibraryId));
    m_waitingLibraryId.reset();
    m_model = model;
    m_treeView = treeView;
    enableAccept();
}

// Forgets which replies are due. A list reply arriving afterwards still brings its list but counts
// for no batch, and m_pendingReplies keeps its value. If replies were pending, Accept therefore
// stays off until updateComboboxes starts a new batch.
void ZelEditTagsWidget::abandonRequests()
{
    m_askedLists.clear();
    m_askedCovers.clear();
}

void ZelEditTagsWidget::setAllListsOutdated()
{
    m_albumsOutdated = true;
    m_artistsOutdated = true;
    m_composersOutdated = true;
    m_groupingsOutdated = true;
    m_genresOutdated = true;
    m_conductorsOutdated = true;
    m_orchestrasOutdated = true;
}

// Asks the server for the lists marked outdated. The marks are cleared when the lists arrive, not
// here, so a second call before the replies asks for the same lists again under a new batch
// number.
void ZelEditTagsWidget::updateComboboxes()
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::updateComboboxes"));
    // A new batch: the replies still due to an earlier one count no more.
    ++m_batch;
    // Counts up towards zero: three outdated lists leave it at -3, and each counted reply adds one
    // until finishLoading runs at 0. With no list outdated it is 0 already and loading finishes at
    // once.
    m_pendingReplies = 0;
    const struct
    {
        bool outdated;
        ZelCategoryType kind;
    } lists[] = {
        { m_albumsOutdated, ctAlbums },
        { m_artistsOutdated, ctArtists },
        { m_genresOutdated, ctGenres },
        { m_composersOutdated, ctComposers },
        { m_groupingsOutdated, ctGroupings },
        { m_conductorsOutdated, ctConductors },
        { m_orchestrasOutdated, ctOrchestras },
    };
    for (const auto &list : lists) {
        if (!list.outdated)
            continue;
        ZelTaskManager::instance()->addGetDbItemsTask(
            ZelDbItemsQuery(quint64(list.kind), ZelLibrary(), true), listenerId());
        // Noted with the batch number so that executeTask can tell whether a reply belongs to the
        // batch now waited for.
        m_askedLists.append({ quint64(list.kind), m_batch });
        --m_pendingReplies;
    }
    Logger::debug(QStringLiteral("Need to update: %1").arg(-m_pendingReplies));
    if (m_pendingReplies == 0)
        finishLoading();
    else
        enableAccept();
    Logger::debug(QStringLiteral("~ZelEditTagsWidget::updateComboboxes"));
}

// Takes the server's replies: value lists, and the cover of the edited album. The task's mutex is
// held throughout, so the fields may be filled by finishLoading while it is locked.
void ZelEditTagsWidget::executeTask(ZelTask *task, QDataStream *stream)
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::executeTask"));
    QMutexLocker locker(&task->mutex);
    task->status = 0;

    if (task->taskType == ttGetDbItems) {
        ZelDbItemsQuery query;
        *stream >> query;
        // Replies come in the order asked. One whose kind was not asked
        // answers the oldest request; one that answers an earlier batch
        // still brings its list, but the batch now waited for is another.
        qsizetype asked = -1;
        for (qsizetype i = 0; i < m_askedLists.size() && asked < 0; ++i) {
            if (m_askedLists.at(i).kind == query.type)
                asked = i;
        }
        if (asked < 0 && !m_askedLists.isEmpty())
            asked = 0;
        // The request is taken off the queue whether or not it counts. Say albums were asked in
        // batch 1 and again in batch 2: the first reply takes the batch 1 entry, refreshes the
        // list and leaves the counter alone, and the second one counts.
        const bool counts = asked >= 0 && m_askedLists.takeAt(asked).batch == m_batch;
        switch (query.type) {
        case ctAlbums: {
            // Albums are merged by name into the sorted list and not replaced. With "", "Abbey"
            // and "Low" known, a received "Kid" stops at "Low" and goes in at position 2. A name
            // already known keeps its present record, so the list holds one album per name.
            QList<ZelAlbum> received;
            zelReadList(*stream, received);
            for (const ZelAlbum &album : received) {
                qsizetype position = 0;
                bool present = false;
                for (; position < m_albums.size(); ++position) {
                    const int order
                        = QString::compare(m_albums.at(position).Name, album.Name, Qt::CaseSensitive);
                    if (order == 0) {
                        present = true;
                        break;
                    }
                    if (order > 0)
                        break;
                }
                if (!present)
                    m_albums.insert(position, album);
            }
            // Looked at after the merge: the first reply finds the list without its blank entry,
            // while later ones find the placeholder still at the head, as an empty name sorts
            // before the others.
            if (m_albums.isEmpty() || m_albums.first().id != -1)
                m_albums.insert(0, albumPlaceholder());
            refillCombobox(ui->albumComboBox, m_albums);
            m_albumsOutdated = false;
            break;
        }
        case ctArtists:
            m_artists.clear();
            zelReadList(*stream, m_artists);
            sortByName(m_artists);
            // These five boxes share m_artists and their entries hold positions in it. Leaving one
            // out would make its entries point at the wrong artists after the list was replaced.
            for (QComboBox *box : { ui->artistComboBox, ui->albumArtistComboBox, ui->artist2ComboBox,
                     ui->artist3ComboBox, ui->artist4ComboBox })
                refillCombobox(box, m_artists);
            m_artistsOutdated = false;
            break;
        case ctComposers:
            m_composers.clear();
            zelReadList(*stream, m_composers);
            sortByName(m_composers);
            refillCombobox(ui->composerComboBox, m_composers);
            m_composersOutdated = false;
            break;
        case ctConductors:
            m_conductors.clear();
            zelReadList(*stream, m_conductors);
            sortByName(m_conductors);
            refillCombobox(ui->conductorComboBox, m_conductors);
            m_conductorsOutdated = false;
            break;
        case ctGroupings:
            m_groupings.clear();
            zelReadList(*stream, m_groupings);
            sortByName(m_groupings);
            refillCombobox(ui->groupingComboBox, m_groupings);
            m_groupingsOutdated = false;
            break;
        case ctOrchestras:
            m_orchestras.clear();
            zelReadList(*stream, m_orchestras);
            sortByName(m_orchestras);
            refillCombobox(ui->orchestraComboBox, m_orchestras);
            m_orchestrasOutdated = false;
            break;
        case ctGenres:
            m_genres.clear();
            zelReadList(*stream, m_genres);
            // The blank genre has parent -1 like a top genre, so childGenres picks it up and
            // sorting puts it first: the genre box gets its empty choice this way.
            m_genres.insert(0, ZelGenre(-1, -1, QString()));
            m_topGenres = childGenres(m_genres, -1);
            sortByName(m_topGenres);
            refillCombobox(ui->genreComboBox, m_topGenres);
            // The refill above runs with the genre box's signals blocked, so fillSubGenres is not
            // triggered. The sub-genres are rebuilt here, after the genre box and m_topGenres
            // agree again, as they are found through both.
            refreshSubGenres();
            m_genresOutdated = false;
            break;
        default:
            break;
        }
        // Done after the list is stored and its box refilled, because finishLoading selects the
        // tracks' values among those entries.
        if (counts) {
            ++m_pendingReplies;
            if (m_pendingReplies == 0)
                finishLoading();
        }
    } else if (task->taskType == ttGetCoverArt) {
        QImage image;
        *stream >> image;
        // The stored cover of an earlier opening's album is not this one's,
        // and a picture the user took meanwhile stays.
        const bool current = m_askedCovers.isEmpty() || m_askedCovers.takeFirst() == m_opening;
        if (current && !ui->coverArtWidget->isNewImage())
            ui->coverArtWidget->checkImageSize(image);
        // Done for a dropped cover too, as each request made in fillFields showed this cursor.
        ZelWaitCursor::instance()->hide(ZelWaitCursor::SetCoverArt);
    }
    locker.unlock();
    Logger::debug(QStringLiteral("~ZelEditTagsWidget::executeTask"));
}

// Returns the fields to a blank state before another selection is loaded, so that nothing of the
// last edit is left to be accepted. The format and sample rate boxes are not touched here;
// fillFields overwrites their text.
void ZelEditTagsWidget::clearFields()
{
    for (QComboBox *box : { ui->nameComboBox, ui->albumComboBox, ui->artistComboBox, ui->artist2ComboBox,
             ui->artist3ComboBox, ui->artist4ComboBox, ui->albumArtistComboBox, ui->composerComboBox,
             ui->groupingComboBox, ui->conductorComboBox, ui->orchestraComboBox, ui->genreComboBox })
        box->setEditText(QString());
    ui->nameComboBox->setEnabled(true);
    ui->yearSpinBox->setValue(0);
    ui->compilationCheckBox->setChecked(false);
    ui->gaplessCheckBox->setChecked(false);
    // Forgets the last opening's picture and stops its downloads.
    ui->coverArtWidget->clear();
    for (QSpinBox *box : { ui->yearSpinBox, ui->trackNumberSpinBox, ui->tracksTotalSpinBox,
             ui->discNumberSpinBox, ui->discsTotalSpinBox }) {
        // At its minimum a box then shows a blank, and mergeChangedFields reads that state as
        // "leave the tracks' numbers alone". The text has to be a space: an empty one means to Qt
        // that there is no special text, and the number would show.
        box->setSpecialValueText(QStringLiteral(" "));
        box->setMaximum(m_formMaxima.value(box, box->maximum()));
    }
    for (QSpinBox *box :
        { ui->trackNumberSpinBox, ui->tracksTotalSpinBox, ui->discNumberSpinBox, ui->discsTotalSpinBox })
        box->setValue(0);
}

// Shows the first track's values, then goes through the other tracks and replaces what differs by
// the marker, a blank number or a half-checked box. The value lists and their boxes must be loaded
// by then, as most values are chosen among the entries.
void ZelEditTagsWidget::fillFields()
{
    const ZelFullTrackInfo reference = m_tracks.isEmpty() ? ZelFullTrackInfo() : m_tracks.first();

    ui->nameComboBox->setEditText(reference.track.Title);
    selectComboboxItemByText(ui->albumComboBox, reference.album.Name);

    QComboBox *const artistBoxes[]
        = { ui->artistComboBox, ui->artist2ComboBox, ui->artist3ComboBox, ui->artist4ComboBox };
    // Shows up to four artists. A track with fewer leaves the remaining boxes without a choice,
    // which reads back as an empty name.
    for (int i = 0; i < 4; ++i) {
        if (i < reference.artists.size())
            selectComboboxItemById(artistBoxes[i], reference.artists.at(i).id, m_artists);
        else
            artistBoxes[i]->setCurrentIndex(-1);
    }
    selectComboboxItemForTrack(
        ui->albumArtistComboBox, QList<ZelArtist> { reference.albumArtist }, m_artists, 0);

    if (!reference.genres.isEmpty()) {
        // By the list the field was filled from, whatever order the server
        // sent the genres in.
        selectComboboxItemForTrack(ui->genreComboBox, reference.genres, m_topGenres, 0);
        // Called directly because the signal comes only when the genre text changes. The sub-genre
        // entries have to be those of this genre before the next statement chooses one of them.
        fillSubGenres();
        selectComboboxItemForTrack(ui->subGenreComboBox, reference.genres, m_subGenres, 1);
    }
    selectComboboxItemForTrack(
        ui->composerComboBox, QList<ZelComposer> { reference.composer }, m_composers, 0);
    selectComboboxItemForTrack(
        ui->conductorComboBox, QList<ZelConductor> { reference.conductor }, m_conductors, 0);
    selectComboboxItemForTrack(
        ui->orchestraComboBox, QList<ZelOrchestra> { reference.orchestra }, m_orchestras, 0);
    selectComboboxItemById(ui->groupingComboBox, reference.grouping.id, m_groupings);

    ui->mediaFormatComboBox->setEditText(formatNameForFile(reference.track.FileName));
    ui->sampleRateComboBox->setEditText(formatFrequency(int(reference.track.SampleRate)));

    showNumber(ui->yearSpinBox, reference.album.Year);
    showNumber(ui->trackNumberSpinBox, reference.track.TrackNumber);
    showNumber(ui->tracksTotalSpinBox, reference.album.TracksTotal);
    showNumber(ui->discNumberSpinBox, reference.track.DiscNumber);
    showNumber(ui->discsTotalSpinBox, reference.album.DiscsTotal);

    // Any non-zero value counts as gapless for display, while the stored number stays in the track
    // and is kept when the box is left as shown.
    if (reference.album.Gapless != 0)
        ui->gaplessCheckBox->setChecked(true);
    // Takes away the third state that differing tracks may have given these boxes in an earlier
    // opening; it is set again below where needed.
    ui->gaplessCheckBox->setTristate(false);
    ui->compilationCheckBox->setTristate(false);
    ui->compilationCheckBox->setChecked(reference.album.Compilation);

    m_albumJoinedByCompilation = false;
    // Called here because setChecked does not emit clicked. The album field still shows the first
    // track's album and no marker, so this call merely sets whether the album artist can be
    // edited.
    changeAlbumArtistState();
    ui->coverArtWidget->setTrackInfo(reference);

    qint64 coverAlbumId = -1;
    if (!reference.coverArts.isEmpty()) {
        coverAlbumId = reference.album.id;
        Logger::debug(QStringLiteral("Cover art is exists"));
    }

    // When the container is an album, its name goes into the title field. That field is hidden for
    // containers, but accept() refuses an empty one, and the merge takes no title from it.
    if (m_containerId != -1) {
        for (const ZelAlbum &album : std::as_const(m_albums)) {
            if (album.id == m_containerId) {
                ui->nameComboBox->setEditText(album.Name);
                break;
            }
        }
    }

    const QString &marker = keepExistingValue();
    // A missing artist counts as id -1. Tracks with artists 7, 9 and with 7 alone agree in the
    // first box and differ in the second, which then shows the marker.
    auto artistId = [](const ZelFullTrackInfo &info, int i) {
        return i < info.artists.size() ? info.artists.at(i).id : qint64(-1);
    };
    for (qsizetype t = 1; t < m_tracks.size(); ++t) {
        const ZelFullTrackInfo &other = m_tracks.at(t);
        if (other.track.Title != reference.track.Title)
            ui->nameComboBox->setEditText(marker);
        if (other.track.idAlbum != reference.track.idAlbum)
            ui->albumComboBox->setEditText(marker);
        for (int i = 0; i < 4; ++i) {
            if (artistId(other, i) != artistId(reference, i))
                artistBoxes[i]->setEditText(marker);
        }
        if (other.albumArtist.id != reference.albumArtist.id)
            ui->albumArtistComboBox->setEditText(marker);
        if (other.genres != reference.genres) {
            // The genre goes first: changing its text runs fillSubGenres, which empties the
            // sub-genre box. In the other order that would wipe the sub-genre's marker.
            ui->genreComboBox->setEditText(marker);
            ui->subGenreComboBox->setEditText(marker);
        }
        if (other.composer.id != reference.composer.id)
            ui->composerComboBox->setEditText(marker);
        if (other.grouping.id != reference.grouping.id)
            ui->groupingComboBox->setEditText(marker);
        if (other.conductor.id != reference.conductor.id)
            ui->conductorComboBox->setEditText(marker);
        if (other.orchestra.id != reference.orchestra.id)
            ui->orchestraComboBox->setEditText(marker);
        if (formatNameForFile(other.track.FileName) != formatNameForFile(reference.track.FileName))
            ui->mediaFormatComboBox->setEditText(marker);
        if (formatFrequency(int(other.track.SampleRate)) != formatFrequency(int(reference.track.SampleRate)))
            ui->sampleRateComboBox->setEditText(marker);
        // Years 1999 and 2003, for instance, give 0, which shows as a blank. The same is done for
        // the other numbers; mergeChangedFields then leaves each track its own value unless the
        // user enters one.
        if (other.album.Year != reference.album.Year)
            ui->yearSpinBox->setValue(0);
        if (other.track.TrackNumber != reference.track.TrackNumber)
            ui->trackNumberSpinBox->setValue(0);
        if (other.album.TracksTotal != reference.album.TracksTotal)
            ui->tracksTotalSpinBox->setValue(0);
        if (other.track.DiscNumber != reference.track.DiscNumber)
            ui->discNumberSpinBox->setValue(0);
        if (other.album.DiscsTotal != reference.album.DiscsTotal)
            ui->discsTotalSpinBox->setValue(0);
        if (other.album.Gapless != reference.album.Gapless) {
            ui->gaplessCheckBox->setTristate(true);
            ui->gaplessCheckBox->setCheckState(Qt::PartiallyChecked);
        }
        if (other.album.Compilation != reference.album.Compilation) {
            ui->compilationCheckBox->setTristate(true);
            ui->compilationCheckBox->setCheckState(Qt::PartiallyChecked);
        }
        // If the first track has no cover, the first later track that has one supplies the album
        // to ask for.
        if (coverAlbumId == -1 && !other.coverArts.isEmpty())
            coverAlbumId = other.album.id;
    }

    // Taken once the comparison has settled the boxes. gaplessEdited and compilationJoinsAlbums
    // compare with these states to tell a click by the user from what the tracks brought.
    m_filledCompilation = ui->compilationCheckBox->checkState();
    m_filledGapless = ui->gaplessCheckBox->checkState();
    updateGeometry();

    setFieldsDisabled(false);
    // After setFieldsDisabled, which has just enabled these two along with the rest. For a
    // compilation the album artist is not to be edited.
    ui->albumArtistComboBox->setEnabled(!reference.album.Compilation);
    ui->albumArtistLabel->setEnabled(!reference.album.Compilation);

    Logger::debug(QStringLiteral("coverAlbumId: %1").arg(coverAlbumId));
    if (coverAlbumId != -1) {
        ZelTaskManager::instance()->addGetCoverArtTask(coverAlbumId, listenerId());
        // One entry per request, in the order sent. executeTask takes the first entry at each
        // cover reply and compares it with the current opening.
        m_askedCovers.append(m_opening);
        ZelWaitCursor::instance()->show(ZelWaitCursor::SetCoverArt, false);
    }

    const bool hasGenre = !ui->genreComboBox->currentText().isEmpty();
    ui->subGenreComboBox->setEnabled(hasGenre);
    ui->subGenreLabel->setEnabled(hasGenre);
}

// Runs when no reply of the current batch is awaited any more. The first time in an opening it
// fills the fields. Later in the same opening the fields hold what the user typed, so they are
// left alone and just Accept is brought up to date.
void ZelEditTagsWidget::finishLoading()
{
    if (m_fillPending) {
        m_fillPending = false;
        fillFields();
        ZelWaitCursor::instance()->hide(ZelWaitCursor::TagsEditor);
    }
    // Lists asked for again while the edit was open (the libraries were
    // reloaded) have come too.
    enableAccept();
}

// Three conditions: the fields hold the tracks, the lists have arrived, and there is a page to
// submit through. accept() asks again after its question box, as the page can change while that is
// open.
bool ZelEditTagsWidget::canApply() const
{
    return !m_fillPending && m_pendingReplies == 0 && m_model;
}

void ZelEditTagsWidget::enableAccept()
{
    const bool apply = canApply();
    ui->acceptButton->setEnabled(apply);
    // A greyed Accept says why, above it.
    QString reason;
    if (!apply) {
        // A missing page outranks loading lists: when both hold, the text speaks of waiting for
        // the server.
        reason = m_model ? tr("Loading from the server...") : tr("Waiting for the server...");
    }
    ui->statusLabel->setText(reason);
    ui->statusLabel->setVisible(!reason.isEmpty());
}

// Enables or greys the fields and hides the title for containers. Enabling is not the same for
// every field: with several tracks the title and the track number stay greyed, as they belong to
// one track. The Accept button is in the list too, so enableAccept has to run afterwards to settle
// it.
void ZelEditTagsWidget::setFieldsDisabled(bool disable)
{
    const bool several = m_tracks.size() > 1;
    QWidget *const widgets[] = { ui->nameLabel, ui->nameComboBox, ui->albumLabel, ui->albumComboBox,
        ui->albumArtistLabel, ui->albumArtistComboBox, ui->artistLabel, ui->artistComboBox, ui->artist2Label,
        ui->artist2ComboBox, ui->artist3Label, ui->artist3ComboBox, ui->artist4Label, ui->artist4ComboBox,
        ui->genreLabel, ui->genreComboBox, ui->subGenreLabel, ui->subGenreComboBox, ui->composerLabel,
        ui->composerComboBox, ui->groupingLabel, ui->groupingComboBox, ui->conductorLabel,
        ui->conductorComboBox, ui->orchestraLabel, ui->orchestraComboBox, ui->yearLabel, ui->yearSpinBox,
        ui->trackNumberLabel, ui->trackNumberSpinBox, ui->tracksTotalSpinBox, ui->trackNumberOfLabel,
        ui->discNumberLabel, ui->discNumberSpinBox, ui->discsTotalSpinBox, ui->diskNumberOfLabel,
        ui->compilationCheckBox, ui->acceptButton, ui->gaplessCheckBox };
    for (QWidget *widget : widgets) {
        const bool title = widget == ui->nameLabel || widget == ui->nameComboBox;
        const bool singleOnly = title || widget == ui->trackNumberSpinBox;
        widget->setDisabled(disable || (several && singleOnly));
        widget->setVisible(!(m_containerId != -1 && title));
    }
    ui->nameComboBox->setFocus();
    // Undoes the greying for this one box, which stays usable whatever was asked for.
    ui->gaplessCheckBox->setEnabled(true);
}

// Runs when the genre text changes: the sub-genres are replaced and the old choice is dropped, as
// it belonged to the former genre. Without a genre the sub-genre cannot be edited.
void ZelEditTagsWidget::fillSubGenres()
{
    loadSubGenres();
    const bool hasGenre = !ui->genreComboBox->currentText().isEmpty();
    ui->subGenreComboBox->setEnabled(hasGenre);
    ui->subGenreLabel->setEnabled(hasGenre);
}

// For a new genre list under an unchanged genre field. Unlike fillSubGenres it keeps the sub-genre
// shown, even one the user typed.
void ZelEditTagsWidget::refreshSubGenres()
{
    BoxTextKeeper keeper(ui->subGenreComboBox);
    loadSubGenres();
}

// Fills the sub-genre box with the children of the genre shown. A genre the user typed has no id
// and therefore no children to offer.
void ZelEditTagsWidget::loadSubGenres()
{
    ZelGenre genre;
    genreFromCombobox(genre, ui->genreComboBox, m_topGenres);
    if (genre.id != -1) {
        m_subGenres = childGenres(m_genres, genre.id);
        // In the refilled box the first entry becomes the current one. The blank record put there
        // makes a new genre start without a sub-genre instead of with its first child.
        m_subGenres.insert(0, ZelGenre(-1, -1, QString()));
        fillCombobox(ui->subGenreComboBox, m_subGenres);
    } else {
        // Cleared, the box has no current entry, and no text either: a text
        // set without an entry (the marker of tracks whose genres differ)
        // outlives clear() and would go out as the new genre's sub-genre.
        ui->subGenreComboBox->clear();
        ui->subGenreComboBox->setEditText(QString());
    }
}

// Follows the compilation box. With tracks from "Low" and "Heroes" the album field shows the
// marker; checking the box puts in the first track's "Low", and unchecking brings the marker back,
// unless the user has chosen another album meanwhile. m_albumJoinedByCompilation remembers that
// the name came from here.
void ZelEditTagsWidget::changeAlbumArtistState()
{
    // Checked by the user over several albums, the box shows the album all
    // tracks go into; unchecked again, the field shows the marker again. The
    // composer field is no business of the box.
    if (!m_tracks.isEmpty()) {
        const QString &marker = keepExistingValue();
        const QString &joined = m_tracks.first().album.Name;
        if (compilationJoinsAlbums() && ui->albumComboBox->currentText() == marker) {
            selectComboboxItemByText(ui->albumComboBox, joined);
            m_albumJoinedByCompilation = true;
        } else if (!compilationJoinsAlbums() && m_albumJoinedByCompilation) {
            if (ui->albumComboBox->currentText() == joined) {
                ui->albumComboBox->setCurrentIndex(-1);
                ui->albumComboBox->setEditText(marker);
            }
            m_albumJoinedByCompilation = false;
        }
    }
    // A half-checked box leaves the album artist editable; only a full check greys it.
    const bool notCompilation = ui->compilationCheckBox->checkState() != Qt::Checked;
    ui->albumArtistComboBox->setEnabled(notCompilation);
    ui->albumArtistLabel->setEnabled(notCompilation);
}

// A half-checked box left alone equals its filled state and so counts as not edited.
bool ZelEditTagsWidget::gaplessEdited() const
{
    return ui->gaplessCheckBox->checkState() != m_filledGapless;
}

bool ZelEditTagsWidget::compilationJoinsAlbums() const
{
    // A box that was checked when the fields were filled (tracks of several
    // compilations) was not checked by the user: it moves no track.
    return ui->compilationCheckBox->checkState() == Qt::Checked && m_filledCompilation != Qt::Checked;
}

// Keeps the cover widget in step with the album and artist fields while the user edits. It works
// on a copy of the first track, so m_tracks stays as loaded until accepting.
void ZelEditTagsWidget::changeCoverArtInfo()
{
    ZelFullTrackInfo copy = m_tracks.isEmpty() ? ZelFullTrackInfo() : m_tracks.first();
    recordFromCombobox(copy.album, ui->albumComboBox, m_albums);
    QList<ZelArtist> albumArtists;
    recordsFromCombobox(albumArtists, ui->albumArtistComboBox, m_artists, true);
    // An empty album artist field leaves no album artist.
    copy.albumArtist = albumArtists.isEmpty() ? ZelArtist() : albumArtists.first();
    recordsFromCombobox(copy.artists, ui->artistComboBox, m_artists, true);
    // A typed album has no record in the list. The copy then carries the typed text as its name
    // and a non-negative id; this id belongs to the copy for the cover widget and does not enter
    // the record built on accepting.
    if (copy.album.id < 0) {
        copy.album.Name = ui->albumComboBox->currentText();
        copy.album.id = 1;
    }
    ui->coverArtWidget->setTrackInfo(copy);
}

// Brings the values of changed tracks into the cached lists from the loaded library, which spares
// asking the server again. Above MaxMergedTracks tracks the lists are asked for anew. Without a
// tracks container nothing is merged and the outdated marks stay.
void ZelEditTagsWidget::changeItems(const QList<ZelTrack> &trackIds)
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::changeItems"));
    if (trackIds.size() > MaxMergedTracks) {
        setAllListsOutdated();
        updateComboboxes();
        return;
    }
    if (m_tracksContainer) {
        const QList<QComboBox *> artistBoxes { ui->albumArtistComboBox, ui->artistComboBox,
            ui->artist2ComboBox, ui->artist3ComboBox, ui->artist4ComboBox };
        for (const ZelTrack &track : trackIds) {
            const qint64 albumId = m_tracksContainer->getTrackAlbumId(track.id);
            insertSorted(ui->albumComboBox, m_tracksContainer->getAlbum(albumId), m_albums);
            // Building the edit marks a list outdated when it holds a newly typed name. The name
            // is now in the list, so the mark is taken back; the same goes for the other lists
            // below.
            m_albumsOutdated = false;

            QList<qint64> artistIds = m_tracksContainer->getTrackArtistIds(track.id);
            // The album artist is added to the track's artists because both kinds of field draw on
            // m_artists.
            artistIds.append(m_tracksContainer->getAlbumArtistId(albumId));
            for (const qint64 id : std::as_const(artistIds))
                insertSorted(artistBoxes, m_tracksContainer->getArtist(id), m_artists);
            m_artistsOutdated = false;

            insertSorted(ui->composerComboBox,
                m_tracksContainer->getComposer(m_tracksContainer->getTrackComposerId(track.id)), m_composers);
            m_composersOutdated = false;
            insertSorted(ui->groupingComboBox,
                m_tracksContainer->getGrouping(m_tracksContainer->getTrackGroupingId(track.id)), m_groupings);
            m_groupingsOutdated = false;
            insertSorted(ui->conductorComboBox,
                m_tracksContainer->getConductor(m_tracksContainer->getTrackConductorId(track.id)),
                m_conductors);
            m_conductorsOutdated = false;
            insertSorted(ui->orchestraComboBox,
                m_tracksContainer->getOrchestra(m_tracksContainer->getTrackOrchestraId(track.id)),
                m_orchestras);
            m_orchestrasOutdated = false;

            // New genres go into the lists and their fields one by one; a
            // refill would lose the genre field's text.
            ZelGenre shownGenre;
            // Tells which parent the sub-genre box is showing. For a typed genre without an id, no
            // new sub-genre is put into that box.
            genreFromCombobox(shownGenre, ui->genreComboBox, m_topGenres);
            for (const qint64 id : m_tracksContainer->getTrackGenrePathIds(track.id)) {
                const ZelGenre genre = m_tracksContainer->getGenre(id);
                const auto sameId = [&genre](const ZelGenre &known) { return known.id == genre.id; };
                // Genres are matched by id here, since the same name may occur under two parents.
                // m_genres takes the new genre in either case; the sub-genre box gets it only when
                // its parent is the one shown.
                if (std::none_of(m_genres.cbegin(), m_genres.cend(), sameId))
                    m_genres.append(genre);
                if (genre.idParent == -1) {
                    insertSorted(ui->genreComboBox, genre, m_topGenres);
                } else if (shownGenre.id != -1 && genre.idParent == shownGenre.id
                    && std::none_of(m_subGenres.cbegin(), m_subGenres.cend(), sameId)) {
                    insertSorted(ui->subGenreComboBox, genre, m_subGenres);
                }
            }
            m_genresOutdated = false;
        }
    }
    Logger::debug(QStringLiteral("~ZelEditTagsWidget::changeItems"));
}

// Checks the fields, asks before joining many albums, hands the edit to the model and closes. A
// refusal on the way returns with the dialog still open. It ends in closeEditor and does not call
// QDialog::accept, so the dialog's accepted signal is not sent.
void ZelEditTagsWidget::accept()
{
    // Until the fields are filled they hold nothing of the tracks; while the
    // value lists come again, or the edit waits for its library's new page,
    // nothing is applied and the dialog stays open with what was typed.
    if (!canApply()) {
        Logger::message(QStringLiteral("Tag editor: accept refused while the value lists load or the "
                                       "library page is made anew"));
        return;
    }
    emit dialogAboutToClose();

    if (ui->nameComboBox->currentText().isEmpty()) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
            QStringLiteral("Title field cannot be empty."), QMessageBox::Ok);
        box.exec();
        return;
    }

    // A compilation box checked by the user puts the tracks into one album
    // too (the edit built below takes the first track's album for a kept
    // field).
    if (ui->albumComboBox->currentText() != keepExistingValue() || compilationJoinsAlbums()) {
        QSet<qint64> albumIds;
        for (const ZelFullTrackInfo &info : std::as_const(m_tracks))
            albumIds.insert(info.album.id);
        if (albumIds.size() > 2) {
            // Built here for the folder named in the question, and before the text is put
            // together: for a checked compilation box it may put the first track's album into the
            // album field, which the text quotes. The edit to be applied is built anew later.
            const ZelFullTrackInfo edited = setTrackInfoFieldFromCombobox();
            const QString text = QStringLiteral(
                "There are %1 tracks in %2 albums will be combined into the one album: \"%3\". "
                "All this tracks wiil be moved into the one directory: \"%4\". Are you sure?")
                                     .arg(m_tracks.size())
                                     .arg(albumIds.size())
                                     .arg(ui->albumComboBox->currentText(), edited.album.Path);
            Logger::message(text);
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Possible data corruption"), text,
                QMessageBox::Ok | QMessageBox::Cancel);
            if (box.exec() != QMessageBox::Ok) {
                Logger::message(QStringLiteral("Accepting has been cancelled."));
                return;
            }
            Logger::error(QStringLiteral("Track updating (and moving) procedure have been accepted."));
            // The pages may have been made anew while the question was open.
            if (!canApply())
                return;
        }
    }

    ZelWaitCursor::instance()->show(ZelWaitCursor::TracksSubmiter, false);
    // Applying merges the edit into the loaded tracks: a refused edit is
    // tried again from the tracks as they were.
    const QList<ZelFullTrackInfo> loaded = m_tracks;
    // The single way sends the fields as the track's whole record; the other merges them into each
    // track and leaves alone what shows the marker.
    if (m_applyToAll)
        acceptAllTracks();
    else
        acceptSingleTrack();

    if (m_model && m_model->lastSubmitRefused()) {
        // Too large for the server: nothing went, and the model said what
        // was too large. The dialog stays open with what was typed and the
        // chosen cover, for a smaller edit.
        m_tracks = loaded;
        ZelWaitCursor::instance()->hide(ZelWaitCursor::TracksSubmiter);
        return;
    }
    // Has to come before clearNewImage, as it asks for the same flag. An album without an id yet,
    // such as a typed one, has no cover to refresh.
    if (ui->coverArtWidget->isNewImage() && !m_tracks.isEmpty() && m_tracks.first().album.id != -1 && m_model)
        m_model->refreshCoverArts(QSet<qint64> { m_tracks.first().album.id }, true);
    // Sent: the picture is new no more.
    ui->coverArtWidget->clearNewImage();

    ZelWaitCursor::instance()->hide(ZelWaitCursor::TracksSubmiter);
    closeEditor();
}

// Reads the fields into one record that starts as a copy of the first track, so what has no field
// keeps that track's value. It also marks as outdated the lists for which a new name was typed.
// Marker texts can end up in the record; mergeChangedFields passes over those fields.
ZelFullTrackInfo ZelEditTagsWidget::setTrackInfoFieldFromCombobox()
{
    const ZelFullTrackInfo reference = m_tracks.isEmpty() ? ZelFullTrackInfo() : m_tracks.first();
    ZelFullTrackInfo edited = reference;
    Logger::message(QStringLiteral("setTrackInfoFieldFromCombobox"));
    const QString &marker = keepExistingValue();

    if (ui->compilationCheckBox->checkState() != Qt::PartiallyChecked)
        edited.album.Compilation = ui->compilationCheckBox->isChecked();
    // Checking the compilation box over several albums puts every track into
    // the first track's album.
    if (compilationJoinsAlbums() && !m_tracks.isEmpty() && ui->albumComboBox->currentText() == marker)
        selectComboboxItemByText(ui->albumComboBox, reference.album.Name);

    if (ui->albumComboBox->currentText().isEmpty()) {
        edited.album.Name.clear();
        edited.album.id = -1;
    } else {
        m_albumsOutdated = recordFromCombobox(edited.album, ui->albumComboBox, m_albums);
    }
    // The album record may have been replaced by one from the list, so the library and folder are
    // set again from the track being edited.
    edited.album.idLibrary = reference.track.idLibrary;
    edited.album.Path = reference.track.FilePath;

    edited.artists.clear();
    m_artistsOutdated = false;
    // Four artists are appended, blank ones included, so that the artist at index i belongs to box
    // i. mergeChangedFields relies on this when it compares boxes and artists by index.
    for (QComboBox *box :
        { ui->artistComboBox, ui->artist2ComboBox, ui->artist3ComboBox, ui->artist4ComboBox }) {
        ZelArtist artist;
        artist.id = -1;
        artist.Name.clear();
        // The call stands to the left of the ||. On the right it would be skipped once the mark
        // was set, and the remaining artist fields would not be read.
        m_artistsOutdated = recordFromCombobox(artist, box, m_artists) || m_artistsOutdated;
        edited.artists.append(artist);
    }

    if (!m_tracks.isEmpty() && edited.album.Compilation != reference.album.Compilation)
        m_albumsOutdated = true;

    m_artistsOutdated
        = recordFromCombobox(edited.albumArtist, ui->albumArtistComboBox, m_artists) || m_artistsOutdated;
    m_composersOutdated = recordFromCombobox(edited.composer, ui->composerComboBox, m_composers);
    m_groupingsOutdated = recordFromCombobox(edited.grouping, ui->groupingComboBox, m_groupings);

    const QString genreText = ui->genreComboBox->currentText();
    const QString subGenreText = ui->subGenreComboBox->currentText();
    // An empty field names no new genre.
    auto typedName = [&marker](const QComboBox *box, const QString &text) {
        return !text.isEmpty() && text != marker && box->findText(text) < 0;
    };
    // Genres go out as names without ids, so a new one is recognised by its text having no entry
    // in its box.
    if (typedName(ui->genreComboBox, genreText) || typedName(ui->subGenreComboBox, subGenreText))
        m_genresOutdated = true;
    edited.genres.clear();
    if (!genreText.isEmpty()) {
        edited.genres.append(ZelGenre(-1, -1, genreText));
        if (!subGenreText.isEmpty())
            edited.genres.append(ZelGenre(-1, -1, subGenreText));
    }

    m_conductorsOutdated = recordFromCombobox(edited.conductor, ui->conductorComboBox, m_conductors);
    m_orchestrasOutdated = recordFromCombobox(edited.orchestra, ui->orchestraComboBox, m_orchestras);

    if (ui->nameComboBox->currentText() != marker)
        edited.track.Title = ui->nameComboBox->currentText();
    // A typed or empty album leaves the first track's album link in the record. acceptAllTracks
    // looks for exactly this state to keep each track's own link.
    if (edited.album.id != -1)
        edited.track.idAlbum = edited.album.id;

    edited.album.Year = quint32(ui->yearSpinBox->value());
    edited.track.TrackNumber = quint32(ui->trackNumberSpinBox->value());
    edited.album.TracksTotal = quint32(ui->tracksTotalSpinBox->value());
    edited.track.DiscNumber = quint32(ui->discNumberSpinBox->value());
    edited.album.DiscsTotal = quint32(ui->discsTotalSpinBox->value());
    // The box is checked for an album that plays gapless by its own mark or
    // by the server's global switch (bit 4, in every album while it is on):
    // left as it showed, it keeps the stored value, as 1 would keep the album
    // gapless once the switch is off.
    if (gaplessEdited())
        edited.album.Gapless = ui->gaplessCheckBox->isChecked() ? 1 : 0;
    edited.coverArts.append(ZelCoverArt(-1));
    return edited;
}

// Applies the fields to the one selected track. They are its complete values, so the record goes
// to the model without a merge. The cover is handed over before the track, and submit comes last,
// when both are with the model.
void ZelEditTagsWidget::acceptSingleTrack()
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::acceptSingleTrack()"));
    if (!m_model) {
        Logger::error(QStringLiteral("m_model = NULL in ZelEditTagsWidget::acceptSingleTrack()"));
        return;
    }
    ZelFullTrackInfo edited = setTrackInfoFieldFromCombobox();
    ZelArtist coverArtist = edited.albumArtist;
    // Without an album artist name the cover request gets a blank artist with id -1, so that no id
    // left in the record names an artist the field does not show.
    if (coverArtist.Name.isEmpty()) {
        coverArtist = ZelArtist();
        coverArtist.id = -1;
    }
    if (!m_tracks.isEmpty()) {
        const ZelFullTrackInfo &reference = m_tracks.first();
        // The list holds one album per name, whichever album artist's came
        // first: a record other than the track's own album is not the one
        // meant (and would be rewritten). The server finds or makes the
        // album by its album artist and name.
        if (edited.album.id != reference.album.id)
            edited.album.id = -1;
        // Compared by name, since typed values have no id. A changed album name, album artist or
        // compilation flag marks the cover shown as new; saveRequest would otherwise yield
        // nothing, and the album now named would get no cover from this edit.
        if (reference.album.Name != edited.album.Name || reference.albumArtist.Name != edited.albumArtist.Name
            || reference.album.Compilation != edited.album.Compilation)
            ui->coverArtWidget->setNewImage();
        saveCover(coverArtist, edited.album);
    }
    m_model->addChangedTrack(edited);
    Logger::debug(QStringLiteral("ZelEditTagsWidget::acceptSingleTrack"));
    m_model->submit();
}

// Merges the fields into each track and submits them together. For the first track met of each
// album, the cover request is made before that track is merged, while its record still names its
// own album and album artist.
void ZelEditTagsWidget::acceptAllTracks()
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::acceptAllTracks()"));
    if (!m_model) {
        Logger::error(QStringLiteral("m_model = NULL in ZelEditTagsWidget::acceptAllTracks()"));
        return;
    }
    ZelFullTrackInfo edited = setTrackInfoFieldFromCombobox();
    const QString &marker = keepExistingValue();
    const bool albumArtistKept = ui->albumArtistComboBox->currentText() == marker;
    // A typed album carries no id, and the edit the first track's album
    // link: each track keeps its own link instead, or every track would
    // name the first track's album and the server would take the edit for a
    // renaming of that album.
    const bool keepOwnLinks = !m_tracks.isEmpty() && edited.album.id == -1
        && edited.track.idAlbum == m_tracks.first().track.idAlbum;
    QSet<qint64> albumIds;
    for (qsizetype i = 0; i < m_tracks.size(); ++i) {
        ZelFullTrackInfo &track = m_tracks[i];
        if (track.album.id != -1 && !albumIds.contains(track.album.id)) {
            albumIds.insert(track.album.id);
            // From the second round on, this is the first track with the edit already merged in.
            const ZelFullTrackInfo &reference = m_tracks.first();
            // A kept album artist field shows the marker: each album's cover
            // goes under that album's own album artist.
            ZelArtist coverArtist = albumArtistKept ? track.albumArtist : edited.albumArtist;
            if (coverArtist.Name.isEmpty()) {
                coverArtist = ZelArtist();
                coverArtist.id = -1;
            }
            // As for one track: the first track's own album or none.
            if (edited.album.id != reference.album.id)
                edited.album.id = -1;
            // A marker in either field means that albums keep their own value there, and the
            // comparison with the first track would say nothing about them. The cover is then sent
            // only if the user brought a new one.
            if (ui->albumArtistComboBox->currentText() != marker && ui->albumComboBox->currentText() != marker
                && (reference.album.Name != edited.album.Name
                    || reference.albumArtist.Name != edited.albumArtist.Name
                    || reference.album.Compilation != edited.album.Compilation))
                ui->coverArtWidget->setNewImage();
            saveCover(coverArtist, edited.album.id == -1 ? track.album : edited.album);
        }
        // Read before the merge, which overwrites the link when the album field was changed.
        const qint64 ownLink = track.track.idAlbum;
        mergeChangedFields(track, edited);
        if (keepOwnLinks)
            track.track.idAlbum = ownLink;
        m_model->addChangedTrack(track);
    }
    Logger::debug(QStringLiteral("ZelEditTagsWidget::acceptAllTracks"));
    m_model->submit();
}

void ZelEditTagsWidget::saveCover(const ZelArtist &albumArtist, const ZelAlbum &album)
{
    // Handed to the model with the edit: sent ahead of it, or not at all when
    // the server would refuse the edit for its size.
    ZelTaskManager::CoverArtRequest request;
    if (ui->coverArtWidget->saveRequest(albumArtist, album, &request))
        m_model->addChangedCover(request);
}

// Copies into the track just the fields that were not left alone: a text other than the marker, a
// number box not showing its blank, a check box not half-checked. A field on which the tracks
// agreed counts as changed too and writes the value shown.
void ZelEditTagsWidget::mergeChangedFields(ZelFullTrackInfo &track, const ZelFullTrackInfo &edited) const
{
    const QString &marker = keepExistingValue();
    auto changed = [&marker](const QComboBox *box) { return box->currentText() != marker; };
    auto spinChanged = [](const QSpinBox *box) {
        // The blank is the minimum with the special text set by clearFields. A box brought back to
        // its minimum therefore means "keep" and does not erase the numbers of several tracks.
        return !(box->value() == box->minimum() && !box->specialValueText().isEmpty());
    };
    auto checkChanged = [](const QCheckBox *box) { return box->checkState() != Qt::PartiallyChecked; };

    const QComboBox *const artistBoxes[]
        = { ui->artistComboBox, ui->artist2ComboBox, ui->artist3ComboBox, ui->artist4ComboBox };
    for (int i = 0; i < 4; ++i) {
        if (!changed(artistBoxes[i]) || i >= edited.artists.size())
            continue;
        // An artist the track has at this place is replaced; a track with fewer artists gets the
        // new one at its end.
        if (i < track.artists.size())
            track.artists[i] = edited.artists.at(i);
        else
            track.artists.append(edited.artists.at(i));
    }
    if (changed(ui->albumArtistComboBox))
        track.albumArtist = edited.albumArtist;
    if (changed(ui->albumComboBox)) {
        // The album's numbers and boxes have fields of their own, applied
        // below when not left alone: taken with the album they gave every
        // track the blank spin boxes' 0 (a year erased from each file) or the
        // first track's compilation flag.
        const ZelAlbum own = track.album;
        track.album = edited.album;
        track.album.Year = own.Year;
        track.album.TracksTotal = own.TracksTotal;
        track.album.DiscsTotal = own.DiscsTotal;
        track.album.Compilation = own.Compilation;
        track.album.Gapless = own.Gapless;
        track.track.idAlbum = edited.track.idAlbum;
    }
    if (changed(ui->composerComboBox))
        track.composer = edited.composer;
    if (changed(ui->groupingComboBox))
        track.grouping = edited.grouping;
    if (changed(ui->genreComboBox))
        track.genres = edited.genres;
    if (changed(ui->sampleRateComboBox))
        track.track.SampleRate = edited.track.SampleRate;
    if (changed(ui->conductorComboBox))
        track.conductor = edited.conductor;
    if (changed(ui->orchestraComboBox))
        track.orchestra = edited.orchestra;
    // The numbers and boxes from here on have to follow the album block, which puts the track's
    // own values back and would undo them if it came later.
    if (spinChanged(ui->yearSpinBox))
        track.album.Year = edited.album.Year;
    if (spinChanged(ui->trackNumberSpinBox))
        track.track.TrackNumber = edited.track.TrackNumber;
    if (spinChanged(ui->tracksTotalSpinBox))
        track.album.TracksTotal = edited.album.TracksTotal;
    if (spinChanged(ui->discNumberSpinBox))
        track.track.DiscNumber = edited.track.DiscNumber;
    if (spinChanged(ui->discsTotalSpinBox))
        track.album.DiscsTotal = edited.album.DiscsTotal;
    if (checkChanged(ui->compilationCheckBox))
        track.album.Compilation = edited.album.Compilation;
    // Asks whether the user changed the box, not just whether it is half-checked: a box left fully
    // checked must not replace the stored number by 1.
    if (gaplessEdited())
        track.album.Gapless = edited.album.Gapless;
    track.coverArts = edited.coverArts;
}

// QDialog calls this for the Escape key. Going through cancel() sends dialogAboutToClose and does
// the clean-up, which plain hiding would skip.
void ZelEditTagsWidget::reject()
{
    cancel();
}

void ZelEditTagsWidget::cancel()
{
    emit dialogAboutToClose();
    closeEditor();
}

// The common end of accepting and cancelling. It leaves the cached lists and the tracks in place;
// the next setMediaItem replaces the tracks.
void ZelEditTagsWidget::closeEditor()
{
    m_waitingLibraryId.reset();
    ui->nameComboBox->setFocus();
    hide();
    // A download still running would bring its picture into the next edit.
    ui->coverArtWidget->abortDownloads();
    // The wait for the lists ends with the opening.
    if (m_fillPending) {
        // Replies still due will update the cached lists but no longer fill the fields. The cursor
        // shown in setMediaItem has to be hidden here, as finishLoading would have done it.
        m_fillPending = false;
        ZelWaitCursor::instance()->hide(ZelWaitCursor::TagsEditor);
    }
}

// Does not lay anything out, unlike the QWidget method of the same name that it hides: it brings a
// minimised dialog back, maximised.
void ZelEditTagsWidget::updateGeometry()
{
    Logger::debug(QStringLiteral("ZelEditTagsWidget::updateGeometry"));
    if (isMinimized())
        showMaximized();
    Logger::debug(QStringLiteral("~ZelEditTagsWidget::updateGeometry"));
}

// Sizes the dialog at each showing and places it at the first one. On an available area of 1024 by
// 700 the width is at most 768 and the height 665, as 95 percent of 700 is less than 680.
void ZelEditTagsWidget::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    updateGeometry();
    QScreen *shown = screen();
    const QRect available = shown ? shown->availableGeometry() : QRect(0, 0, 1024, 768);
    QSize size = sizeHint();
    size.setHeight(DialogHeight);
    if (available.width() * 0.75 < size.width()) {
        size.setWidth(int(available.width() * 0.75));
        Logger::debug(QStringLiteral("Setting width"));
    }
    if (available.height() * 0.95 < size.height()) {
        size.setHeight(int(available.height() * 0.95));
        Logger::debug(QStringLiteral("Correcting height"));
    }
    resize(size);
    // Still at the constructor's (0, 0), so not placed yet. On 1920 by 1080 a dialog of 900 by 680
    // goes to x = 1920 - 900 - 25 = 995 and y = 400 / 2 = 200. Later showings keep the place the
    // user gave it.
    if (pos() == QPoint(0, 0)) {
        const int x = available.width() - width() - RightMargin;
        const int y = qMax(0, available.height() - height()) / 2;
        move(x, y);
    }
}

// With -1 as the parent it gives the top genres. The order of the given list is kept, so sorting
// is left to the caller.
QList<ZelGenre> ZelEditTagsWidget::childGenres(const QList<ZelGenre> &genres, qint64 parentId) const
{
    QList<ZelGenre> result;
    for (const ZelGenre &genre : genres) {
        if (genre.idParent == parentId)
            result.append(genre);
    }
    return result;
}

// Translates a box entry into a position in its list, which the entry carries as item data. The
// two differ once a duplicate name was skipped: the names A, A, B give the entries A with 0 and B
// with 2. An entry without such data, or one out of range, gives -1.
int ZelEditTagsWidget::listPosition(const QComboBox *box, int entry)
{
    if (!box || entry < 0 || entry >= box->count())
        return -1;
    bool ok = false;
    const int position = box->itemData(entry).toInt(&ok);
    return ok ? position : -1;
}

// The way back from a list position to an entry. For the names A, A, B, position 1 has no entry of
// its own: the walk passes A at 0, stops at B at 2 and returns entry 0.
int ZelEditTagsWidget::entryOf(const QComboBox *box, int position)
{
    if (!box || position < 0)
        return -1;
    // Entries run in list order; a skipped duplicate falls to the entry of
    // its name just before it.
    int found = -1;
    for (int entry = 0; entry < box->count(); ++entry) {
        const int at = listPosition(box, entry);
        if (at > position)
            break;
        if (at >= 0)
            found = entry;
    }
    return found;
}

// Each entry stores its list position, as skipped names would otherwise shift the numbering. Only
// neighbours are compared, so duplicates are dropped just where equal names stand together, as in
// a sorted list.
template <typename T> void ZelEditTagsWidget::fillCombobox(QComboBox *box, const QList<T> &list)
{
    if (!box)
        return;
    box->clear();
    for (int i = 0; i < list.size(); ++i) {
        if (box->count() > 0 && box->itemText(box->count() - 1) == list.at(i).Name)
            continue;
        box->addItem(list.at(i).Name, i);
    }
}

template <typename T> void ZelEditTagsWidget::refillCombobox(QComboBox *box, const QList<T> &list)
{
    BoxTextKeeper keeper(box);
    fillCombobox(box, list);
}

// Chooses the entry of the record with this id. An id not in the list chooses nothing, which also
// empties the text of an editable box.
template <typename T>
void ZelEditTagsWidget::selectComboboxItemById(QComboBox *box, qint64 id, const QList<T> &list)
{
    if (!box)
        return;
    int position = -1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).id == id) {
            position = i;
            break;
        }
    }
    box->setCurrentIndex(entryOf(box, position));
}

template <typename T>
void ZelEditTagsWidget::selectComboboxItemForTrack(
    QComboBox *box, const QList<T> &values, const QList<T> &list, int position)
{
    if (!box)
        return;
    // The size is tested first, since an empty list has no first value to look at. With the genres
    // Rock and Indie, position 0 chooses Rock and position 1 Indie; with Rock alone, position 1
    // leaves the sub-genre box without a choice.
    if (position >= values.size() || values.first().id < 0) {
        box->setCurrentIndex(-1);
        return;
    }
    selectComboboxItemById(box, values.at(position).id, list);
}

// Looks for an exact match. A text without an entry chooses nothing and is not written into the
// box.
void ZelEditTagsWidget::selectComboboxItemByText(QComboBox *box, const QString &text)
{
    if (!box)
        return;
    int found = -1;
    for (int entry = 0; entry < box->count(); ++entry) {
        if (box->itemText(entry) == text) {
            found = entry;
            break;
        }
    }
    box->setCurrentIndex(found);
}

template <typename T> void ZelEditTagsWidget::insertSorted(QComboBox *box, const T &record, QList<T> &list)
{
    insertSorted(QList<QComboBox *> { box }, record, list);
}

// Adds a record to a sorted list and to the boxes showing it, without a refill. A name already
// present is left as it is. Each box that shows this list has to be passed in, as the positions
// stored in its entries are moved here.
template <typename T>
void ZelEditTagsWidget::insertSorted(const QList<QComboBox *> &boxes, const T &record, QList<T> &list)
{
    int position = 0;
    while (position < list.size() && list.at(position).Name < record.Name)
        ++position;
    if (position < list.size() && list.at(position).Name == record.Name)
        return;
    list.insert(position, record);
    for (QComboBox *box : boxes) {
        if (!box)
            continue;
        // Inserting into an empty box would make the new entry the current one and show it; the
        // keeper puts the former text back for each box.
        BoxTextKeeper keeper(box);
        int entry = box->count();
        for (int i = 0; i < box->count(); ++i) {
            const int at = listPosition(box, i);
            // Entries at or behind the new position move up by one. With A at 0 and C at 1,
            // inserting B at position 1 changes C's data to 2 and puts B before it with 1. If no
            // such entry exists, the new one goes to the end.
            if (at >= position) {
                if (entry == box->count())
                    entry = i;
                box->setItemData(i, at + 1);
            }
        }
        box->insertItem(entry, record.Name, position);
    }
}

// Reads a box into a record and returns true only for a typed name that is not in use as the
// chosen entry, which callers take as the sign that the list is outdated. An empty field gives id
// -1 and no name. The marker is stored as a name but returns false.
template <typename T>
bool ZelEditTagsWidget::recordFromCombobox(T &record, QComboBox *box, const QList<T> &list)
{
    const QString text = box->currentText();
    const int position = listPosition(box, box->currentIndex());
    if (position >= 0 && position < list.size() && text == list.at(position).Name) {
        // When the name did not change, the record passed in stays. The list may hold another
        // record under that name, and taking it would swap the track's own album or artist for a
        // namesake.
        if (record.Name != list.at(position).Name)
            record = list.at(position);
        return false;
    }
    record.id = -1;
    if (text.isEmpty()) {
        record.Name.clear();
        return false;
    }
    record.Name = text;
    return text != keepExistingValue();
}

// Like recordFromCombobox, but appends to a list: an empty field adds nothing instead of a blank
// record, so the caller has to expect an empty list.
template <typename T>
bool ZelEditTagsWidget::recordsFromCombobox(
    QList<T> &records, QComboBox *box, const QList<T> &list, bool clearFirst)
{
    if (clearFirst)
        records.clear();
    const QString text = box->currentText();
    const int position = listPosition(box, box->currentIndex());
    if (position >= 0 && position < list.size() && text == list.at(position).Name) {
        records.append(list.at(position));
        return false;
    }
    if (text.isEmpty())
        return false;
    T typed;
    typed.id = -1;
    typed.Name = text;
    records.append(typed);
    return text != keepExistingValue();
}

bool ZelEditTagsWidget::genreFromCombobox(
    ZelGenre &result, QComboBox *box, const QList<ZelGenre> &genres) const
{
    result = ZelGenre();
    const QString text = box->currentText();
    const int position = listPosition(box, box->currentIndex());
    if (position >= 0) {
        // Checks the positions from two before to one after the stored one, for position 5 that is
        // 3 to 6, and takes the first whose name is the text shown. Positions outside the list are
        // passed over. If none matches, the text is treated as typed.
        for (int at = position - 2; at <= position + 1; ++at) {
            if (at >= 0 && at < genres.size() && genres.at(at).Name == text) {
                result = genres.at(at);
                return false;
            }
        }
    }
    if (text.isEmpty())
        return false;
    result = ZelGenre(-1, -1, text);
    return text != keepExistingValue();
}

// The record types the fields hold.
template bool ZelEditTagsWidget::recordFromCombobox(ZelAlbum &, QComboBox *, const QList<ZelAlbum> &);
// The template bodies stand in this source file, so other source files can link only to the
// instantiations listed here. A call from elsewhere with another record type needs a line of its
// own.
template bool ZelEditTagsWidget::recordFromCombobox(ZelArtist &, QComboBox *, const QList<ZelArtist> &);
template bool ZelEditTagsWidget::recordFromCombobox(ZelComposer &, QComboBox *, const QList<ZelComposer> &);
template bool ZelEditTagsWidget::recordFromCombobox(ZelGrouping &, QComboBox *, const QList<ZelGrouping> &);
template bool ZelEditTagsWidget::recordFromCombobox(ZelConductor &, QComboBox *, const QList<ZelConductor> &);
template bool ZelEditTagsWidget::recordFromCombobox(ZelOrchestra &, QComboBox *, const QList<ZelOrchestra> &);
template bool ZelEditTagsWidget::recordsFromCombobox(
    QList<ZelArtist> &, QComboBox *, const QList<ZelArtist> &, bool);
template void ZelEditTagsWidget::selectComboboxItemById(QComboBox *, qint64, const QList<ZelArtist> &);
