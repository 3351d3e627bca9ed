// Deleting records. The schema's foreign keys remove the dependent rows with
// each row; every delete then brings the cache in step, dropping entries or
// emptying whole members where the dependent rows cannot be named. None of
// them begins a transaction.

#include "zelmediadb.h"

#include "logger.h"
#include "zelmediadbcache.h"
#include "zelmediadbcachesteps.h"

#include <QSet>
#include <QSqlQuery>

namespace {

// Runs a one-key delete; a failure is reported.
bool deleteRow(ZelMediaDb &db, const QString &statement, const QString &placeholder, qint64 id)
{
    ZelCachedQuery queryStatement = db.prepareCached(statement);
    QSqlQuery &query = *queryStatement;
    query.bindValue(placeholder, id);
    if (query.exec())
        return true;
    ZelMediaDb::reportError(query);
    return false;
}

QList<qint64> idsOf(ZelMediaDb &db, const QString &statement, const QString &placeholder, qint64 id)
{
    ZelCachedQuery queryStatement = db.prepareCached(statement);
    QSqlQuery &query = *queryStatement;
    query.bindValue(placeholder, id);
    return ZelMediaDb::getIds(query);
}

// Deletes a name and empties the link member that may point at it: those
// links were removed or nulled by the database and cannot be named here.
template <typename T, typename Link>
bool deleteName(ZelMediaDb &db, const QString &table, const QString &placeholder, qint64 id,
    QHash<qint64, T> &records, ZelLinkMember<Link> &links)
{
    if (!deleteRow(
            db, QStringLiteral("delete from %1 where id = %2").arg(table, placeholder), placeholder, id))
        return false;
    ZelMediaDbCache::WriteScope scope(db.cache());
    records.remove(id);
    links.clear();
    return true;
}

} // namespace

bool ZelMediaDb::deleteLibrary(qint64 idLibrary)
{
    // Everything of the library goes with its row; the cache is emptied
    // whatever the outcome, since nothing in it can be trusted to match.
    cache().clear();
    if (!deleteRow(*this, QStringLiteral("delete from Library where id = :idLibrary"),
            QStringLiteral(":idLibrary"), idLibrary))
        return false;
    cache().clear();
    return true;
}

bool ZelMediaDb::deleteTrack(qint64 idTrack)
{
    if (!deleteRow(*this, QStringLiteral("delete from Track where id = :idTrack"), QStringLiteral(":idTrack"),
            idTrack))
        return false;
    dropTrackFromCache(cache(), idTrack);
    return true;
}

bool ZelMediaDb::deleteAlbum(qint64 idAlbum)
{
    // The album's tracks and cover arts go with its row: learn them first, so
    // that their cached records go too instead of being answered after the
    // rows are gone.
    const QList<qint64> trackIds = idsOf(*this,
        QStringLiteral("select id from Track where idAlbum = :idAlbum"), QStringLiteral(":idAlbum"), idAlbum);
    const QList<qint64> coverIds
        = idsOf(*this, QStringLiteral("select id from CoverArt where idAlbum = :idAlbum"),
            QStringLiteral(":idAlbum"), idAlbum);
    if (!deleteRow(*this, QStringLiteral("delete from Album where id = :idAlbum"), QStringLiteral(":idAlbum"),
            idAlbum))
        return false;
    for (qint64 id : trackIds)
        dropTrackFromCache(cache(), id);
    ZelMediaDbCache::WriteScope scope(cache());
    for (qint64 id : coverIds)
        cache().coverArts.remove(id);
    cache().albums.remove(idAlbum);
    cache().albumArtistIds.remove(idAlbum);
    cache().albumCoverArtIds.remove(idAlbum);
    return true;
}

bool ZelMediaDb::deleteArtist(qint64 idArtist)
{
    if (!deleteRow(*this, QStringLiteral("delete from Artist where id = :idArtist"),
            QStringLiteral(":idArtist"), idArtist))
        return false;
    // Album artists naming it are gone and its track slots are NULL now.
    ZelMediaDbCache::WriteScope scope(cache());
    cache().artists.remove(idArtist);
    cache().albumArtistIds.clear();
    cache().trackArtistIds.clear();
    return true;
}

bool ZelMediaDb::deleteComposer(qint64 idComposer)
{
    return deleteName(*this, QStringLiteral("Composer"), QStringLiteral(":idComposer"), idComposer,
        cache().composers, cache().trackComposerIds);
}

bool ZelMediaDb::deleteGrouping(qint64 idGrouping)
{
    return deleteName(*this, QStringLiteral("Grouping"), QStringLiteral(":idGrouping"), idGrouping,
        cache().groupings, cache().trackGroupingIds);
}

bool ZelMediaDb::deleteConductor(qint64 idConductor)
{
    return deleteName(*this, QStringLiteral("Conductor"), QStringLiteral(":idConductor"), idConductor,
        cache().conductors, cache().trackConductorIds);
}

bool ZelMediaDb::deleteOrchestra(qint64 idOrchestra)
{
    return deleteName(*this, QStringLiteral("Orchestra"), QStringLiteral(":idOrchestra"), idOrchestra,
        cache().orchestras, cache().trackOrchestraIds);
}

bool ZelMediaDb::deleteInstrument(qint64 idInstrument)
{
    return deleteName(*this, QStringLiteral("Instrument"), QStringLiteral(":idInstrument"), idInstrument,
        cache().instruments, cache().trackInstrumentIds);
}

bool ZelMediaDb::deleteCoverArt(qint64 idCoverArt)
{
    const qint64 idAlbum = getCoverArt(idCoverArt).idAlbum;
    if (!deleteRow(*this, QStringLiteral("delete from CoverArt where id = :idCoverArt"),
            QStringLiteral(":idCoverArt"), idCoverArt))
        return false;
    ZelMediaDbCache::WriteScope scope(cache());
    cache().coverArts.remove(idCoverArt);
    // The album's whole list is read again on its next look-up.
    if (idAlbum != -1)
        cache().albumCoverArtIds.remove(idAlbum);
    return true;
}

bool ZelMediaDb::deleteGenre(qint64 idGenre)
{
    // The genre and everything below it, the deepest genres first. The walk
    // keeps the genres it has met, so a damaged tree whose parents loop back
    // (or a genre that is its own parent) ends instead of recursing forever;
    // each genre is collected after its parent, so deleting in reverse
    // removes children before their parents.
    QList<qint64> subtree { idGenre };
    QSet<qint64> seen { idGenre };
    for (int i = 0; i < subtree.size(); ++i) {
        const QList<ZelGenre> children = getGenreChildren(subtree.at(i)).toList();
        for (const ZelGenre &child : children) {
            if (seen.contains(child.id)) {
                if (child.id != subtree.at(i))
                    Logger::error(QStringLiteral("ZelMediaDb::deleteGenre: the parents of genre %1 loop back")
                                      .arg(child.id));
                continue;
            }
            seen.insert(child.id);
            subtree.append(child.id);
        }
    }

    bool result = false;
    for (int i = subtree.size() - 1; i >= 0; --i) {
        const qint64 id = subtree.at(i);
        // A child that cannot be deleted does not stop its parent: only the
        // genre asked for decides the answer.
        result = deleteRow(*this, QStringLiteral("delete from GenreTree where id = :idGenre"),
            QStringLiteral(":idGenre"), id);
        if (result) {
            ZelMediaDbCache::WriteScope scope(cache());
            cache().genres.remove(id);
            cache().trackGenreIds.clear();
        }
    }
    return result;
}

bool ZelMediaDb::deletePlaylist(qint64 idPlaylist)
{
    if (!deleteRow(*this, QStringLiteral("delete from Playlist where id = :idPlaylist"),
            QStringLiteral(":idPlaylist"), idPlaylist))
        return false;
    cache().remove(cache().playlists, idPlaylist);
    return true;
}

bool ZelMediaDb::deleteRadio(qint64 idRadio)
{
    if (!deleteRow(*this, QStringLiteral("delete from Radio where id = :idRadio"), QStringLiteral(":idRadio"),
            idRadio))
        return false;
    ZelMediaDbCache::WriteScope scope(cache());
    cache().radios.remove(idRadio);
    cache().radioInfos.remove(idRadio);
    return true;
}

bool ZelMediaDb::deleteRadioInfo(qint64 idRadio)
{
    if (!deleteRow(*this, QStringLiteral("delete from RadioInfo where idRadio = :idRadio"),
            QStringLiteral(":idRadio"), idRadio))
        return false;
    cache().remove(cache().radioInfos, idRadio);
    return true;
}

bool ZelMediaDb::deleteNetworkShare(qint64 idLibrary)
{
    // Shares are not cached.
    return deleteRow(*this, QStringLiteral("delete from NetworkShare where idLibrary = :idShare"),
        QStringLiteral(":idShare"), idLibrary);
}

bool ZelMediaDb::deleteLibraryTracks(qint64 idLibrary)
{
    // The live tracks of a library not marked deleted. After the first failed
    // delete the rest are left alone.
    bool result = true;
    const QList<qint64> trackIds = getTrackIds(idLibrary);
    for (qint64 id : trackIds) {
        if (!result)
            break;
        result = deleteTrack(id);
    }
    cache().clear();
    return result;
}
