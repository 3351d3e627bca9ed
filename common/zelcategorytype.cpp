/*
 * Maps category numbers to display names, to the list of categories and to two yes-or-no
 * groupings. The functions call none of each other and share only the enum's numbers, so a new
 * category has to be entered in each place here that should know it. The parameters are plain
 * ints, and a number outside the enum yields an empty name or false.
 */
#include "zelcategorytype.h"

#include <QCoreApplication>

QString categoryTypeName(int type)
{
    // Kept as literals so the translation tools find them.
    switch (type) {
    case ctNone:
        // Not passed to translate(), so this text is the same in every language.
        return QStringLiteral("<no category>");
    case ctAlbums:
        return QCoreApplication::translate("QApplication", "Albums");
    case ctAllTracks:
        return QCoreApplication::translate("QApplication", "All Tracks");
    case ctArtists:
        return QCoreApplication::translate("QApplication", "Artists");
    case ctArtistsAlbums:
        return QCoreApplication::translate("QApplication", "Artists/Albums");
    case ctComposers:
        return QCoreApplication::translate("QApplication", "Composers");
    case ctConductors:
        return QCoreApplication::translate("QApplication", "Conductors");
    case ctFolders:
        return QCoreApplication::translate("QApplication", "Folders");
    case ctGenres:
        return QCoreApplication::translate("QApplication", "Genres");
    case ctGroupings:
        return QCoreApplication::translate("QApplication", "Groupings");
    case ctInstruments:
        return QCoreApplication::translate("QApplication", "Instruments");
    case ctOrchestras:
        return QCoreApplication::translate("QApplication", "Orchestras");
    case ctPlaylists:
        return QCoreApplication::translate("QApplication", "Playlists");
    case ctRadios:
        return QCoreApplication::translate("QApplication", "Radios");
    case ctLibraries:
        return QCoreApplication::translate("QApplication", "Libraries");
    case ctPlaybackQueue:
        return QCoreApplication::translate("QApplication", "Playback Queue");
    default:
        return QString();
    }
}

const QList<ZelCategoryType> &allCategoryTypes()
{
    // Built once, on the first call; the returned reference stays valid until the program's static
    // objects are destroyed.
    static const QList<ZelCategoryType> types = {
        ctLibraries,
        ctAlbums,
        ctAllTracks,
        ctArtists,
        ctArtistsAlbums,
        ctComposers,
        ctConductors,
        ctFolders,
        ctGenres,
        ctGroupings,
        ctInstruments,
        ctOrchestras,
        ctPlaylists,
        ctRadios,
        ctPlaybackQueue,
    };
    return types;
}

bool isTrackCategory(int type)
{
    // Relies on 1 to 11 being track categories without a gap. Libraries is 14, beyond Playlists
    // (12) and Radios (13), so it needs its own test: 12 fails both and gives false.
    return (type >= ctAlbums && type <= ctOrchestras) || type == ctLibraries;
}

bool hasAlbumLevel(int type)
{
    // Each type listed also passes isTrackCategory(); All Tracks, Artists, Folders and Libraries
    // pass there but reach the default here.
    switch (type) {
    case ctAlbums:
    case ctArtistsAlbums:
    case ctComposers:
    case ctConductors:
    case ctGenres:
    case ctGroupings:
    case ctInstruments:
    case ctOrchestras:
        return true;
    default:
        return false;
    }
}
