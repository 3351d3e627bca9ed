#include "zelstreamwatchdoghook.h"

#include <atomic>

namespace {
std::atomic<ZelStreamWatchdogHook *> installed { nullptr };
} // namespace

ZelStreamWatchdogHook *ZelStreamWatchdogHook::instance()
{
    return installed.load();
}

void ZelStreamWatchdogHook::setInstance(ZelStreamWatchdogHook *hook)
{
    installed.store(hook);
}
