#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace vt
{

/** A loudness target: the programme loudness aimed at, the tolerance around it and the
    true-peak ceiling. */
struct LoudnessTarget
{
    const char* name;
    float lufs;          // target integrated loudness
    float toleranceLu;   // readings within +/- this of the target are on target
    float ceilingDbtp;   // highest permitted true peak
    bool active;         // false for "None": no target line, no colour changes
};

/** The presets in the order the editor lists them; the saved state stores the index. */
inline constexpr std::array<LoudnessTarget, 5> loudnessTargets { {
    { "EBU R 128", -23.0f, 1.0f, -1.0f, true },
    { "ATSC A/85", -24.0f, 2.0f, -2.0f, true },
    { "Streaming", -14.0f, 1.0f, -1.0f, true },
    { "Podcast",   -16.0f, 1.0f, -1.0f, true },
    { "None",      -23.0f, 1.0f, -1.0f, false },
} };

/** History scales: the EBU +9 and +18 ranges, in LUFS or in LU relative to the target. */
enum class LoudnessScale { plus9, plus18, plus9Relative, plus18Relative };
inline constexpr int loudnessScaleCount = 4;

/** The main views the header's view box offers; the saved state stores the index. Indices are
    kept for good: a state saved with one must open the same view. */
namespace views
{
    inline constexpr int spectrum = 0, loudness = 1, stereo = 2, spectrogram = 3;
    inline constexpr int count = 4;
}

/** Selectable history lengths in minutes. */
inline constexpr std::array<int, 5> historyMinutes { 1, 3, 10, 30, 60 };

/** Settings of the loudness view that travel in the saved state beside the seven host
    parameters (the host never sees them). Atomics: the editor writes them on the message
    thread; the audio thread reads resetOnTransportStart. */
struct LoudnessSettings
{
    std::atomic<int> view { views::spectrum };         // the main view shown, one of views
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
