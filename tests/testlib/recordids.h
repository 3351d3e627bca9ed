#ifndef RECORDIDS_H
#define RECORDIDS_H

#include <QList>

// The ids of a list of records, in order, so a test compares what came back
// by identity without restating every field.
template <typename Record>
QList<qint64> ids(const QList<Record> &records)
{
    QList<qint64> result;
    result.reserve(records.size());
    for (const Record &record : records)
        result.append(record.id);
    return result;
}

#endif // RECORDIDS_H
