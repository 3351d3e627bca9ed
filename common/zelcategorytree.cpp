#include "zelcategorytree.h"

#include "logger.h"
#include "zelcategorytreebuilder.h"
#include "zelmediadbinterface.h"
#include "zelplayingqueryinterface.h"
#include "zelrecords.h"

#include <QHash>
#include <QReadLocker>
#include <QRegularExpression>
#include <QTextStream>
#include <QWriteLocker>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Fixed when the program loads, before any translation is installed, so they
// stay as written whatever the language.
const QString unknownText = QStringLiteral("Unknown");
const QString allOtherTracksText = QStringLiteral("All other tracks");
const QString groupPrefix = QStringLiteral(" !!");

QString groupKey(const QString &name)
{
    return groupPrefix + name;
}

// The one-key path of each category type 0 to 15, which starts every track
// path. It is filled once per program from the (translated) category names;
// the server builds trees from several threads, so the static's thread-safe
// initialisation does the filling.
const QList<QStringList> &firstKeys()
{
    static const QList<QStringList> keys = [] {
        QList<QStringList> result;
        for (int type = ctNone; type <= ctPlaybackQueue; ++type)
            result.append(QStringList { groupKey(categoryTypeName(type)) });
        return result;
    }();
    return keys;
}

QString orUnknown(const QString &name)
{
    return name.isEmpty() ? unknownText : name;
}

// The length of the beginning of path that the folder covers, or -1 when path
// does not lie in the folder. A plain text test would put "/musical/x" into
// the library at "/music", so the folder must end at a separator of the path.
// A trailing separator of the folder is not counted, so what follows keeps its
// own separator and the library's name is not glued to the next folder name;
// the library's own folder is covered whole, so it is named by the library
// alone, without a separator left behind.
int folderPrefixLength(const QString &path, const QString &folder)
{
    if (!path.startsWith(folder))
        return -1;
    if (path.size() == folder.size())
        return int(folder.size());
    int length = int(folder.size());
    while (length > 0 && folder.at(length - 1) == QLatin1Char('/'))
        --length;
    if (length == folder.size() && !folder.isEmpty() && path.size() > folder.size()
        && path.at(folder.size()) != QLatin1Char('/'))
        return -1;
    return length;
}

// The artist a track is filed under: the album artist, else its first named
// artist, else "Unknown".
QString filingArtist(const ZelTrackRef &track)
{
    const QString albumArtist = track.albumArtist().Name;
    if (!albumArtist.isEmpty())
        return albumArtist;
    const QList<ZelArtist> artists = track.artists();
    for (const ZelArtist &artist : artists) {
        if (!artist.Name.isEmpty())
            return artist.Name;
    }
    return unknownText;
}

// A later equal entry wins: QMap keeps the stored key on insert, but entries
// that compare equal may still differ in fields the order ignores.
void storeEntry(ZelCategoryNode &node, const ZelCategoryEntries::Shared &entry, qint64 value)
{
    node.entries.insert(entry, value);
}

// The database as one change of the tree reads it. Placing or removing one
// track asks for the same records many times over (the album for its key, its
// entry and four categories, the album artist for three, ...), each a query;
// within one change nothing writes, so every answer is kept for that change.
class OneTrackReads : public ZelMediaDbInterface
{
public:
    explicit OneTrackReads(ZelMediaDbInterface *db)
        : m_db(db)
    { }

    ZelLibrary getLibrary(qint64 id) override
    {
        return memo(m_libraries, id, &ZelMediaDbInterface::getLibrary);
    }
    ZelTrack getTrack(qint64 id) override { return memo(m_tracks, id, &ZelMediaDbInterface::getTrack); }
    ZelAlbum getAlbum(qint64 id) override { return memo(m_albums, id, &ZelMediaDbInterface::getAlbum); }
    ZelArtist getArtist(qint64 id) override { return memo(m_artists, id, &ZelMediaDbInterface::getArtist); }
    ZelComposer getComposer(qint64 id) override { return m_db->getComposer(id); }
    ZelGrouping getGrouping(qint64 id) override { return m_db->getGrouping(id); }
    ZelConductor getConductor(qint64 id) override { return m_db->getConductor(id); }
    ZelOrchestra getOrchestra(qint64 id) override { return m_db->getOrchestra(id); }
    ZelInstrument getInstrument(qint64 id) override { return m_db->getInstrument(id); }
    ZelCoverArt getCoverArt(qint64 id) override { return m_db->getCoverArt(id); }
    ZelGenre getGenre(qint64 id) override { return memo(m_genres, id, &ZelMediaDbInterface::getGenre); }
    ZelPlaylist getPlaylist(qint64 id) override { return m_db->getPlaylist(id); }
    ZelRadio getRadio(qint64 id) override { return m_db->getRadio(id); }
    ZelRadioInfo getRadioInfo(qint64 idRadio) override { return m_db->getRadioInfo(idRadio); }

    QList<qint64> getTrackArtistIds(qint64 idTrack) override
    {
        return memo(m_artistIds, idTrack, &ZelMediaDbInterface::getTrackArtistIds);
    }
    QList<qint64> getTrackInstrumentIds(qint64 idTrack) override
    {
        return m_db->getTrackInstrumentIds(idTrack);
    }
    QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) override { return m_db->getAlbumCoverArtIds(idAlbum); }
    qint64 getAlbumArtistId(qint64 idAlbum) override
    {
        return memo(m_albumArtistIds, idAlbum, &ZelMediaDbInterface::getAlbumArtistId);
    }
    qint64 getTrackComposerId(qint64 idTrack) override { return m_db->getTrackComposerId(idTrack); }
    qint64 getTrackConductorId(qint64 idTrack) override { return m_db->getTrackConductorId(idTrack); }
    qint64 getTrackOrchestraId(qint64 idTrack) override { return m_db->getTrackOrchestraId(idTrack); }
    qint64 getTrackGenreId(qint64 idTrack) override { return m_db->getTrackGenreId(idTrack); }
    qint64 getTrackGroupingId(qint64 idTrack) override { return m_db->getTrackGroupingId(idTrack); }
    qint64 getTrackAlbumId(qint64 idTrack) override
    {
        return memo(m_albumIds, idTrack, &ZelMediaDbInterface::getTrackAlbumId);
    }
    qint64 getTrackLibraryId(qint64 idTrack) override
    {
        return memo(m_libraryIds, idTrack, &ZelMediaDbInterface::getTrackLibraryId);
    }
    QList<qint64> getTrackIds(qint64 idLibrary) override { return m_db->getTrackIds(idLibrary); }
    QList<ZelPlaylist> getPlaylists() override { return m_db->getPlaylists(); }
    QList<ZelRadio> getRadios() override { return m_db->getRadios(); }
    QList<qint64> getTrackGenrePathIds(qint64 idTrack) override
    {
        return memo(m_genrePathIds, idTrack, &ZelMediaDbInterface::getTrackGenrePathIds);
    }

private:
    template <typename T> T memo(QHash<qint64, T> &known, qint64 id, T (ZelMediaDbInterface::*read)(qint64))
    {
        const auto it = known.constFind(id);
        if (it != known.constEnd())
            return it.value();
        const T value = (m_db->*read)(id);
        known.insert(id, value);
        return value;
    }

    ZelMediaDbInterface *m_db;
    QHash<qint64, ZelLibrary> m_libraries;
    QHash<qint64, ZelTrack> m_tracks;
    QHash<qint64, ZelAlbum> m_albums;
    QHash<qint64, ZelArtist> m_artists;
    QHash<qint64, ZelGenre> m_genres;
    QHash<qint64, QList<qint64>> m_artistIds;
    QHash<qint64, QList<qint64>> m_genrePathIds;
    QHash<qint64, qint64> m_albumArtistIds;
    QHash<qint64, qint64> m_albumIds;
    QHash<qint64, qint64> m_libraryIds;
};

// One track as the tree reads it during one change: through the memo when
// the reference has a database.
class TrackSnapshot
{
public:
    explicit TrackSnapshot(const ZelTrackRef &track)
        : m_reads(track.db())
        , m_ref(track.db() ? ZelTrackRef(&m_reads, track.id()) : track)
    { }
    TrackSnapshot(const TrackSnapshot &) = delete;
    TrackSnapshot &operator=(const TrackSnapshot &) = delete;

    const ZelTrackRef &ref() const { return m_ref; }

private:
    OneTrackReads m_reads;
    ZelTrackRef m_ref;
};

} // namespace

ZelCategoryTree::ZelCategoryTree(
    ZelMediaDbInterface *db, ZelPlayingQueryInterface *playingQuery, qint64 libraryId, Host host)
    : QObject(nullptr)
    , m_root(QSharedPointer<ZelCategoryNode>::create())
    , m_db(db)
    , m_playingQuery(playingQuery)
    , m_libraryId(libraryId)
    , m_host(host)
{
    m_releases.setMaxThreadCount(1);
    m_root->sortingMode = &m_sortingMode;
    for (ZelCategoryType type : allCategoryTypes()) {
        QSharedPointer<ZelCategoryNode> node = ZelCategoryNode::createChild(m_root);
        node->key = groupKey(categoryTypeName(type));
        node->type = type;
        m_root->children.insert(node);
    }
}

ZelCategoryTree::~ZelCategoryTree()
{
    QWriteLocker locker(&m_lock);
    m_root.reset();
}

void ZelCategoryTree::setRootCategories(const QList<ZelCategoryType> &categories)
{
    QList<ZelCategoryType> kept;
    for (ZelCategoryType type : categories) {
        if (allCategoryTypes().contains(type))
            kept.append(type);
    }
    QWriteLocker locker(&m_lock);
    m_rootCategories = kept;
}

void ZelCategoryTree::setSortingMode(int mode)
{
    QWriteLocker locker(&m_lock);
    m_sortingMode = mode;
}

QList<ZelCategoryType> ZelCategoryTree::rootCategoryTypes() const
{
    QList<ZelCategoryType> result;
    if (m_rootCategories.isEmpty()) {
        if (m_sortingMode == 0)
            return { ctArtists, ctArtistsAlbums, ctGenres, ctAlbums, ctFolders, ctAllTracks, ctPlaylists,
                ctRadios };
        if (m_sortingMode == 1)
            return { ctAllTracks, ctPlaylists, ctRadios, ctGenres };
    } else {
        result = m_rootCategories;
    }
    result.removeAll(ctLibraries);
    if (m_host == ServerHost)
        result.prepend(ctLibraries);
    return result;
}

QString ZelCategoryTree::categoryTypeName(ZelCategoryType type)
{
    return ::categoryTypeName(type);
}

QSharedPointer<ZelCategoryNode> ZelCategoryTree::categoryNode(ZelCategoryType type) const
{
    if (type == ctNone)
        return m_root;
    if (!m_root)
        return {};
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(m_root->children)) {
        if (child && child->type == type)
            return child;
    }
    return {};
}

ZelCategoryNodeRef ZelCategoryTree::categoryNodeRef(ZelCategoryType type)
{
    return ZelCategoryNodeRef(categoryNode(type), this);
}

ZelCategoryNodeRef ZelCategoryTree::nodeRefByPath(const QStringList &path)
{
    QReadLocker locker(&m_lock);
    return ZelCategoryNodeRef(nodeByPath(path, false), this);
}

QSharedPointer<QReadLocker> ZelCategoryTree::readLocker()
{
    return QSharedPointer<QReadLocker>(new QReadLocker(&m_lock));
}

void ZelCategoryTree::lock()
{
    m_mutex.lock();
}

void ZelCategoryTree::unlock()
{
    m_mutex.unlock();
}

QString parseCategoryKey(const QString &key, qint64 *id)
{
    // One expression of each per thread, as in parseItemKey. Anchored at
    // the very end: "$" alone would also match before a final line break.
    thread_local const QRegularExpression special(
        QRegularExpression::anchoredPattern(QStringLiteral(" !!(.*)")),
        QRegularExpression::DotMatchesEverythingOption);
    thread_local const QRegularExpression item(
        QRegularExpression::anchoredPattern(QStringLiteral("(.*)\\$id\\$(\\-*\\d+)\\$")),
        QRegularExpression::DotMatchesEverythingOption);
    if (id)
        *id = -1;
    QRegularExpressionMatch match = special.match(key);
    if (match.hasMatch())
        return match.captured(1);
    match = item.match(key);
    if (match.hasMatch()) {
        bool ok = false;
        const qint64 value = match.captured(2).toLongLong(&ok);
        // "--5" and out-of-range digits are no number: the key is its own name.
        if (!ok)
            return key;
        if (id)
            *id = value;
        return match.captured(1);
    }
    return key;
}

qint64 ZelCategoryTree::parseItemKey(const QStringList &path)
{
    // The first group is greedy, so a name that itself holds an id group still
    // yields the id that ends the text. One expression per thread: matching
    // keeps per-call state that threads must not share.
    thread_local const QRegularExpression pattern(
        QStringLiteral("^(.*)\\$id\\$([0-9]+)\\$$"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(path.join(QLatin1Char('/')));
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const qint64 id = match.captured(2).toLongLong(&ok);
    return ok ? id : -1;
}

QString ZelCategoryTree::makeItemKey(const ZelAlbum &album)
{
    return album.Name + QStringLiteral("$id$") + QString::number(album.id) + QLatin1Char('$');
}

QString ZelCategoryTree::makeItemKey(const ZelPlaylist &playlist)
{
    return playlist.Name + QStringLiteral("$id$") + QString::number(playlist.id) + QLatin1Char('$');
}

const QString &ZelCategoryTree::unknownName()
{
    return unknownText;
}

const QString &ZelCategoryTree::allOtherTracksName()
{
    return allOtherTracksText;
}

QString ZelCategoryTree::groupKey(const QString &name)
{
    return ::groupKey(name);
}

bool ZelCategoryTree::isGroupKey(const QString &key)
{
    return key.startsWith(groupPrefix);
}

const QString &ZelCategoryTree::categoryKey(ZelCategoryType type)
{
    return firstKeys().at(type).first();
}

QString ZelCategoryTree::albumKeyOf(const ZelTrackRef &track)
{
    return albumKeyOf(track.album());
}

QString ZelCategoryTree::albumKeyOf(ZelAlbum album)
{
    if (album.Name.isEmpty())
        album.Name = unknownText;
    return makeItemKey(album);
}

QString ZelCategoryTree::folderKey(const QString &albumPath, const ZelLibrary &library)
{
    // One flat level of album folders, named from the library down.
    QString folder = albumPath;
    const int prefix = folderPrefixLength(folder, library.Path);
    if (prefix >= 0)
        folder = library.Name + folder.mid(prefix);
    if (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    return ::groupKey(folder);
}

QStringList ZelCategoryTree::libraryFolderKeys(const QString &filePath, const ZelLibrary &library)
{
    QString folder = filePath;
    const int prefix = folderPrefixLength(folder, library.Path);
    if (prefix >= 0)
        folder = folder.mid(prefix);
    folder.prepend(library.Name);
    QStringList keys;
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        keys.append(::groupKey(part));
    return keys;
}

// ---------------------------------------------------------------------------
// Building and placing tracks

QList<QStringList> ZelCategoryTree::trackPaths(
    ZelCategoryType type, const ZelTrackRef &track, const QString &albumKey)
{
    QList<QStringList> paths;
    if (type < ctNone || type > ctPlaybackQueue)
        return paths;
    const QStringList first = firstKeys().at(type);

    switch (type) {
    case ctAlbums:
    case ctAllTracks:
        paths.append(first);
        break;
    case ctArtists:
        paths.append(first + QStringList { filingArtist(track) });
        break;
    case ctArtistsAlbums:
        if (track.album().Compilation) {
            paths.append(first + QStringList { filingArtist(track) });
        } else {
            const QString albumArtist = track.albumArtist().Name;
            if (!albumArtist.isEmpty())
                paths.append(first + QStringList { albumArtist });
        }
        break;
    case ctComposers:
        paths.append(first + QStringList { orUnknown(track.composer().Name) });
        break;
    case ctConductors:
        paths.append(first + QStringList { orUnknown(track.conductor().Name) });
        break;
    case ctGroupings:
        paths.append(first + QStringList { orUnknown(track.grouping().Name) });
        break;
    case ctOrchestras:
        paths.append(first + QStringList { orUnknown(track.orchestra().Name) });
        break;
    case ctInstruments: {
        const QList<ZelInstrument> instruments = track.instruments();
        for (const ZelInstrument &instrument : instruments) {
            if (!instrument.Name.isEmpty())
                paths.append(first + QStringList { instrument.Name });
        }
        if (paths.isEmpty())
            paths.append(first + QStringList { unknownText });
        break;
    }
    case ctFolders:
        paths.append(first + QStringList { folderKey(track.album().Path, track.library()) });
        break;
    case ctGenres: {
        QStringList levels = first;
        const QList<ZelGenre> genres = track.genres();
        for (const ZelGenre &genre : genres)
            levels.append(groupKey(orUnknown(genre.Name)));
        if (levels.size() == 1)
            levels.append(groupKey(unknownText));
        // A top genre alone gets a level of its own beside its sub-genres.
        if (levels.size() == 2)
            levels.append(groupKey(allOtherTracksText));
        paths.append(levels);
        break;
    }
    case ctLibraries:
        paths.append(first + libraryFolderKeys(track.track().FilePath, track.library()));
        break;
    default:
        break;
    }

    if (hasAlbumLevel(type)) {
        for (QStringList &path : paths)
            path.append(albumKey);
    }
    return paths;
}

void ZelCategoryTree::addTrack(
    ZelCategoryType type, const ZelTrackRef &track, const ZelCategoryEntry &entry, const QString &albumKey)
{
    addTrackEntry(type, track, sharedEntry(entry), albumKey);
}

ZelCategoryEntries::Shared ZelCategoryTree::sharedEntry(ZelCategoryEntry entry)
{
    entry.artists = sharedText(entry.artists);
    entry.albumArtist = sharedText(entry.albumArtist);
    entry.album = sharedText(entry.album);
    entry.genres = sharedText(entry.genres);
    return ZelCategoryEntries::Shared::create(std::move(entry));
}

QString ZelCategoryTree::sharedText(const QString &text)
{
    if (text.isEmpty())
        return text;
    const auto it = m_sharedTexts.constFind(text);
    if (it != m_sharedTexts.cend())
        return *it;
    if (m_sharedTexts.size() >= 2 * m_sharedTextsSwept + 1024) {
        // A text only the set holds is detached.
        m_sharedTexts.removeIf([](const QString &shared) { return shared.isDetached(); });
        m_sharedTextsSwept = m_sharedTexts.size();
    }
    m_sharedTexts.insert(text);
    return text;
}

void ZelCategoryTree::addTrackEntry(ZelCategoryType type, const ZelTrackRef &track,
    const ZelCategoryEntries::Shared &entry, const QString &albumKey)
{
    const QList<QStringList> paths = trackPaths(type, track, albumKey);
    for (const QStringList &path : paths) {
        const QSharedPointer<ZelCategoryNode> node = nodeByPath(path, true);
        if (!node) {
            Logger::error(QStringLiteral("wtf in ZelCategoryTree::addTrack: unable to find the node"));
            continue;
        }
        if (node->children.isEmpty()) {
            node->leaf = true;
            storeEntry(*node, entry, track.id());
            m_trackEntryCounts.add(track.id());
        } else if (type != ctLibraries) {
            // In Libraries a folder that already has sub-folders keeps its own
            // tracks out, silently.
            Logger::error(QStringLiteral("wtf in ZelCategoryTree::addTrack: there're already folders"));
        }
    }
}

void ZelCategoryTree::addTrackToTree(const ZelTrackRef &ref)
{
    const TrackSnapshot snapshot(ref);
    const ZelTrackRef &track = snapshot.ref();
    // A hidden library's tracks (its folder gone, a drive unplugged) stay in
    // the database, and a build leaves them out; placed again after a change
    // that reached them, a list edit say, they showed up unplayable.
    if (track.track().Deleted || track.library().Deleted)
        return;
    ZelCategoryEntry record(track);
    const QString albumKey = albumKeyOf(track);
    QWriteLocker locker(&m_lock);
    const auto entry = sharedEntry(std::move(record));
    for (ZelCategoryType type : allCategoryTypes()) {
        if (isTrackCategory(type))
            addTrackEntry(type, track, entry, albumKey);
    }
}

void ZelCategoryTree::build()
{
    // The track categories' old content is taken out whole and released on
    // another thread once the new content stands: emptying a large tree node
    // by node cost a fifth of a rebuild, all of it waiting for memory.
    auto retired = std::make_shared<std::vector<std::unique_ptr<ZelCategoryNode>>>();
    {
        QWriteLocker locker(&m_lock);
        for (ZelCategoryType type : allCategoryTypes()) {
            const QSharedPointer<ZelCategoryNode> node = categoryNode(type);
            if (!node)
                continue;
            if (isTrackCategory(type)) {
                auto old = std::make_unique<ZelCategoryNode>();
                old->children.swap(node->children);
                std::swap(old->entries, node->entries);
                retired->push_back(std::move(old));
            } else {
                node->clear();
            }
        }
        m_trackEntryCounts.clear();
        m_sharedTexts.clear();
        m_sharedTextsSwept = 0;
    }

    for (ZelCategoryType type : allCategoryTypes()) {
        if (type == ctPlaylists || type == ctRadios)
            updateCategory(type);
    }
    updateCategory(ctPlaybackQueue);

    const QList<qint64> ids = m_db ? m_db->getTrackIds(m_libraryId) : QList<qint64>();
    const int total = int(ids.size());

    QWriteLocker locker(&m_lock);
    // Placed where addTrackToTree would place them, in one pass; the
    // entries reach their nodes at the end (see ZelCategoryTreeBuilder).
    ZelCategoryTreeBuilder builder(*this, m_db);
    builder.reserve(ids.size());
    int count = 0;
    for (qint64 id : ids) {
        builder.addTrack(id);
        ++count;
        if (count % 1000 == 0) {
            emit TracksAdded(count, total);
            Logger::debug(QStringLiteral("tracks processed: %1").arg(count));
        }
    }
    builder.finish();
    releaseLater(std::move(retired));
}

void ZelCategoryTree::releaseLater(std::shared_ptr<std::vector<std::unique_ptr<ZelCategoryNode>>> nodes)
{
    // Only what no one else holds is freed there: a node a view or the
    // media server still refers to stays whole (see ~ZelCategoryNode).
    m_releases.start([nodes = std::move(nodes)] { nodes->clear(); });
}

QSharedPointer<ZelCategoryNode> ZelCategoryTree::nodeByPath(const QStringList &path, bool create)
{
    return findPath(m_root, path, create, 0);
}

QSharedPointer<ZelCategoryNode> ZelCategoryTree::findPath(
    const QSharedPointer<ZelCategoryNode> &node, const QStringList &path, bool create, int index)
{
    if (!node || index >= path.size())
        return node;
    const QString &key = path.at(index);
    QSharedPointer<ZelCategoryNode> child = node->children.value(key);
    if (!child) {
        if (!create)
            return {};
        child = ZelCategoryNode::createChild(node);
        child->key = key;
        node->children.insert(child);
    }
    return findPath(child, path, create, index + 1);
}

// ---------------------------------------------------------------------------
// Incremental changes

void ZelCategoryTree::updateCategory(ZelCategoryType type)
{
    // The lists are read before the tree is locked (readers would wait for
    // the database), and the old content is replaced under one write lock:
    // emptied under one lock and filled under later ones, the category was
    // found empty or half filled by a Browse that came in between, also when
    // none of its entries had changed.
    QList<ZelPlaylist> playlists;
    QList<ZelRadio> radios;
    QList<QueueItem> queue;
    if (type == ctPlaylists && m_db)
        playlists = m_db->getPlaylists();
    else if (type == ctRadios && m_db)
        radios = m_db->getRadios();
    else if (type == ctPlaybackQueue && m_playingQuery)
        queue = m_playingQuery->queueItems();
    Logger::debug(QStringLiteral("Updating category with id %1").arg(int(type)));

    QWriteLocker locker(&m_lock);
    if (const QSharedPointer<ZelCategoryNode> node = categoryNode(type)) {
        if (isTrackCategory(type))
            forgetTrackEntries(node);
        node->clear();
    }
    switch (type) {
    case ctPlaylists:
        for (const ZelPlaylist &playlist : std::as_const(playlists))
            addPlaylist(playlist);
        break;
    case ctRadios:
        for (const ZelRadio &radio : std::as_const(radios))
            addRadio(radio);
        break;
    case ctPlaybackQueue:
        if (m_playingQuery)
            addPlayingQuery(queue);
        break;
    default: {
        if (!m_db)
            break;
        const QList<qint64> ids = m_db->getTrackIds(m_libraryId);
        for (qint64 id : ids) {
            const TrackSnapshot snapshot(ZelTrackRef(m_db, id));
            const ZelTrackRef &track = snapshot.ref();
            const QString albumKey = albumKeyOf(track);
            addTrack(type, track, ZelCategoryEntry(track), albumKey);
        }
        break;
    }
    }
}

void ZelCategoryTree::addPlaylist(const ZelPlaylist &playlist)
{
    const QSharedPointer<ZelCategoryNode> playlists = categoryNode(ctPlaylists);
    if (!playlists) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::addPlaylist: unable to find the node"));
        return;
    }
    QWriteLocker locker(&m_lock);
    const QString key = makeItemKey(playlist);
    QSharedPointer<ZelCategoryNode> node = playlists->children.value(key);
    if (!node) {
        node = ZelCategoryNode::createChild(playlists);
        node->key = key;
        playlists->children.insert(node);
    }
    if (!node->children.isEmpty()) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::addPlaylist: there're already folders"));
        return;
    }

    node->leaf = true;
    // Skipped entries keep their place, so a position is always the entry's
    // index in the playlist.
    qint64 index = 0;
    for (const ZelPlaylistEntry &item : playlist.entries) {
        const int kind = item.typeCode();
        ZelCategoryEntry entry;
        if (kind == 1 || kind == 3) {
            entry = ZelCategoryEntry(ZelTrackRef(m_db, item.idEntry()));
            entry.kind = kind;
        } else if (kind == ZelCategoryEntry::KindRadio) {
            entry = ZelCategoryEntry(m_db ? m_db->getRadio(item.idEntry()) : ZelRadio());
        } else {
            ++index;
            continue;
        }
        entry.id = playlist.id;
        entry.position = index;
        storeEntry(*node, sharedEntry(entry), index);
        ++index;
    }
}

void ZelCategoryTree::removePlaylist(const ZelPlaylist &playlist)
{
    const QSharedPointer<ZelCategoryNode> playlists = categoryNode(ctPlaylists);
    if (!playlists) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::removePlaylist: unable to find the node"));
        return;
    }
    QWriteLocker locker(&m_lock);
    playlists->children.remove(makeItemKey(playlist));
}

QSharedPointer<ZelCategoryNode> ZelCategoryTree::radioGenreNode(
    const QSharedPointer<ZelCategoryNode> &radios, const ZelRadio &radio)
{
    QString genre = radio.genre.Name;
    if (genre.trimmed().isEmpty())
        genre = unknownText;
    return findPath(radios, QStringList { genre }, true, 0);
}

void ZelCategoryTree::addRadio(const ZelRadio &radio)
{
    const QSharedPointer<ZelCategoryNode> radios = categoryNode(ctRadios);
    if (!radios) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::addRadio: unable to find the node"));
        return;
    }
    QWriteLocker locker(&m_lock);
    const QSharedPointer<ZelCategoryNode> node = radioGenreNode(radios, radio);
    if (!node->children.isEmpty()) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::addRadio: there're already folders"));
        return;
    }
    node->leaf = true;
    storeEntry(*node, sharedEntry(ZelCategoryEntry(radio)), radio.id);
}

void ZelCategoryTree::removeRadio(const ZelRadio &radio)
{
    const QSharedPointer<ZelCategoryNode> radios = categoryNode(ctRadios);
    if (!radios) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::removeRadio: unable to find the node"));
        return;
    }
    QWriteLocker locker(&m_lock);
    const QSharedPointer<ZelCategoryNode> node = radioGenreNode(radios, radio);
    node->entries.remove(ZelCategoryEntry(radio));
    cleanUpwards(node);
}

void ZelCategoryTree::addPlayingQuery(const QList<QueueItem> &queue)
{
    const QSharedPointer<ZelCategoryNode> node = categoryNode(ctPlaybackQueue);
    if (!node) {
        Logger::error(QStringLiteral("wtf in ZelCategoryTree::addPlayingQuery: unable to find the node"));
        return;
    }
    QWriteLocker locker(&m_lock);
    // Every queue entry counts, so a position is always the index in the queue.
    qint64 count = 0;
    for (const QueueItem &item : queue) {
        ZelCategoryEntry entry;
        bool known = true;
        if (item.second == ZelCategoryEntry::KindTrack) {
            entry = ZelCategoryEntry(ZelTrackRef(m_db, item.first));
        } else if (item.second == ZelCategoryEntry::KindRadio) {
            entry = ZelCategoryEntry(m_db ? m_db->getRadio(item.first) : ZelRadio());
            entry.kind = ZelCategoryEntry::KindRadio;
            entry.id = item.first;
        } else {
            known = false;
        }
        if (known) {
            entry.position = count;
            node->leaf = true;
            storeEntry(*node, sharedEntry(entry), entry.id);
        }
        ++count;
    }
}

void ZelCategoryTree::removeTrackFromTree(const ZelTrackRef &ref)
{
    // Nothing to take out of a track no entry carries: a scan removes every
    // new track (id -1) before it places it, and working out its paths cost
    // as much as placing it.
    {
        QReadLocker locker(&m_lock);
        if (!m_trackEntryCounts.contains(ref.id()))
            return;
    }
    // The paths come from database look-ups, which must not run under the
    // write lock: readers of the tree would wait for the database.
    const TrackSnapshot snapshot(ref);
    const ZelTrackRef &track = snapshot.ref();
    const QString albumKey = albumKeyOf(track);
    QList<QStringList> paths;
    for (ZelCategoryType type : allCategoryTypes()) {
        if (isTrackCategory(type))
            paths += trackPaths(type, track, albumKey);
    }
    const ZelCategoryEntry entry = entryToRemove(track);
    QWriteLocker locker(&m_lock);
    removeTrackAt(paths, track.id(), entry);
}

void ZelCategoryTree::removeTrack(ZelCategoryType type, const ZelTrackRef &ref)
{
    const TrackSnapshot snapshot(ref);
    const ZelTrackRef &track = snapshot.ref();
    const QList<QStringList> paths = trackPaths(type, track, albumKeyOf(track));
    const ZelCategoryEntry entry = entryToRemove(track);
    QWriteLocker locker(&m_lock);
    removeTrackAt(paths, track.id(), entry);
}

ZelCategoryEntry ZelCategoryTree::entryToRemove(const ZelTrackRef &track) const
{
    {
        QReadLocker locker(&m_lock);
        if (!m_trackEntryCounts.contains(track.id()))
            return ZelCategoryEntry();
    }
    return ZelCategoryEntry(track);
}

void ZelCategoryTree::removeTrackAt(
    const QList<QStringList> &paths, qint64 trackId, const ZelCategoryEntry &entry)
{
    for (const QStringList &path : paths) {
        // Nodes missing on the way are created and removed again below.
        const QSharedPointer<ZelCategoryNode> node = nodeByPath(path, true);
        if (!node) {
            Logger::error(QStringLiteral("wtf in ZelCategoryTree::removeTrack"));
            continue;
        }
        if (m_trackEntryCounts.contains(trackId)) {
            // The entry the track's records give is looked up first; the walk
            // through every entry of the node (thousands in All Tracks) is
            // left for an entry stored from records that changed since.
            auto it = node->entries.find(entry);
            if (it == node->entries.end() || it.value() != trackId) {
                for (it = node->entries.begin(); it != node->entries.end(); ++it) {
                    if (it.value() == trackId)
                        break;
                }
            }
            if (it != node->entries.end()) {
                node->entries.erase(it);
                m_trackEntryCounts.release(trackId);
                // A folder that held tracks of its own beside a sub-folder
                // (Libraries) shows the sub-folder once they are gone: left a
                // leaf, it listed nothing, and the tracks below were out of
                // reach until the tree was built again.
                if (node->entries.isEmpty())
                    node->leaf = false;
            }
        }
        cleanUpwards(node);
    }
}

void ZelCategoryTree::forgetTrackEntries(const QSharedPointer<ZelCategoryNode> &node)
{
    if (!node)
        return;
    for (auto it = node->entries.cbegin(); it != node->entries.cend(); ++it)
        m_trackEntryCounts.release(it.value());
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(node->children))
        forgetTrackEntries(child);
}

void ZelCategoryTree::removeEmptyChildren(const ZelCategoryNodeRef &node)
{
    QWriteLocker locker(&m_lock);
    removeEmptyChildrenOf(node.node);
}

void ZelCategoryTree::removeEmptyChildrenOf(const QSharedPointer<ZelCategoryNode> &node)
{
    if (!node)
        return;
    for (auto it = node->children.begin(); it != node->children.end();) {
        const QSharedPointer<ZelCategoryNode> &child = *it;
        if (!child || (child->children.isEmpty() && child->entries.isEmpty()))
            it = node->children.erase(it);
        else
            ++it;
    }
}

// Walks from a node up to the root, dropping the nodes emptied on the way.
// Only the nodes on the path can have been emptied by the change below them,
// so each is looked up by its key rather than sweeping every sibling: a sweep
// made each removal cost the size of the largest category, and a scan that
// refreshes every track quadratic. The category nodes under the root always
// stay.
void ZelCategoryTree::cleanUpwards(QSharedPointer<ZelCategoryNode> node)
{
    while (node) {
        QSharedPointer<ZelCategoryNode> parent = node->parent.toStrongRef();
        if (!parent || !parent->parent)
            return;
        if (node->children.isEmpty() && node->entries.isEmpty()) {
            const auto it = parent->children.find(node->key);
            if (it != parent->children.end() && *it == node)
                parent->children.erase(it);
        }
        node = parent;
    }
}

// ---------------------------------------------------------------------------
// Queries

QList<ZelCategoryNodeRef> ZelCategoryTree::childItems(const ZelCategoryNodeRef &ref)
{
    QList<ZelCategoryNodeRef> result;
    const QSharedPointer<ZelCategoryNode> node = ref.node;
    if (!node || node->leaf)
        return result;

    // Compared with the root itself: a node dropped from the tree may have
    // lost its parent too, and must not list the categories.
    if (node == m_root) {
        const bool genreMode = (m_sortingMode == 1);
        const QList<ZelCategoryType> roots = rootCategoryTypes();
        for (ZelCategoryType type : roots) {
            if (!(genreMode && type == ctGenres))
                result.append(categoryNodeRef(type));
        }
        // In genre mode the top genres stand at the top level, after the
        // other categories, instead of the Genres node.
        if (genreMode && roots.contains(ctGenres)) {
            if (const QSharedPointer<ZelCategoryNode> genres = categoryNode(ctGenres)) {
                for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(genres->children))
                    result.append(ZelCategoryNodeRef(child, this));
            }
        }
        return result;
    }

    QSharedPointer<ZelCategoryNode> shown = node;
    if (shown->type == ctGenres && shown->children.size() == 1
        && shown->children.firstKey() == groupKey(allOtherTracksText))
        shown = shown->children.first();
    if (shown->children.size() == 1 && shown->children.firstKey() == unknownText)
        return result;
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(shown->children))
        result.append(ZelCategoryNodeRef(child, this));
    return result;
}

void ZelCategoryTree::dump(const ZelCategoryNodeRef &ref, int depth) const
{
    QTextStream err(stderr);
    dump(ref, depth, err);
}

void ZelCategoryTree::dump(const ZelCategoryNodeRef &ref, int depth, QTextStream &out) const
{
    const QSharedPointer<ZelCategoryNode> node = ref.node;
    if (!node)
        return;
    const QString indent(4 * depth, QLatin1Char(' '));
    out << indent << '\'' << node->key << "' (category " << node->type << ", leaf: " << (node->leaf ? 1 : 0)
        << ")\n";
    if (!node->entries.isEmpty()) {
        out << indent << "Contains: ";
        for (auto it = node->entries.cbegin(); it != node->entries.cend(); ++it)
            out << it.value() << ", ";
        out << '\n';
    }
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(node->children))
        dump(ZelCategoryNodeRef(child, ref.tree), depth + 1, out);
    out.flush();
}
