#ifndef ZELTRACKTASKHANDLERS_H
#define ZELTRACKTASKHANDLERS_H

#include "zeltaskmanager.h"

#include <QString>
#include <QStringList>

// The requests that read and change tracks and libraries: track queries, the
// full dump that fills a frontend's cache, category item lists, track edits,
// adding files and folders, rescans, library changes and the tag write-back
// request. Each reads its request from the task's payload and answers in the
// records' stream forms, on the task's own database object.
class ZelTrackTaskHandlers
{
public:
    // Plugs every handler of this family into the manager's dispatch.
    static void install(ZelTaskManager *manager);

    // The files of an add request with the move flag that may be moved into
    // a library: absolute paths of existing regular files of an audio type.
    // Moving copies the file and deletes the source, so anything else a peer
    // names is left out rather than handed to the scanner.
    static QStringList movableFiles(const QStringList &files);
    // True for a file name with one of the audio extensions the scanner reads.
    static bool isAudioFileName(const QString &fileName);

    // The file of a track row that a track edit removed, kept for a while so
    // that the removal of the file, which a frontend sends right after the
    // edit, still finds what the database held for that id.
    static void rememberRemovedTrackFile(qint64 idTrack, const QString &path);
    // The remembered file of the id, handed out once; empty when unknown.
    static QString takeRemovedTrackFile(qint64 idTrack);

private:
    static void getTrack(ZelTaskManager::TaskContext &context);
    static void getTracks(ZelTaskManager::TaskContext &context);
    static void updateTracks(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
    static void addTracks(ZelTaskManager::TaskContext &context);
    static void getDbItems(ZelTaskManager::TaskContext &context);
    static void searchPath(ZelTaskManager::TaskContext &context);
    static void rescanLibrary(ZelTaskManager::TaskContext &context);
    static void getLibraries(ZelTaskManager::TaskContext &context);
    static void getLibrary(ZelTaskManager::TaskContext &context);
    static void updateLibrary(ZelTaskManager *manager, ZelTaskManager::TaskContext &context);
    static void removeLibrary(ZelTaskManager::TaskContext &context);
    static void removeTracks(ZelTaskManager::TaskContext &context);
    static void getTracksForUpdate(ZelTaskManager::TaskContext &context);
    static void embedTagsToTracks(ZelTaskManager::TaskContext &context);
    static void getFullTrackInfos(ZelTaskManager::TaskContext &context);
    static void getTracksByIds(ZelTaskManager::TaskContext &context);
};

#endif // ZELTRACKTASKHANDLERS_H
