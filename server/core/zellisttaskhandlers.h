#ifndef ZELLISTTASKHANDLERS_H
#define ZELLISTTASKHANDLERS_H

#include "zeltaskmanager.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class ZelMediaDb;
class ZelTrackFailure;

// The requests around lists of things: library summaries, the list editor
// for tag values (artists, composers, genres...), playlists, and the tracks
// that failed to play, sent in with or without their files.
class ZelListTaskHandlers
{
public:
    // The largest failure list with contents that one reply carries. The
    // link refuses packets above 256 MiB; a quarter of that keeps a reply
    // from a big collection of failures well within it.
    static constexpr qint64 MAX_FAILURES_REPLY = 67108864;

    // Plugs every handler of this family into the manager's dispatch.
    static void install(ZelTaskManager *manager);

    // The stored failures with each track's file name and size and, unless
    // infoOnly, the file itself. A failure whose file is not a regular file
    // that opens is left out. Contents are taken only while the whole reply
    // (its list, the records counted) stays within `limit`: the failure that
    // would cross it is listed without content and ends the list, in both
    // forms, so the two name the same failures.
    static QList<ZelTrackFailure> trackFailures(
        ZelMediaDb &db, bool infoOnly, qint64 limit = MAX_FAILURES_REPLY);

    // The playlist file a removal with the delete flag may delete: the
    // canonical path of a regular ".m3u" or ".m3u8" file inside one of the
    // library folders, compared by path element; empty for anything else.
    static QString deletablePlaylistFile(const QString &fileName, const QStringList &libraryFolders);

    // Whether a playlist holds one of the tracks (entries of kinds 1 and 3).
    // The published playlists keep the texts their tracks had when they were
    // filled: a change of such a track fills them again.
    static bool playlistsHoldAnyTrack(ZelMediaDb &db, const QSet<qint64> &tracks);
    // Whether a playlist holds the station (entries of kind 2), which the
    // published playlists show as it was when they were filled.
    static bool playlistsHoldStation(ZelMediaDb &db, qint64 idRadio);

private:
    static void getLibrariesInfoSummary(ZelTaskManager::TaskContext &context);
    static void getListToEdit(ZelTaskManager::TaskContext &context);
    static void applyEditedList(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
    static void updatePlaylist(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
    static void removePlaylist(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
    // Every playlist as the reply of both playlist requests, then the
    // playlists category of the UPnP tree rebuilt, announced as a short job.
    static void answerPlaylists(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
};

#endif // ZELLISTTASKHANDLERS_H
