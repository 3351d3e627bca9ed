// Writes of the link row of one track or album. Each deletes the owner's old
// row and inserts the new one, then brings the link cache in line with the
// file. None begins a transaction of its own.

#include "zelmediadb.h"

#include "zelmediadbcache.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

template <typename Member>
bool ZelMediaDb::setSingleLink(const QString &table, const QString &ownerColumn, const QString &linkedColumn,
                               Member &member, qint64 idOwner, qint64 idLinked)
{
    // A track inserted in this transaction has no old row to delete.
    const bool deleted = takeLinkless(idOwner, &member) || deleteById(table, ownerColumn, idOwner);
    bool ok = deleted;
    if (idLinked > 0) {
        ZelCachedQuery insertStatement = prepareCached(QStringLiteral("insert into %1 (%2, %3) values (:%2, :%3)")
                                       .arg(table, ownerColumn, linkedColumn));
        QSqlQuery &insert = *insertStatement;
        insert.bindValue(QLatin1Char(':') + ownerColumn, idOwner);
        insert.bindValue(QLatin1Char(':') + linkedColumn, idLinked);
        if (ok)
            ok = insert.exec();
        if (!ok)
            reportError(insert); // silent when only the delete failed: that one is reported already
    }
    if (idOwner < 0)
        return ok;
    if (ok && idLinked > 0)
        cache().store(member, idOwner, idLinked);
    else if (deleted)
        // Set to "no link", or the old row is gone and the new one refused:
        // either way the cached link is no longer what the file holds, so the
        // next look-up reads the file (which a rollback may have restored).
        cache().remove(member, idOwner);
    return ok;
}

template <typename Member>
bool ZelMediaDb::setSlotLinks(const QString &table, const QString &slotColumn, Member &member, qint64 idTrack,
                              const QList<qint64> &ids)
{
    const bool deleted
        = takeLinkless(idTrack, &member) || deleteById(table, QStringLiteral("idTrack"), idTrack);
    bool ok = deleted;
    // What the file holds afterwards, as a look-up would read it back: four
    // slots, -1 where empty; no row for an empty list.
    QList<qint64> stored;
    if (!ids.isEmpty()) {
        QStringList columns;
        for (int slot = 1; slot <= 4; ++slot)
            columns.append(slotColumn + QString::number(slot));
        ZelCachedQuery insertStatement = prepareCached(QStringLiteral("insert into %1 (idTrack, %2) values (:idTrack, :%3)")
                                       .arg(table, columns.join(QStringLiteral(", ")),
                                            columns.join(QStringLiteral(", :"))));
        QSqlQuery &insert = *insertStatement;
        insert.bindValue(QStringLiteral(":idTrack"), idTrack);
        for (int slot = 1; slot <= 4; ++slot) {
            const qint64 id = slot <= ids.size() ? ids.at(slot - 1) : -1;
            stored.append(id > 0 ? id : -1);
            insert.bindValue(QLatin1Char(':') + slotColumn + QString::number(slot),
                             id > 0 ? QVariant(id) : QVariant(QMetaType::fromType<qint64>()));
        }
        if (ok)
            ok = insert.exec();
        if (!ok)
            reportError(insert);
    }
    if (idTrack < 0)
        return ok;
    if (ok)
        cache().store(member, idTrack, stored);
    else if (deleted)
        cache().remove(member, idTrack);
    return ok;
}

bool ZelMediaDb::setAlbumArtist(qint64 idAlbum, qint64 idArtist)
{
    if (idAlbum < 0)
        return false;
    return setSingleLink(QStringLiteral("Album_Artist"), QStringLiteral("idAlbum"), QStringLiteral("idArtist"),
                         cache().albumArtistIds, idAlbum, idArtist);
}

bool ZelMediaDb::setTrackComposer(qint64 idTrack, qint64 idComposer)
{
    return setSingleLink(QStringLiteral("Track_Composer"), QStringLiteral("idTrack"), QStringLiteral("idComposer"),
                         cache().trackComposerIds, idTrack, idComposer);
}

bool ZelMediaDb::setTrackGenre(qint64 idTrack, qint64 idGenre)
{
    return setSingleLink(QStringLiteral("Track_Genre"), QStringLiteral("idTrack"), QStringLiteral("idGenre"),
                         cache().trackGenreIds, idTrack, idGenre);
}

bool ZelMediaDb::setTrackGrouping(qint64 idTrack, qint64 idGrouping)
{
    return setSingleLink(QStringLiteral("Track_Grouping"), QStringLiteral("idTrack"), QStringLiteral("idGrouping"),
                         cache().trackGroupingIds, idTrack, idGrouping);
}

bool ZelMediaDb::setTrackConductor(qint64 idTrack, qint64 idConductor)
{
    return setSingleLink(QStringLiteral("Track_Conductor"), QStringLiteral("idTrack"),
                         QStringLiteral("idConductor"), cache().trackConductorIds, idTrack, idConductor);
}

bool ZelMediaDb::setTrackOrchestra(qint64 idTrack, qint64 idOrchestra)
{
    return setSingleLink(QStringLiteral("Track_Orchestra"), QStringLiteral("idTrack"),
                         QStringLiteral("idOrchestra"), cache().trackOrchestraIds, idTrack, idOrchestra);
}

bool ZelMediaDb::setTrackArtists(qint64 idTrack, const QList<qint64> &idArtists)
{
    return setSlotLinks(QStringLiteral("Track_Artist"), QStringLiteral("idArtist"), cache().trackArtistIds, idTrack,
                        idArtists);
}

bool ZelMediaDb::setTrackInstruments(qint64 idTrack, const QList<qint64> &idInstruments)
{
    return setSlotLinks(QStringLiteral("Track_Instrument"), QStringLiteral("idInstrument"),
                        cache().trackInstrumentIds, idTrack, idInstruments);
}
