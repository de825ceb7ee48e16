#pragma once

#include "core/LoudnessTargets.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace vt
{

/** History scales: the EBU +9 and +18 ranges, in LUFS or in LU relative to the target. */
enum class LoudnessScale { plus9, plus18, plus9Relative, plus18Relative };
inline constexpr int loudnessScaleCount = 4;

/** Selectable history lengths in minutes. */
inline constexpr std::array<int, 5> historyMinutes { 1, 3, 10, 30, 60 };

/** Settings of the loudness view that travel in the saved state beside the seven host
    parameters (the host never sees them). Atomics: the editor writes them on the message
    thread; the audio thread reads resetOnTransportStart. */
struct LoudnessSettings
{
    std::atomic<bool> loudnessView { false };          // false: the spectrum is shown
    std::atomic<int> target { 0 };                     // index into loudnessTargets
    std::atomic<int> scale { 0 };                      // a LoudnessScale
    std::atomic<int> historyLength { 2 };              // index into historyMinutes
    std::atomic<bool> resetOnTransportStart { false }; // reset the measurement when the host starts playing

    /** The target chosen now. [any thread] */
    const LoudnessTarget& currentTarget() const noexcept;

    /** The settings as a child for the saved state. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes each usable value from a saved child; missing or bad values leave the current
        one. [the thread that restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;
};

} // namespace vt
