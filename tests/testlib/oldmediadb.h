/*
 * Builds SQLite files with an older table layout through a Qt SQL connection that OldMediaDb
 * registers under a generated name. A test constructs the object with a file path, calls one of
 * the two createSchema functions on the empty file, then plants its rows with exec(). The schema
 * functions assemble CREATE statements and hand them to execAll(), which passes them one by one to
 * exec(). Failures from any of these end in fail(), so one look at ok() after a series of calls
 * tells whether all of it worked. Destroying the object closes the file and gives up the
 * connection name.
 */
#ifndef OLDMEDIADB_H
#define OLDMEDIADB_H

// Database files as older versions of the server left them, made at test time
// for the upgrade tests. The layouts follow from the upgrade steps: what a
// step adds was not there before it, what a step rebuilds was in its earlier
// form. Tables that no step has touched since are taken from a new file.

#include "zelmediadb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

// The object holds the connection's name, not a QSqlDatabase member: a handle still alive when
// removeDatabase() runs would make Qt warn that the connection is in use. Functions that need the
// connection look it up by m_name.
class OldMediaDb
{
public:
    // Opens (creating) the file at path on a connection of its own, with
    // foreign keys on as the server has them.
    explicit OldMediaDb(const QString &path)
        : m_name(QStringLiteral("oldmediadb_%1").arg(++counter()))
    {
        // This local handle is gone when the constructor returns; the connection itself stays
        // registered under m_name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        m_ok = db.open();
        // SQLite keeps this setting per connection and does not store it in the file, so it has to
        // be set here, before rows are written. If open() failed, this statement fails too and
        // lastError() then names it.
        exec(QStringLiteral("pragma foreign_keys = on"));
    }

    ~OldMediaDb()
    {
        // The false asks for the connection without opening it again. The temporary handle dies at
        // the end of this statement, which must come before removeDatabase() in the next one.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // A copy would share m_name, and the first of the two destroyed would remove the connection
    // from under the other.
    OldMediaDb(const OldMediaDb &) = delete;
    OldMediaDb &operator=(const OldMediaDb &) = delete;

    // Starts as the result of open() and stays false after the first failure; a later statement
    // that succeeds does not set it back.
    bool ok() const { return m_ok; }
    // The latest failure as "statement: database message". It is empty until something fails and
    // is not cleared by a later success.
    QString lastError() const { return m_lastError; }

    // Runs a statement with positional values; a failure clears ok() and
    // keeps the message.
    bool exec(const QString &statement, const QVariantList &values = {})
    {
        // The query is local, so its hold on the connection ends with the call and does not
        // outlast the object.
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        // SQLite compiles the statement here against the present schema, so a syntax error or an
        // insert into a missing table is reported at this point, before any value is bound.
        if (!query.prepare(statement)) {
            fail(statement, query);
            return false;
        }
        // Values fill the "?" marks from left to right; an invalid QVariant is stored as NULL.
        for (const QVariant &value : values)
            query.addBindValue(value);
        // Errors that depend on the data show up here, such as a NULL in a NOT NULL column or a
        // foreign key without its parent row.
        if (!query.exec()) {
            fail(statement, query);
            return false;
        }
        return true;
    }

    // Stops at the first failure. There is no transaction around the list, so the tables made
    // before the failing statement remain in the file. An empty list counts as success.
    bool execAll(const QStringList &statements)
    {
        for (const QString &statement : statements) {
            if (!exec(statement))
                return false;
        }
        return true;
    }

    // The schema of version "2011.03.15", the oldest that can be upgraded.
    bool createSchema_2011_03_15()
    {
        // Tables come before the indexes because CREATE INDEX needs its table to exist. Rows for
        // this schema must leave out later columns such as Library.Deleted, Album.Path and
        // Track.Modified. A track without an album needs an explicit NULL in idAlbum: leaving the
        // column out stores the default -1, which the foreign key refuses unless an album has that
        // id.
        return execAll({
            nameTable(QStringLiteral("Artist")),
            nameTable(QStringLiteral("Composer")),
            nameTable(QStringLiteral("Grouping")),
            QStringLiteral(
                "CREATE TABLE GenreTree ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "Name VARCHAR( 256 ) NOT NULL, Template VARCHAR, idParent INTEGER NOT NULL DEFAULT ( -1 ) )"),
            QStringLiteral("CREATE TABLE Library ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Name VARCHAR( 255 ) NOT NULL, Path VARCHAR( 2500 ) NOT NULL, "
                           "Active INTEGER( 1 ) NOT NULL DEFAULT ( 1 ) )"),
            QStringLiteral(
                "CREATE TABLE Album ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "Name VARCHAR( 256 ) NOT NULL, Template VARCHAR( 256 ), ReleaseDate DATETIME, "
                "TracksTotal INTEGER, DiscsTotal INTEGER, Year INTEGER, Compilation INTEGER( 1 ) NOT NULL )"),
            // ScalledFileName is declared without NOT NULL so that a test can
            // plant the damaged row that makes the rebuild of 2011.06.24 fail.
            QStringLiteral("CREATE TABLE CoverArt ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "FileName VARCHAR NOT NULL, ScalledFileName VARCHAR, "
                           "idAlbum INTEGER NOT NULL DEFAULT ( -1 ) REFERENCES Album ( id ) "
                           "ON DELETE CASCADE ON UPDATE RESTRICT )"),
            QStringLiteral(
                "CREATE TABLE Track ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "idLibrary INTEGER NOT NULL DEFAULT ( -1 ) REFERENCES Library ( id ) "
                "ON DELETE CASCADE ON UPDATE RESTRICT, "
                "idAlbum INTEGER( 10 ) DEFAULT ( -1 ) REFERENCES Album ( id ) "
                "ON DELETE CASCADE ON UPDATE RESTRICT, "
                "FileName VARCHAR( 255 ) NOT NULL, FilePath VARCHAR( 2500 ) NOT NULL, "
                "Added DATETIME NOT NULL, Title VARCHAR( 255 ) NOT NULL, Duration UNSIGNED INT NOT NULL, "
                "TrackNumber UNSIGNED INT( 3 ) NOT NULL, DiscNumber UNSIGNED INT( 3 ) NOT NULL, "
                "BPM UNSIGNED INT( 4 ) NOT NULL, SampleRate UNSIGNED INT( 8 ) NOT NULL, "
                "BitsPerSample UNSIGNED INT( 4 ) NOT NULL, Active UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 1 ), "
                "Deleted UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 0 ) )"),
            linkTable(QStringLiteral("Track_Genre"), QStringLiteral("idGenre"), QStringLiteral("GenreTree")),
            linkTable(QStringLiteral("Track_Artist"), QStringLiteral("idArtist"), QStringLiteral("Artist")),
            linkTable(
                QStringLiteral("Track_Composer"), QStringLiteral("idComposer"), QStringLiteral("Composer")),
            linkTable(
                QStringLiteral("Track_Grouping"), QStringLiteral("idGrouping"), QStringLiteral("Grouping")),
            ZelMediaDb::createTableStatement(QStringLiteral("Album_Artist")),
            // The category tree was kept in the file then.
            QStringLiteral("CREATE TABLE CategoryTree ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Name VARCHAR, idParent INTEGER )"),
            QStringLiteral(
                "CREATE TABLE CategoryTreeClassic ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "Name VARCHAR, idParent INTEGER )"),
            QStringLiteral("CREATE TABLE CategoryTreeGenres ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Name VARCHAR, idParent INTEGER )"),
            QStringLiteral("CREATE INDEX ArtistTemplate ON Artist ( Template )"),
            QStringLiteral("CREATE INDEX GenreTreeTemplate ON GenreTree ( Template )"),
            QStringLiteral("CREATE INDEX TrackAlbum ON Track ( idAlbum )"),
            QStringLiteral("CREATE INDEX CategoryTreeParent ON CategoryTree ( idParent )"),
        });
    }

    // The schema of version "2012.04.23" as the upgrades left it: columns that
    // steps added sit at the end of their tables, Track_Artist follows a
    // changed track id, the playing statistics are there and Track_Failures
    // is not yet.
    bool createSchema_2012_04_23()
    {
        // Track_Artist may name Artist before that table exists, since SQLite looks for the parent
        // table when rows change and not at CREATE TABLE. Unlike the one-artist link of the older
        // schema, deleting an artist here empties its slot and keeps the track's row.
        QStringList statements = {
            QStringLiteral("CREATE TABLE Library ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                           "Name VARCHAR( 255 ) NOT NULL, Path VARCHAR( 2500 ) NOT NULL, "
                           "Active INTEGER( 1 ) NOT NULL DEFAULT ( 1 ), Deleted INTEGER DEFAULT (0) )"),
            QStringLiteral(
                "CREATE TABLE Album ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "Name VARCHAR( 256 ) NOT NULL, Template VARCHAR( 256 ), ReleaseDate DATETIME, "
                "TracksTotal INTEGER, DiscsTotal INTEGER, Year INTEGER, Compilation INTEGER( 1 ) NOT NULL, "
                "Gapless INTEGER DEFAULT (0), Path VARCHAR(2500) DEFAULT(''), "
                "idLibrary INTEGER REFERENCES Library ( id ) ON DELETE CASCADE ON UPDATE RESTRICT )"),
            QStringLiteral(
                "CREATE TABLE Track ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                "idLibrary INTEGER NOT NULL DEFAULT ( -1 ) REFERENCES Library ( id ) "
                "ON DELETE CASCADE ON UPDATE RESTRICT, "
                "idAlbum INTEGER( 10 ) DEFAULT ( -1 ) REFERENCES Album ( id ) "
                "ON DELETE CASCADE ON UPDATE RESTRICT, "
                "FileName VARCHAR( 255 ) NOT NULL, FilePath VARCHAR( 2500 ) NOT NULL, "
                "Added DATETIME NOT NULL, Title VARCHAR( 255 ) NOT NULL, Duration UNSIGNED INT NOT NULL, "
                "TrackNumber UNSIGNED INT( 3 ) NOT NULL, DiscNumber UNSIGNED INT( 3 ) NOT NULL, "
                "BPM UNSIGNED INT( 4 ) NOT NULL, SampleRate UNSIGNED INT( 8 ) NOT NULL, "
                "BitsPerSample UNSIGNED INT( 4 ) NOT NULL, Active UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 1 ), "
                "Deleted UNSIGNED INT( 1 ) NOT NULL DEFAULT ( 0 ), Size UNSIGNED INT( 10 ) DEFAULT (0), "
                "NeedToUpdate INTEGER(1) NOT NULL DEFAULT(0), Modified DATETIME )"),
            QStringLiteral(
                "CREATE TABLE Track_Artist ( "
                "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
                "idArtist1 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
                "idArtist2 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
                "idArtist3 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
                "idArtist4 INTEGER REFERENCES Artist ( id ) ON DELETE SET NULL ON UPDATE CASCADE, "
                "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )"),
            QStringLiteral("CREATE TABLE TrackPlayingStatistics ( "
                           "id INTEGER PRIMARY KEY NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON "
                           "UPDATE CASCADE, "
                           "LastPlayed DATETIME NOT NULL, TimesPlayed INTEGER NOT NULL )"),
        };
        // These definitions come from ZelMediaDb, so changing one there changes this old layout as
        // well. A table whose form an upgrade step starts to alter has to move out of this list
        // and be spelled out above in its earlier form.
        for (const char *table : { "Artist", "Composer", "GenreTree", "Grouping", "CoverArt", "Conductor",
                 "Orchestra", "Instrument", "Playlist", "Radio", "Track_Genre", "Track_Composer",
                 "Track_Conductor", "Track_Grouping", "Track_Instrument", "Track_Orchestra", "Album_Artist",
                 "PlaylistEntry", "RadioInfo", "NetworkShare" })
            statements.append(ZelMediaDb::createTableStatement(QString::fromUtf8(table)));
        return execAll(statements);
    }

private:
    // A static inside the function needs no definition in a source file and is shared by all files
    // that include this header. The first object gets "oldmediadb_1", the next "oldmediadb_2", so
    // two databases open at once do not replace each other's connection.
    static int &counter()
    {
        static int value = 0;
        return value;
    }

    // Table names cannot be bound as "?" values, hence the text substitution.
    static QString nameTable(const QString &table)
    {
        return QStringLiteral("CREATE TABLE %1 ( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                              "Name VARCHAR( 256 ) NOT NULL, Template VARCHAR( 256 ) )")
            .arg(table);
    }

    // With idTrack alone as the key, a track holds one link: inserting (7, 1) and then (7, 2)
    // leaves just (7, 2), without an error. RESTRICT on update refuses a new id for a track while
    // a link row points to it.
    static QString linkTable(const QString &table, const QString &column, const QString &target)
    {
        return QStringLiteral(
            "CREATE TABLE %1 ( "
            "idTrack INTEGER NOT NULL REFERENCES Track ( id ) ON DELETE CASCADE ON UPDATE RESTRICT, "
            "%2 INTEGER NOT NULL REFERENCES %3 ( id ) ON DELETE CASCADE ON UPDATE CASCADE, "
            "PRIMARY KEY ( idTrack ) ON CONFLICT REPLACE )")
            .arg(table, column, target);
    }

    // Must be called while the failed query is still alive, because the message is read from it.
    void fail(const QString &statement, const QSqlQuery &query)
    {
        m_ok = false;
        m_lastError = statement + QStringLiteral(": ") + query.lastError().text();
    }

    QString m_name;
    bool m_ok = false;
    QString m_lastError;
};

#endif // OLDMEDIADB_H
