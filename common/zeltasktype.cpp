/*
 * Gives a readable name for a request kind's number by indexing a fixed table, and falls back to
 * the number itself outside the table.
 */
#include "zeltasktype.h"

namespace {

// The position is the enum value, so the order must follow ZelTaskType: entry 6 is the name for
// value 6. A name dropped from the middle shifts those after it and leaves a null pointer in the
// last slot, with no compile error.
const char *const TASK_TYPE_NAMES[ZEL_TASK_TYPE_COUNT] = {
    "ttNoneNA",
    "ttPing",
    "ttGetTrack",
    "ttGetTracks",
    "ttUpdateTracks",
    "ttAddTracks",
    "ttMakeOrFindAlbum_deprecated",
    "ttGetDbItems",
    "ttSearchPath",
    "ttRescanLibrary",
    "ttListenProgress",
    "ttGetLibraries",
    "ttGetLibrary",
    "ttUpdateLibrary",
    "ttRemoveLibrary",
    "ttGetCategoryTree_deprecated",
    "ttReactivateServer",
    "ttSaveCategoryTree_deprecated",
    "ttCancelCurrentProcess",
    "ttDownloadCoverArts",
    "ttDownloadCoverArtFromUrl",
    "ttGetCoverArt",
    "ttSetCoverArt",
    "ttGetScaledCoverArts",
    "ttCleanupTracks",
    "ttGetLibrariesInfoSummary",
    "ttGetDefaultServerSettings",
    "ttShutdownServer",
    "ttGetServerVersion",
    "ttGetFilePermissions",
    "ttSetServerSettings",
    "ttGetServerSettings",
    "ttGetNowPlayingUPnP",
    "ttGetListToEdit",
    "ttApplyEditedList",
    "ttUpdatePlaylist",
    "ttRemovePlaylist",
    "ttUpdateRadio",
    "ttRemoveRadio",
    "ttGetRadioInfos",
    "ttListNetworkShare",
    "ttAddNetworkShare",
    "ttForceServerUpdate",
    "ttRemoveTracks",
    "ttGetTracksForUpdate",
    "ttEmbedTagsToTracks",
    "ttGetFullTrackInfos",
    "ttGetTracksByIds",
    "ttGetAllTrackFailures",
    "ttEraseAllTrackFailure",
    "ttGetTrackFailuresInfo",
};

} // namespace

QString taskTypeName(int taskType)
{
    // Keeps the index inside the table: -1 gives "-1" and 51 gives "51".
    if (taskType < 0 || taskType >= ZEL_TASK_TYPE_COUNT)
        return QString::number(taskType);
    return QString::fromLatin1(TASK_TYPE_NAMES[taskType]);
}
