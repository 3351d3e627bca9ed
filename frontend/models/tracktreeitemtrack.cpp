/*
 * Answers the display roles of one track row, which stores little more than an id and looks the
 * rest up in the tracks cache. data() works in three stages: roles the row answers itself, without
 * a lock; then roles of the track record; and last those that need the track's links to album,
 * artists, genres and the like. A row without a cache stops after the first stage.
 */
#include "tracktreeitemtrack.h"

#include "formatutils.h"
#include "zelalltrackscontainer.h"

#include <QMutexLocker>

namespace {

const QString dateFormat = QStringLiteral("M/d/yy h:mm AP");

// A date as the table shows it. The tracks of one album often share their
// dates: the last one formatted on this thread is answered again when the
// same moment comes as the same kind of time (local or UTC).
QString dateText(const QDateTime &date)
{
    // One copy per thread, so the remembered date needs no lock.
    thread_local QDateTime lastDate;
    thread_local QString lastText;
    const Qt::TimeSpec kind = date.timeSpec();
    // Other kinds carry an offset or zone that the comparison below does not look at, so two equal
    // moments could need different texts; they are formatted each time.
    const bool plain = kind == Qt::LocalTime || kind == Qt::UTC;
    if (plain && lastDate.isValid() && date.isValid() && lastDate.timeSpec() == kind
        && lastDate.toMSecsSinceEpoch() == date.toMSecsSinceEpoch())
        return lastText;
    const QString text = date.toString(dateFormat);
    if (plain && date.isValid()) {
        lastDate = date;
        lastText = text;
    }
    return text;
}

} // namespace

TrackTreeItemTrack::TrackTreeItemTrack(ZelAllTracksContainer *tracks, int position, TrackTreeItem *parent)
    : TrackTreeItem(tracks, KindTrack, position, parent)
{ }

TrackTreeItemTrack::~TrackTreeItemTrack() = default;

qint64 TrackTreeItemTrack::trackId() const
{
    return m_trackId;
}

QString TrackTreeItemTrack::itemText() const
{
    // Nothing is put between folder and id, so the folder text has to bring its own separator:
    // "x/" and id 42 give "x/42.track.wav".
    if (m_textIsFolder)
        return m_itemText + QString::number(m_trackId) + QStringLiteral(".track.wav");
    return m_itemText;
}

QVariant TrackTreeItemTrack::data(int role) const
{
    switch (role) {
    case RoleKind:
        return int(KindTrack);
    case RoleId:
        return m_trackId;
    case RolePosition:
        return m_position;
    case RoleItemText:
        return itemText();
    case RoleMarked:
        return m_marked;
    case RoleInGroup:
        // The root has no parent item, so a track directly under it is not in a group.
        return m_parent && m_parent->parentItem();
    case RoleLevel:
        if (m_parent)
            return m_parent->data(RoleLevel).toInt() + 1;
        return QString();
    default:
        break;
    }
    if (!m_tracks)
        return QString();

    // Held until the return, so the links and the names found through them come from one state of
    // the cache.
    QMutexLocker<ZelAllTracksContainer> locker(m_tracks);
    // The roles of the track record alone: a table measuring its columns
    // asks for them by the thousand.
    switch (role) {
    case RoleName:
        return m_tracks->findTrack(m_trackId).Title;
    case RoleBitDepth: {
        const quint32 bits = m_tracks->findTrack(m_trackId).BitsPerSample;
        // 24 gives "24 bit"; 0 leaves the cell empty.
        return bits ? QStringLiteral("%1 bit").arg(bits) : QString();
    }
    case RoleFormat:
        return formatNameForFile(m_tracks->findTrack(m_trackId).FileName);
    case RoleNumber:
        return int(m_tracks->findTrack(m_trackId).TrackNumber);
    case RoleTime:
        return formatDuration(m_tracks->findTrack(m_trackId).Duration);
    case RoleSampleRate:
        return formatFrequency(int(m_tracks->findTrack(m_trackId).SampleRate));
    case RoleDateAdded:
        return dateText(m_tracks->findTrack(m_trackId).Added);
    case RoleDateModified:
        return dateText(m_tracks->findTrack(m_trackId).Modified);
    default:
        break;
    }
    const ZelTrackLinks &links = m_tracks->findTrackLinks(m_trackId);
    switch (role) {
    case RoleLibraryId:
        return links.idLibrary;
    case RoleAlbumId:
        return links.idAlbum;
    case RoleGenre:
    case RoleSubGenre: {
        const int index = role - RoleGenre;
        // The role's distance from RoleGenre is the depth in the genre path. With a path of one
        // genre, index 1 finds a size of 1 and the cell stays empty.
        if (links.genrePathIds.size() <= index)
            return QString();
        return m_tracks->getGenre(links.genrePathIds.at(index)).Name;
    }
    case RoleComposer:
        return m_tracks->getComposer(links.composerId).Name;
    case RoleYear:
        return int(m_tracks->getAlbum(links.idAlbum).Year);
    case RolePath: {
        const ZelTrack &track = m_tracks->findTrack(m_trackId);
        // Only a track that belongs to a library has its file name joined on; for others FilePath
        // is returned as it stands.
        if (links.idLibrary != -1)
            return track.FilePath + QLatin1Char('/') + track.FileName;
        return track.FilePath;
    }
    case RoleArtist:
    case RoleArtist + 1:
    case RoleArtist + 2:
    case RoleArtist4: {
        const int index = role - RoleArtist;
        if (links.artistIds.size() <= index)
            return QString();
        return m_tracks->getArtist(links.artistIds.at(index)).Name;
    }
    case RoleAlbum:
        return m_tracks->getAlbum(links.idAlbum).Name;
    case RoleOrchestra:
        return m_tracks->getOrchestra(links.orchestraId).Name;
    case RoleConductor:
        return m_tracks->getConductor(links.conductorId).Name;
    case RoleGrouping:
        return m_tracks->getGrouping(links.groupingId).Name;
    default:
        return QString();
    }
}
