#ifndef CATEGORYTREELINES_H
#define CATEGORYTREELINES_H

#include "zelcategorytree.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Every node below the given one, depth first in child order: its path of
// keys, type and leaf flag, then each entry with its value and every field,
// in the node's order. Two trees that hold the same give equal lists.
inline void describeTree(const QSharedPointer<ZelCategoryNode> &node, const QString &path, QStringList &lines)
{
    lines.append(QStringLiteral("%1 (type %2, leaf %3)").arg(path).arg(node->type).arg(node->leaf));
    for (auto it = node->entries.cbegin(); it != node->entries.cend(); ++it) {
        const ZelCategoryEntry &e = it.key();
        lines.append(QStringLiteral("    %1: %2|%3|%4|%5|%6|%7|%8|%9")
                         .arg(it.value())
                         .arg(e.id)
                         .arg(e.title, e.album)
                         .arg(e.albumId)
                         .arg(e.albumArtist, e.artists, e.genres)
                         .arg(QStringLiteral("%1 %2 %3 %4")
                                  .arg(e.position)
                                  .arg(e.kind)
                                  .arg(e.discNumber)
                                  .arg(e.trackNumber)));
    }
    for (const QSharedPointer<ZelCategoryNode> &child : std::as_const(node->children))
        describeTree(child, path + QLatin1Char('/') + child->key, lines);
}

inline QStringList describeTree(ZelCategoryTree &tree)
{
    QStringList lines;
    describeTree(tree.categoryNode(ctNone), QString(), lines);
    return lines;
}

// The first line where two descriptions differ, with a few lines around it
// from each, for a failure message; empty when they are equal.
inline QString firstTreeDifference(const QStringList &actual, const QStringList &expected)
{
    if (actual == expected)
        return QString();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    const qsizetype from = qMax<qsizetype>(0, at - 3);
    return QStringLiteral("line %1\nactual:\n%2\nexpected:\n%3")
        .arg(at)
        .arg(actual.mid(from, 8).join(QLatin1Char('\n')), expected.mid(from, 8).join(QLatin1Char('\n')));
}

// Where a tree kept up change by change differs from one built afresh, after
// the changes named in done; empty when the two are equal.
inline QString keptTreeDifference(ZelCategoryTree &kept, ZelCategoryTree &built, const QStringList &done)
{
    const QString difference = firstTreeDifference(describeTree(kept), describeTree(built));
    if (difference.isEmpty())
        return difference;
    return QStringLiteral("after %1\n%2").arg(done.join(QStringLiteral("; ")), difference);
}

#endif // CATEGORYTREELINES_H
