/*
 * One guarded pass per process runs registerZelMetaTypes() first, then registers the playback
 * value types with their QLists and the two queue modes without one.
 */
#include "zelplaybackrecords.h"

#include "zelrecords.h"

#include <mutex>

namespace {

template <typename T> void registerWithList()
{
    qRegisterMetaType<T>();
    qRegisterMetaType<QList<T>>();
}

} // namespace

void registerZelPlaybackMetaTypes()
{
    static std::once_flag once;
    // Callers arriving during the first pass block until it finishes, so the types are registered
    // once this returns.
    std::call_once(once, [] {
        // The media record carries a full track record.
        registerZelMetaTypes();
        registerWithList<ZelRendererDescription>();
        registerWithList<ZelRendererState>();
        registerWithList<ZelTrackPositionInfo>();
        registerWithList<ZelMediaInfo>();
        registerWithList<ZelPlaybackQueueTypes::PlaybackQueueEntery>();
        qRegisterMetaType<ZelPlaybackQueueTypes::ShuffleMode>();
        qRegisterMetaType<ZelPlaybackQueueTypes::RepeatMode>();
    });
}
