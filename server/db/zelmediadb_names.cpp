// Finding names by their template, and creating them when asked. Artists,
// composers, groupings, conductors, orchestras, instruments, genres (per
// parent) and albums (per folder and library) are matched by the template of
// their name, never by the name itself.

#include "zelmediadb.h"

#include "logger.h"
#include "nametemplate.h"
#include "zelrowtraits.h"

#include <QSqlQuery>

namespace {

// The statement of each single-name kind compares its column list's template
// alias, so the statement works only with that kind's column list.
template <typename T> struct NameKind;

// Builds one specialization per kind. The table name and alias are joined to the text around them
// as adjacent string literals, so both must be passed as literals, while insertMember is pasted in
// as the name of a ZelMediaDb method. For ZelArtist the text becomes "select <columns> from Artist
// where artistTemplate = :nameTemplate". Comparing an alias in "where" is something SQLite allows
// and standard SQL does not.
#define ZEL_NAME_KIND(Type, word, tableName, alias, insertMember)                                            \
    template <> struct NameKind<Type>                                                                        \
    {                                                                                                        \
        static QString kindWord() { return QStringLiteral(word); }                                           \
        static QString statement()                                                                           \
        {                                                                                                    \
            return QStringLiteral("select %1 from " tableName " where " alias " = :nameTemplate")            \
                .arg(ZelRowTraits<Type>::columns());                                                         \
        }                                                                                                    \
        static bool insert(ZelMediaDb &db, Type &record) { return db.insertMember(record); }                 \
    };

// NameKind has no general definition, so findOrCreateName compiles only for the types listed here.
// The word serves the log message alone; the table and alias decide what is searched.
ZEL_NAME_KIND(ZelArtist, "artist", "Artist", "artistTemplate", insertArtist)
ZEL_NAME_KIND(ZelComposer, "composer", "Composer", "composerTemplate", insertComposer)
ZEL_NAME_KIND(ZelGrouping, "grouping", "Grouping", "groupingTemplate", insertGrouping)
ZEL_NAME_KIND(ZelConductor, "conductor", "Conductor", "conductorTemplate", insertConductor)
ZEL_NAME_KIND(ZelOrchestra, "orchestra", "Orchestra", "orchestraTemplate", insertOrchestra)
ZEL_NAME_KIND(ZelInstrument, "instrument", "Instrument", "instrumentTemplate", insertInstrument)

#undef ZEL_NAME_KIND

bool logAlmostEmpty(const QString &kindWord)
{
    return Logger::error(
        QStringLiteral("***** Error: searching for %1 with almost empty name! *****").arg(kindWord));
}

// The first row of an executed statement, or the empty record on a miss or a
// failure (which is reported).
template <typename T> T firstRow(QSqlQuery &query)
{
    // A failed statement and a miss both end in T(), so callers tell a hit only by its id. The
    // failure itself shows up in the report and nowhere else.
    if (!query.exec()) {
        ZelMediaDb::reportError(query);
        return T();
    }
    if (!query.next())
        return T();
    // Only one row is read. The look-ups have no "order by", so if several rows share a template,
    // SQLite decides which of them comes back.
    return ZelRowTraits<T>::read(query);
}

// A hit returns the stored row, not the caller's record: the spelling and other fields passed in
// are dropped when a row with the same template exists. A miss returns the empty record, or with
// create set, a copy of the caller's record after its insertion.
template <typename T> T findOrCreateName(ZelMediaDb &db, const T &record, bool create)
{
    const QString templ = nameTemplate(record.Name);
    // Refused before the search and even with create set, so names that leave no template never
    // become a shared, nameless row.
    if (templ.isEmpty()) {
        logAlmostEmpty(NameKind<T>::kindWord());
        return T();
    }
    // The handle stays in a local for as long as the reference taken from it is in use.
    ZelCachedQuery queryStatement = db.prepareCached(NameKind<T>::statement());
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":nameTemplate"), templ);
    const T found = firstRow<T>(query);
    // The test relies on an empty record having id -1. With create false a miss goes out through
    // this line too, so the caller sees that same -1.
    if (found.id != -1 || !create)
        return found;
    // The insert takes a non-const reference, so it works on a copy and the caller's record stays
    // as it was. Callers must go on with the returned record: findOrCreateAlbum links the artist
    // by the id found there.
    T result = record;
    NameKind<T>::insert(db, result);
    return result;
}

} // namespace

// The argument's type picks the NameKind, and with it the table, alias and insert method. The five
// wrappers below work the same way.
ZelArtist ZelMediaDb::findOrCreateArtist(const ZelArtist &artist, bool create)
{
    return findOrCreateName(*this, artist, create);
}

ZelComposer ZelMediaDb::findOrCreateComposer(const ZelComposer &composer, bool create)
{
    return findOrCreateName(*this, composer, create);
}

ZelGrouping ZelMediaDb::findOrCreateGrouping(const ZelGrouping &grouping, bool create)
{
    return findOrCreateName(*this, grouping, create);
}

ZelConductor ZelMediaDb::findOrCreateConductor(const ZelConductor &conductor, bool create)
{
    return findOrCreateName(*this, conductor, create);
}

ZelOrchestra ZelMediaDb::findOrCreateOrchestra(const ZelOrchestra &orchestra, bool create)
{
    return findOrCreateName(*this, orchestra, create);
}

ZelInstrument ZelMediaDb::findOrCreateInstrument(const ZelInstrument &instrument, bool create)
{
    return findOrCreateName(*this, instrument, create);
}

// Genres need a second search condition, the parent, so they do not go through findOrCreateName,
// though the steps are the same.
ZelGenre ZelMediaDb::findOrCreateGenre(const ZelGenre &genre, qint64 idParent, bool create)
{
    const QString templ = nameTemplate(genre.Name);
    if (templ.isEmpty()) {
        logAlmostEmpty(QStringLiteral("genre"));
        return ZelGenre();
    }
    // The parent argument alone picks the level searched: one name under two
    // parents is two genres.
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "select %1 from GenreTree where genreTemplate = :nameTemplate and idParent = :idParent")
                                                      .arg(ZelRowTraits<ZelGenre>::columns()));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":nameTemplate"), templ);
    query.bindValue(QStringLiteral(":idParent"), idParent);
    const ZelGenre found = firstRow<ZelGenre>(query);
    if (found.id != -1 || !create)
        return found;
    ZelGenre result = genre;
    // The copy takes the parent that was searched, whatever the caller's record says. With
    // genre.idParent 7 and idParent 3, the search runs under 3 and the new row goes under 3, so
    // the next call finds it.
    result.idParent = idParent;
    insertGenre(result);
    return result;
}

// --- Albums --------------------------------------------------------------

namespace {

bool logAlmostEmptyAlbum()
{
    return Logger::error(QStringLiteral("DB error: searching for album with almost empty name!"));
}

} // namespace

// Finds without ever creating. An artist name with an empty template drops the artist condition,
// so an album of whatever artist matches; otherwise the album must be linked to that artist.
ZelAlbum ZelMediaDb::findAlbum(const QString &albumArtistName, const ZelAlbum &album, bool compilation)
{
    const QString artistTemplate = nameTemplate(albumArtistName);
    const QString albumTemplate = nameTemplate(album.Name);
    if (albumTemplate.isEmpty()) {
        logAlmostEmptyAlbum();
        return ZelAlbum();
    }
    // An idLibrary of -1 searches across libraries. The filters only add fixed text and the values
    // are bound, so there are at most eight different statements: with or without artist, library
    // and compilation.
    const QString libraryFilter
        = album.idLibrary != -1 ? QStringLiteral(" and Album.idLibrary = :idLibrary") : QString();
    // False adds no condition rather than asking for non-compilations, so an ordinary search can
    // also return a compilation.
    const QString compilationFilter
        = compilation ? QStringLiteral(" and Album.Compilation = :compilation") : QString();
    QString statement;
    if (artistTemplate.isEmpty()) {
        statement = QStringLiteral(
                        "select %1 from Album where albumTemplate = :albumTemplate and Album.Path = :path")
                        .arg(ZelRowTraits<ZelAlbum>::columns())
            + libraryFilter + compilationFilter;
    } else {
        // The joins stay inside the subquery, so an album linked to several matching artists still
        // comes back once. The inner select must use Album.Template, since the albumTemplate alias
        // belongs to the outer column list. Comparing A1.Template discards the unmatched rows of
        // the left joins, so albums without an artist are not found here. The filters belong to
        // the inner "where", which is why the closing parenthesis comes last.
        statement
            = QStringLiteral("select %1 from Album where Album.id in ( select Album.id from Album left join "
                             "Album_Artist on Album.id = Album_Artist.idAlbum left join Artist as A1 on "
                             "Album_Artist.idArtist = A1.id where Album.Template = :albumTemplate and "
                             "A1.Template = :artistTemplate and Album.Path = :path")
                  .arg(ZelRowTraits<ZelAlbum>::columns())
            + libraryFilter + compilationFilter + QStringLiteral(" )");
    }
    // Only placeholders the statement has are bound: the SQLite driver
    // refuses a statement given more values than it names.
    ZelCachedQuery queryStatement = prepareCached(statement);
    QSqlQuery &query = *queryStatement;
    if (!artistTemplate.isEmpty())
        query.bindValue(QStringLiteral(":artistTemplate"), artistTemplate);
    query.bindValue(QStringLiteral(":albumTemplate"), albumTemplate);
    // A null path is stored as an empty text, so it is looked up as one: a
    // NULL would match no row and the album would be made again each time.
    query.bindValue(QStringLiteral(":path"), album.Path.isNull() ? QStringLiteral("") : album.Path);
    if (compilation)
        query.bindValue(QStringLiteral(":compilation"), true);
    if (album.idLibrary != -1)
        query.bindValue(QStringLiteral(":idLibrary"), album.idLibrary);
    return firstRow<ZelAlbum>(query);
}

// Searches with the artist first, then for a compilation without it, and inserts only if both
// miss.
ZelAlbum ZelMediaDb::findOrCreateAlbum(
    const QString &albumArtistName, const ZelAlbum &album, bool create, bool compilation)
{
    ZelAlbum result = findAlbum(albumArtistName, album, compilation);
    // findAlbum has already logged the empty name and returned an empty record; leaving here keeps
    // such an album from being created.
    if (nameTemplate(album.Name).isEmpty())
        return result;
    const bool hasArtist = !nameTemplate(albumArtistName).isEmpty();

    // A compilation is looked up without regard to its album artist, then
    // given this artist. A pure look-up (create false) stays one: it neither
    // makes the album nor changes its artist.
    if (result.id < 0 && compilation && hasArtist) {
        // The empty artist name makes hasArtist false in the inner call, so this recurses once at
        // most. With create set, the inner call also inserts a missing album, and the artist is
        // linked below.
        result = findOrCreateAlbum(QString(), album, create, true);
        if (result.id >= 0 && create) {
            const ZelArtist artist = findOrCreateArtist(ZelArtist(-1, albumArtistName), true);
            setAlbumArtist(result.id, artist.id);
        }
    }

    if (result.id < 0 && create) {
        result = album;
        // The argument overrides the flag in the caller's record, so a later search with
        // compilation set passes the filter and finds this row.
        result.Compilation = compilation;
        // Must run before the artist is linked, because setAlbumArtist needs the new album's id in
        // result.
        insertAlbum(result);
        if (hasArtist) {
            const ZelArtist artist = findOrCreateArtist(ZelArtist(-1, albumArtistName), true);
            setAlbumArtist(result.id, artist.id);
        }
    }
    return result;
}

// Takes the last folder of the path as the album name: "/music/Rock/Live/" gives "Live". Empty
// parts are skipped, so a trailing slash does not change the name, but the path is bound as given
// and must equal the stored one, slash included. A path of slashes alone has no folder name and
// ends as an empty record.
ZelAlbum ZelMediaDb::findAlbumByFolder(const QString &path)
{
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString folderName = parts.isEmpty() ? QString() : parts.last();
    const QString albumTemplate = nameTemplate(folderName);
    if (albumTemplate.isEmpty()) {
        logAlmostEmptyAlbum();
        return ZelAlbum();
    }
    // The name is compared besides the template, so an album in this folder whose name merely
    // shares the template is passed over. No library is asked for.
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("select %1 from Album where Album.Template = :albumTemplate and "
                                       "Album.Path = :albumPath and Album.Name = :albumName")
                            .arg(ZelRowTraits<ZelAlbum>::columns()));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":albumTemplate"), albumTemplate);
    query.bindValue(QStringLiteral(":albumPath"), path);
    query.bindValue(QStringLiteral(":albumName"), folderName);
    return firstRow<ZelAlbum>(query);
}

// --- Generic look-up by template ------------------------------------------

template <typename T>
T ZelMediaDb::getByTemplate(const QString &table, const QString &column, const QString &templ)
{
    // Table and column come from this code, never from outside input.
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral("select %1 from %2 where %3 = :nameTemplate")
                                                      .arg(ZelRowTraits<T>::columns(), table, column));
    QSqlQuery &query = *queryStatement;
    // Bound as received: the caller passes a finished template, not a name, and nothing is created
    // on a miss.
    query.bindValue(QStringLiteral(":nameTemplate"), templ);
    return firstRow<T>(query);
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here. Another type needs its own line, placed after the definition.
template ZelArtist ZelMediaDb::getByTemplate<ZelArtist>(const QString &, const QString &, const QString &);
template ZelComposer ZelMediaDb::getByTemplate<ZelComposer>(
    const QString &, const QString &, const QString &);
template ZelGrouping ZelMediaDb::getByTemplate<ZelGrouping>(
    const QString &, const QString &, const QString &);
template ZelConductor ZelMediaDb::getByTemplate<ZelConductor>(
    const QString &, const QString &, const QString &);
template ZelOrchestra ZelMediaDb::getByTemplate<ZelOrchestra>(
    const QString &, const QString &, const QString &);
template ZelInstrument ZelMediaDb::getByTemplate<ZelInstrument>(
    const QString &, const QString &, const QString &);
