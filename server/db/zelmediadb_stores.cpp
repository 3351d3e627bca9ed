// Writes of single records. Each runs inside whatever transaction the caller
// has begun on this object; none begins one of its own.

#include "zelmediadb.h"

#include "logger.h"
#include "nametemplate.h"
#include "zelgenre.h"
#include "zelmediadbcache.h"
#include "zelmediadbcachesteps.h"
#include "zelsecretbox.h"
#include "zelsqlitedatabase.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace { } // namespace

bool ZelMediaDb::insertGenre(ZelGenre &genre)
{
    genre.id = -1;
    if (genre.Name.isEmpty())
        return false;
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into GenreTree (Name, Template, idParent) values (:name, :template, :idParent)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":name"), genre.Name);
    query.bindValue(QStringLiteral(":template"), storedNameTemplate(genre.Name));
    query.bindValue(QStringLiteral(":idParent"), genre.idParent);
    genre.id = insertAndGetId(query);
    // A new id was never looked up, so no cache entry can stand for it.
    return genre.id != -1;
}

namespace {

// Texts are bound as texts even when null: the driver would write a null
// QString as NULL, which the NOT NULL text columns (a track's Title, a
// playlist's FileName, a cover's scaled file name) refuse, losing the row.
// NULL is written only where a column means "none" (album, genre, template).
QString textValue(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Values the columns expect, bound by name. Negative counts are written as
// their unsigned 32-bit equivalent, as the columns always held them.
QVariant uint32Value(quint32 value)
{
    return QVariant::fromValue<quint32>(value);
}

QVariant flagValue(bool flag)
{
    return QVariant(flag ? 1 : 0);
}

// A track without album is written with NULL, which the foreign key accepts.
QVariant albumIdValue(qint64 idAlbum)
{
    return idAlbum == -1 ? QVariant() : QVariant(idAlbum);
}

bool sameAlbum(const ZelAlbum &a, const ZelAlbum &b)
{
    return a.id == b.id && a.idLibrary == b.idLibrary && a.Name == b.Name && a.Path == b.Path
        && a.ReleaseDate == b.ReleaseDate && a.TracksTotal == b.TracksTotal && a.DiscsTotal == b.DiscsTotal
        && a.Year == b.Year && a.Compilation == b.Compilation && a.Gapless == b.Gapless;
}

// The six kinds that are an id and a name (artists, composers, groupings,
// conductors, orchestras, instruments) are stored alike; only the table, the
// look-up and the cache member differ.
template <typename T> struct PersonKind;

#define ZEL_PERSON_KIND(Type, tableName, member, lookUp)                                                     \
    template <> struct PersonKind<Type>                                                                      \
    {                                                                                                        \
        static QString table() { return QStringLiteral(tableName); }                                         \
        static QHash<qint64, Type> &hash(ZelMediaDbCache &cache) { return cache.member; }                    \
        static Type stored(ZelMediaDb &db, qint64 id) { return db.lookUp(id); }                              \
    };

ZEL_PERSON_KIND(ZelArtist, "Artist", artists, getArtist)
ZEL_PERSON_KIND(ZelComposer, "Composer", composers, getComposer)
ZEL_PERSON_KIND(ZelGrouping, "Grouping", groupings, getGrouping)
ZEL_PERSON_KIND(ZelConductor, "Conductor", conductors, getConductor)
ZEL_PERSON_KIND(ZelOrchestra, "Orchestra", orchestras, getOrchestra)
ZEL_PERSON_KIND(ZelInstrument, "Instrument", instruments, getInstrument)

#undef ZEL_PERSON_KIND

// Inserts a name unless a row with its template exists; then that row's id is
// written into the record and the answer is false although nothing failed.
template <typename T> bool insertPerson(ZelMediaDb &db, T &record)
{
    record.id = -1;
    if (record.Name.isEmpty())
        return false;
    // A name without letters or digits matches no other row, not even one
    // whose template was stored empty instead of NULL.
    const QString templ = nameTemplate(record.Name);
    const T existing = templ.isEmpty()
        ? T()
        : db.getByTemplate<T>(PersonKind<T>::table(), QStringLiteral("Template"), templ);
    if (existing.id != -1) {
        record.id = existing.id;
        return false;
    }
    ZelCachedQuery queryStatement
        = db.prepareCached(QStringLiteral("insert into %1 (Name, Template) values (:name, :template)")
                               .arg(PersonKind<T>::table()));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":name"), textValue(record.Name));
    query.bindValue(QStringLiteral(":template"), storedNameTemplate(record.Name));
    record.id = db.insertAndGetId(query);
    if (record.id == -1)
        return false;
    db.cache().remove(PersonKind<T>::hash(db.cache()), record.id);
    return true;
}

// A new name goes to the insert; a name whose template is already stored
// renames that row to the record's spelling and keeps its id.
template <typename T> bool updatePerson(ZelMediaDb &db, T &record)
{
    if (record.Name.isEmpty())
        return false;
    if (record.id == -1 || PersonKind<T>::stored(db, record.id).id == -1) {
        if (insertPerson(db, record))
            return true;
        if (record.id == -1)
            return false;
    }
    ZelCachedQuery queryStatement
        = db.prepareCached(QStringLiteral("update %1 set Name = :name, Template = :template where id = :id")
                               .arg(PersonKind<T>::table()));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":id"), record.id);
    query.bindValue(QStringLiteral(":name"), textValue(record.Name));
    query.bindValue(QStringLiteral(":template"), storedNameTemplate(record.Name));
    if (!query.exec()) {
        ZelMediaDb::reportError(query);
        return false;
    }
    db.cache().store(PersonKind<T>::hash(db.cache()), record.id, record);
    return true;
}

} // namespace

// --- Libraries -----------------------------------------------------------

bool ZelMediaDb::updateLibrary(ZelLibrary &library)
{
    if (library.Name.isEmpty()) {
        Logger::debug(QStringLiteral("Empty library name"));
        library.Name = QCoreApplication::translate("ZelMediaDb", "Root");
    }
    if (library.id == -1 || getLibrary(library.id).id == -1) {
        Logger::debug(QStringLiteral("Insert new library"));
        return insertLibrary(library);
    }
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("update Library set Name = :name, Path = :path, Active = "
                                       ":active, Deleted = :deleted where id = :id"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":id"), library.id);
    query.bindValue(QStringLiteral(":name"), textValue(library.Name));
    query.bindValue(QStringLiteral(":path"), textValue(library.Path));
    query.bindValue(QStringLiteral(":active"), flagValue(library.Active));
    query.bindValue(QStringLiteral(":deleted"), flagValue(library.Deleted));
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    cache().store(cache().libraries, library.id, library);
    return true;
}

bool ZelMediaDb::insertLibrary(ZelLibrary &library)
{
    library.id = -1;
    if (library.Name.isEmpty())
        return false;
    // The Path column is NOT NULL.
    if (library.Path.isNull())
        library.Path = QStringLiteral("");
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into Library (Name, Path, Active, Deleted) values (:name, :path, :active, :deleted)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":name"), textValue(library.Name));
    query.bindValue(QStringLiteral(":path"), textValue(library.Path));
    query.bindValue(QStringLiteral(":active"), flagValue(library.Active));
    // Always bound: the column's default (1) would store a deleted library.
    query.bindValue(QStringLiteral(":deleted"), flagValue(library.Deleted));
    library.id = insertAndGetId(query);
    if (library.id == -1)
        return false;
    cache().remove(cache().libraries, library.id);
    return true;
}

// --- Tracks --------------------------------------------------------------

namespace {

void bindTrack(QSqlQuery &query, const ZelTrack &track)
{
    query.bindValue(QStringLiteral(":idLibrary"), track.idLibrary);
    query.bindValue(QStringLiteral(":idAlbum"), albumIdValue(track.idAlbum));
    query.bindValue(QStringLiteral(":filePath"), textValue(track.FilePath));
    query.bindValue(QStringLiteral(":fileName"), textValue(track.FileName));
    query.bindValue(QStringLiteral(":title"), textValue(track.Title));
    query.bindValue(QStringLiteral(":duration"), uint32Value(track.Duration));
    query.bindValue(QStringLiteral(":size"), QVariant::fromValue<quint64>(quint64(track.Size)));
    query.bindValue(QStringLiteral(":trackNumber"), uint32Value(track.TrackNumber));
    query.bindValue(QStringLiteral(":discNumber"), uint32Value(track.DiscNumber));
    query.bindValue(QStringLiteral(":bpm"), uint32Value(track.BPM));
    query.bindValue(QStringLiteral(":sampleRate"), uint32Value(track.SampleRate));
    query.bindValue(QStringLiteral(":bitsPerSample"), uint32Value(track.BitsPerSample));
    query.bindValue(QStringLiteral(":added"), track.Added);
    query.bindValue(QStringLiteral(":active"), flagValue(track.Active));
    query.bindValue(QStringLiteral(":deleted"), flagValue(track.Deleted));
    query.bindValue(QStringLiteral(":modified"), track.Modified);
}

} // namespace

bool ZelMediaDb::updateTrack(ZelTrack &track)
{
    if (track.id == -1 || getTrack(track.id).id == -1)
        return insertTrack(track);
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "update Track set idLibrary = :idLibrary, idAlbum = :idAlbum, FilePath = :filePath, FileName = "
        ":fileName, "
        "Title = :title, Duration = :duration, Size = :size, TrackNumber = :trackNumber, DiscNumber = "
        ":discNumber, "
        "BPM = :bpm, SampleRate = :sampleRate, BitsPerSample = :bitsPerSample, Added = :added, Active = "
        ":active, "
        "Deleted = :deleted, "
        // The row keeps its mark whatever the record says: marks are set and
        // cleared only by markTrackForWriteBack and clearTrackWriteBack, which
        // know which fields are due and which mark was written. A record
        // saying "due", read before the write-back cleared the mark, marked
        // every field of the file, which then got the album's values and
        // cover unasked; one saying "not due", read before an edit marked the
        // row (a scan's), dropped the edit's pending write-back.
        " Modified = :modified where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), track.id);
    bindTrack(query, track);
    // The cache follows the row only when the row changed: a failed update
    // leaves the file as it was, and so must leave the cache.
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    // The row kept its own mark, which the record may not know of any more.
    track.NeedToUpdate = trackWriteBackMark(track.id) != 0;
    if (track.Deleted)
        dropTrackFromCache(cache(), track.id);
    else
        cache().store(cache().tracks, track.id, track);
    return true;
}

bool ZelMediaDb::insertTrack(ZelTrack &track)
{
    track.id = -1;
    if (track.idLibrary < 0 || track.FilePath.isEmpty() || track.FileName.isEmpty())
        return false;
    if (!track.Added.isValid())
        track.Added = QDateTime::currentDateTime();
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into Track (idLibrary, idAlbum, FilePath, FileName, Title, Duration, Size, TrackNumber, "
        "DiscNumber, "
        "BPM, SampleRate, BitsPerSample, Added, Active, Deleted, NeedToUpdate, Modified) values (:idLibrary, "
        ":idAlbum, :filePath, :fileName, :title, :duration, :size, :trackNumber, :discNumber, :bpm, "
        ":sampleRate, "
        ":bitsPerSample, :added, :active, :deleted, :needToUpdate, :modified)"));
    QSqlQuery &query = *queryStatement;
    bindTrack(query, track);
    query.bindValue(QStringLiteral(":needToUpdate"), flagValue(track.NeedToUpdate));
    track.id = insertAndGetId(query);
    if (track.id == -1)
        return false;
    cacheNewTrack(track);
    return true;
}

namespace {

// "update Track set <column> = :value where id = :id and <column> is not
// :value" (a NULL an old file holds counts as different),
// followed by the cached record when a row changed. The column is a name
// from this code.
template <typename Apply>
bool updateTrackColumn(
    ZelMediaDb &db, const QString &column, qint64 idTrack, const QVariant &value, Apply applyToRecord)
{
    if (idTrack < 0)
        return true;
    ZelCachedQuery queryStatement = db.prepareCached(
        QStringLiteral("update Track set %1 = :value where id = :id and %1 is not :value").arg(column));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":id"), idTrack);
    query.bindValue(QStringLiteral(":value"), value);
    if (!query.exec()) {
        ZelMediaDb::reportError(query);
        return false;
    }
    if (query.numRowsAffected() <= 0)
        return true;
    ZelMediaDbCache &cache = db.cache();
    ZelMediaDbCache::WriteScope scope(cache);
    const auto it = cache.tracks.find(idTrack);
    if (it != cache.tracks.end()) {
        applyToRecord(it.value());
        scope.changed(cache.tracks, idTrack);
    }
    return true;
}

} // namespace

bool ZelMediaDb::updateTrackSize(qint64 idTrack, qint64 size)
{
    return updateTrackColumn(*this, QStringLiteral("Size"), idTrack,
        QVariant::fromValue<quint64>(quint64(size)), [size](ZelTrack &track) { track.Size = size; });
}

bool ZelMediaDb::setTrackNeedToUpdate(qint64 idTrack, bool needToUpdate)
{
    if (needToUpdate)
        return markTrackForWriteBack(idTrack, writeBackEverything);
    return updateTrackColumn(*this, QStringLiteral("NeedToUpdate"), idTrack, flagValue(false),
        [](ZelTrack &track) { track.NeedToUpdate = false; });
}

namespace {

// The cached record of a track whose mark a statement changed.
void followMarkInCache(ZelMediaDb &db, qint64 idTrack, bool marked)
{
    ZelMediaDbCache &cache = db.cache();
    ZelMediaDbCache::WriteScope scope(cache);
    const auto it = cache.tracks.find(idTrack);
    if (it != cache.tracks.end() && it.value().NeedToUpdate != marked) {
        it.value().NeedToUpdate = marked;
        scope.changed(cache.tracks, idTrack);
    }
}

} // namespace

bool ZelMediaDb::markTrackForWriteBack(qint64 idTrack, quint32 fields)
{
    if (idTrack < 0 || fields == 0)
        return true;
    // The count in the high bits moves on with every mark of a track already
    // due, so a writer that read the mark before this one does not clear it.
    ZelCachedQuery statement = prepareCached(
        QStringLiteral("update Track set NeedToUpdate = case when NeedToUpdate = 0 then :fields else "
                       "((((NeedToUpdate >> 32) + 1) << 32) | (NeedToUpdate & 4294967295) | :moreFields) end "
                       "where id = :id"));
    QSqlQuery &query = *statement;
    query.bindValue(QStringLiteral(":id"), idTrack);
    query.bindValue(QStringLiteral(":fields"), qint64(fields));
    query.bindValue(QStringLiteral(":moreFields"), qint64(fields));
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    if (query.numRowsAffected() > 0)
        followMarkInCache(*this, idTrack, true);
    return true;
}

qint64 ZelMediaDb::trackWriteBackMark(qint64 idTrack)
{
    ZelCachedQuery statement = prepareCached(QStringLiteral("select NeedToUpdate from Track where id = :id"));
    QSqlQuery &query = *statement;
    query.bindValue(QStringLiteral(":id"), idTrack);
    return getFirstId(query, 0);
}

bool ZelMediaDb::clearTrackWriteBack(qint64 idTrack, qint64 mark)
{
    ZelCachedQuery statement = prepareCached(
        QStringLiteral("update Track set NeedToUpdate = 0 where id = :id and NeedToUpdate = :mark"));
    QSqlQuery &query = *statement;
    query.bindValue(QStringLiteral(":id"), idTrack);
    query.bindValue(QStringLiteral(":mark"), mark);
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    if (query.numRowsAffected() <= 0)
        return false;
    followMarkInCache(*this, idTrack, false);
    return true;
}

namespace {

// Texts the file gives back unchanged: SQLite converts a lone surrogate on
// its way to UTF-8, and a NUL may cut the text short.
bool roundTripsExactly(const QString &text)
{
    return std::none_of(
        text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate() || c.unicode() == 0; });
}

// The date-time a local time reads back as: the driver writes its local date
// and time to the millisecond, and the reader makes a local time of them
// again (zelParseStoredDateTime). Other forms are left to the file.
bool storedLocalTime(const QDateTime &time, QDateTime &stored)
{
    if (!time.isValid() || time.timeSpec() != Qt::LocalTime)
        return false;
    const QDate date = time.date();
    if (date.year() < 1 || date.year() > 9999)
        return false;
    stored = QDateTime(date, time.time());
    return stored.isValid();
}

} // namespace

bool ZelMediaDb::storedTrackForm(const ZelTrack &track, ZelTrack &stored)
{
    if (track.Size < 0 || !roundTripsExactly(track.FilePath) || !roundTripsExactly(track.FileName)
        || !roundTripsExactly(track.Title))
        return false;
    // Field by field as the row reader fills a record, so what is carried
    // only in memory comes back as a read gives it.
    stored = ZelTrack();
    stored.id = track.id;
    stored.idLibrary = track.idLibrary;
    stored.idAlbum = track.idAlbum;
    stored.FileName = textValue(track.FileName);
    stored.FilePath = textValue(track.FilePath);
    stored.Title = textValue(track.Title);
    stored.Duration = track.Duration;
    stored.Size = track.Size;
    stored.TrackNumber = track.TrackNumber;
    stored.DiscNumber = track.DiscNumber;
    stored.BPM = track.BPM;
    stored.SampleRate = track.SampleRate;
    stored.BitsPerSample = track.BitsPerSample;
    stored.Active = track.Active;
    stored.Deleted = track.Deleted;
    stored.NeedToUpdate = track.NeedToUpdate;
    return storedLocalTime(track.Added, stored.Added) && storedLocalTime(track.Modified, stored.Modified);
}

bool ZelMediaDb::takeLinkless(qint64 idTrack, const void *member)
{
    if (m_linklessTracks.isEmpty())
        return false;
    const auto it = m_linklessTracks.find(idTrack);
    if (it == m_linklessTracks.end())
        return false;
    const ZelMediaDbCache &cache = this->cache();
    const void *const members[] = { &cache.trackArtistIds, &cache.trackInstrumentIds, &cache.trackComposerIds,
        &cache.trackGenreIds, &cache.trackGroupingIds, &cache.trackConductorIds, &cache.trackOrchestraIds };
    for (int bit = 0; bit < 7; ++bit) {
        if (members[bit] != member)
            continue;
        const quint8 mask = quint8(1 << bit);
        if (!(it.value() & mask) || !m_database->hasOpenTransaction())
            return false;
        it.value() &= quint8(~mask);
        return true;
    }
    return false;
}

void ZelMediaDb::cacheNewTrack(const ZelTrack &track)
{
    // Right after an insert the category tree reads the track and every link
    // of it; a statement for each cost more than the insert. A new id has no
    // link rows: ids are never reused and, with foreign keys enforced, no
    // link row can name a track before it exists.
    ZelTrack stored;
    const bool exact = storedTrackForm(track, stored);
    const bool noLinks = m_database && m_database->foreignKeysEnforced();
    ZelMediaDbCache &cache = this->cache();
    ZelMediaDbCache::WriteScope scope(cache);
    const auto set = [&](auto &member, const auto &value) {
        member.insert(track.id, cache.kept(member, value));
        scope.changed(member, track.id);
    };
    if (exact)
        set(cache.tracks, stored);
    else
        cache.tracks.remove(track.id);
    if (noLinks) {
        if (m_database->hasOpenTransaction())
            m_linklessTracks.insert(track.id, quint8(0x7f));
        set(cache.trackArtistIds, QList<qint64>());
        set(cache.trackInstrumentIds, QList<qint64>());
        set(cache.trackComposerIds, qint64(-1));
        set(cache.trackGenreIds, qint64(-1));
        set(cache.trackGroupingIds, qint64(-1));
        set(cache.trackConductorIds, qint64(-1));
        set(cache.trackOrchestraIds, qint64(-1));
    } else {
        cache.trackArtistIds.remove(track.id);
        cache.trackComposerIds.remove(track.id);
        cache.trackGenreIds.remove(track.id);
        cache.trackGroupingIds.remove(track.id);
    }
}

// --- Albums --------------------------------------------------------------

namespace {

void bindAlbum(QSqlQuery &query, const ZelAlbum &album)
{
    query.bindValue(QStringLiteral(":idLibrary"), album.idLibrary);
    query.bindValue(QStringLiteral(":name"), textValue(album.Name));
    query.bindValue(QStringLiteral(":path"), textValue(album.Path));
    query.bindValue(QStringLiteral(":template"), storedNameTemplate(album.Name));
    query.bindValue(QStringLiteral(":releaseDate"), album.ReleaseDate);
    query.bindValue(QStringLiteral(":tracksTotal"), uint32Value(album.TracksTotal));
    query.bindValue(QStringLiteral(":discsTotal"), uint32Value(album.DiscsTotal));
    query.bindValue(QStringLiteral(":year"), uint32Value(album.Year));
    query.bindValue(QStringLiteral(":compilation"), album.Compilation);
    query.bindValue(QStringLiteral(":gapless"), uint32Value(album.Gapless));
}

} // namespace

bool ZelMediaDb::updateAlbum(ZelAlbum &album)
{
    if (album.Name.isEmpty())
        return false;
    const ZelAlbum stored = album.id == -1 ? ZelAlbum() : getAlbum(album.id);
    if (stored.id == -1)
        return insertAlbum(album);
    if (sameAlbum(stored, album))
        return true;
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "update Album set idLibrary = :idLibrary, Name = :name, Path = :path, Template = :template, "
        "ReleaseDate = :releaseDate, TracksTotal = :tracksTotal, DiscsTotal = :discsTotal, Year = :year, "
        "Compilation = :compilation, Gapless = :gapless where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), album.id);
    bindAlbum(query, album);
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    cache().store(cache().albums, album.id, album);
    if (!album.Compilation)
        return true;
    // A compilation has no album artist. The cached link goes with the row,
    // or look-ups would go on answering the removed artist.
    if (!deleteById(QStringLiteral("Album_Artist"), QStringLiteral("idAlbum"), album.id))
        return false;
    cache().remove(cache().albumArtistIds, album.id);
    return true;
}

bool ZelMediaDb::insertAlbum(ZelAlbum &album)
{
    album.id = -1;
    if (album.Name.isEmpty())
        return false;
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into Album (idLibrary, Name, Path, Template, ReleaseDate, TracksTotal, DiscsTotal, Year, "
        "Compilation, Gapless) values (:idLibrary, :name, :path, :template, :releaseDate, :tracksTotal, "
        ":discsTotal, :year, :compilation, :gapless)"));
    QSqlQuery &query = *queryStatement;
    bindAlbum(query, album);
    album.id = insertAndGetId(query);
    if (album.id == -1)
        return false;
    ZelMediaDbCache::WriteScope scope(cache());
    cache().albums.remove(album.id);
    cache().albumCoverArtIds.remove(album.id);
    cache().albumArtistIds.remove(album.id);
    return true;
}

// --- Names: artists, composers, groupings, conductors, orchestras, instruments

bool ZelMediaDb::updateArtist(ZelArtist &artist)
{
    return updatePerson(*this, artist);
}
bool ZelMediaDb::insertArtist(ZelArtist &artist)
{
    return insertPerson(*this, artist);
}
bool ZelMediaDb::updateComposer(ZelComposer &composer)
{
    return updatePerson(*this, composer);
}
bool ZelMediaDb::insertComposer(ZelComposer &composer)
{
    return insertPerson(*this, composer);
}
bool ZelMediaDb::updateGrouping(ZelGrouping &grouping)
{
    return updatePerson(*this, grouping);
}
bool ZelMediaDb::insertGrouping(ZelGrouping &grouping)
{
    return insertPerson(*this, grouping);
}
bool ZelMediaDb::updateConductor(ZelConductor &conductor)
{
    return updatePerson(*this, conductor);
}
bool ZelMediaDb::insertConductor(ZelConductor &conductor)
{
    return insertPerson(*this, conductor);
}
bool ZelMediaDb::updateOrchestra(ZelOrchestra &orchestra)
{
    return updatePerson(*this, orchestra);
}
bool ZelMediaDb::insertOrchestra(ZelOrchestra &orchestra)
{
    return insertPerson(*this, orchestra);
}
bool ZelMediaDb::updateInstrument(ZelInstrument &instrument)
{
    return updatePerson(*this, instrument);
}
bool ZelMediaDb::insertInstrument(ZelInstrument &instrument)
{
    return insertPerson(*this, instrument);
}

// --- Cover arts ----------------------------------------------------------

namespace {

void bindCoverArt(QSqlQuery &query, const ZelCoverArt &cover)
{
    query.bindValue(QStringLiteral(":fileName"), textValue(cover.FileName));
    query.bindValue(QStringLiteral(":scaledFileName"), textValue(cover.scaledFileName));
    query.bindValue(QStringLiteral(":bmpFileName"), textValue(cover.BmpFileName));
    query.bindValue(QStringLiteral(":idAlbum"), cover.idAlbum);
    query.bindValue(QStringLiteral(":maxAxisResolution"), int(cover.maxAxisResolution));
}

} // namespace

bool ZelMediaDb::updateCoverArt(ZelCoverArt &cover)
{
    if (cover.id == -1 || getCoverArt(cover.id).id == -1)
        return insertCoverArt(cover);
    ZelCachedQuery queryStatement = prepareCached(
        QStringLiteral("update CoverArt set FileName = :fileName, scaledFileName = :scaledFileName,  "
                       "BmpFileName = :bmpFileName,  "
                       "idAlbum = :idAlbum, maxAxisResolution = :maxAxisResolution where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), cover.id);
    bindCoverArt(query, cover);
    const qint64 previousAlbum = getCoverArt(cover.id).idAlbum;
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    // Only lists already cached are adjusted: a list made up here could miss
    // the album's other cover arts, while a missing one is read again.
    ZelMediaDbCache::WriteScope scope(cache());
    cache().coverArts.insert(cover.id, cover);
    scope.changed(cache().coverArts, cover.id);
    auto previous = cache().albumCoverArtIds.find(previousAlbum);
    if (previous != cache().albumCoverArtIds.end()) {
        previous->removeAll(cover.id);
        scope.changed(cache().albumCoverArtIds, previousAlbum);
    }
    auto current = cache().albumCoverArtIds.find(cover.idAlbum);
    if (current != cache().albumCoverArtIds.end() && !current->contains(cover.id)) {
        current->append(cover.id);
        scope.changed(cache().albumCoverArtIds, cover.idAlbum);
    }
    return true;
}

bool ZelMediaDb::insertCoverArt(ZelCoverArt &cover)
{
    cover.id = -1;
    if (cover.FileName.isEmpty() || cover.idAlbum < 0)
        return false;
    // An album keeps one cover: the one inserted last.
    ZelCachedQuery othersStatement
        = prepareCached(QStringLiteral("select id from CoverArt where idAlbum = :idAlbum"));
    QSqlQuery &others = *othersStatement;
    others.bindValue(QStringLiteral(":idAlbum"), cover.idAlbum);
    for (qint64 id : getIds(others))
        deleteCoverArt(id);

    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into CoverArt (FileName, scaledFileName, bmpFileName, idAlbum, maxAxisResolution) values "
        "(:fileName, :scaledFileName, :bmpFileName, :idAlbum, :maxAxisResolution)"));
    QSqlQuery &query = *queryStatement;
    bindCoverArt(query, cover);
    cover.id = insertAndGetId(query);
    if (cover.id == -1)
        return false;
    ZelMediaDbCache::WriteScope scope(cache());
    cache().coverArts.remove(cover.id);
    cache().albumCoverArtIds.remove(cover.idAlbum);
    return true;
}

// --- Genres --------------------------------------------------------------

bool ZelMediaDb::updateGenre(ZelGenre &genre)
{
    if (genre.Name.isEmpty())
        return false;
    if (genre.id == -1 || getGenre(genre.id).id == -1)
        return insertGenre(genre);
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("update GenreTree set Name = :name, Template = :template, "
                                       "idParent = :idParent where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), genre.id);
    query.bindValue(QStringLiteral(":name"), genre.Name);
    query.bindValue(QStringLiteral(":template"), storedNameTemplate(genre.Name));
    query.bindValue(QStringLiteral(":idParent"), genre.idParent);
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    cache().store(cache().genres, genre.id, genre);
    return true;
}

// --- Playlists -----------------------------------------------------------

bool ZelMediaDb::updatePlaylist(ZelPlaylist &playlist)
{
    if (playlist.id == -1 || getPlaylist(playlist.id).id == -1)
        return insertPlaylist(playlist);
    bool result = true;
    ZelCachedQuery queryStatement = prepareCached(
        QStringLiteral("update Playlist set Name = :name, Filename = :filename where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), playlist.id);
    query.bindValue(QStringLiteral(":name"), textValue(playlist.Name));
    query.bindValue(QStringLiteral(":filename"), textValue(playlist.FileName));
    if (!query.exec()) {
        reportError(query);
        result = false;
    }
    ZelCachedQuery entriesStatement
        = prepareCached(QStringLiteral("delete from PlaylistEntry where idPlaylist = :idPlaylist;"));
    QSqlQuery &entries = *entriesStatement;
    entries.bindValue(QStringLiteral(":idPlaylist"), playlist.id);
    if (!entries.exec()) {
        reportError(entries);
        return false;
    }
    for (int i = 0; i < playlist.entries.size(); ++i)
        result = insertPlaylistEntry(playlist.entries.at(i), playlist.id, i) && result;
    if (result)
        cache().store(cache().playlists, playlist.id, playlist);
    return result;
}

bool ZelMediaDb::insertPlaylist(ZelPlaylist &playlist)
{
    playlist.id = -1;
    if (playlist.Name.isEmpty())
        return false;
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("insert into Playlist (Name, FileName) values (:name, :fileName)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":name"), textValue(playlist.Name));
    query.bindValue(QStringLiteral(":fileName"), textValue(playlist.FileName));
    playlist.id = insertAndGetId(query);
    if (playlist.id == -1)
        return false;
    cache().remove(cache().playlists, playlist.id);
    for (int i = 0; i < playlist.entries.size(); ++i) {
        if (!insertPlaylistEntry(playlist.entries.at(i), playlist.id, i))
            return false;
    }
    return true;
}

bool ZelMediaDb::insertPlaylistEntry(const ZelPlaylistEntry &entry, qint64 idPlaylist, int orderKey)
{
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("insert into PlaylistEntry (idPlaylist, TypeCode, idEntry, OrderKey) "
                                       "values (:idPlaylist, :typeCode, :entryid, :orderKey)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idPlaylist"), idPlaylist);
    query.bindValue(QStringLiteral(":typeCode"), int(entry.typeCode()));
    query.bindValue(QStringLiteral(":entryid"), entry.idEntry());
    query.bindValue(QStringLiteral(":orderKey"), orderKey);
    return insertAndGetId(query) != -1;
}

// --- Radio stations ------------------------------------------------------

namespace {

void bindRadio(QSqlQuery &query, const ZelRadio &radio)
{
    query.bindValue(QStringLiteral(":title"), textValue(radio.Title));
    query.bindValue(QStringLiteral(":url"), textValue(radio.Url));
    query.bindValue(QStringLiteral(":idGenre"), radio.genre.id > 0 ? QVariant(radio.genre.id) : QVariant());
    query.bindValue(QStringLiteral(":autopopulated"), flagValue(radio.Autopopulated));
}

} // namespace

bool ZelMediaDb::updateRadio(ZelRadio &radio)
{
    if (radio.Title.isEmpty() || radio.Url.isEmpty())
        return false;
    if (radio.id == -1 || getRadio(radio.id).id == -1)
        return insertRadio(radio);
    // A station's genre is always a top-level genre, found by name or made.
    radio.genre = findOrCreateGenre(radio.genre, -1, true);
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("update Radio set Title = :title, Url = :url, idGenre = :idGenre, "
                                       "Autopopulated = :autopopulated where id = :idElement"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idElement"), radio.id);
    bindRadio(query, radio);
    if (!query.exec()) {
        reportError(query);
        return false;
    }
    cache().store(cache().radios, radio.id, radio);
    return true;
}

bool ZelMediaDb::insertRadio(ZelRadio &radio)
{
    radio.id = -1;
    if (radio.Title.isEmpty())
        return false;
    radio.genre = findOrCreateGenre(radio.genre, -1, true);
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("insert into Radio (Title, Url, idGenre, Autopopulated) values "
                                       "(:title, :url, :idGenre, :autopopulated)"));
    QSqlQuery &query = *queryStatement;
    bindRadio(query, radio);
    radio.id = insertAndGetId(query);
    if (radio.id == -1)
        return false;
    cache().remove(cache().radios, radio.id);
    return true;
}

bool ZelMediaDb::updateRadioInfo(ZelRadioInfo &info)
{
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("delete from RadioInfo where idRadio = :idRadio"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idRadio"), info.idRadio);
    bool result = query.exec();
    if (!result)
        reportError(query);
    return insertRadioInfo(info) && result;
}

bool ZelMediaDb::insertRadioInfo(ZelRadioInfo &info)
{
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("insert into RadioInfo (idRadio, MediaFormat, SampleRate, "
                                       "Channels, Bitrate,   Name, Description, Genre, "
                                       "Server, Url) values (:idRadio, :mediaFormat, :sampleRate, "
                                       ":channels, :bitrate,   :name, :description, "
                                       ":genre, :server, :url)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idRadio"), info.idRadio);
    query.bindValue(QStringLiteral(":mediaFormat"), textValue(info.MediaFormat));
    query.bindValue(QStringLiteral(":sampleRate"), int(info.SampleRate));
    query.bindValue(QStringLiteral(":channels"), int(info.Channels));
    query.bindValue(QStringLiteral(":bitrate"), info.Bitrate);
    query.bindValue(QStringLiteral(":name"), textValue(info.Name));
    query.bindValue(QStringLiteral(":description"), textValue(info.Description));
    query.bindValue(QStringLiteral(":genre"), textValue(info.Genre));
    query.bindValue(QStringLiteral(":server"), textValue(info.Server));
    query.bindValue(QStringLiteral(":url"), textValue(info.Url));
    // idRadio is the table's integer key, so the new row id is the station's.
    info.idRadio = insertAndGetId(query);
    if (info.idRadio == -1)
        return false;
    cache().remove(cache().radioInfos, info.idRadio);
    return true;
}

// --- Network shares ------------------------------------------------------

bool ZelMediaDb::updateNetworkShare(ZelNetworkShare &share)
{
    // Sealed before anything is deleted: without a key the share stays as
    // it was instead of losing its row.
    QVariant password;
    if (!sharePasswordValue(share, password))
        return false;
    // The delete and the insert stand or fall together, inside the caller's
    // transaction or on their own.
    if (!executeStatement(QStringLiteral("savepoint network_share_update")))
        return false;
    ZelCachedQuery queryStatement
        = prepareCached(QStringLiteral("delete from NetworkShare where idLibrary = :idLibrary"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idLibrary"), share.idLibrary);
    const qint64 idLibrary = share.idLibrary;
    bool result = query.exec();
    if (!result)
        reportError(query);
    else
        result = insertShareRow(share, password);
    if (!result) {
        executeStatement(QStringLiteral("rollback to network_share_update"));
        share.idLibrary = idLibrary;
    }
    return executeStatement(QStringLiteral("release network_share_update")) && result;
}

bool ZelMediaDb::insertNetworkShare(ZelNetworkShare &share)
{
    QVariant password;
    if (!sharePasswordValue(share, password)) {
        share.idLibrary = -1;
        return false;
    }
    return insertShareRow(share, password);
}

bool ZelMediaDb::sharePasswordValue(const ZelNetworkShare &share, QVariant &value)
{
    // A password this installation could not open is written back as it was
    // stored, unless the record now carries a new one.
    if (share.auth.password().isEmpty() && share.passwordUnreadable()) {
        value = share.sealedPassword;
        return true;
    }
    // The password is sealed with this installation's key, so the database
    // file alone reveals none; a password read from an older file in clear is
    // sealed here on its next store. Without a key nothing is written rather
    // than the password in clear.
    QString sealed;
    if (!ZelSecretBox::seal(share.auth.password(), sealed)) {
        Logger::error(QStringLiteral("ZelMediaDb: the share password cannot be protected, "
                                     "the share of library %1 is not stored")
                          .arg(share.idLibrary));
        return false;
    }
    value = textValue(sealed);
    return true;
}

bool ZelMediaDb::insertShareRow(ZelNetworkShare &share, const QVariant &password)
{
    ZelCachedQuery queryStatement = prepareCached(QStringLiteral(
        "insert into NetworkShare (idLibrary, ShareType, Machine, Resource,   Path, Login, Password) values "
        "(:idLibrary, :shareType, :machine, :resource,   :path, :login, :password)"));
    QSqlQuery &query = *queryStatement;
    query.bindValue(QStringLiteral(":idLibrary"), share.idLibrary);
    query.bindValue(QStringLiteral(":shareType"), share.shareType);
    query.bindValue(QStringLiteral(":machine"), textValue(share.machine));
    query.bindValue(QStringLiteral(":resource"), textValue(share.resource));
    query.bindValue(QStringLiteral(":path"), textValue(share.path.join(QLatin1Char('/'))));
    query.bindValue(QStringLiteral(":login"), textValue(share.auth.login()));
    query.bindValue(QStringLiteral(":password"), password);
    // idLibrary is the table's integer key: unchanged on success, -1 on failure.
    share.idLibrary = insertAndGetId(query);
    return share.idLibrary != -1;
}
