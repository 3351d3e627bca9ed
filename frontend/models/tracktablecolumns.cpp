/*
 * Maps the columns of a track table to data roles and back, and roles to header titles and
 * alignment. A category type picks one fixed list through columnsOf(), and the place in that list
 * is the column number. Apart from 59, 60 and 64 of the radio list, the numbers are the roles of
 * TrackTreeItem, repeated here as plain values, so the two have to be changed together.
 */
#include "tracktablecolumns.h"

#include "zelcategorytype.h"

#include <QCoreApplication>

#include <array>

namespace {

using Table = std::array<int, 20>;

// All Tracks and the Playback Queue.
constexpr Table allTracksColumns { 37, 47, 51, 55, 56, 57, 40, 41, 43, 44, 45, 42, 48, 49, 50, 52, 53, 54, 67,
    68 };
// Artists and Playlists: the cover, then the name instead of the artist.
constexpr Table artistColumns { 39, 37, 51, 55, 56, 57, 40, 41, 43, 44, 45, 42, 48, 49, 50, 52, 53, 54, 67,
    68 };
// Radios; the last 14 places are unused.
constexpr Table radioColumns { 37, 59, 60, 64, 44, 40 };
// Every other type: no artist and no album column.
constexpr Table otherColumns { 39, 37, 55, 56, 57, 40, 41, 43, 44, 45, 42, 48, 49, 50, 52, 53, 54, 67, 68 };

// A list with the number of its places in use. The arrays all have 20 places and shorter lists are
// filled up with zeros, so the count is given by hand in columnsOf() and must follow each change
// to a list.
struct Columns
{
    const Table *roles;
    int count;
};

Columns columnsOf(int type)
{
    switch (type) {
    case ctAllTracks:
    case ctPlaybackQueue:
        return { &allTracksColumns, 20 };
    case ctArtists:
    case ctPlaylists:
        return { &artistColumns, 20 };
    case ctRadios:
        return { &radioColumns, 6 };
    default:
        return { &otherColumns, 19 };
    }
}

} // namespace

int columnCount(int categoryType)
{
    return columnsOf(categoryType).count;
}

int columnRole(int categoryType, int column)
{
    const Columns columns = columnsOf(categoryType);
    // Checked against the count, not the array size: column 6 of the radio table gives 37 and not
    // the 0 that fills the unused place.
    if (column < 0 || column >= columns.count)
        return 37;
    return (*columns.roles)[size_t(column)];
}

int columnOfRole(int categoryType, int role)
{
    const Columns columns = columnsOf(categoryType);
    // Stops at the count, so the filler zeros are never found. Role 44 is column 9 for All Tracks
    // and column 4 for Radios.
    for (int column = 0; column < columns.count; ++column) {
        if ((*columns.roles)[size_t(column)] == role)
            return column;
    }
    return -1;
}

QString columnHeaderName(int role)
{
    const char *name = nullptr;
    switch (role) {
    case 37:
        // The macro only marks the text for the translation tools and leaves it unchanged; the
        // lookup happens at the end of the function and needs the same context name.
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Name");
        break;
    case 40:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Bit Depth");
        break;
    case 41:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Genre");
        break;
    case 42:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Sub Genre");
        break;
    case 43:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Composer");
        break;
    case 44:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Format");
        break;
    case 45:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Year");
        break;
    case 46:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Path");
        break;
    case 47:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Artist");
        break;
    case 48:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Artist 2");
        break;
    case 49:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Artist 3");
        break;
    case 50:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Artist 4");
        break;
    case 51:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Album");
        break;
    case 52:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Orchestra");
        break;
    case 53:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Conductor");
        break;
    case 54:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Grouping");
        break;
    case 55:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "No");
        break;
    case 56:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Time");
        break;
    case 57:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Sample Rate");
        break;
    case 67:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Date Added");
        break;
    case 68:
        name = QT_TRANSLATE_NOOP("ZelTrackTreeModel", "Date Modified");
        break;
    default:
        // Leaves before the translation, which therefore always gets a name.
        return QString();
    }
    return QCoreApplication::translate("ZelTrackTreeModel", name);
}

Qt::Alignment columnHeaderAlignment(int role)
{
    // Depends on the role alone, so a column is aligned alike in each table. A new numeric column
    // needs its role added here; the year (45) stays on the left.
    switch (role) {
    case 40:
    case 55:
    case 56:
    case 57:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
