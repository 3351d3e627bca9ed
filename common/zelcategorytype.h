#ifndef ZELCATEGORYTYPE_H
#define ZELCATEGORYTYPE_H

#include <QList>
#include <QString>

// The kinds of category a collection is browsed by. The numbers travel on the
// link and in stored settings, so they never change.
enum ZelCategoryType {
    ctNone = 0,
    ctAlbums = 1,
    ctAllTracks = 2,
    ctArtists = 3,
    ctArtistsAlbums = 4,
    ctComposers = 5,
    ctConductors = 6,
    ctFolders = 7,
    ctGenres = 8,
    ctGroupings = 9,
    ctInstruments = 10,
    ctOrchestras = 11,
    ctPlaylists = 12,
    ctRadios = 13,
    ctLibraries = 14,
    ctPlaybackQueue = 15,
};

// The display name of a type, translated in the "QApplication" context except
// for "<no category>"; empty for a value outside 0 to 15.
QString categoryTypeName(int type);

// Every category the tree holds, Libraries first (0 is not a category).
const QList<ZelCategoryType> &allCategoryTypes();

// The categories filled from the tracks of the library.
bool isTrackCategory(int type);

// The categories whose paths end with one node per album.
bool hasAlbumLevel(int type);

#endif // ZELCATEGORYTYPE_H
