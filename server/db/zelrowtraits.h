#ifndef ZELROWTRAITS_H
#define ZELROWTRAITS_H

#include "zelcolumns.h"
#include "zelrowreaders.h"

#include <QSqlQuery>
#include <QString>

// For each record type the database hands out: the column list its statements
// select (columns()) and the reader that turns a positioned row into the
// record (read()). Generic code (the look-ups by id, the lists, the
// query-result cursors) goes through these instead of naming the functions.
template <typename T> struct ZelRowTraits;

#define ZEL_ROW_TRAITS(Type, columnList, reader)                                                             \
    template <> struct ZelRowTraits<Type>                                                                    \
    {                                                                                                        \
        static QString columns() { return columnList(); }                                                    \
        static Type read(const QSqlQuery &query) { return reader(query); }                                   \
    };

ZEL_ROW_TRAITS(ZelTrack, trackColumns, readTrack)
ZEL_ROW_TRAITS(ZelAlbum, albumColumns, readAlbum)
ZEL_ROW_TRAITS(ZelPlaylistEntry, playlistEntryColumns, readPlaylistEntry)
ZEL_ROW_TRAITS(ZelLibrary, libraryColumns, readLibrary)
ZEL_ROW_TRAITS(ZelGenre, genreColumns, readGenre)
ZEL_ROW_TRAITS(ZelArtist, artistColumns, readArtist)
ZEL_ROW_TRAITS(ZelComposer, composerColumns, readComposer)
ZEL_ROW_TRAITS(ZelGrouping, groupingColumns, readGrouping)
ZEL_ROW_TRAITS(ZelConductor, conductorColumns, readConductor)
ZEL_ROW_TRAITS(ZelOrchestra, orchestraColumns, readOrchestra)
ZEL_ROW_TRAITS(ZelInstrument, instrumentColumns, readInstrument)
ZEL_ROW_TRAITS(ZelCoverArt, coverArtColumns, readCoverArt)
ZEL_ROW_TRAITS(ZelPlaylist, playlistColumns, readPlaylist)
ZEL_ROW_TRAITS(ZelRadio, radioColumns, readRadio)
ZEL_ROW_TRAITS(ZelRadioInfo, radioInfoColumns, readRadioInfo)
ZEL_ROW_TRAITS(ZelNetworkShare, networkShareColumns, readNetworkShare)

#undef ZEL_ROW_TRAITS

// Link tables are read whole, in the table's own column order.
template <> struct ZelRowTraits<ZelLinkTable>
{
    static QString columns() { return QStringLiteral("*"); }
    static ZelLinkTable read(const QSqlQuery &query) { return readLinkTable(query); }
};

template <> struct ZelRowTraits<ZelMultyLinkTable>
{
    static QString columns() { return QStringLiteral("*"); }
    static ZelMultyLinkTable read(const QSqlQuery &query) { return readMultyLinkTable(query); }
};

// A plain id: the first column.
template <> struct ZelRowTraits<qint64>
{
    static qint64 read(const QSqlQuery &query) { return readId(query); }
};

#endif // ZELROWTRAITS_H
