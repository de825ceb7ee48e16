#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace vt
{

/** Selectable spans of the spectrogram's history, in seconds. */
inline constexpr std::array<int, 4> spectrogramSeconds { 5, 15, 30, 60 };

/** The spectrogram's colour maps, in the order its box lists them. */
enum class SpectrogramColours { palette = 0, grey = 1 };
inline constexpr int spectrogramColourCount = 2;

/** Settings of the Spectrogram view that travel in the saved state beside the host
    parameters (the host never sees them). The editor writes and reads them on the message
    thread; atomics because the host may save the state from another thread. */
struct SpectrogramSettings
{
    std::atomic<int> history { 1 };   // index into spectrogramSeconds
    std::atomic<int> curve { 0 };     // in "Mid / Side" and "Left / Right": 0 the first curve, 1 the second
    std::atomic<int> colours { 0 };   // a SpectrogramColours

    /** The history span chosen now, in seconds. [any thread] */
    int seconds() const noexcept;

    /** The settings as a child for the saved state. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes each usable value from a saved child; missing or bad values leave the current
        one. [the thread that restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;
};

} // namespace vt
