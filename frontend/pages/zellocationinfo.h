#ifndef ZELLOCATIONINFO_H
#define ZELLOCATIONINFO_H

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QtGlobal>

// The view state of a track table: where each column sits, how wide it is
// and whether it shows, all keyed by the data role the column shows (so one
// state serves the tables of every category type), the sort and the sizes of
// a splitter (kept, never applied). A page's own current state holds the
// sort column as a column index instead (see ZelLibraryPageWidget).
struct ZelLocationInfo
{
    QMap<int, quint32> columnWidths;
    QMap<int, int> columnPositions;
    QMap<int, bool> columnShown;
    quint32 sortColumn = 0;
    bool sortAscending = false;
    QList<int> splitterSizes;

    bool operator==(const ZelLocationInfo &other) const
    {
        return columnWidths == other.columnWidths && columnPositions == other.columnPositions
            && columnShown == other.columnShown && sortColumn == other.sortColumn
            && sortAscending == other.sortAscending && splitterSizes == other.splitterSizes;
    }
    bool operator!=(const ZelLocationInfo &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ZelLocationInfo)

#endif // ZELLOCATIONINFO_H
