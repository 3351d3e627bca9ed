#include "zeltrackstreeview.h"

#include "appstoredir.h"
#include "fileutils.h"
#include "logger.h"
#include "tracktreeitem.h"
#include "zeldialogrunner.h"
#include "zelplaylistscontainer.h"
#include "zeltracktreedelegate.h"
#include "zeltracktreemodel.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMediaDevices>
#include <QMessageBox>
#include <QMimeData>
#include <QMutexLocker>
#include <QPointer>
#include <QPushButton>
#include <QSoundEffect>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString FORMAT_PL_ITEMS = QStringLiteral("__internal/plItems");
const QString FORMAT_LIST_URI = QStringLiteral("__internal/listURI");
const QString FORMAT_URI_LIST = QStringLiteral("text/uri-list");

constexpr int ROLE_ADD_FILE = 32;
constexpr int ROLE_REMOVE = 33;
constexpr int ROLE_REMOVE_FROM_DISK = 34;
constexpr int ROLE_ADD_CUT_FILE = 35;

constexpr int CATEGORY_PLAYLISTS = 12;
constexpr int CATEGORY_QUEUE = 15;

// Our own folder: a real directory (not a link), owned by this user and
// closed to everyone else.
bool isPrivateFolder(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The folder's path without a final separator: with one, the system follows
// a link of that name to whatever it points to.
QString withoutFinalSeparator(const QString &path)
{
    QString folder = QDir::fromNativeSeparators(path);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool existsAsEntry(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Drag data made by one of our own views: it names tracks, entries or
// stations by id, and its file list only rides along for other programs.
bool holdsOwnItems(const QMimeData *data)
{
    const QStringList formats = data->formats();
    for (const QString &format : formats) {
        if (format.startsWith(QLatin1String("__internal/")))
            return true;
    }
    return false;
}

} // namespace

ZelTracksTreeView::ZelTracksTreeView(QWidget *parent)
    : QTreeView(parent)
    , m_runner(new ZelDialogRunner(this))
{
    viewport()->setAcceptDrops(true);
    header()->installEventFilter(this);
    // One folder per user: the shared temporary folder may hold entries of
    // other users under any name.
    m_storagePath = QDir::toNativeSeparators(QDir::tempPath()) + QDir::separator()
        + QStringLiteral("CorvaneStorage-%1").arg(::geteuid()) + QDir::separator();
}

ZelTracksTreeView::~ZelTracksTreeView() = default;

void ZelTracksTreeView::reset()
{
    m_drawPending = true;
    QTreeView::reset();
}

bool ZelTracksTreeView::drawPending() const
{
    return m_drawPending && model() && model()->rowCount() > 0;
}

bool ZelTracksTreeView::viewportEvent(QEvent *event)
{
    const bool handled = QTreeView::viewportEvent(event);
    if (event->type() == QEvent::Paint && drawPending()) {
        m_drawPending = false;
        Logger::debug(QStringLiteral("ZelTracksTreeView: %1 rows drawn").arg(model()->rowCount()));
    }
    return handled;
}

QModelIndexList ZelTracksTreeView::getSelectedIndexes() const
{
    return selectedIndexes();
}

bool ZelTracksTreeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == header() && event->type() == QEvent::ContextMenu) {
        Logger::message(__FILE__, Q_FUNC_INFO, __LINE__, QStringLiteral("Event: header Menu signal"));
        emit columnMenu(this);
    }
    return QTreeView::eventFilter(watched, event);
}

void ZelTracksTreeView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace)
        emit deleteSignal();
    else if ((key == Qt::Key_C || key == Qt::Key_Insert) && control)
        emit copySignal();
    else if (key == Qt::Key_X && control)
        emit cutSignal();
    else if ((key == Qt::Key_V && control) || (key == Qt::Key_Insert && shift))
        emit pasteSignal();
    else
        QTreeView::keyPressEvent(event);
}

void ZelTracksTreeView::deleteTracks()
{
    Logger::debug(QStringLiteral("ZelTracksTreeView::deleteTracks()"));
    if (!model())
        return;
    QList<qint64> ids;
    {
        QMutexLocker locker(&m_mutex);
        const QMimeData *data = model()->mimeData(getSelectedIndexes());
        int kind = 0;
        qint64 sourcePlaylist = -1;
        ids = ZelPlaylistsContainer::idsFromMimeData(data, &kind, &sourcePlaylist);
        delete data;
    }
    if (!ids.isEmpty())
        deleteTracksWithConfirmation(ids);
}

void ZelTracksTreeView::deleteTracksWithConfirmation(const QList<qint64> &ids)
{
    if (ids.isEmpty() || !model())
        return;
    auto *tracks = qobject_cast<ZelTrackTreeModel *>(model());
    const int type = tracks ? tracks->categoryType() : -1;
    if (tracks && (type == CATEGORY_PLAYLISTS || type == CATEGORY_QUEUE)) {
        // Entries leave a playlist or the queue without a question.
        deleteItems(ids, ROLE_REMOVE);
        return;
    }
    // Asked from the event loop, never inside the key, the drop or the drag
    // that asked for it: the view goes with its page, which may go while the
    // question is open (the link drops, the libraries are reloaded), and a
    // drag of the view's own rows onto the trash can runs in the view.
    m_runner->run([this, ids] {
        if (!model())
            return;
        const bool several = ids.size() > 1;
        auto *box = new QMessageBox(this);
        box->setIcon(QMessageBox::Question);
        QList<QAbstractButton *> choices;
        if (qobject_cast<ZelTrackTreeModel *>(model())) {
            box->setWindowTitle(several ? tr("Delete tracks") : tr("Delete track"));
            box->setText(several ? tr("Do you really want to delete selected tracks?")
                                 : tr("Do you really want to delete selected track?"));
            box->addButton(QStringLiteral("Cancel"), QMessageBox::NoRole);
            choices = { box->addButton(QStringLiteral("From the Corvane"), QMessageBox::YesRole),
                box->addButton(QStringLiteral("From the disk"), QMessageBox::YesRole) };
        } else {
            box->setWindowTitle(several ? tr("Delete radios") : tr("Delete radio"));
            box->setText(several ? tr("Do you really want to delete selected radios?")
                                 : tr("Do you really want to delete selected radio?"));
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            choices = { box->button(QMessageBox::Ok) };
        }
        // -1 also when the view went with its page meanwhile.
        const int answer = m_runner->ask(box, choices);
        if (answer >= 0 && model())
            deleteItems(ids, answer == 1 ? ROLE_REMOVE_FROM_DISK : ROLE_REMOVE);
    });
}

void ZelTracksTreeView::closeQuestions(const QString &reason)
{
    m_runner->cancel(reason.isEmpty() ? QString() : tr("%1; nothing was deleted").arg(reason));
}

void ZelTracksTreeView::deleteItems(const QList<qint64> &ids, int role)
{
    for (const qint64 id : ids) {
        Logger::message(QStringLiteral("Track id: %1").arg(id));
        model()->setData(QModelIndex(), QVariant::fromValue<qint64>(id), role);
    }

    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        if (current.row() < 1) {
            const QModelIndex next = model()->index(current.row() + 1, current.column(), current.parent());
            setCurrentIndex(next.isValid() ? next : current.parent());
        } else {
            setCurrentIndex(model()->index(current.row() - 1, current.column(), current.parent()));
        }
    }

    model()->submit();
    playTrashSound();
}

void ZelTracksTreeView::playTrashSound()
{
    // Without an audio output (a machine without sound, the tests) the
    // deletion is silent.
    if (QMediaDevices::defaultAudioOutput().isNull())
        return;
    const QString store = appStoreDir().isEmpty() ? defaultAppStoreDir() : appStoreDir();
    const QString path = store + QStringLiteral("sounds/trash.wav");
    if (!QFileInfo::exists(path))
        return;
    Logger::message(QStringLiteral("play: ") + path);
    if (!m_trashSound)
        m_trashSound = new QSoundEffect(this);
    m_trashSound->setSource(QUrl::fromLocalFile(path));
    m_trashSound->play();
}

void ZelTracksTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    Logger::debug(QStringLiteral("ZelTracksTreeView::dragEnterEvent"));
    const QMimeData *data = event->mimeData();
    bool files = false;
    if (data->hasFormat(FORMAT_PL_ITEMS)) {
        event->acceptProposedAction();
    } else if (data->hasFormat(FORMAT_URI_LIST)) {
        Logger::message(
            QStringLiteral("drag files: ") + QString::fromUtf8(data->data(FORMAT_URI_LIST)).trimmed());
        for (const QUrl &url : data->urls())
            Logger::message(QStringLiteral("url: ") + url.toString());
        files = true;
    }
    QTreeView::dragEnterEvent(event);
    // Files are only ever copied into a library: a file manager that
    // proposes a move would delete the user's originals.
    if (files) {
        if (event->possibleActions() & Qt::CopyAction) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
}

void ZelTracksTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    qDebug() << event->mimeData()->formats();
    QTreeView::dragMoveEvent(event);
    if (event->mimeData()->hasFormat(FORMAT_URI_LIST) && !event->mimeData()->hasFormat(FORMAT_PL_ITEMS)) {
        if (event->possibleActions() & Qt::CopyAction) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
}

void ZelTracksTreeView::dropEvent(QDropEvent *event)
{
    Logger::message(QStringLiteral("ZelTracksTreeView::dropEvent"));
    // Rows of another page dropped on a shown playlist become its entries:
    // taken as files they would be copied into the library a second time.
    auto *tracks = qobject_cast<ZelTrackTreeModel *>(model());
    const bool playlistShown = tracks && tracks->categoryType() == CATEGORY_PLAYLISTS;
    const bool ownItems = playlistShown && holdsOwnItems(event->mimeData());
    if (!ownItems && (event->possibleActions() & Qt::CopyAction) && dropFiles(event->mimeData(), false)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTreeView::dropEvent(event);
}

bool ZelTracksTreeView::dropFiles(const QMimeData *data, bool cut)
{
    if (!data || !data->hasFormat(FORMAT_URI_LIST) || !model())
        return false;

    QList<QUrl> own;
    if (const QMimeData *selection = model()->mimeData(getSelectedIndexes())) {
        own = selection->urls();
        delete selection;
    }
    const QList<QUrl> given = data->urls();
    if (given.size() == own.size()) {
        bool same = true;
        for (qsizetype i = 0; same && i < given.size(); ++i)
            same = given.at(i).toString().endsWith(own.at(i).toString());
        if (same) {
            Logger::debug(QStringLiteral("Same model!"));
            return false;
        }
    }

    // Only local files become paths: a web address or a line of plain text
    // is no file of this machine.
    for (const QUrl &url : given) {
        if (!url.isLocalFile()) {
            Logger::message(QStringLiteral("ZelTracksTreeView::dropFiles(): not a local file, skipped: ")
                + url.toString());
            continue;
        }
        const QString path = url.toLocalFile();
        Logger::message(QStringLiteral("drop file: ") + path);
        if (!model()->setData(QModelIndex(), path, cut ? ROLE_ADD_CUT_FILE : ROLE_ADD_FILE)) {
            // Shown without waiting for it: the drop's handling goes on
            // after this, and the page may go while a box waits (a dropped
            // link, a reload of the libraries).
            auto *box = new QMessageBox(QMessageBox::Warning, tr("Can't add track(s)"),
                tr("You must drag tracks in some library, not in the Main List."), QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            return false;
        }
    }
    Logger::message(QStringLiteral("Submit"));
    model()->submit();
    return true;
}

bool ZelTracksTreeView::removeStorageFolder(const QString &path)
{
    // Removes links as links: nothing outside the folder is touched.
    const QString folder = withoutFinalSeparator(path);
    removeDirRecursively(folder);
    return !existsAsEntry(folder);
}

QString ZelTracksTreeView::createStorageFolder(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QString folder = withoutFinalSeparator(path);
    if (existsAsEntry(folder) && !isPrivateFolder(folder))
        removeStorageFolder(folder);
    if (!existsAsEntry(folder)
        && !QDir().mkdir(
            QFileInfo(folder).absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    // Someone else's folder that could not be removed is never used.
    if (!isPrivateFolder(folder))
        return QString();
    return QDir::toNativeSeparators(folder);
}

void ZelTracksTreeView::startDrag(Qt::DropActions supportedActions)
{
    Logger::message(__FILE__, Q_FUNC_INFO, __LINE__, QStringLiteral("start drag"));
    if (existsAsEntry(withoutFinalSeparator(m_storagePath)))
        removeStorageFolder(m_storagePath);
    createStorageFolder(m_storagePath);

    if (!model())
        return;
    QMimeData *data = model()->mimeData(getSelectedIndexes());
    if (!data)
        return;
    if (data->hasFormat(FORMAT_PL_ITEMS)) {
        // The playlist view reorders its entries with the view's own drag.
        delete data;
        QTreeView::startDrag(supportedActions);
        return;
    }
    if (data->hasFormat(FORMAT_LIST_URI)) {
        QByteArray bytes = data->data(FORMAT_LIST_URI);
        QDataStream stream(&bytes, QIODevice::ReadOnly);
        QStringList first;
        QStringList files;
        stream >> first >> files;
        QList<QUrl> urls;
        for (const QString &file : std::as_const(files))
            urls.append(QUrl(file));
        data->setUrls(urls);
    }
    // Files leave a library view as copies only: a file manager takes a
    // move by default on the same disk, which would empty the library's
    // folders.
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void ZelTracksTreeView::saveCurrentPosition(QString path)
{
    Logger::debug(QStringLiteral("Save   Path: ") + path);
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return;
    QList<PositionStep> &steps = m_positions[path];
    steps.clear();
    for (QModelIndex index = current.sibling(current.row(), 0); index.isValid(); index = index.parent()) {
        const PositionStep step { index.data(TrackTreeItem::RoleId).toLongLong(),
            index.data(TrackTreeItem::RoleName).toString() };
        Logger::debug(QStringLiteral("Save id: %1 %2").arg(step.id).arg(step.name));
        steps.append(step);
    }
}

void ZelTracksTreeView::restoreCurrentPosition(QString path)
{
    Logger::debug(QStringLiteral("Restore Path: ") + path);
    QList<PositionStep> steps = m_positions[path];
    if (!model())
        return;
    QModelIndex row = model()->index(0, 0);
    QModelIndex found;
    while (!steps.isEmpty() && row.isValid()) {
        const PositionStep step = steps.takeLast();
        QModelIndex match;
        for (int r = row.row(); r < model()->rowCount(row.parent()); ++r) {
            const QModelIndex candidate = model()->index(r, 0, row.parent());
            const qint64 id = candidate.data(TrackTreeItem::RoleId).toLongLong();
            const bool matches = step.id == -1
                ? id == -1 && candidate.data(TrackTreeItem::RoleName).toString() == step.name
                : id == step.id;
            if (matches) {
                match = candidate;
                break;
            }
        }
        if (!match.isValid())
            break;
        if (steps.isEmpty())
            found = match;
        else
            row = model()->index(0, 0, match);
    }
    if (found.isValid()) {
        Logger::debug(QStringLiteral("setCurrentIndex"));
        setCurrentIndex(found);
        Logger::debug(QStringLiteral("!setCurrentIndex"));
    }
    Logger::debug(QStringLiteral("!Restore Path "));
}

int ZelTracksTreeView::verticalOffset() const
{
    auto *delegate = qobject_cast<ZelTrackTreeDelegate *>(itemDelegate());
    if (!delegate)
        return QTreeView::verticalOffset();
    delegate->setHeightOnly(true);
    const int offset = QTreeView::verticalOffset();
    delegate->setHeightOnly(false);
    return offset;
}
