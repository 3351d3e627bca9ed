#ifndef ZELMEDIADB_H
#define ZELMEDIADB_H

#include "zelcachedquery.h"
#include "zelmediadbinterface.h"
#include "zelnetworkshare.h"
#include "zelqueryresult.h"
#include "zelrecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <functional>
#include <memory>

class QMutex;
class ZelDataBase;
class ZelEditedListItem;
class ZelMediaDbCache;
class ZelGenre;
class ZelRowCursor;
class ZelSQLiteDataBase;
struct sqlite3;

// The server's database object. Every thread that uses the database makes its
// own ZelMediaDb, which owns one connection to appStoreDir() + "Corvane.sqlite".
// The main thread's object lives for the whole run; workers make one per task,
// scan or request. Failures are logged and answered as false, -1, a default
// record or an empty list; nothing here throws.
//
// The class is split over several source files by table group; keep each
// group below in its own section.
class ZelMediaDb : public ZelMediaDbInterface
{
public:
    // ---------------------------------------------------------------------
    // Construction, the file and its schema version (zelmediadb.cpp)
    // ---------------------------------------------------------------------

    // Schema versions are dates "yyyy.MM.dd", compared as text.
    static const QString CURRENT_VERSION; // "2012.07.12"
    static const QString OLDEST_VERSION; // "2011.03.15", the oldest that can be upgraded
    static const QString NO_VERSION; // "*init*", sorts before every date
    static const QString DATABASE_FILE_NAME; // "Corvane.sqlite"

    // Opens the file, creating it (tables, indices, default genres) when it is
    // new. The stored version is examined once per process and file: a file
    // without a usable version is moved aside to a dated backup, never deleted.
    // A failure is logged and leaves an object whose statements fail.
    ZelMediaDb();
    virtual ~ZelMediaDb();

    ZelMediaDb(const ZelMediaDb &) = delete;
    ZelMediaDb &operator=(const ZelMediaDb &) = delete;

    // appStoreDir() + "Corvane.sqlite".
    static QString databaseFilePath();

    // The version in the setting Database/Version; when absent, the key
    // Version of the older store (organisation "Corvane", application
    // "Database"), which is only read; NO_VERSION when neither holds one.
    static QString readVersion();
    // False, with an error line, when the settings store refused it.
    static bool writeVersion(const QString &version);

    bool isOpen() const;
    ZelDataBase *connection() const;
    // SQLite's handle of this object's connection, for a ZelRowCursor; null
    // while it is closed.
    sqlite3 *sqliteHandle() const;

    // ---------------------------------------------------------------------
    // Transactions and statement helpers (zelmediadb.cpp)
    // ---------------------------------------------------------------------

    bool beginTransaction();
    // Whether any connection of the process has a transaction open; optional
    // writes stay out of the way of a running batch.
    static bool isTransactionActive();
    // Whether this object's own connection has a transaction open (a failed
    // commit may or may not have ended it).
    bool hasOpenTransaction() const;
    // "begin exclusive": used by the start-up maintenance.
    bool beginLockedTransaction();
    bool commitTransaction();
    bool rollbackTransaction();

    // A forward-only query on this object's connection, prepared anew.
    QSqlQuery prepare(const QString &statement) const;
    // The same from the connection's pool of prepared statements, for the
    // statements a scan runs for every track (see ZelCachedQuery).
    ZelCachedQuery prepareCached(const QString &statement) const;

    // Logs a failed statement in four lines ("***** DB error *****", the
    // message, the statement with its bound values, "***** end of error
    // *****"); a query without an error logs nothing.
    static void reportError(const QSqlQuery &query);
    // How many failed statements reportError has logged on the calling
    // thread: a batch compares it before and after to learn whether the
    // database refused any of its writes (a value refused by this code, an
    // empty name say, is not counted).
    static quint64 refusedStatementCount();
    // The statement with every bound value written in its placeholder's place.
    // Values bound to credentials (":login", ":password" and the like) are
    // never written out.
    static QString boundQueryText(const QSqlQuery &query);

    // Executes a prepared and bound insert; the new row id, or -1 after the
    // error report.
    qint64 insertAndGetId(QSqlQuery &query);
    // The first column of every row as ids or texts. A query not yet executed
    // is executed first; a failure is reported and gives an empty list.
    static QList<qint64> getIds(QSqlQuery &query);
    static qint64 getFirstId(QSqlQuery &query, qint64 defaultValue);
    static QStringList getStrings(QSqlQuery &query);
    static QString getFirstString(QSqlQuery &query, const QString &defaultValue);
    // "delete from <table> where <keyColumn> = :id". Table and column are
    // names from this code, never from outside input.
    bool deleteById(const QString &table, const QString &keyColumn, qint64 id);

    // ---------------------------------------------------------------------
    // Look-ups by id and by value (zelmediadb_reads.cpp)
    // ---------------------------------------------------------------------

    // The record cache shared by every ZelMediaDb of the process
    // (ZelMediaDbCache::instance()), unless a test hands in one of its own.
    ZelMediaDbCache &cache() const;
    void setCache(ZelMediaDbCache *cache);

    // Records by id, answered from the cache once found. Nothing found, or a
    // failed statement, gives the type's default record (id -1) and caches
    // nothing; -1 runs no statement, and neither does an artist or instrument
    // id of 0 or below.
    ZelLibrary getLibrary(qint64 id) override;
    ZelTrack getTrack(qint64 id) override;
    ZelAlbum getAlbum(qint64 id) override;
    ZelArtist getArtist(qint64 id) override;
    ZelComposer getComposer(qint64 id) override;
    ZelGrouping getGrouping(qint64 id) override;
    ZelConductor getConductor(qint64 id) override;
    ZelOrchestra getOrchestra(qint64 id) override;
    ZelInstrument getInstrument(qint64 id) override;
    ZelCoverArt getCoverArt(qint64 id) override;
    ZelGenre getGenre(qint64 id) override;
    // With its entries in order-key order.
    ZelPlaylist getPlaylist(qint64 id) override;
    // With its whole genre record.
    ZelRadio getRadio(qint64 id) override;
    ZelRadioInfo getRadioInfo(qint64 idRadio) override;

    // One row of `table` whose `keyColumn` equals id, read without the cache;
    // the default record when there is none. Table and column are names from
    // this code. Instantiated for every record type with a row reader.
    template <typename T> T getById(const QString &table, const QString &keyColumn, qint64 id);

    // Look-ups by value: no cache, rows marked deleted included.
    // libraryId -1 searches every library.
    ZelTrack getTrackByFile(const QString &fileName, const QString &filePath, qint64 libraryId);
    // `path` is the whole file path (folder + "/" + name), compared exactly;
    // a libraryId of 0 or below searches every library.
    QList<qint64> getTrackIdsByFilePath(const QString &path, qint64 libraryId);
    QList<qint64> getRadioIdByUrl(const QString &url);
    // Matched by the name's template, so case, blanks and punctuation of the
    // name do not count.
    ZelAlbum findAlbumByPath(qint64 libraryId, const QString &name, const QString &path, bool compilation);
    ZelNetworkShare getNetworkShare(qint64 libraryId);

    // ---------------------------------------------------------------------
    // Lists of records by library and category (zelmediadb_lists.cpp)
    // ---------------------------------------------------------------------

    // idLibrary below 0 lists for every library, 0 or more for that one.
    // showUnused picks the whole table over the entries a live track uses;
    // with one library it has no effect (always that library's used entries).
    // The cursors read their rows as the consumer advances.
    ZelQueryResult<ZelLibrary> getLibraries(bool includeDeleted);
    // Ordered by parent id, then name.
    ZelQueryResult<ZelGenre> getGenres(qint64 idLibrary, bool showUnused);
    // Live tracks of libraries not marked deleted.
    ZelQueryResult<ZelTrack> getTracks(qint64 idLibrary);
    // The same tracks, in the same order, handed to `take` one at a time as
    // they are read straight from SQLite (the fast way for bulk reads: the
    // full dump, the start-up load). Each record is `take`'s to keep or move
    // from. False, after the error report, when the statement failed; the
    // tracks read before the failure were handed on.
    bool forEachTrack(qint64 idLibrary, const std::function<void(ZelTrack &)> &take);
    // From now on this connection reads the file through a memory map rather
    // than a system call per page: for a short-lived connection that reads
    // the whole file once (the full dump), whose page cache starts cold.
    // The map goes with the connection.
    void mapFileForReading();
    ZelQueryResult<ZelAlbum> getAlbums(qint64 idLibrary, bool showUnused);
    // Track artists, in any of the four slots.
    ZelQueryResult<ZelArtist> getArtists(qint64 idLibrary, bool showUnused);
    // Album artists of albums that have a live track.
    ZelQueryResult<ZelArtist> getAlbumArtistsUsed(qint64 idLibrary, bool showUnused);
    // The first artist of every live track of the album.
    ZelQueryResult<ZelArtist> getAlbumTrackArtists(qint64 idAlbum);
    ZelQueryResult<ZelComposer> getComposers(qint64 idLibrary, bool showUnused);
    ZelQueryResult<ZelGrouping> getGroupings(qint64 idLibrary, bool showUnused);
    ZelQueryResult<ZelConductor> getConductors(qint64 idLibrary, bool showUnused);
    ZelQueryResult<ZelOrchestra> getOrchestras(qint64 idLibrary, bool showUnused);
    ZelQueryResult<ZelInstrument> getInstruments(qint64 idLibrary, bool showUnused);
    ZelQueryResult<ZelCoverArt> getCoverArts();
    // Ids of the live tracks of libraries not marked deleted.
    QList<qint64> getTrackIds(qint64 idLibrary) override;
    // Every playlist with its entries, every station with its genre, the
    // share of every library that has one.
    QList<ZelPlaylist> getPlaylists() override;
    QList<ZelRadio> getRadios() override;
    QList<ZelNetworkShare> getNetworkShares();
    // Every distinct folder strictly below `folder` that holds a track.
    QStringList getTrackFolders(const QString &folder);

private:
    // Runs the list statement the library and flag pick (its "%1" filled with
    // T's column list) and hands out a cursor over it; a per-library
    // statement gets the id bound to ":idLibrary", or to ":idLibrary1" up to
    // ":idLibraryN" when libraryBinds is above 1.
    template <typename T>
    ZelQueryResult<T> listRecords(const QString &all, const QString &used, const QString &perLibrary,
        qint64 idLibrary, bool showUnused, int libraryBinds = 1);
    template <typename T> ZelQueryResult<T> listAll(const QString &statement);

    ZelMediaDbCache *m_cache = nullptr;

public:
    // ---------------------------------------------------------------------
    // Schema and default genre tree (zelmediadb_schema.cpp)
    // ---------------------------------------------------------------------

    bool createDatabase();
    bool createTables();
    bool createIndices();
    // Drops every index but SQLite's own ("sqlite_autoindex..."): used by the
    // schema upgrade before it creates the indices again.
    bool dropIndices();
    bool fillDefaultGenres();

    // The default genre list: a name beginning with "*" opens a top genre,
    // every other name is a child of the last top genre before it.
    static const QStringList &defaultGenreList();

    // The CREATE TABLE statement a new file uses for the table; empty for a
    // table a new file does not have.
    static QString createTableStatement(const QString &table);

    // ---------------------------------------------------------------------
    // Gapless switch, track failures, play statistics, orphan playlist
    // entries and library summaries (zelmediadb_services.cpp)
    // ---------------------------------------------------------------------

    // Sets bit value 4 of every album's Gapless when flags carry it, and
    // otherwise (0, or the settings' 8 "global switch off") keeps only the
    // album's own two bits; cached albums follow on success.
    bool makeAllGapless(int flags);

    // One failure per track: a second one for the same track replaces the
    // first.
    bool addTrackFailure(qint64 idTrack, const QString &description);
    bool eraseTrackFailures(qint64 idTrack);
    bool eraseAllTrackFailures();
    // Each record carries its track id and description only.
    QList<ZelTrackFailure> getAllTrackFailures();

    // Counts one more play of the track; only files upgraded from before
    // 2011.06.01 have the table, elsewhere both statements are reported.
    void updatePlayingStatistics(qint64 idTrack);

    // Removes playlist entries whose track is gone or marked deleted and those
    // whose station is gone; with removeEmptyPlaylists also every playlist
    // left without an entry. Cached playlists are dropped.
    void removeOrphanPlaylistEntries(bool removeEmptyPlaylists);

    // The summary of one library (idLibrary above 0) or of every library not
    // marked deleted: header "Tracks", "Artists", "Albums", "Path to library"
    // (translated), and one row per library of its name, the three counts of
    // live tracks, artists and albums ("-1" when a count failed) and its
    // path. Always true.
    bool getLibrarySummary(qint64 idLibrary, QStringList &header, QList<QStringList> &rows);
    // Live tracks of the library, or of every library when idLibrary is
    // negative; 0 when the count fails.
    qint64 getTrackCount(qint64 idLibrary);

    // ---------------------------------------------------------------------
    // Full track records and storing them (zelmediadb_fullinfo.cpp)
    // ---------------------------------------------------------------------

    // The track read again by its id (the rest of the given record is not
    // used) with its album, library, artists (one per slot), album artist,
    // composer, grouping, conductor, orchestra, cover arts, instruments (only
    // those the track has, no empty slots) and genre path (top-level genre first), all through the
    // cached look-ups. What is not found stays a record with id -1 or an
    // empty list.
    ZelFullTrackInfo getFullTrackInfo(const ZelTrack &track);
    // The same as ids; the track, album and library ids are the given
    // record's own, not read again.
    ZelTrackLinks getTrackLinks(const ZelTrack &track);
    // One record per row of the cursor from its current row on (it is not
    // rewound).
    QList<ZelFullTrackInfo> getFullTrackInfos(ZelQueryResult<ZelTrack> tracks);
    QList<ZelTrackLinks> getTrackLinksList(ZelQueryResult<ZelTrack> tracks);
    // The same for tracks already read: each record equals getTrackLinks of
    // its track, but what the cache holds is read under one lock per batch
    // of tracks, and only what it lacks is looked up one by one.
    QList<ZelTrackLinks> getTrackLinksList(const QList<ZelTrack> &tracks);
    // Fills in the links of records that carry their track's own ids
    // (idTrack, idAlbum, idLibrary), as getTrackLinksList does.
    void fillTrackLinks(QList<ZelTrackLinks> &links);
    // The same from the cache alone, under one read lock and without a
    // statement, so any thread may call it: false, with the records left
    // half filled, when a link of one of them is not cached (fillTrackLinks
    // then looks it up).
    static bool fillCachedTrackLinks(const ZelMediaDbCache &cache, QList<ZelTrackLinks> &links);

    // Stores the whole info and every link of its track and album, changing
    // it in place (ids written back, each genre replaced by the stored one).
    // Every step runs whatever the earlier ones answered; false when the
    // album, track, album artist, a named artist or instrument, or any link
    // write but the genre's failed. The library and cover arts are not
    // written. Begins no transaction.
    bool updateFullTrackInfo(ZelFullTrackInfo &info);
    // Stores each record in order (results ignored) and answers the id each
    // holds afterwards, -1 for one that could not be stored as new.
    QList<qint64> updateArtistList(QList<ZelArtist> &artists);
    QList<qint64> updateInstrumentList(QList<ZelInstrument> &instruments);

    // ---------------------------------------------------------------------
    // Storing records (zelmediadb_stores.cpp)
    // ---------------------------------------------------------------------

    // One store per record type: a record whose id is -1 or names no row is
    // inserted (the new id written back, -1 when refused or failed), any
    // other is updated. The cache follows each write only when it succeeded.
    // None of them begins a transaction: callers wrap batches in their own.

    // An empty name is stored as "Root".
    bool updateLibrary(ZelLibrary &library);
    bool insertLibrary(ZelLibrary &library);
    // A track marked deleted leaves the cache.
    bool updateTrack(ZelTrack &track);
    // Refuses a negative library id or an empty file path or name; a missing
    // Added time becomes now.
    bool insertTrack(ZelTrack &track);
    // Writes one column of a stored row and nothing else, for writers whose
    // copy of the track was read a while ago: an edit stored meanwhile keeps
    // its other columns, and a track removed meanwhile stays removed (a
    // missing row is no failure). A value equal to the stored one writes
    // nothing. False only when the statement failed.
    bool updateTrackSize(qint64 idTrack, qint64 size);
    // Marks every field of the file as due (markTrackForWriteBack with
    // writeBackEverything), or clears the mark, whatever it holds.
    bool setTrackNeedToUpdate(qint64 idTrack, bool needToUpdate);
    // The tag write-back's mark. The NeedToUpdate column holds, beside the
    // flag a track record shows (not 0), which fields of the file are due
    // (the low 32 bits, flags of the tag layer; writeBackEverything, the 1
    // that older files and markers without a list hold, means every field)
    // and how often the track has been marked (the bits above), so that a
    // writer clears only the mark whose values it has written: an edit
    // stored while the file was being written stays due.
    static constexpr quint32 writeBackEverything = 1;
    // The flag of the album's cover picture alone (ZelTagFields::Cover): the
    // mark of a track whose file holds no picture of the album's cover.
    static constexpr quint32 writeBackCover = 0x40000;
    // Adds fields to the track's mark; no fields change nothing. False only
    // when the statement failed.
    bool markTrackForWriteBack(qint64 idTrack, quint32 fields);
    // The mark as stored, 0 when the track is not due (or not stored).
    qint64 trackWriteBackMark(qint64 idTrack);
    // Clears the mark when it is still the one read; true when it was.
    bool clearTrackWriteBack(qint64 idTrack, qint64 mark);
    // The record a look-up would read back after the track was written, or
    // false when that cannot be told without reading it (then the cache
    // keeps no copy).
    static bool storedTrackForm(const ZelTrack &track, ZelTrack &stored);
    // Writes nothing when the stored album is equal in every field. A
    // compilation loses its album artist.
    bool updateAlbum(ZelAlbum &album);
    bool insertAlbum(ZelAlbum &album);

    // Names are matched by their template: storing a new record whose
    // template is already stored renames that row to the record's spelling
    // and keeps its id. The inserts answer false without inserting when the
    // template exists, leaving that row's id in the record.
    bool updateArtist(ZelArtist &artist);
    bool insertArtist(ZelArtist &artist);
    bool updateComposer(ZelComposer &composer);
    bool insertComposer(ZelComposer &composer);
    bool updateGrouping(ZelGrouping &grouping);
    bool insertGrouping(ZelGrouping &grouping);
    bool updateConductor(ZelConductor &conductor);
    bool insertConductor(ZelConductor &conductor);
    bool updateOrchestra(ZelOrchestra &orchestra);
    bool insertOrchestra(ZelOrchestra &orchestra);
    bool updateInstrument(ZelInstrument &instrument);
    bool insertInstrument(ZelInstrument &instrument);

    bool updateCoverArt(ZelCoverArt &cover);
    // Deletes the album's other cover arts first: an album keeps one.
    bool insertCoverArt(ZelCoverArt &cover);

    bool updateGenre(ZelGenre &genre);

    // Rewrites every entry, numbered 0, 1, 2... in list order.
    bool updatePlaylist(ZelPlaylist &playlist);
    bool insertPlaylist(ZelPlaylist &playlist);
    bool insertPlaylistEntry(const ZelPlaylistEntry &entry, qint64 idPlaylist, int orderKey);

    // The station's genre is replaced by the top-level genre of its name,
    // found or created.
    bool updateRadio(ZelRadio &radio);
    bool insertRadio(ZelRadio &radio);
    // Replaces the station's information row.
    bool updateRadioInfo(ZelRadioInfo &info);
    bool insertRadioInfo(ZelRadioInfo &info);

    // Replaces the library's share row, the delete and the insert together
    // or neither. The password is stored sealed with this installation's key
    // (ZelSecretBox); without a key nothing is changed. A password that could
    // not be opened when it was read is written back as it was stored.
    bool updateNetworkShare(ZelNetworkShare &share);
    bool insertNetworkShare(ZelNetworkShare &share);

private:
    // Puts a track just inserted into the cache as the file holds it, with
    // no links.
    void cacheNewTrack(const ZelTrack &track);
    // Whether the track was inserted in this object's open transaction and
    // has had no row of the link table of this cache member written since;
    // the answer is true only once per track and table.
    bool takeLinkless(qint64 idTrack, const void *member);
    // Tracks inserted in the open transaction, with a bit per link table
    // (see takeLinkless) they still have no row in. Until the transaction
    // ends no other connection can write, and rows of link tables are
    // written only by setSingleLink and setSlotLinks, so a delete of such
    // a track's old row would find nothing.
    QHash<qint64, quint8> m_linklessTracks;
    // The value the Password column gets: the sealed password, or the text
    // stored before when it could not be opened. False when no key is to be
    // had; nothing may be stored then.
    static bool sharePasswordValue(const ZelNetworkShare &share, QVariant &value);
    bool insertShareRow(ZelNetworkShare &share, const QVariant &password);

public:
    // Inserts the genre as a new row (no look-up for an existing one) and
    // writes the new id into it, -1 when refused (empty name) or failed.
    bool insertGenre(ZelGenre &genre);

    // ---------------------------------------------------------------------
    // Tracks by category member (zelmediadb_members.cpp)
    // ---------------------------------------------------------------------
    // The live tracks (Deleted = 0) linked to one member, of one library or,
    // for a library id below 0, of all. These never use the cache: each call
    // runs its own statement and hands back a cursor over it (empty after a
    // failure, which is reported).

    // Tracks naming the artist in any of their four artist slots, or whose
    // album has the artist as album artist; every live track for an id below 0.
    ZelQueryResult<ZelTrack> getTracksByArtist(qint64 idArtist, qint64 idLibrary);
    ZelQueryResult<ZelTrack> getTracksByComposer(qint64 idComposer, qint64 idLibrary);
    ZelQueryResult<ZelTrack> getTracksByGenre(qint64 idGenre, qint64 idLibrary);
    ZelQueryResult<ZelTrack> getTracksByGrouping(qint64 idGrouping, qint64 idLibrary);
    ZelQueryResult<ZelTrack> getTracksByConductor(qint64 idConductor, qint64 idLibrary);
    ZelQueryResult<ZelTrack> getTracksByOrchestra(qint64 idOrchestra, qint64 idLibrary);
    // Any of the four instrument slots; every live track for an id below 0.
    ZelQueryResult<ZelTrack> getTracksByInstrument(qint64 idInstrument, qint64 idLibrary);
    // Ordered by ascending modification time when asked.
    ZelQueryResult<ZelTrack> getTrackFromAlbum(qint64 idAlbum, qint64 idLibrary, bool orderByModified);
    // Live tracks whose tags must be written back to their files.
    ZelQueryResult<ZelTrack> getTracksToUpdate(qint64 idLibrary);
    // The genres directly below the parent; -1 gives the top-level genres.
    ZelQueryResult<ZelGenre> getGenreChildren(qint64 idParent);

    // ---------------------------------------------------------------------
    // Link look-ups and the link cache (zelmediadb_links.cpp)
    // ---------------------------------------------------------------------
    // Each look-up probes the cache, and on a miss runs one statement on this
    // object's connection and remembers the answer, a missing link included
    // (-1 or an empty list), until a write changes it. A statement that fails
    // is reported and answered as "no link" without being remembered, so the
    // next look-up asks the file again.

    // The track's four artist (instrument) slots in order, -1 for an empty
    // slot; an empty list when the track has no such row.
    QList<qint64> getTrackArtistIds(qint64 idTrack) override;
    QList<qint64> getTrackInstrumentIds(qint64 idTrack) override;
    QList<qint64> getAlbumCoverArtIds(qint64 idAlbum) override;
    qint64 getAlbumArtistId(qint64 idAlbum) override;
    qint64 getTrackComposerId(qint64 idTrack) override;
    qint64 getTrackConductorId(qint64 idTrack) override;
    qint64 getTrackOrchestraId(qint64 idTrack) override;
    qint64 getTrackGenreId(qint64 idTrack) override;
    qint64 getTrackGroupingId(qint64 idTrack) override;
    // From the track record (cached once found); -1 for an unknown track.
    qint64 getTrackAlbumId(qint64 idTrack) override;
    qint64 getTrackLibraryId(qint64 idTrack) override;
    // Top-level genre first, the track's own genre last. A parent chain that
    // runs into itself (a damaged file) is cut where it repeats, with an
    // error line.
    QList<qint64> getTrackGenrePathIds(qint64 idTrack) override;

    // The linked records themselves; id -1 (or an empty result) for none.
    ZelArtist getAlbumArtist(qint64 idAlbum);
    // One record per slot, empty slots as artists with id -1.
    ZelQueryResult<ZelArtist> getTrackArtists(qint64 idTrack);
    ZelComposer getTrackComposer(qint64 idTrack);
    ZelConductor getTrackConductor(qint64 idTrack);
    ZelOrchestra getTrackOrchestra(qint64 idTrack);
    // One record per slot, empty slots as instruments with id -1.
    ZelQueryResult<ZelInstrument> getTrackInstruments(qint64 idTrack);
    ZelGenre getTrackGenre(qint64 idTrack);
    ZelGrouping getTrackGrouping(qint64 idTrack);
    ZelQueryResult<ZelCoverArt> getAlbumCoverArts(qint64 idAlbum);
    // The cover arts of the track's album.
    ZelQueryResult<ZelCoverArt> getTrackCoverArts(qint64 idTrack);

    // Loads every link table and every live track into the cache, holding
    // its write lock throughout so no look-up sees it half loaded. Called
    // once at start-up, before other threads use the database.
    void prepareCaches();

    // ---------------------------------------------------------------------
    // Link-table writes (zelmediadb_linkwrites.cpp)
    // ---------------------------------------------------------------------
    // Each replaces the owner's link row (the old row is deleted, then the new
    // one inserted when the linked id is above 0) and keeps the cache in step.
    // True when every statement that ran succeeded. A linked id of 0 or less
    // means "no link". Delete and insert are not atomic by themselves: callers
    // that need them so run them inside a transaction.

    // False at once for a negative album id.
    bool setAlbumArtist(qint64 idAlbum, qint64 idArtist);
    bool setTrackComposer(qint64 idTrack, qint64 idComposer);
    bool setTrackGenre(qint64 idTrack, qint64 idGenre);
    bool setTrackGrouping(qint64 idTrack, qint64 idGrouping);
    bool setTrackConductor(qint64 idTrack, qint64 idConductor);
    bool setTrackOrchestra(qint64 idTrack, qint64 idOrchestra);
    // The first four ids fill the four slots (0 or less: an empty slot); an
    // empty list leaves the track without a row.
    bool setTrackArtists(qint64 idTrack, const QList<qint64> &idArtists);
    bool setTrackInstruments(qint64 idTrack, const QList<qint64> &idInstruments);

private:
    // Part of prepareCaches(): every genre, and every album's cover art ids;
    // the caller holds the cache's write lock.
    void loadGenresAndCovers(ZelMediaDbCache &cache);
    // Load one link table into one cache member; the caller holds the cache's
    // write lock. False when the table could not be read (nothing loaded).
    // Member: a QHash or a ZelLinkMember of that value.
    template <typename Member> bool fillLinkTableCache(const QString &table, Member &member);
    template <typename Member> bool fillMultyLinkTableCache(const QString &table, Member &member);
    // Logs a failed cursor like reportError; a cursor without an error logs
    // nothing.
    static void reportError(const ZelRowCursor &cursor);
    template <typename Member>
    bool setSingleLink(const QString &table, const QString &ownerColumn, const QString &linkedColumn,
        Member &member, qint64 idOwner, qint64 idLinked);
    template <typename Member>
    bool setSlotLinks(const QString &table, const QString &slotColumn, Member &member, qint64 idTrack,
        const QList<qint64> &ids);

public:
    // ---------------------------------------------------------------------
    // Schema upgrade ladder (zelmediadb_upgrade.cpp)
    // ---------------------------------------------------------------------

    // Brings a file of an older schema version to CURRENT_VERSION, one dated
    // step after another. Each step is all or nothing: a step that fails is
    // rolled back and the ladder stops there, with the version of the last
    // step that succeeded stored, so the next start resumes at the failed
    // step. Inside a transaction of this object the versions are stored only
    // once it commits. Answers whether every step succeeded (true also when
    // there was nothing to do, or the file is newer than this program).
    bool upgradeDatabase();

    // ---------------------------------------------------------------------
    // Start-up maintenance (zelmediadb_maintenance.cpp)
    // ---------------------------------------------------------------------

    // Once per start, on the main thread's object before anything else uses
    // the database: the summary, then in one exclusive transaction the
    // upgrade, the orphan clean-up and the sanity check. Answers false when
    // any of them failed; what succeeded is committed all the same, unless an
    // upgrade step could not be undone, which rolls everything back. When the
    // exclusive transaction is refused nothing runs and the answer is false.
    bool serviceDatabase();
    bool cleanOrphans();
    // Reports anomalies in the log; repairs nothing.
    bool checkSanity();
    void logSummary();

    // ---------------------------------------------------------------------
    // Editing tag-value lists (zelmediadb_listedit.cpp)
    // ---------------------------------------------------------------------

    // The kinds of tag-value lists: "artist", "composer", "grouping",
    // "conductor", "orchestra", "instrument" and "genre".
    static const QStringList &listKinds();

    // Every entry of the kind's table; for "genre" each top genre followed by
    // its sub-genres by name. An unknown kind is refused with an error line.
    QList<ZelEditedListItem> getListEntries(const QString &kind);

    // The tracks that the tree files under an entry of a kind: those that
    // name it in any slot, for an artist also those of the albums whose album
    // artist it is, for a genre also those of its sub-genres at any depth.
    // A track may be listed twice; an unknown kind lists none.
    QList<qint64> getTracksOfListEntry(const QString &kind, qint64 id);

    // Applies an edited list in order: deletes, renames (merging entries that
    // then share a name template, and their track links, into the edited
    // one) and additions (the ids of added genres are written back into
    // items). Every track whose entry changed, or was merged away, is taken
    // out of the published category tree first; the answer holds their ids
    // so the caller puts them back once its transaction has committed.
    // Runs inside the caller's transaction. An unknown kind is refused with
    // an error line and changes nothing.
    QSet<qint64> changeListEntry(const QString &kind, QList<ZelEditedListItem> &items);

protected:
    // Held for the whole of every construction and of the schema upgrade.
    // Not recursive: nothing under it may construct a ZelMediaDb.
    static QMutex &constructionMutex();

private:
    // Prepares, executes and reports one statement; whether it succeeded.
    bool executeStatement(const QString &statement);
    // The stored version is examined once per process for each file path;
    // false when the file cannot be used (it could not be moved aside).
    static bool checkStoredVersionOnce(const QString &path);
    static bool moveFileAside(const QString &path);
    void openConnection(const QString &path);
    bool hasSchema();
    void createNewFile();
    // Stores a schema version reached by the upgrade: at once outside a
    // transaction, else when this object's transaction commits, so a stored
    // version never runs ahead of what the file holds.
    void stampVersion(const QString &version);

    QString m_pendingVersion;
    // Set when a part of the open transaction failed and could not be undone
    // on its own: the transaction may then only be rolled back.
    bool m_mustRollBack = false;

    std::unique_ptr<ZelSQLiteDataBase> m_database;

public:
    // ---------------------------------------------------------------------
    // Name templates and find-or-create (zelmediadb_names.cpp)
    // ---------------------------------------------------------------------

    // The stored entry whose name has the template of the record's name, or,
    // with create set, a new one. A name without letters or digits is refused
    // with an error line. A result with id -1 was neither found nor created.
    ZelArtist findOrCreateArtist(const ZelArtist &artist, bool create);
    ZelComposer findOrCreateComposer(const ZelComposer &composer, bool create);
    ZelGrouping findOrCreateGrouping(const ZelGrouping &grouping, bool create);
    ZelConductor findOrCreateConductor(const ZelConductor &conductor, bool create);
    ZelOrchestra findOrCreateOrchestra(const ZelOrchestra &orchestra, bool create);
    ZelInstrument findOrCreateInstrument(const ZelInstrument &instrument, bool create);
    // Searched among the children of idParent (-1: the top-level genres).
    ZelGenre findOrCreateGenre(const ZelGenre &genre, qint64 idParent, bool create);

    // An album is the same album when its name's template, its folder path
    // (exactly), its library (any for -1) and, when given, its album artist's
    // template match; a search for a compilation accepts only compilations.
    // A compilation not found under this artist is looked for among all
    // compilations and, when creating, given this artist.
    ZelAlbum findOrCreateAlbum(
        const QString &albumArtistName, const ZelAlbum &album, bool create, bool compilation);
    // Only the look-up: no fallback, nothing created.
    ZelAlbum findAlbum(const QString &albumArtistName, const ZelAlbum &album, bool compilation);
    // The album whose path is the whole path and whose name is its last folder.
    ZelAlbum findAlbumByFolder(const QString &path);

    // The first row of `table` whose `column` equals the template, or the
    // empty record. Table and column are names from this code. Instantiated
    // for the six name kinds (artist to instrument).
    template <typename T> T getByTemplate(const QString &table, const QString &column, const QString &templ);

    // ---------------------------------------------------------------------
    // Deleting records (zelmediadb_deletes.cpp)
    // ---------------------------------------------------------------------

    // Each removes one row by its key (a key naming no row succeeds); the
    // schema removes what depends on it, and the cache is brought in step
    // only when the statement succeeded.

    // Empties the whole cache, before the statement and again after it.
    bool deleteLibrary(qint64 idLibrary);
    bool deleteTrack(qint64 idTrack);
    // The album's tracks and cover arts go with it, from the cache too.
    bool deleteAlbum(qint64 idAlbum);
    bool deleteArtist(qint64 idArtist);
    bool deleteComposer(qint64 idComposer);
    bool deleteGrouping(qint64 idGrouping);
    bool deleteConductor(qint64 idConductor);
    bool deleteOrchestra(qint64 idOrchestra);
    bool deleteInstrument(qint64 idInstrument);
    bool deleteCoverArt(qint64 idCoverArt);
    // The genre with every genre below it, the deepest first; a damaged tree
    // whose parents loop back is walked once. The answer is the genre's own.
    bool deleteGenre(qint64 idGenre);
    bool deletePlaylist(qint64 idPlaylist);
    // Its information row goes with it.
    bool deleteRadio(qint64 idRadio);
    bool deleteRadioInfo(qint64 idRadio);
    bool deleteNetworkShare(qint64 idLibrary);
    // Every live track of the library, stopping at the first failure; the
    // cache is emptied afterwards whatever the outcome.
    bool deleteLibraryTracks(qint64 idLibrary);
};

#endif // ZELMEDIADB_H
