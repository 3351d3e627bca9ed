#ifndef MEDIADBROWS_H
#define MEDIADBROWS_H

#include "zelmediadb.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtTest>

// Writes fixture rows straight into a test database, beside the code under
// test: positional "?" placeholders, bound in order. A failed statement fails
// the test with the database's message rather than leave a half-made fixture.
namespace DbRows {

inline bool exec(ZelMediaDb &db, const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query = db.prepare(statement);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (query.exec())
        return true;
    qWarning("fixture statement failed: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return false;
}

// The new row's id, or -1 after a failed insert.
inline qint64 insert(ZelMediaDb &db, const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query = db.prepare(statement);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        qWarning("fixture insert failed: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        return -1;
    }
    return query.lastInsertId().toLongLong();
}

// The first column of the first row as a number; -99, which no count or id
// can be, when the statement fails or answers no row.
inline qint64 number(ZelMediaDb &db, const QString &statement, const QVariantList &values = {})
{
    QSqlQuery query = db.prepare(statement);
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    return ZelMediaDb::getFirstId(query, -99);
}

// The first column of every row, as ids or as texts.
inline QList<qint64> ids(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    return ZelMediaDb::getIds(query);
}

inline QStringList strings(ZelMediaDb &db, const QString &statement)
{
    QSqlQuery query = db.prepare(statement);
    return ZelMediaDb::getStrings(query);
}

inline qint64 library(ZelMediaDb &db, const QString &name, bool deleted = false)
{
    return insert(db, "insert into Library (Name, Path, Active, Deleted) values (?, ?, 1, ?)",
                  {name, "/" + name, deleted ? 1 : 0});
}

inline qint64 album(ZelMediaDb &db, qint64 idLibrary, const QString &name, const QString &path = QString(),
                    bool compilation = false)
{
    return insert(db, "insert into Album (idLibrary, Name, Path, Template, Compilation) values (?, ?, ?, ?, ?)",
                  {idLibrary, name, path.isEmpty() ? "/" + name : path, name.toLower(), compilation ? 1 : 0});
}

// A track without an album (idAlbum 0 or below) gets NULL, as the album's
// foreign key wants.
inline qint64 track(ZelMediaDb &db, qint64 idLibrary, qint64 idAlbum, const QString &filePath,
                    const QString &fileName, bool deleted = false)
{
    return insert(db,
                  "insert into Track (idLibrary, idAlbum, FileName, FilePath, Added, Title, Duration, TrackNumber, "
                  "DiscNumber, BPM, SampleRate, BitsPerSample, Deleted) "
                  "values (?, ?, ?, ?, '2012-01-01T00:00:00', ?, 60, 1, 1, 0, 44100, 16, ?)",
                  {idLibrary, idAlbum > 0 ? QVariant(idAlbum) : QVariant(), fileName, filePath, "Title of " + fileName,
                   deleted ? 1 : 0});
}

// A row of a table that holds an id and a name (Artist, Composer and the like).
inline qint64 named(ZelMediaDb &db, const QString &table, const QString &name)
{
    return insert(db, QStringLiteral("insert into %1 (Name, Template) values (?, ?)").arg(table),
                  {name, name.toLower()});
}

} // namespace DbRows

// DbRows bound to one database, with the rows that link tests need besides:
// genres, cover arts, link rows, and tracks with a title, a modification time
// and the write-back flag of their own. Every helper answers the new row id,
// or -1 (false) with a warning when the row was refused.
class MediaDbRows
{
public:
    explicit MediaDbRows(ZelMediaDb &db)
        : m_db(db)
    {
    }

    bool exec(const QString &statement, const QVariantList &values = {})
    {
        return DbRows::exec(m_db, statement, values);
    }

    // The first column of the first row, or an invalid value.
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query = m_db.prepare(statement);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec() || !query.next())
            return QVariant();
        return query.value(0);
    }

    qint64 library(const QString &name = QStringLiteral("Music"), bool deleted = false)
    {
        return DbRows::library(m_db, name, deleted);
    }

    qint64 album(qint64 idLibrary, const QString &name = QStringLiteral("Album"))
    {
        return DbRows::album(m_db, idLibrary, name);
    }

    // A track titled `title`, without an album for an idAlbum of 0 or below.
    qint64 track(qint64 idLibrary, qint64 idAlbum, const QString &title = QStringLiteral("Track"),
                 bool deleted = false, const QDateTime &modified = QDateTime(), bool needToUpdate = false)
    {
        const qint64 id = DbRows::track(m_db, idLibrary, idAlbum, QStringLiteral("/music"),
                                        title + QStringLiteral(".flac"), deleted);
        if (id > 0
            && !exec(QStringLiteral("update Track set Title = ?, Modified = ?, NeedToUpdate = ? where id = ?"),
                     {title, modified.isValid() ? QVariant(modified) : QVariant(), needToUpdate ? 1 : 0, id}))
            return -1;
        return id;
    }

    // A row of a table with an id and a name: Artist, Composer, Grouping,
    // Conductor, Orchestra, Instrument.
    qint64 named(const QString &table, const QString &name) { return DbRows::named(m_db, table, name); }

    qint64 genre(const QString &name, qint64 idParent = -1)
    {
        return DbRows::insert(m_db, QStringLiteral("insert into GenreTree (Name, Template, idParent) values (?, ?, ?)"),
                              {name, name.toLower(), idParent});
    }

    qint64 coverArt(qint64 idAlbum, const QString &fileName)
    {
        return DbRows::insert(
            m_db, QStringLiteral("insert into CoverArt (FileName, ScaledFileName, BmpFileName, idAlbum) values (?, ?, ?, ?)"),
            {fileName, QStringLiteral("s_") + fileName, QStringLiteral("b_") + fileName, idAlbum});
    }

    // One row of a two-column link table: Track_Composer and the like (owner
    // column idTrack), Album_Artist (owner column idAlbum).
    bool link(const QString &table, qint64 idOwner, qint64 idLinked)
    {
        return exec(QStringLiteral("insert into %1 values (?, ?)").arg(table), {idOwner, idLinked});
    }

    // A row of Track_Artist or Track_Instrument; an id of 0 or less is NULL.
    bool slotRow(const QString &table, qint64 idTrack, const QList<qint64> &ids)
    {
        QVariantList values{idTrack};
        for (int i = 0; i < 4; ++i) {
            const qint64 id = i < ids.size() ? ids.at(i) : 0;
            values.append(id > 0 ? QVariant(id) : QVariant());
        }
        return exec(QStringLiteral("insert into %1 values (?, ?, ?, ?, ?)").arg(table), values);
    }

private:
    ZelMediaDb &m_db;
};

#endif // MEDIADBROWS_H
