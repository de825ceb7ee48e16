#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace vt
{

/** Selectable spans of the spectrogram's history, in seconds. */
inline constexpr std::array<int, 4> spectrogramSeconds { 5, 15, 30, 60 };

/** The spectrogram's colour maps. The values are what the saved state stores, kept for good
    (a state saved with one must open with the same map), so a new map takes the next value
    whatever its place in the box. */
enum class SpectrogramColours { palette = 0, grey = 1, magma = 2 };
inline constexpr int spectrogramColourCount = 3;

/** The maps in the order the colour box lists them: the default first. */
inline constexpr std::array<SpectrogramColours, spectrogramColourCount> spectrogramColourOrder {
    SpectrogramColours::magma, SpectrogramColours::palette, SpectrogramColours::grey
};

/** The levels the spectrogram's colours may span, in dB: the top (the lightest colour) and the
    span below it down to the floor (the darkest), its own, apart from the spectrum's Range.
    The defaults, -20 and 70 dB, put music's usual levels (-90 ... -20 dBFS per point) across
    the whole map. */
inline constexpr std::array<int, 5> spectrogramTopsDb { 0, -10, -20, -30, -40 };
inline constexpr std::array<int, 9> spectrogramSpansDb { 30, 40, 50, 60, 70, 80, 90, 100, 120 };
inline constexpr int defaultSpectrogramTopDb = -20, defaultSpectrogramSpanDb = 70;

/** Settings of the Spectrogram view that travel in the saved state beside the host
    parameters (the host never sees them). The editor writes and reads them on the message
    thread; atomics because the host may save the state from another thread. */
struct SpectrogramSettings
{
    std::atomic<int> history { 1 };   // index into spectrogramSeconds
    std::atomic<int> curve { 0 };     // in "Mid / Side" and "Left / Right": 0 the first curve, 1 the second
    std::atomic<int> colours { (int) SpectrogramColours::magma };   // a SpectrogramColours
    std::atomic<int> topDb { defaultSpectrogramTopDb };              // one of spectrogramTopsDb
    std::atomic<int> spanDb { defaultSpectrogramSpanDb };            // one of spectrogramSpansDb

    /** The history span chosen now, in seconds. [any thread] */
    int seconds() const noexcept;

    /** The level of the lightest colour and that of the darkest, in dB. [any thread] */
    float top() const noexcept;
    float floor() const noexcept;

    /** The settings as a child for the saved state. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes each usable value from a saved child; missing or bad values leave the current
        one. [the thread that restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;
};

} // namespace vt
