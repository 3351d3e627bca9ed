/*
 * Maps list kinds to their request names and back through one table. A name's position there is
 * its kind's number, so the table's order must match the enum.
 */
#include "zellistkind.h"

#include <QStringList>

namespace {

const QStringList &kindNames()
{
    static const QStringList names { QStringLiteral("unknown"), QStringLiteral("artist"),
        QStringLiteral("composer"), QStringLiteral("grouping"), QStringLiteral("genre"),
        QStringLiteral("conductor"), QStringLiteral("instrument"), QStringLiteral("orchestra") };
    return names;
}

} // namespace

QString listKindName(int kind)
{
    return kind >= 0 && kind < kindNames().size() ? kindNames().at(kind) : QString();
}

ZelListKind listKindFromName(const QString &name)
{
    const int kind = int(kindNames().indexOf(name));
    return kind > 0 ? ZelListKind(kind) : lkUnknown;
}
