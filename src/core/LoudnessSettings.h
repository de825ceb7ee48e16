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

/** How the Stereo view's vectorscope shows a sample pair; the saved state stores the index. */
enum class ScopeMode { lissajous, polar };
inline constexpr int scopeModeCount = 2;

/** Selectable lengths of the Stereo view's correlation strip in seconds. */
inline constexpr std::array<int, 3> stripSeconds { 10, 30, 60 };

/** Settings of the Stereo view, saved beside the loudness settings (the host never sees them).
    Atomics: the editor writes them on the message thread; a host thread may save or restore
    them meanwhile. */
struct StereoSettings
{
    std::atomic<int> scopeMode { 0 };        // a ScopeMode
    std::atomic<bool> autoGain { true };     // the vectorscope's display gain follows the input
    std::atomic<int> stripLength { 1 };      // index into stripSeconds

    /** The settings as a child for the saved state. [message thread or host thread] */
    juce::ValueTree toValueTree() const;

    /** Takes each usable value from a saved child; missing or bad values leave the current
        one. [the thread that restores the state] */
    void restoreFrom (const juce::ValueTree& saved);

    static const juce::Identifier type;

    /** The property in which states saved before the view became an index marked the Stereo
        view with 1; read on restore, never written. */
    static const juce::Identifier legacyViewProperty;
};

} // namespace vt
