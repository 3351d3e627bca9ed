#ifndef MEDIADBROWS_H
#define MEDIADBROWS_H

#include "dbrows.h"
#include "zelmediadb.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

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
