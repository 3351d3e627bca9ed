#ifndef ZELLIBRARYSUMMARYREPLY_H
#define ZELLIBRARYSUMMARYREPLY_H

#include <QList>
#include <QStringList>

class QDataStream;

// The reply to the libraries summary request: column titles, then one list
// per library (its name, then a text per title). Read with bounded counts.
struct ZelLibrarySummaryReply
{
    QStringList header;
    QList<QStringList> rows;

    void read(QDataStream &stream);
};

#endif // ZELLIBRARYSUMMARYREPLY_H
