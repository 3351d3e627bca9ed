#ifndef ZELCOLUMNS_H
#define ZELCOLUMNS_H

#include <QString>

// The column list that every statement returning whole records of a type
// selects (put in place of "%1"). The row readers (zelrowreaders.h) take the
// values by position in these lists, and other statements name the aliases in
// their conditions and orderings, so neither order nor aliases may change.
// Link tables have no list: their rows come from " select * from " the table.
QString trackColumns();
QString albumColumns();
QString playlistEntryColumns();
QString libraryColumns();
QString genreColumns();
QString artistColumns();
QString composerColumns();
QString groupingColumns();
QString conductorColumns();
QString orchestraColumns();
QString instrumentColumns();
QString coverArtColumns();
QString playlistColumns();
QString radioColumns();
QString radioInfoColumns();
QString networkShareColumns();

#endif // ZELCOLUMNS_H
