// The start-up maintenance: once per start, before anything else uses the
// database, on the main thread's object.

#include "zelmediadb.h"

#include "logger.h"
#include "zeldatabase.h"

#include <QSqlRecord>
#include <QVariant>

namespace {

// Rows whose owner is gone. Track.idAlbum may be NULL (a track without an
// album): "x not in (...)" is never true once the list holds a NULL, so the
// albums' statement leaves NULLs out of it.
const char *const ORPHAN_STATEMENTS[] = {
    "delete from Track where idLibrary not in (select id from Library);",
    "delete from Album where id not in (select idAlbum from Track where idAlbum is not null);",
    "delete from Track where idAlbum not in (select id from Album);",
    "delete from Album_Artist where idAlbum not in (select id from Album);",
    "delete from Album_Artist where idArtist not in (select id from Artist);",
    "delete from Track_Composer where idTrack not in (select id from Track);",
    "delete from Track_Composer where idComposer not in (select id from Composer);",
    "delete from Track_Genre where idTrack not in (select id from Track);",
    "delete from Track_Genre where idGenre not in (select id from GenreTree);",
    "delete from Track_Grouping where idTrack not in (select id from Track);",
    "delete from Track_Grouping where idGrouping not in (select id from Grouping);",
    "delete from CoverArt where idAlbum not in (select id from Album);",
};

// Each query lists what should not exist: ids below 0, a genre that is its
// own parent, a third level of genres, a genre whose parent is gone. A row
// means an anomaly.
const char *const SANITY_QUERIES[] = {
    "select id from Album where id < 0;",
    "select id from Artist where id < 0;",
    "select id from GenreTree where id < 0;",
    "select id from Grouping where id < 0;",
    "select id from Library where id < 0;",
    "select id from Track where id < 0;",
    "select id from GenreTree where id = idParent;",
    // Genres are two levels deep: a top genre and its sub-genres.
    "select C.id from GenreTree as A join GenreTree as B on A.id = B.idParent "
    "join GenreTree as C on B.id = C.idParent;",
    "select id from GenreTree where idParent not in (select id from GenreTree) and idParent != -1;",
};

} // namespace

bool ZelMediaDb::serviceDatabase()
{
    logSummary();
    // Without the exclusive lock another connection holds the file: nothing
    // is upgraded or cleaned behind its back.
    if (!beginLockedTransaction()) {
        Logger::message(QStringLiteral("Service result is 0"));
        return false;
    }
    bool ok = true;
    ok = upgradeDatabase() && ok;
    ok = cleanOrphans() && ok;
    ok = checkSanity() && ok;
    Logger::message(QStringLiteral("Service result is ") + QString::number(ok ? 1 : 0));
    if (m_mustRollBack) {
        // A failed upgrade step could not be undone on its own.
        Logger::message(QStringLiteral("Rollback service DB"));
        rollbackTransaction();
        return false;
    }
    Logger::message(QStringLiteral("Commit service DB"));
    if (!commitTransaction()) {
        rollbackTransaction();
        ok = false;
    }
    return ok;
}

bool ZelMediaDb::cleanOrphans()
{
    Logger::message(QStringLiteral("Cleaning DB..."));
    bool ok = true;
    qint64 deleted = 0;
    for (const char *statement : ORPHAN_STATEMENTS) {
        QSqlQuery query = prepare(QString::fromUtf8(statement));
        if (query.exec()) {
            deleted += qMax(0, query.numRowsAffected());
        } else {
            reportError(query);
            ok = false;
        }
    }
    Logger::message(
        QStringLiteral("Cleaning DB: ") + QString::number(deleted) + QStringLiteral(" rows deleted"));

    QSqlQuery analyze = prepare(QStringLiteral("analyze;"));
    if (!analyze.exec()) {
        reportError(analyze);
        ok = false;
    }
    Logger::message(QStringLiteral("'analyze;' has been executed"));
    return ok;
}

bool ZelMediaDb::checkSanity()
{
    Logger::message(QStringLiteral("Checking DB..."));
    bool ok = true;
    for (const char *text : SANITY_QUERIES) {
        const QString statement = QString::fromUtf8(text);
        QSqlQuery query = prepare(statement);
        if (!query.exec()) {
            reportError(query);
            ok = false;
            continue;
        }
        // The SQLite driver reports no result size: the rows are read.
        const QList<qint64> ids = getIds(query);
        if (ids.isEmpty())
            continue;
        Logger::error(QStringLiteral("Found anomaly in DB by following query:"));
        Logger::error(statement);
        Logger::error(QStringLiteral("Result of query was: "));
        for (qint64 id : ids)
            Logger::error(QString::number(id));
        Logger::error(QStringLiteral("(end of list)"));
    }
    Logger::message(QStringLiteral("Checking DB done"));
    return ok;
}

void ZelMediaDb::logSummary()
{
    Logger::message(QStringLiteral("Short DB summary:"));
    const struct
    {
        const char *statement;
        const char *line;
    } counts[] = {
        { "select count(*) from Track", "%1 tracks in total" },
        { "select count(*) from Album", "%1 albums in total" },
        { "select count(*) from Artist", "%1 artists in total" },
        { "select count(*) from GenreTree", "%1 genres in total" },
    };
    for (const auto &count : counts) {
        QSqlQuery query = prepare(QString::fromUtf8(count.statement));
        Logger::message(QString::fromUtf8(count.line).arg(getFirstId(query, 0)));
    }

    Logger::message(QStringLiteral("Libraries:"));
    // The summary comes before the upgrade, so it may read a file of an
    // older schema: files before 2011.03.30 have no Library.Deleted, which
    // the library list selects. The columns are taken by name.
    QSqlQuery libraries = prepare(QStringLiteral("select * from Library order by id"));
    if (!libraries.exec()) {
        reportError(libraries);
        return;
    }
    const QSqlRecord columns = libraries.record();
    const int id = columns.indexOf(QStringLiteral("id"));
    const int name = columns.indexOf(QStringLiteral("Name"));
    const int path = columns.indexOf(QStringLiteral("Path"));
    const int deleted = columns.indexOf(QStringLiteral("Deleted"));
    while (libraries.next()) {
        const bool isDeleted = deleted >= 0 && libraries.value(deleted).toLongLong() != 0;
        Logger::message(
            QStringLiteral("'%1' (%2) from '%3'%4")
                .arg(libraries.value(name).toString(), QString::number(libraries.value(id).toLongLong()),
                    libraries.value(path).toString(), isDeleted ? QStringLiteral(", deleted") : QString()));
    }
}
