/*
 * Orders the rows of a track table in two steps: key() reads what a role needs from an item and
 * the tracks cache, and keyLess() compares two such keys without touching the cache. Names of
 * artists, albums and other shared records pass through texts(), which remembers them for the life
 * of the sorter. Subclasses supply prepareText(), applied while a key is built, and compareText()
 * and compareInt(), which set the direction. Both keys of a comparison have to be built for the
 * same role, because the role decides which fields are filled.
 */
#include "trackinfosorter.h"

#include "formatutils.h"
#include "trackfiltermatcher.h"
#include "tracktreeitem.h"
#include "zelalltrackscontainer.h"

#include <QMutexLocker>

namespace {

// Disc 2, track 5 gives 20005. Discs stay apart as long as track numbers are below 10000. The disc
// number is widened first, so the product is worked out in 64 bits.
qint64 orderOf(const ZelTrack &track)
{
    return qint64(track.DiscNumber) * 10000 + qint64(track.TrackNumber);
}

// Tracks of albums of one name: album by album (by id, whatever the sort's
// direction), each in disc and track order. By the numbers alone two such
// albums of one artist interleaved, track 1 of each, then track 2 of each.
bool inAlbumOrder(const TrackInfoSorter::Key &a, const TrackInfoSorter::Key &b)
{
    if (a.albumId != b.albumId)
        return a.albumId < b.albumId;
    return a.order < b.order;
}

} // namespace

TrackInfoSorter::TrackInfoSorter(int role, ZelAllTracksContainer *tracks)
    : m_role(role)
    , m_tracks(tracks)
{
    Q_UNUSED(m_unused);
}

TrackInfoSorter::~TrackInfoSorter() = default;

bool TrackInfoSorter::operator()(const TrackTreeItem *a, const TrackTreeItem *b) const
{
    return lessThan(a, b, m_role, true);
}

bool TrackInfoSorter::lessThan(const TrackTreeItem *a, const TrackTreeItem *b, int role, bool primary) const
{
    return keyLess(key(a, role), key(b, role), role, primary);
}

// A group is asked for its values through the item; tracks and stations are looked up in the cache
// by id. Fields that a role does not fill keep their defaults.
TrackInfoSorter::Key TrackInfoSorter::key(const TrackTreeItem *item, int role) const
{
    Key key;
    if (item->kind() == TrackTreeItem::KindContainer) {
        key.container = true;
        switch (role) {
        case TrackTreeItem::RoleName:
            key.raw = item->categoryInfo().name;
            break;
        case TrackTreeItem::RoleCover:
            // The low 32 bits, as the cover column has always compared them.
            key.number = qint32(quint32(quint64(item->categoryInfo().coverAlbumId)));
            break;
        case TrackTreeItem::RoleNumber:
            key.number = item->childCount(true);
            break;
        case TrackTreeItem::RoleTime:
            key.number = item->totalTime();
            break;
        case TrackTreeItem::RoleBitDepth:
        case TrackTreeItem::RoleSampleRate:
        case TrackTreeItem::RoleDateAdded:
        case TrackTreeItem::RoleDateModified: {
            // The group shows the value its rows share as the table writes
            // it ("44.1 kHz", "3/7/24 9:05 PM"), which does not sort as the
            // value does: a group that shows one sorts by its first row's.
            if (item->data(role).toString().isEmpty())
                break;
            const TrackTreeItem *row = item;
            // Groups can hold groups, so this follows the first shown child down to a track or
            // station. A group with nothing shown ends in null and keeps number 0 and an empty
            // text.
            while (row && row->kind() == TrackTreeItem::KindContainer)
                row = row->child(0, true);
            if (!row)
                break;
            Key value = this->key(row, role);
            // Without this mark keyLess() would take the group for a track and sort it behind the
            // groups that show no shared value.
            value.container = true;
            return value;
        }
        default:
            key.raw = item->data(role).toString();
            break;
        }
        key.text = prepareText(key.raw);
        return key;
    }

    // Without a cache tracks share one default key, so the stable sort leaves them in their order.
    if (!m_tracks)
        return key;
    // Stations and groups read as the default track (their track id is -1).
    const qint64 id = item->trackId();
    // texts() and setTexts() take no lock themselves and rely on this one.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    const ZelTrackLinks &links = m_tracks->findTrackLinks(id);
    switch (role) {
    case TrackTreeItem::RoleName:
        key.raw = m_tracks->findTrack(id).Title;
        break;
    case TrackTreeItem::RoleBitDepth:
        key.number = m_tracks->findTrack(id).BitsPerSample;
        break;
    case TrackTreeItem::RoleGenre:
    case TrackTreeItem::RoleSubGenre: {
        // Role 41 gives 0 and 42 gives 1, the place in the genre path. A track with a shorter path
        // keeps empty texts.
        const int index = role - TrackTreeItem::RoleGenre;
        if (index < links.genrePathIds.size())
            setTexts(key, GenreName, links.genrePathIds.at(index));
        return key;
    }
    case TrackTreeItem::RoleComposer:
        setTexts(key, ComposerName, links.composerId);
        return key;
    case TrackTreeItem::RoleFormat:
        key.raw = formatNameForFile(m_tracks->findTrack(id).FileName);
        break;
    case TrackTreeItem::RoleYear:
        key.raw = QString::number(m_tracks->getAlbum(links.idAlbum).Year);
        break;
    case TrackTreeItem::RoleArtist:
    case TrackTreeItem::RoleArtist + 1:
    case TrackTreeItem::RoleArtist + 2:
    case TrackTreeItem::RoleArtist4: {
        // Roles 47 to 50 give places 0 to 3 in the artist list. A track with fewer artists keeps
        // an empty name but still gets its album and order, so such tracks sort by album among
        // themselves.
        const int index = role - TrackTreeItem::RoleArtist;
        if (index < links.artistIds.size())
            setTexts(key, ArtistName, links.artistIds.at(index));
        const Texts &album = texts(AlbumName, links.idAlbum);
        key.albumRaw = album.raw;
        key.albumText = album.text;
        key.albumId = links.idAlbum;
        key.order = orderOf(m_tracks->findTrack(id));
        return key;
    }
    case TrackTreeItem::RoleAlbum:
        setTexts(key, AlbumName, links.idAlbum);
        key.albumId = links.idAlbum;
        key.order = orderOf(m_tracks->findTrack(id));
        return key;
    case TrackTreeItem::RoleOrchestra:
        setTexts(key, OrchestraName, links.orchestraId);
        return key;
    case TrackTreeItem::RoleConductor:
        setTexts(key, ConductorName, links.conductorId);
        return key;
    case TrackTreeItem::RoleGrouping:
        setTexts(key, GroupingName, links.groupingId);
        return key;
    case TrackTreeItem::RoleNumber:
        key.order = orderOf(m_tracks->findTrack(id));
        key.number = key.order;
        break;
    case TrackTreeItem::RoleTime:
        key.number = m_tracks->findTrack(id).Duration;
        break;
    case TrackTreeItem::RoleSampleRate:
        key.number = m_tracks->findTrack(id).SampleRate;
        break;
    case TrackTreeItem::RoleDateAdded:
        // ISO texts put the year first and pad each part, so text order is time order:
        // 2024-03-07T09:05:00 goes before 2024-10-01T08:00:00, also once the ascending sorter has
        // stripped them to 20240307T090500 and 20241001T080000.
        key.raw = m_tracks->findTrack(id).Added.toString(Qt::ISODate);
        break;
    case TrackTreeItem::RoleDateModified:
        key.raw = m_tracks->findTrack(id).Modified.toString(Qt::ISODate);
        break;
    default:
        // The cover, the path and the rest leave the order as it is.
        break;
    }
    // Roles compared by number leave raw empty and skip this; those filled by setTexts() have
    // returned already with a prepared text.
    if (!key.raw.isEmpty())
        key.text = prepareText(key.raw);
    return key;
}

// Copy from the result at once: it refers to an entry of the memo, which a later insert of the
// same kind may move.
const TrackInfoSorter::Texts &TrackInfoSorter::texts(NameKind kind, qint64 id) const
{
    QHash<qint64, Texts> &memo = m_texts[kind];
    auto found = memo.find(id);
    if (found != memo.end())
        return *found;
    Texts texts;
    switch (kind) {
    case ArtistName:
        texts.raw = m_tracks->getArtist(id).Name;
        break;
    case AlbumName:
        texts.raw = m_tracks->getAlbum(id).Name;
        break;
    case GenreName:
        texts.raw = m_tracks->getGenre(id).Name;
        break;
    case ComposerName:
        texts.raw = m_tracks->getComposer(id).Name;
        break;
    case OrchestraName:
        texts.raw = m_tracks->getOrchestra(id).Name;
        break;
    case ConductorName:
        texts.raw = m_tracks->getConductor(id).Name;
        break;
    case GroupingName:
        texts.raw = m_tracks->getGrouping(id).Name;
        break;
    }
    if (!texts.raw.isEmpty())
        texts.text = prepareText(texts.raw);
    return *memo.insert(id, texts);
}

void TrackInfoSorter::setTexts(Key &key, NameKind kind, qint64 id) const
{
    const Texts &found = texts(kind, id);
    key.raw = found.raw;
    key.text = found.text;
}

bool TrackInfoSorter::keyLess(const Key &a, const Key &b, int role, bool primary) const
{
    // Chosen by the pair, not by the first item alone: a group compared with
    // a track through either item's rules could answer "less" both ways.
    if (a.container != b.container)
        return a.container;

    if (a.container) {
        // The listed roles are those for which key() gives a group a number. The date roles are
        // not among them: a group's date is the ISO text of its first row.
        switch (role) {
        case TrackTreeItem::RoleCover:
        case TrackTreeItem::RoleNumber:
        case TrackTreeItem::RoleTime:
        case TrackTreeItem::RoleBitDepth:
        case TrackTreeItem::RoleSampleRate:
            return compareInt(a.number, b.number);
        default:
            return compareText(a.text, b.text);
        }
    }

    switch (role) {
    case TrackTreeItem::RoleBitDepth:
    case TrackTreeItem::RoleTime:
    case TrackTreeItem::RoleSampleRate:
        return compareInt(a.number, b.number);
    case TrackTreeItem::RoleNumber:
        // In a descending sort the primary comparison puts disc 2 track 1 (20001) before disc 1
        // track 9 (10009); as a tie-break the pair goes the other way round.
        return primary ? compareInt(a.order, b.order) : a.order < b.order;
    case TrackTreeItem::RoleArtist:
    case TrackTreeItem::RoleArtist + 1:
    case TrackTreeItem::RoleArtist + 2:
    case TrackTreeItem::RoleArtist4:
        if (a.raw != b.raw)
            return compareText(a.text, b.text);
        // Equal artists: by album in the sort's direction, then by disc and
        // track ascending.
        if (a.albumRaw != b.albumRaw)
            return compareText(a.albumText, b.albumText);
        return inAlbumOrder(a, b);
    case TrackTreeItem::RoleAlbum:
        if (a.raw != b.raw)
            return compareText(a.text, b.text);
        return inAlbumOrder(a, b);
    default:
        return compareText(a.text, b.text);
    }
}

QString normaliseSortText(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        // "_" turns into "-", which goes like every other non-word character.
        if (c.isLetterOrNumber() || c.isMark())
            result.append(c);
    }
    return result;
}

// The matcher's memory lasts for this one call, so a pass over many tracks should keep one
// TrackFilterMatcher instead.
bool trackMatchesFilter(ZelAllTracksContainer *tracks, qint64 id, const QString &text)
{
    return TrackFilterMatcher(tracks, text).matches(id);
}
