#pragma once

namespace vt
{

/** The standalone app's audio devices as its editor shows them: whether an input is open,
    whether it is played, and the way to the device settings. The plug-ins have none (their
    host always feeds them): the app registers its own at start-up, and an editor made while
    one is registered says so when no input is open and what the output plays.
    [message thread, all of it] */
class AppAudio
{
public:
    virtual ~AppAudio() = default;

    /** Whether an audio input device is open and running, with at least one channel on. */
    virtual bool inputOpen() const = 0;
    /** Whether the input is played to the output as well as analysed. */
    virtual bool passesThrough() const = 0;
    /** Opens the app's audio device settings. */
    virtual void showAudioSettings() = 0;
};

/** Registers the app's devices, once at start-up, and null before they go. [message thread] */
void setAppAudio (AppAudio* audio) noexcept;

/** The registered app's devices, or null in the plug-ins. [message thread] */
AppAudio* appAudio() noexcept;

} // namespace vt
