// The list editor's two operations: reading every value of one tag kind, and
// applying the user's edits (renames, merges of entries that then share a
// name template, deletions and additions).
//
// The kind arrives from a frontend and names tables and columns, which cannot
// be bound: only the seven known kinds are accepted, and every table and
// column name below comes from this table, never from the request.

#include "zelmediadb.h"

#include "logger.h"
#include "nametemplate.h"
#include "zeleditedlistitem.h"
#include "zelmediadbcache.h"
#include "zeltracktreeobserver.h"

#include <QHash>
#include <QPair>
#include <QSqlError>
#include <QVariant>

#include <algorithm>
#include <functional>

namespace {

struct ListKind
{
    const char *kind;
    const char *entryTable;
    const char *linkTable;
    const char *linkColumn;
    // Track_Artist and Track_Instrument hold four slots: linkColumn + 1..4.
    bool fourSlots;
};

const ListKind LIST_KINDS[] = {
    { "artist", "Artist", "Track_Artist", "idArtist", true },
    { "composer", "Composer", "Track_Composer", "idComposer", false },
    { "grouping", "Grouping", "Track_Grouping", "idGrouping", false },
    { "conductor", "Conductor", "Track_Conductor", "idConductor", false },
    { "orchestra", "Orchestra", "Track_Orchestra", "idOrchestra", false },
    { "instrument", "Instrument", "Track_Instrument", "idInstrument", true },
    { "genre", "GenreTree", "Track_Genre", "idGenre", false },
};

const ListKind *findKind(const QString &kind)
{
    for (const ListKind &known : LIST_KINDS) {
        if (kind == QLatin1String(known.kind))
            return &known;
    }
    return nullptr;
}

// The link columns of a kind: one, or the four slots.
QStringList linkColumns(const ListKind &kind)
{
    const QString column = QString::fromUtf8(kind.linkColumn);
    if (!kind.fourSlots)
        return { column };
    return { column + QLatin1Char('1'), column + QLatin1Char('2'), column + QLatin1Char('3'),
        column + QLatin1Char('4') };
}

bool execute(QSqlQuery &query)
{
    if (query.exec())
        return true;
    ZelMediaDb::reportError(query);
    return false;
}

} // namespace

const QStringList &ZelMediaDb::listKinds()
{
    static const QStringList kinds = [] {
        QStringList names;
        for (const ListKind &kind : LIST_KINDS)
            names.append(QString::fromUtf8(kind.kind));
        return names;
    }();
    return kinds;
}

QList<ZelEditedListItem> ZelMediaDb::getListEntries(const QString &kind)
{
    QList<ZelEditedListItem> items;
    if (kind.isEmpty())
        return items;
    const ListKind *known = findKind(kind);
    if (!known) {
        Logger::error(QStringLiteral("ZelMediaDb::getListEntries: unknown list kind '%1' refused").arg(kind));
        return items;
    }

    if (kind == QLatin1String("genre")) {
        QList<qint64> topIds;
        for (ZelQueryResult<ZelGenre> tops = getGenreChildren(-1); tops.isValid(); tops.next())
            topIds.append(tops.current().id);
        for (qint64 top : topIds) {
            QSqlQuery query = prepare(QStringLiteral("select id, Name, idParent from GenreTree where id = "
                                                     ":ownId or idParent = :pId order by idParent, Name"));
            query.bindValue(QStringLiteral(":ownId"), top);
            query.bindValue(QStringLiteral(":pId"), top);
            if (!execute(query))
                continue;
            while (query.next()) {
                items.append(ZelEditedListItem(query.value(0).toLongLong(), query.value(1).toString(),
                    query.value(2).toLongLong() != -1, false));
            }
        }
        return items;
    }

    QSqlQuery query
        = prepare(QStringLiteral("select id, Name from %1").arg(QLatin1String(known->entryTable)));
    if (!execute(query))
        return items;
    while (query.next())
        items.append(ZelEditedListItem(query.value(0).toLongLong(), query.value(1).toString()));
    return items;
}

QList<qint64> ZelMediaDb::getTracksOfListEntry(const QString &kind, qint64 id)
{
    const ListKind *known = findKind(kind);
    if (!known)
        return {};
    const bool isGenre = kind == QLatin1String("genre");
    const bool isArtist = kind == QLatin1String("artist");
    const QString linkTable = QString::fromUtf8(known->linkTable);
    const QStringList columns = linkColumns(*known);
    QStringList conditions;
    for (int slot = 0; slot < columns.size(); ++slot)
        conditions.append(QStringLiteral("%1 = :id%2").arg(columns.at(slot)).arg(slot));
    QSqlQuery query = prepare(QStringLiteral("select idTrack from %1  where %2")
                                  .arg(linkTable, conditions.join(QLatin1String(" or "))));
    for (int slot = 0; slot < columns.size(); ++slot)
        query.bindValue(QStringLiteral(":id%1").arg(slot), id);
    QList<qint64> ids = getIds(query);
    if (isArtist) {
        QSqlQuery albums = prepare(QStringLiteral(
            "select Track.id from Track  join Album_Artist on Track.idAlbum = Album_Artist.idAlbum "
            "where Album_Artist.idArtist = :id"));
        albums.bindValue(QStringLiteral(":id"), id);
        ids += getIds(albums);
    }
    if (isGenre) {
        // Below it at any depth: "union" ends the walk at a parent met
        // before, should the parents of a damaged file loop.
        QSqlQuery children = prepare(
            QStringLiteral("with recursive below(id) as (select id from GenreTree where idParent = :id union "
                           "select GenreTree.id from GenreTree join below on GenreTree.idParent = below.id) "
                           "select idTrack from Track_Genre where idGenre in (select id from below)"));
        children.bindValue(QStringLiteral(":id"), id);
        ids += getIds(children);
    }
    return ids;
}

QSet<qint64> ZelMediaDb::changeListEntry(const QString &kind, QList<ZelEditedListItem> &items)
{
    QSet<qint64> affected;
    const ListKind *known = findKind(kind);
    if (!known) {
        Logger::error(
            QStringLiteral("ZelMediaDb::changeListEntry: unknown list kind '%1' refused").arg(kind));
        return affected;
    }
    const bool isGenre = kind == QLatin1String("genre");
    const bool isArtist = kind == QLatin1String("artist");
    const QString entryTable = QString::fromUtf8(known->entryTable);
    const QString linkTable = QString::fromUtf8(known->linkTable);
    const QStringList columns = linkColumns(*known);

    auto tracksOf = [&](qint64 id) { return getTracksOfListEntry(kind, id); };

    // Entries that a row not applied yet renames or deletes: what they are
    // called afterwards is what that row says, not what is stored now.
    QHash<qint64, int> laterRow;
    for (int index = 0; index < items.size(); ++index) {
        if (items.at(index).id > 0)
            laterRow.insert(items.at(index).id, index);
    }

    // Whether a row after the one at index gives the entry another name than
    // one of the template, or deletes it.
    auto renamedAwayLater = [&](int index, qint64 id, const QString &templ) {
        const int row = laterRow.value(id, -1);
        if (row <= index)
            return false;
        const ZelEditedListItem &later = items.at(row);
        return later.toDelete || nameTemplate(later.name) != templ;
    };

    // Entries that share the template, for a genre only among its siblings.
    // An empty template (a name of symbols only) is stored as NULL and
    // matches nothing: "!!!" and "+/-" are different entries. An entry that
    // a later row of the list gives another name or deletes is no namesake:
    // merged now, it would take that row's change with it.
    auto sameEntries = [&](int index, qint64 id, const QString &templ) {
        if (templ.isEmpty())
            return QList<qint64>();
        QString statement = QStringLiteral("select id from %1 where Template = :template").arg(entryTable);
        if (isGenre)
            statement += QStringLiteral(" and idParent in  (select idParent from %1 where id = :id)")
                             .arg(entryTable);
        QSqlQuery query = prepare(statement);
        query.bindValue(QStringLiteral(":template"), templ);
        if (isGenre)
            query.bindValue(QStringLiteral(":id"), id);
        QList<qint64> found = getIds(query);
        found.removeIf([&](qint64 other) { return renamedAwayLater(index, other, templ); });
        return found;
    };

    // The stored entry an added name stands for: one with its template (for
    // a genre, below the same parent) that no later row renames or deletes;
    // -1 when there is none.
    auto storedNamesake = [&](int index, const QString &templ, qint64 parent) {
        if (templ.isEmpty())
            return qint64(-1);
        QString statement = QStringLiteral("select id from %1 where Template = :template").arg(entryTable);
        if (isGenre)
            statement += QStringLiteral(" and idParent = :idParent");
        QSqlQuery query = prepare(statement);
        query.bindValue(QStringLiteral(":template"), templ);
        if (isGenre)
            query.bindValue(QStringLiteral(":idParent"), parent);
        for (qint64 id : getIds(query)) {
            if (!renamedAwayLater(index, id, templ))
                return id;
        }
        return qint64(-1);
    };

    // Every statement reports its own failure and the next one runs; the
    // caller's transaction decides what stays.
    auto run = [&](const QString &statement, const QList<QPair<QString, QVariant>> &values) {
        QSqlQuery query = prepare(statement);
        for (const auto &value : values)
            query.bindValue(value.first, value.second);
        return execute(query);
    };

    // The sub-genres of a genre that share a template after a merge brought
    // two families together merge as well, into the oldest of them, and so
    // on down: each genre is one of its name below its parent.
    std::function<void(qint64)> mergeSubGenres = [&](qint64 parent) {
        QSqlQuery query = prepare(QStringLiteral("select id, Template from GenreTree where idParent = "
                                                 ":idParent and Template is not null order by id"));
        query.bindValue(QStringLiteral(":idParent"), parent);
        if (!execute(query))
            return;
        QHash<QString, qint64> kept;
        QList<QPair<qint64, qint64>> merges;
        QList<qint64> children;
        while (query.next()) {
            const qint64 id = query.value(0).toLongLong();
            const QString templ = query.value(1).toString();
            const auto it = kept.constFind(templ);
            if (it == kept.constEnd()) {
                kept.insert(templ, id);
                if (id != parent)
                    children.append(id);
            } else {
                merges.append({ *it, id });
            }
        }
        for (const auto &[keep, other] : std::as_const(merges)) {
            const QList<QPair<QString, QVariant>> values
                = { { QStringLiteral(":newId"), keep }, { QStringLiteral(":id"), other } };
            run(QStringLiteral("update Track_Genre set idGenre = :newId where idGenre = :id"), values);
            run(QStringLiteral("update GenreTree set idParent = :newId where idParent = :id"), values);
            run(QStringLiteral("update Radio set idGenre = :newId where idGenre = :id"), values);
            run(QStringLiteral("delete from GenreTree where id = :id"), { { QStringLiteral(":id"), other } });
        }
        if (merges.isEmpty())
            return;
        for (qint64 child : std::as_const(children))
            mergeSubGenres(child);
    };

    auto storedName = [&](qint64 id) {
        QSqlQuery query = prepare(QStringLiteral("select Name from %1 where id = :id").arg(entryTable));
        query.bindValue(QStringLiteral(":id"), id);
        return execute(query) && query.next() ? query.value(0).toString() : QString();
    };

    auto stored = [&](qint64 id) {
        QSqlQuery query = prepare(QStringLiteral("select count(*) from %1 where id = :id").arg(entryTable));
        query.bindValue(QStringLiteral(":id"), id);
        return getFirstId(query, 0) > 0;
    };

    ZelTrackTreeObserver *tree = ZelTrackTreeObserver::instance();
    for (int index = 0; index < items.size(); ++index) {
        ZelEditedListItem &item = items[index];
        const QString templ = nameTemplate(item.name);
        const bool renames = !item.toDelete && item.id > 0;

        // An entry that is gone (merged into an entry edited before it in
        // this list, or removed by another editor) must not take part in a
        // merge: the links of its namesakes would be pointed at no row, which
        // the foreign keys refuse, and the namesakes deleted with their links.
        if (renames && !stored(item.id)) {
            Logger::warning(QStringLiteral("ZelMediaDb::changeListEntry: %1 %2 ('%3') is no longer stored; "
                                           "left alone")
                                .arg(kind)
                                .arg(item.id)
                                .arg(item.name));
            continue;
        }

        QList<qint64> found;
        QList<qint64> tracks;
        if (renames) {
            found = sameEntries(index, item.id, templ);
            // An entry sent as it is stored (the parent of a sub-genre added
            // below it, which the editor sends along) changes no track: its
            // tracks are neither filed anew nor due to be written.
            const bool merges
                = std::any_of(found.cbegin(), found.cend(), [&](qint64 other) { return other != item.id; });
            if (merges || storedName(item.id) != item.name) {
                tracks = tracksOf(item.id);
                // Tracks that named only a duplicate are filed anew as well.
                for (qint64 duplicate : found) {
                    if (duplicate != item.id)
                        tracks += tracksOf(duplicate);
                }
            }
        } else if (item.id > 0) {
            tracks = tracksOf(item.id);
        }
        for (qint64 track : tracks) {
            if (affected.contains(track))
                continue;
            affected.insert(track);
            if (tree)
                tree->removeTrackFromTree(this, track);
        }

        if (item.toDelete) {
            // The schema's rules take the entry's links with it (single-valued
            // links and album artists are deleted, slots and station genres
            // set to NULL). GenreTree has no rule for its parents: the
            // sub-genres of a deleted genre move up to its parent (below a
            // top genre they become top genres), so none is left below a
            // parent that is gone, out of the editor's reach; one that meets
            // a genre of its name there merges into it, as a rename would.
            if (item.id > 0) {
                const QList<QPair<QString, QVariant>> id = { { QStringLiteral(":id"), item.id } };
                qint64 parent = -1;
                if (isGenre) {
                    QSqlQuery parentQuery
                        = prepare(QStringLiteral("select idParent from GenreTree where id = :id"));
                    parentQuery.bindValue(QStringLiteral(":id"), item.id);
                    parent = getFirstId(parentQuery, -1);
                    // A sub-genre that moves up beside a genre of its name
                    // becomes that genre (below): its namesake's tracks are
                    // filed anew as well.
                    QSqlQuery namesakes = prepare(QStringLiteral(
                        "select B.id from GenreTree as A join GenreTree as B on A.Template = B.Template "
                        "where A.idParent = :id and B.idParent = :idParent"));
                    namesakes.bindValue(QStringLiteral(":id"), item.id);
                    namesakes.bindValue(QStringLiteral(":idParent"), parent);
                    for (qint64 namesake : getIds(namesakes)) {
                        for (qint64 track : tracksOf(namesake)) {
                            if (affected.contains(track))
                                continue;
                            affected.insert(track);
                            if (tree)
                                tree->removeTrackFromTree(this, track);
                        }
                    }
                    run(QStringLiteral(
                            "update GenreTree set idParent = (select idParent from GenreTree where "
                            "id = :id) where idParent = :id"),
                        id);
                }
                run(QStringLiteral("delete from %1 where id = :id").arg(entryTable), id);
                if (isGenre)
                    mergeSubGenres(parent);
            }
            continue;
        }

        if (item.id > 0) {
            Logger::message(
                QStringLiteral("Found %1 same entries in DB for '%2'").arg(found.size()).arg(templ));
            for (qint64 duplicate : found) {
                if (duplicate == item.id)
                    continue;
                const QList<QPair<QString, QVariant>> values
                    = { { QStringLiteral(":newId"), item.id }, { QStringLiteral(":id"), duplicate } };
                // The log line shows the statement before its names are filled in.
                const QString relink = QStringLiteral("update %1 set id%2 = :newId where id%3 = :id");
                for (const QString &column : columns) {
                    Logger::debug(QStringLiteral("RQ: ") + relink);
                    run(QStringLiteral("update %1 set %2 = :newId where %2 = :id").arg(linkTable, column),
                        values);
                }
                // Rows outside the link table that name the duplicate would
                // otherwise go with it (album artists by cascade, a station's
                // genre set to NULL).
                if (isArtist)
                    run(QStringLiteral("update Album_Artist set idArtist = :newId where idArtist = :id"),
                        values);
                if (isGenre) {
                    const QString children
                        = QStringLiteral("update GenreTree set idParent = :newId where idParent = :id");
                    Logger::debug(QStringLiteral("RcQ: ") + children);
                    run(children, values);
                    run(QStringLiteral("update Radio set idGenre = :newId where idGenre = :id"), values);
                }
                const QString remove = QStringLiteral("delete from %1 where id = :id");
                Logger::debug(QStringLiteral("RmQ: ") + remove);
                run(remove.arg(entryTable), { { QStringLiteral(":id"), duplicate } });
            }
            if (isGenre && found.size() > (found.contains(item.id) ? 1 : 0))
                mergeSubGenres(item.id);
            // A track that named the entry and a namesake now names the
            // entry in two slots: the later ones are emptied, the others
            // keep their places.
            if (columns.size() > 1 && found.size() > (found.contains(item.id) ? 1 : 0)) {
                for (int later = 1; later < columns.size(); ++later) {
                    QStringList earlier;
                    for (int before = 0; before < later; ++before)
                        earlier.append(QStringLiteral("%1 = :id").arg(columns.at(before)));
                    run(QStringLiteral("update %1 set %2 = NULL where %2 = :id and (%3)")
                            .arg(linkTable, columns.at(later), earlier.join(QLatin1String(" or "))),
                        { { QStringLiteral(":id"), item.id } });
                }
            }
            run(QStringLiteral("update %1 set Name = :name, Template = :template where id = :id")
                    .arg(entryTable),
                { { QStringLiteral(":name"), item.name },
                    { QStringLiteral(":template"), storedNameTemplate(item.name) },
                    { QStringLiteral(":id"), item.id } });
            continue;
        }

        if (isGenre) {
            // A sub-item goes below the nearest top item before it; one with
            // no top item before it becomes a top genre.
            qint64 parent = -1;
            if (item.subItem) {
                for (int before = index - 1; before >= 0; --before) {
                    if (!items.at(before).subItem) {
                        parent = items.at(before).id;
                        break;
                    }
                }
            }
            // A namesake of a sibling is that sibling: sub-items added after
            // it go below it.
            const qint64 namesake = storedNamesake(index, templ, parent);
            if (namesake > 0) {
                item.id = namesake;
                continue;
            }
            QSqlQuery insert = prepare(QStringLiteral(
                "insert into GenreTree (Name, Template, idParent) values (:name, :template, :idParent)"));
            insert.bindValue(QStringLiteral(":name"), item.name);
            insert.bindValue(QStringLiteral(":template"), storedNameTemplate(item.name));
            insert.bindValue(QStringLiteral(":idParent"), parent);
            item.id = insertAndGetId(insert);
        } else if (storedNamesake(index, templ, -1) < 0) {
            // A namesake of a stored entry adds nothing: that entry stands.
            run(QStringLiteral("insert into %1 (Name, Template) values (:name, :template)").arg(entryTable),
                { { QStringLiteral(":name"), item.name },
                    { QStringLiteral(":template"), storedNameTemplate(item.name) } });
        }
    }

    Logger::debug(QStringLiteral("all done"));
    cache().clear();
    return affected;
}
