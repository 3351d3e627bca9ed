#ifndef MEDIADBROWS_H
#define MEDIADBROWS_H

#include "zelmediadb.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Writes rows straight into a test database, beside the code under test, so a
// test can set up (or damage) exactly the rows it needs. Every helper answers
// the new row id, or -1 with a warning when the row was refused.
class MediaDbRows
{
public:
    explicit MediaDbRows(ZelMediaDb &db)
        : m_db(db)
    {
    }

    // "insert into <table> (<columns>) values (<:columns>)".
    qint64 insert(const QString &table, const QVariantMap &values)
    {
        QStringList columns = values.keys();
        QStringList placeholders;
        for (const QString &column : columns)
            placeholders.append(QLatin1Char(':') + column);
        QSqlQuery query = m_db.prepare(QStringLiteral("insert into %1 (%2) values (%3)")
                                           .arg(table, columns.join(QStringLiteral(", ")),
                                                placeholders.join(QStringLiteral(", "))));
        for (const QString &column : columns)
            query.bindValue(QLatin1Char(':') + column, values.value(column));
        if (!query.exec()) {
            qWarning("MediaDbRows: %s refused: %s", qPrintable(table), qPrintable(query.lastError().text()));
            return -1;
        }
        return query.lastInsertId().toLongLong();
    }

    // Runs one statement with positional values; whether it succeeded.
    bool exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query = m_db.prepare(statement);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        if (!query.exec()) {
            qWarning("MediaDbRows: %s failed: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return false;
        }
        return true;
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
        return insert(QStringLiteral("Library"),
                      {{"Name", name}, {"Path", QStringLiteral("/music/") + name}, {"Active", 1}, {"Deleted", deleted}});
    }

    qint64 album(qint64 idLibrary, const QString &name = QStringLiteral("Album"))
    {
        return insert(QStringLiteral("Album"), {{"idLibrary", idLibrary},
                                                {"Name", name},
                                                {"Path", QStringLiteral("/music/") + name},
                                                {"Compilation", 0}});
    }

    qint64 track(qint64 idLibrary, qint64 idAlbum, const QString &title = QStringLiteral("Track"),
                 bool deleted = false, const QDateTime &modified = QDateTime(), bool needToUpdate = false)
    {
        QVariantMap values{{"idLibrary", idLibrary},
                           {"FileName", title + QStringLiteral(".flac")},
                           {"FilePath", QStringLiteral("/music")},
                           {"Added", QDateTime(QDate(2012, 1, 1), QTime(12, 0), Qt::UTC)},
                           {"Title", title},
                           {"Duration", 180},
                           {"TrackNumber", 1},
                           {"DiscNumber", 1},
                           {"BPM", 0},
                           {"SampleRate", 44100},
                           {"BitsPerSample", 16},
                           {"Deleted", deleted},
                           {"NeedToUpdate", needToUpdate}};
        // Without an album the column holds NULL: its default (-1) names no
        // album row and the foreign key refuses it.
        values.insert(QStringLiteral("idAlbum"), idAlbum > 0 ? QVariant(idAlbum) : QVariant());
        if (modified.isValid())
            values.insert(QStringLiteral("Modified"), modified);
        return insert(QStringLiteral("Track"), values);
    }

    // A row of a table with an id and a name: Artist, Composer, Grouping,
    // Conductor, Orchestra, Instrument.
    qint64 named(const QString &table, const QString &name)
    {
        return insert(table, {{"Name", name}, {"Template", name.toLower()}});
    }

    qint64 genre(const QString &name, qint64 idParent = -1)
    {
        return insert(QStringLiteral("GenreTree"),
                      {{"Name", name}, {"Template", name.toLower()}, {"idParent", idParent}});
    }

    qint64 coverArt(qint64 idAlbum, const QString &fileName)
    {
        return insert(QStringLiteral("CoverArt"), {{"FileName", fileName},
                                                   {"ScaledFileName", QStringLiteral("s_") + fileName},
                                                   {"BmpFileName", QStringLiteral("b_") + fileName},
                                                   {"idAlbum", idAlbum}});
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
