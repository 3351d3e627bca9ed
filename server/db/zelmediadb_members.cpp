// The live tracks linked to one member of a category (an artist, composer,
// genre and so on), and the children of a genre. Nothing here goes through
// the cache: every call runs its statement and the cursor reads from it.

#include "zelmediadb.h"

#include "zelrowtraits.h"

#include <QSqlQuery>
#include <QStringList>

#include <utility>

namespace {

// The form the artist and instrument queries take for a member id below 0.
const char *const ALL_LIVE_TRACKS = "select %1 from Track where 1 and Track.Deleted = 0";

// "select %1 from Track where trackId in ( select idTrack from <table> where
// <column> = :<column> ) and Track.Deleted = 0"
QString singleLinkStatement(const char *table, const char *column)
{
    return QStringLiteral("select %1 from Track where trackId in ( select idTrack from %2 where %3 = :%3 ) "
                          "and Track.Deleted = 0")
        .arg(QStringLiteral("%1"), QLatin1String(table), QLatin1String(column));
}

// Fills in the track columns, appends the library filter (for a library id of
// 0 or more) and the suffix, binds the member id to every placeholder named,
// and runs the statement.
ZelQueryResult<ZelTrack> tracksOfMember(ZelMediaDb &db, const QString &statement,
                                        const QStringList &memberPlaceholders, qint64 idMember, qint64 idLibrary,
                                        const QString &suffix = QString(), bool libraryIndex = true)
{
    QString text = statement.arg(ZelRowTraits<ZelTrack>::columns());
    // "+" keeps SQLite off the library index where the member's own index
    // finds fewer rows: without statistics it takes the library's and walks
    // every track of the library.
    if (idLibrary >= 0)
        text += libraryIndex ? QStringLiteral(" and trackIdLibrary = :idLibrary")
                             : QStringLiteral(" and +trackIdLibrary = :idLibrary");
    text += suffix;

    QSqlQuery query = db.prepare(text);
    for (const QString &placeholder : memberPlaceholders)
        query.bindValue(placeholder, idMember);
    if (idLibrary >= 0)
        query.bindValue(QStringLiteral(":idLibrary"), idLibrary);
    if (!query.exec())
        ZelMediaDb::reportError(query);
    return ZelQueryResult<ZelTrack>(std::move(query));
}

} // namespace

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByArtist(qint64 idArtist, qint64 idLibrary)
{
    if (idArtist < 0)
        return tracksOfMember(*this, QLatin1String(ALL_LIVE_TRACKS), {}, idArtist, idLibrary);
    // A track counts once, whether it names the artist itself, its album
    // does, or both. One list of ids, each slot searched through its own
    // index: SQLite answers "slot 1 or ... or slot 4" in a subquery, or two
    // subqueries joined by "or", with a scan of every track.
    static const QString statement
        = QStringLiteral("select %1 from Track where trackId in ( "
                         "select idTrack from Track_Artist where idArtist1 = :idArtist1 union all "
                         "select idTrack from Track_Artist where idArtist2 = :idArtist2 union all "
                         "select idTrack from Track_Artist where idArtist3 = :idArtist3 union all "
                         "select idTrack from Track_Artist where idArtist4 = :idArtist4 union all "
                         "select id from Track where idAlbum in ( select idAlbum from Album_Artist where "
                         "idArtist = :idArtist5 ) ) "
                         "and Track.Deleted = 0");
    return tracksOfMember(*this, statement,
                          {QStringLiteral(":idArtist1"), QStringLiteral(":idArtist2"), QStringLiteral(":idArtist3"),
                           QStringLiteral(":idArtist4"), QStringLiteral(":idArtist5")},
                          idArtist, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByComposer(qint64 idComposer, qint64 idLibrary)
{
    return tracksOfMember(*this, singleLinkStatement("Track_Composer", "idComposer"), {QStringLiteral(":idComposer")},
                          idComposer, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByGenre(qint64 idGenre, qint64 idLibrary)
{
    return tracksOfMember(*this, singleLinkStatement("Track_Genre", "idGenre"), {QStringLiteral(":idGenre")}, idGenre,
                          idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByGrouping(qint64 idGrouping, qint64 idLibrary)
{
    return tracksOfMember(*this, singleLinkStatement("Track_Grouping", "idGrouping"), {QStringLiteral(":idGrouping")},
                          idGrouping, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByConductor(qint64 idConductor, qint64 idLibrary)
{
    return tracksOfMember(*this, singleLinkStatement("Track_Conductor", "idConductor"), {QStringLiteral(":idConductor")},
                          idConductor, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByOrchestra(qint64 idOrchestra, qint64 idLibrary)
{
    return tracksOfMember(*this, singleLinkStatement("Track_Orchestra", "idOrchestra"), {QStringLiteral(":idOrchestra")},
                          idOrchestra, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksByInstrument(qint64 idInstrument, qint64 idLibrary)
{
    if (idInstrument < 0)
        return tracksOfMember(*this, QLatin1String(ALL_LIVE_TRACKS), {}, idInstrument, idLibrary);
    static const QString statement = QStringLiteral(
        "select %1 from Track where trackId in (   select idTrack from Track_Instrument   "
        "where idInstrument1 = :idInstrument1   or idInstrument2 = :idInstrument2   "
        "or idInstrument3 = :idInstrument3   or idInstrument4 = :idInstrument4 ) and Track.Deleted = 0");
    return tracksOfMember(*this, statement,
                          {QStringLiteral(":idInstrument1"), QStringLiteral(":idInstrument2"),
                           QStringLiteral(":idInstrument3"), QStringLiteral(":idInstrument4")},
                          idInstrument, idLibrary);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTrackFromAlbum(qint64 idAlbum, qint64 idLibrary, bool orderByModified)
{
    return tracksOfMember(*this, QStringLiteral("select %1 from Track where idAlbum = :idAlbum and Track.Deleted = 0"),
                          {QStringLiteral(":idAlbum")}, idAlbum, idLibrary,
                          orderByModified ? QStringLiteral(" order by Modified") : QString(), false);
}

ZelQueryResult<ZelTrack> ZelMediaDb::getTracksToUpdate(qint64 idLibrary)
{
    return tracksOfMember(*this, QStringLiteral("select %1 from Track where NeedToUpdate <> 0 and Track.Deleted = 0"), {}, -1,
                          idLibrary);
}

ZelQueryResult<ZelGenre> ZelMediaDb::getGenreChildren(qint64 idParent)
{
    QSqlQuery query = prepare(QStringLiteral("select %1 from GenreTree where idParent = :idParent")
                                  .arg(ZelRowTraits<ZelGenre>::columns()));
    query.bindValue(QStringLiteral(":idParent"), idParent);
    if (!query.exec())
        reportError(query);
    return ZelQueryResult<ZelGenre>(std::move(query));
}
