#include "core/AppAudio.h"

#include <atomic>

namespace vt
{

namespace
{
    // Written by the app on the message thread; atomic as a host may make editors elsewhere.
    std::atomic<AppAudio*> registeredAudio { nullptr };
}

void setAppAudio (AppAudio* audio) noexcept
{
    registeredAudio = audio;
}

AppAudio* appAudio() noexcept
{
    return registeredAudio.load();
}

} // namespace vt
