// Writes of single records. Each runs inside whatever transaction the caller
// has begun on this object; none begins one of its own.

#include "zelmediadb.h"

#include "nametemplate.h"
#include "zelgenre.h"

#include <QVariant>

namespace {

// A name without letters or digits has an empty template, stored as NULL so
// that it never matches another row.
QVariant templateValue(const QString &name)
{
    const QString templ = nameTemplate(name);
    return templ.isEmpty() ? QVariant() : QVariant(templ);
}

} // namespace

bool ZelMediaDb::insertGenre(ZelGenre &genre)
{
    genre.id = -1;
    if (genre.Name.isEmpty())
        return false;
    QSqlQuery query = prepare(
        QStringLiteral("insert into GenreTree (Name, Template, idParent) values (:name, :template, :idParent)"));
    query.bindValue(QStringLiteral(":name"), genre.Name);
    query.bindValue(QStringLiteral(":template"), templateValue(genre.Name));
    query.bindValue(QStringLiteral(":idParent"), genre.idParent);
    genre.id = insertAndGetId(query);
    // A new id was never looked up, so no cache entry can stand for it.
    return genre.id != -1;
}
