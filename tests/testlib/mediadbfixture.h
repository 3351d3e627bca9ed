#ifndef MEDIADBFIXTURE_H
#define MEDIADBFIXTURE_H

#include "mediadbrows.h"
#include "scratchstore.h"
#include "zelmediadb.h"
#include "zelmediadbcache.h"

#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

#include <memory>

// A new database file in a scratch store folder, opened through a ZelMediaDb
// that uses a cache of its own, so tests neither share rows nor cached
// entries. Helpers run plain statements for checking what the file holds;
// rows() writes fixture rows straight into it.
//
// A test class that wants a fresh file for every test function holds one in a
// std::unique_ptr, made in init() and dropped in cleanup().
class MediaDbFixture
{
public:
    MediaDbFixture()
        : m_db(new ZelMediaDb)
        , m_rows(*m_db)
    {
        m_db->setCache(&m_cache);
    }

    ZelMediaDb &db() { return *m_db; }
    ZelMediaDbCache &cache() { return m_cache; }
    MediaDbRows &rows() { return m_rows; }
    const ScratchStore &store() const { return m_store; }

    // The first column of the first row, or an invalid value when there is none.
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        return m_rows.value(statement, values);
    }

    qint64 count(const QString &table, const QString &where = QString(), const QVariantList &values = {})
    {
        return value(QStringLiteral("select count(*) from ") + table
                + (where.isEmpty() ? QString() : " where " + where),
            values)
            .toLongLong();
    }

    bool run(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query = m_db->prepare(statement);
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values.at(i));
        return query.exec();
    }

    // A stored library, album and track.
    ZelLibrary addLibrary(const QString &name = QStringLiteral("Music"))
    {
        ZelLibrary library(-1, name, QStringLiteral("/music/") + name);
        m_db->updateLibrary(library);
        return library;
    }

    ZelAlbum addAlbum(qint64 idLibrary, const QString &name, const QString &path = QStringLiteral("/music/a"))
    {
        ZelAlbum album(-1, idLibrary, name, path);
        m_db->updateAlbum(album);
        return album;
    }

    ZelTrack addTrack(qint64 idLibrary, qint64 idAlbum, const QString &fileName)
    {
        ZelTrack track;
        track.idLibrary = idLibrary;
        track.idAlbum = idAlbum;
        track.FilePath = QStringLiteral("/music/a");
        track.FileName = fileName;
        track.Title = fileName;
        m_db->updateTrack(track);
        return track;
    }

private:
    ScratchStore m_store;
    ZelMediaDbCache m_cache;
    std::unique_ptr<ZelMediaDb> m_db;
    MediaDbRows m_rows;
};

#endif // MEDIADBFIXTURE_H
