#ifndef ZELROWREADERS_H
#define ZELROWREADERS_H

#include "zellinktable.h"
#include "zelmultylinktable.h"
#include "zelnetworkshare.h"
#include "zelrecords.h"

class QSqlQuery;
class ZelRowCursor;

// Row readers: each turns the row an executed query stands on into a record,
// taking the values by their position in the type's column list
// (zelcolumns.h). The query is only read, never moved. A query that is not
// active or not on a valid row gives the type's default record; a value that
// does not convert gives 0, false, an empty text or an invalid date-time.
ZelTrack readTrack(const QSqlQuery &query);
ZelTrack readTrack(const ZelRowCursor &row);
ZelAlbum readAlbum(const QSqlQuery &query);
ZelPlaylistEntry readPlaylistEntry(const QSqlQuery &query);
ZelLibrary readLibrary(const QSqlQuery &query);
ZelGenre readGenre(const QSqlQuery &query);
ZelArtist readArtist(const QSqlQuery &query);
ZelComposer readComposer(const QSqlQuery &query);
ZelGrouping readGrouping(const QSqlQuery &query);
ZelConductor readConductor(const QSqlQuery &query);
ZelOrchestra readOrchestra(const QSqlQuery &query);
ZelInstrument readInstrument(const QSqlQuery &query);
ZelCoverArt readCoverArt(const QSqlQuery &query);
// The entries stay empty: the playlist look-up adds them.
ZelPlaylist readPlaylist(const QSqlQuery &query);
// Only the genre's id is read (NULL gives 0); its parent and name stay unset.
ZelRadio readRadio(const QSqlQuery &query);
ZelRadioInfo readRadioInfo(const QSqlQuery &query);
// A password sealed by this installation is opened; one stored in clear is
// taken as it is.
ZelNetworkShare readNetworkShare(const QSqlQuery &query);
// Rows of " select * from " a link table, in the table's column order.
ZelLinkTable readLinkTable(const QSqlQuery &query);
ZelLinkTable readLinkTable(const ZelRowCursor &row);
ZelMultyLinkTable readMultyLinkTable(const QSqlQuery &query);
ZelMultyLinkTable readMultyLinkTable(const ZelRowCursor &row);
// Position 0 as an id; -1 when the query stands on no row.
qint64 readId(const QSqlQuery &query);

#endif // ZELROWREADERS_H
