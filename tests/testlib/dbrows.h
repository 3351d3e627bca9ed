#ifndef DBROWS_H
#define DBROWS_H

#include "zelmediadb.h"

#include <QSqlError>
#include <QSqlQuery>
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

#endif // DBROWS_H
