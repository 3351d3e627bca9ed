/*
 * Builds an empty media database: the SQL of its tables and indices and the names of its starting
 * genres are kept as constant lists, and the methods below run them against SQLite. createDatabase
 * takes the steps in order, tables, indices, then genres, and a failed step keeps the later ones
 * from running. createTableStatement reads the same table list, so the text of a single table need
 * not be written a second time. dropIndices works from the catalogue of the open file instead of
 * the list here, so it also removes indices this layout does not name.
 */
#include "zelmediadb.h"

#include "logger.h"
#include "zelgenre.h"

// The layout of a new file. Files made by older versions and upgraded step by
// step differ from it in a few declarations; those differences live with the
// upgrade steps.

namespace {

// Each entry must begin exactly with "CREATE TABLE name (", because createTableStatement finds a
// table by that prefix. The order puts a referenced table before the tables that refer to it, such
// as Library, then Album, then Track. The Track_ link tables are keyed by idTrack with ON CONFLICT
// REPLACE, so a second insert for a track replaces its row instead of failing. Deleting an artist
// or instrument only empties its slot (SET NULL), while deleting a composer or conductor removes
// the link row. SQLite applies the REFERENCES clauses only on connections where foreign keys are
// switched on.
const char *const CREATE_TABLES[] = {
    "CREATE TABLE Artist ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    "CREATE TABLE Composer ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    "CREATE TABLE GenreTree ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR, "
    "idParent INTEGER NOT NULL DEFAULT ( -1 ) )",

    "CREATE TABLE Grouping ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    // Deleted defaults to 1: a row written without it is a deleted library.
    // Every insert binds it.
    "CREATE TABLE Library ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 255 ) NOT NULL, "
    "Path VARCHAR( 2500 ) NOT NULL, "
    "Active INTEGER( 1 ) NOT NULL DEFAULT ( 1 ), "
    "Deleted INTEGER( 1 ) NOT NULL DEFAULT ( 1 ) )",

    "CREATE TABLE Album ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "idLibrary INTEGER NOT NULL DEFAULT ( -1 ) "
    "REFERENCES Library ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Path VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ), "
    "ReleaseDate DATETIME, "
    "TracksTotal INTEGER, "
    "DiscsTotal INTEGER, "
    "Year INTEGER, "
    "Compilation INTEGER( 1 ) NOT NULL, "
    "Gapless INTEGER( 1 ) NOT NULL DEFAULT ( 0 ) )",

    "CREATE TABLE CoverArt ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "FileName VARCHAR NOT NULL, "
    "ScaledFileName VARCHAR NOT NULL, "
    "BmpFileName VARCHAR NOT NULL, "
    "idAlbum INTEGER NOT NULL DEFAULT ( -1 ) "
    "REFERENCES Album ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "MaxAxisResolution INTEGER DEFAULT ( 0 ) )",

    "CREATE TABLE Conductor ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    "CREATE TABLE Orchestra ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    "CREATE TABLE Instrument ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR( 256 ) NOT NULL, "
    "Template VARCHAR( 256 ) )",

    "CREATE TABLE Track ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "idLibrary INTEGER NOT NULL DEFAULT ( -1 ) "
    "REFERENCES Library ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idAlbum INTEGER( 10 ) DEFAULT ( -1 ) "
    "REFERENCES Album ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "FileName VARCHAR( 255 ) NOT NULL, "
    "FilePath VARCHAR( 2500 ) NOT NULL, "
    "Added DATETIME NOT NULL, "
    "Title VARCHAR( 255 ) NOT NULL, "
    "Duration UNSIGNED INT NOT NULL, "
    "Size UNSIGNED INT( 10 ) DEFAULT ( 0 ), "
    "TrackNumber UNSIGNED INT( 3 ) NOT NULL, "
    "DiscNumber UNSIGNED INT( 3 ) NOT NULL, "
    "BPM UNSIGNED INT( 4 ) NOT NULL, "
    "SampleRate UNSIGNED INT( 8 ) NOT NULL, "
    "BitsPerSample UNSIGNED INT( 4 ) NOT NULL, "
    "Active UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 1 ), "
    "Deleted UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 0 ), "
    "NeedToUpdate UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 0 ), "
    "Modified DATETIME )",

    "CREATE TABLE Playlist ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Name VARCHAR NOT NULL, "
    "FileName VARCHAR NOT NULL )",

    "CREATE TABLE Radio ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "Title VARCHAR NOT NULL, "
    "Url VARCHAR NOT NULL, "
    "idGenre INTEGER REFERENCES GenreTree ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "Autopopulated INTEGER( 1 ) NOT NULL DEFAULT ( 0 ) )",

    "CREATE TABLE Track_Genre ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idGenre INTEGER NOT NULL REFERENCES GenreTree ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Artist ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idArtist1 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idArtist2 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idArtist3 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idArtist4 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Composer ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idComposer INTEGER NOT NULL REFERENCES Composer ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Conductor ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idConductor INTEGER NOT NULL REFERENCES Conductor ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Grouping ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idGrouping INTEGER NOT NULL REFERENCES Grouping ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Instrument ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idInstrument1 INTEGER REFERENCES Instrument ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idInstrument2 INTEGER REFERENCES Instrument ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idInstrument3 INTEGER REFERENCES Instrument ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "idInstrument4 INTEGER REFERENCES Instrument ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Track_Orchestra ( "
    "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idOrchestra INTEGER NOT NULL REFERENCES Orchestra ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )",

    "CREATE TABLE Album_Artist ( "
    "idAlbum INTEGER NOT NULL REFERENCES Album ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
    "idArtist INTEGER NOT NULL REFERENCES Artist ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "PRIMARY KEY ( idAlbum ) ON CONFLICT REPLACE )",

    // Entries name a track or a station by kind and id, without a foreign
    // key; the orphan clean-up removes entries whose record is gone.
    "CREATE TABLE PlaylistEntry ( "
    "idPlaylist INTEGER NOT NULL REFERENCES Playlist ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "TypeCode INTEGER NOT NULL, "
    "idEntry INTEGER NOT NULL, "
    "OrderKey INTEGER NOT NULL )",

    "CREATE TABLE RadioInfo ( "
    "idRadio INTEGER PRIMARY KEY NOT NULL REFERENCES Radio ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "MediaFormat VARCHAR, "
    "SampleRate INTEGER, "
    "Channels INTEGER, "
    "Bitrate REAL, "
    "Name VARCHAR, "
    "Description VARCHAR, "
    "Genre VARCHAR, "
    "Server VARCHAR, "
    "Url VARCHAR )",

    "CREATE TABLE NetworkShare ( "
    "idLibrary INTEGER PRIMARY KEY NOT NULL REFERENCES Library ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
    "ShareType INTEGER NOT NULL, "
    "Machine VARCHAR NOT NULL, "
    "Resource VARCHAR NOT NULL, "
    "Path VARCHAR, "
    "Login VARCHAR, "
    "Password VARCHAR )",

    "CREATE TABLE Track_Failures ( "
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
    "idTrack INTEGER UNIQUE ON CONFLICT REPLACE, "
    "description VARCHAR )",
};

// The Template indices serve look-ups by name template, as findAlbumByPath does for albums. The
// link tables are keyed by track, so the _rev indices cover the other direction, from an artist or
// genre to its tracks; SQLite also uses them to find the referring rows when such a record is
// deleted. A four-slot table needs one index for each slot, because a value may stand in any of
// the four columns. Index names share one namespace in the file, so a new entry needs a name that
// no other table or index has.
const char *const CREATE_INDICES[] = {
    "CREATE INDEX ArtistTemplate ON Artist ( Template )",
    "CREATE INDEX ComposerTemplate ON Composer ( Template )",
    "CREATE INDEX GenreTreeParent ON GenreTree ( idParent )",
    "CREATE INDEX GenreTreeTemplate ON GenreTree ( Template )",
    "CREATE INDEX GroupingTemplate ON Grouping ( Template )",
    "CREATE INDEX AlbumTemplate ON Album ( Template )",
    "CREATE INDEX CoverArtAlbum ON CoverArt ( idAlbum )",
    "CREATE INDEX TrackAlbum ON Track ( idAlbum )",
    "CREATE INDEX TrackLibrary ON Track ( idLibrary )",
    "CREATE INDEX TrackFileName ON Track ( FileName )",
    "CREATE INDEX TrackFilePath ON Track ( FilePath )",
    "CREATE INDEX ConductorTemplate ON Conductor ( Template )",
    "CREATE INDEX InstrumentTemplate ON Instrument ( Template )",
    "CREATE INDEX OrchestraTemplate ON Orchestra ( Template )",
    "CREATE INDEX Track_Artist_rev1 ON Track_Artist ( idArtist1 )",
    "CREATE INDEX Track_Artist_rev2 ON Track_Artist ( idArtist2 )",
    "CREATE INDEX Track_Artist_rev3 ON Track_Artist ( idArtist3 )",
    "CREATE INDEX Track_Artist_rev4 ON Track_Artist ( idArtist4 )",
    "CREATE INDEX Track_Composer_rev ON Track_Composer ( idComposer )",
    "CREATE INDEX Track_Conductor_rev ON Track_Conductor ( idConductor )",
    "CREATE INDEX Track_Genre_rev ON Track_Genre ( idGenre )",
    "CREATE INDEX Track_Grouping_rev ON Track_Grouping ( idGrouping )",
    "CREATE INDEX Track_Instrument_rev1 ON Track_Instrument ( idInstrument1 )",
    "CREATE INDEX Track_Instrument_rev2 ON Track_Instrument ( idInstrument2 )",
    "CREATE INDEX Track_Instrument_rev3 ON Track_Instrument ( idInstrument3 )",
    "CREATE INDEX Track_Instrument_rev4 ON Track_Instrument ( idInstrument4 )",
    "CREATE INDEX Track_Orchestra_rev ON Track_Orchestra ( idOrchestra )",
    "CREATE INDEX PlaylistEntry_fk ON PlaylistEntry ( idPlaylist )",
};

// Names are data: they are stored exactly as written here, duplicates and
// spelling included, because existing files and their tracks hold them so.
const char *const DEFAULT_GENRES[] = {
    "*Classical",
    "Symphonies", "Piano concerto", "Violin and/or cello concerto", "Concerto for other solo instruments",
    "Orchestral music", "Solo harpsichord", "Harpsichord concerto", "Solo organ", "Solo piano",
    "Solo violin and/or cello", "Secular choral work", "Secular song for solo", "Opera and vocal",
    "Sacred solo or choral work", "Humor and parody", "Waltz", "New Age", "Soundtrack",
    "Broadway and filmed musicals", "Christmas music", "Novels and stories", "Spoken humor", "Toccatas",
    "Preludes", "Reeds and Winds", "Religious", "Rondos", "Fugue", "Serenades and Divertimentos", "Sonatas",
    "Suites", "Variations", "Arias",

    "*Alternative",
    "Indie", "Punk Rock", "New Wave", "Post Punk", "Grunge", "Goth", "Indie Pop", "Indie Rock", "Industrial",
    "Ska", "Britpop", "College rock", "Dream pop", "Geek rock", "Math rock", "Noise pop", "Noise rock",
    "Paisley Underground", "Post-Britpop", "Post-rock", "Shoegazing",

    "*Indie",

    "*Jazz",
    "Ragtime", "New Orleans", "Swing", "European", "Bebop", "Cool", "Hard bop", "Modal", "Latin", "Big Band",
    "Soul", "Modern", "Fusion", "Acid jazz", "Afrobeat", "Bluegrass", "Bossa nova", "Calypso jazz",
    "Crossover jazz", "Dansband", "Deep house", "Free funk", "Funk", "Hard bop", "Humppa", "Jam band",
    "Jazz blues", "Jazzcore", "Jazz funk", "Jazz fusion", "Jazz rap", "Jump blues", "Kwela", "Livetronica",
    "Mambo", "Manila Sound", "Math rock", "Mod revival", "Modern Creative", "No Wave", "Novelty piano",
    "Nu jazz", "Nu soul", "Post-metal", "Progressive rock", "Punk jazz", "Reggae", "Rhythm and blues",
    "Shibuya-kei", "Ska", "Ska jazz", "Smooth jazz", "Soul jazz", "Swing revival", "World fusion",

    "*Soundtrack",
    "Cast recordings", "Film music", "Movie scores", "Movie soundtracks", "R&B soul", "Television music",
    "Vocal/standards",

    "*Acoustic",

    "*Reggae",
    "Caribbean", "Classic Ska", "Dancehall Reggae", "Reggae gospel", "Roots reggae",

    "*Latin",

    "*Rock",
    "Alternative Rock", "Alternative Roots", "Art-Rock/experimental", "Blues, Boogie and Southern",
    "British Invasion", "Christian Rock", "Classic Rock", "Country Rock", "Dance", "Early Rock and Roll",
    "Electronica", "Emo", "European Rock", "European Pop", "Folk Rock", "Funk Rock", "Fusion Rock", "Fusion",
    "Garage Rock", "Hard Rock", "Indie Rock", "Jam Bands", "Latin Rock", "Modern Electric Blues",
    "Oldies and retro", "Pop/Rock", "Post Punk", "Progressive Rock", "Psychedelic Rock", "Punk/New Wave", "Rap",
    "Retro Rock Revival", "Rock and Roll", "Soft Rock", "Top 40", "World Rock", "Adult Alternative Pop",
    "Adult Contemporary", "African Pop", "Brit Pop", "Bubblegum and Sunshine Pop", "Cetic Pop", "Chinese Pop",
    "Dream Pop", "European Pop", "Hawaiian Pop", "Indie Pop", "Japanese Pop", "Latin Pop", "New Wave Pop",
    "Pop Rock", "Pop Vocal", "Power Pop", "Teen Pop", "Thai Pop", "2-Step/British Garage", "Acid Jazz",
    "Acid Techno", "Ambient Electronica", "Ambient House", "Broken Beat", "Dark Ambient", "Detroit Techno",
    "Downbeat", "Downtempo", "bass", "Electro-Jazz", "Electronica Mainstream", "Experimental Ambient",
    "Experimental Dub", "Experimental Electro", "Experimental Jungle", "Funky Breaks", "Gabba", "Goa Trance",
    "Happy Hardcore", "Hi-NRG", "Illbient", "Bass", "Intelligent Dance Music (IDM)", "Jazz-House", "Bass",
    "Latin Electronica", "Left-Field House", "Microhouse", "Microsound", "Neo-Electro", "Newbeat", "Nu Breaks",
    "Progressive Trance", "Techno", "Trance", "Tribal-House", "Trip Hop",

    "*Country",
    "Alternative Country", "Bluegrass", "Classic Country", "Contemporary Country", "County Blues",
    "Country Gospel", "Country Pop", "Country Soul", "Honky Tonk", "Instrumental", "Nashville",
    "Neo-tradional country", "Progressive country", "Roadhouse Country", "Traditional Country",
    "Western Swing and Country Boogie",

    "*Folk",
    "A Capella", "Aboriginal Folk", "Acid Folk", "African Folk", "Cajun/Zydeco", "Celtic/British Isles",
    "Central European Folk", "Contemporary Folk", "Folk Revival", "Folk Rock", "Folk-Blues", "Klezmer",
    "Latin America", "Latin Music", "Mediterranean", "Middle East", "Revival", "Traditional Folk",

    "*World",
    "Aboriginal Folk", "Africa", "African Folk", "Argentina", "Asia", "Australasia", "Celtic/British Isles",
    "Central Europe", "Eastern Europe", "Europe", "Hawaii", "Latin America", "Latin Music", "Latin Rock",
    "Mediterranean", "Middle East", "North America", "Polynesian Music", "South Pacific", "Tahiti",
    "Western Europe", "Worldbeat",

    "*Other",
};

} // namespace

// Returns the genre names in list order with the leading "*" of the top genres still in place. A
// caller that wants the bare name has to strip it, as fillDefaultGenres does.
const QStringList &ZelMediaDb::defaultGenreList()
{
    // The lambda runs once, at the first call, and C++ makes that initialisation safe against
    // several threads arriving together. The list lives until the program ends, so the returned
    // reference stays valid.
    static const QStringList list = [] {
        QStringList names;
        for (const char *name : DEFAULT_GENRES)
            names.append(QString::fromUtf8(name));
        return names;
    }();
    return list;
}

// Finds the CREATE TABLE text of one table by comparing the start of each statement. The
// comparison is case-sensitive, unlike table names in SQLite itself: "Track" is found, "track" is
// not.
QString ZelMediaDb::createTableStatement(const QString &table)
{
    // The closing " (" makes the whole name match. Without it "Track" would also fit Track_Genre
    // and "Playlist" would fit PlaylistEntry, and the answer would depend on the order of the
    // list.
    const QString head = QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (");
    for (const char *statement : CREATE_TABLES) {
        const QString text = QString::fromUtf8(statement);
        if (text.startsWith(head))
            return text;
    }
    // An unknown table gives a null string and no log entry, so the caller has to test for it
    // before running the result.
    return QString();
}

// Meant for a file that has none of these tables yet: the statements carry no IF NOT EXISTS, so
// they fail on a table or index that is already there.
bool ZelMediaDb::createDatabase()
{
    // The order matters, since an index needs its table and the genres need GenreTree. The &&
    // stops at the first step that returns false, so no index is tried after a table has failed.
    return createTables() && createIndices() && fillDefaultGenres();
}

// Runs every statement of the table list even after one has failed, and returns true only if all
// of them succeeded.
bool ZelMediaDb::createTables()
{
    Logger::message(QStringLiteral("Creating tables..."));
    bool ok = true;
    // The call stands to the left of "&& ok" on purpose. Written as "ok && executeStatement(...)",
    // the first failure would skip all the remaining statements.
    for (const char *statement : CREATE_TABLES)
        ok = executeStatement(QString::fromUtf8(statement)) && ok;
    return ok;
}

// Works like createTables and needs the tables to exist. On a file that still has these indices
// the statements fail, so dropIndices has to come first when they are to be built again.
bool ZelMediaDb::createIndices()
{
    Logger::message(QStringLiteral("Creating indices..."));
    bool ok = true;
    for (const char *statement : CREATE_INDICES)
        ok = executeStatement(QString::fromUtf8(statement)) && ok;
    return ok;
}

// Drops every index an explicit CREATE INDEX has made, whatever its name. A failed drop does not
// stop the others, but it makes the result false.
bool ZelMediaDb::dropIndices()
{
    QSqlQuery query = prepare(QStringLiteral("select name from sqlite_master where type = 'index';"));
    // The names are copied into a list before the first drop, so the loop does not step through
    // the catalogue while its own statements are changing it.
    const QStringList names = getStrings(query);
    bool ok = true;
    int count = 0;
    for (const QString &name : names) {
        // SQLite makes these indices itself to enforce UNIQUE and PRIMARY KEY constraints and
        // refuses to drop them. Track_Failures has one for its unique idTrack; trying it would
        // turn the result false on every run.
        if (name.contains(QLatin1String("sqlite_autoindex")))
            continue;
        // The name comes from the file's own catalogue; quoted as an
        // identifier all the same.
        QString quoted = name;
        // Inside a quoted SQL identifier a double quote is written twice: an index named a"b is
        // dropped as "a""b".
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        ok = executeStatement(QStringLiteral("drop index \"%1\";").arg(quoted)) && ok;
        ++count;
    }
    Logger::message(QStringLiteral("%1 indices has been dropped").arg(count));
    return ok;
}

// Turns the flat name list into a tree of two levels. An entry with "*" becomes a top genre, and
// the entries after it become its children until the next "*". If "*Classical" is stored with id
// 1, "Symphonies" and the names after it get parent 1, up to "*Alternative", which starts the next
// group.
bool ZelMediaDb::fillDefaultGenres()
{
    Logger::message(QStringLiteral("Filling default genres..."));
    bool ok = true;
    // The value -1 stands for no parent, as in the default of GenreTree.idParent. The list opens
    // with a "*" entry, so it is replaced before the first child is stored.
    qint64 topGenre = -1;
    for (const QString &entry : defaultGenreList()) {
        if (entry.isEmpty())
            continue;
        // Unlike the table and index loops, this one ends at the first failure. After a failed top
        // genre there would be no valid parent id for the children that follow.
        if (!ok)
            break;
        if (entry.startsWith(QLatin1Char('*'))) {
            // The second argument is the parent id, so -1 puts the genre at the top level; mid(1)
            // cuts off the "*".
            ZelGenre genre(-1, -1, entry.mid(1));
            ok = insertGenre(genre);
            // Relies on insertGenre having written the id of the new row into the object. After a
            // failed insert the value is not used, since the next round leaves the loop.
            topGenre = genre.id;
        } else {
            // Names are not compared here, so one that occurs in several groups is passed on each
            // time with its own parent: "Fusion" goes in once under Jazz and once under Rock.
            ZelGenre genre(-1, topGenre, entry);
            ok = insertGenre(genre);
        }
    }
    // Also carries a failure of the last entry, "*Other", which no further round of the loop would
    // notice.
    return ok;
}
