/*
 * Holds the one process-wide observer pointer in an atomic, so threads read and replace it without
 * a lock.
 */
#include "zeltracktreeobserver.h"

#include <atomic>

namespace {
std::atomic<ZelTrackTreeObserver *> installed { nullptr };
} // namespace

ZelTrackTreeObserver *ZelTrackTreeObserver::instance()
{
    return installed.load();
}

void ZelTrackTreeObserver::setInstance(ZelTrackTreeObserver *observer)
{
    installed.store(observer);
}
