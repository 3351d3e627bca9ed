#include "zelmediadb.h"

#include "nametemplate.h"

#include <QVariant>

qint64 ZelMediaDb::insertGenreRow(const QString &name, qint64 idParent)
{
    if (name.isEmpty())
        return -1;
    QSqlQuery query = prepare(
        QStringLiteral("insert into GenreTree (Name, Template, idParent) values (:name, :template, :idParent)"));
    const QString templ = nameTemplate(name);
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":template"), templ.isEmpty() ? QVariant() : QVariant(templ));
    query.bindValue(QStringLiteral(":idParent"), idParent);
    return insertAndGetId(query);
}
