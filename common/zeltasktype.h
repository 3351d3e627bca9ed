#ifndef ZELTASKTYPE_H
#define ZELTASKTYPE_H

#include <QString>

// The kinds of request of the frontend-server link. The numbers travel in
// every packet header, so they never change; retired kinds keep their slot.
enum ZelTaskType {
    ttNoneNA = 0,
    ttPing = 1,
    ttGetTrack = 2,
    ttGetTracks = 3,
    ttUpdateTracks = 4,
    ttAddTracks = 5,
    ttMakeOrFindAlbum_deprecated = 6,
    ttGetDbItems = 7,
    ttSearchPath = 8,
    ttRescanLibrary = 9,
    ttListenProgress = 10,
    ttGetLibraries = 11,
    ttGetLibrary = 12,
    ttUpdateLibrary = 13,
    ttRemoveLibrary = 14,
    ttGetCategoryTree_deprecated = 15,
    ttReactivateServer = 16,
    ttSaveCategoryTree_deprecated = 17,
    ttCancelCurrentProcess = 18,
    ttDownloadCoverArts = 19,
    ttDownloadCoverArtFromUrl = 20,
    ttGetCoverArt = 21,
    ttSetCoverArt = 22,
    ttGetScaledCoverArts = 23,
    ttCleanupTracks = 24,
    ttGetLibrariesInfoSummary = 25,
    ttGetDefaultServerSettings = 26,
    ttShutdownServer = 27,
    ttGetServerVersion = 28,
    ttGetFilePermissions = 29,
    ttSetServerSettings = 30,
    ttGetServerSettings = 31,
    ttGetNowPlayingUPnP = 32,
    ttGetListToEdit = 33,
    ttApplyEditedList = 34,
    ttUpdatePlaylist = 35,
    ttRemovePlaylist = 36,
    ttUpdateRadio = 37,
    ttRemoveRadio = 38,
    ttGetRadioInfos = 39,
    ttListNetworkShare = 40,
    ttAddNetworkShare = 41,
    ttForceServerUpdate = 42,
    ttRemoveTracks = 43,
    ttGetTracksForUpdate = 44,
    ttEmbedTagsToTracks = 45,
    ttGetFullTrackInfos = 46,
    ttGetTracksByIds = 47,
    ttGetAllTrackFailures = 48,
    ttEraseAllTrackFailure = 49,
    ttGetTrackFailuresInfo = 50,
};

constexpr int ZEL_TASK_TYPE_COUNT = 51;

// The enumerator's name for 0..50; any other value as its decimal number.
QString taskTypeName(int taskType);

#endif // ZELTASKTYPE_H
