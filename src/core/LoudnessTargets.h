#pragma once

#include <array>

namespace vt
{

/** A loudness target: the programme loudness aimed at, the tolerance around it and the
    true-peak ceiling. */
struct LoudnessTarget
{
    const char* name;    // as the editor lists it
    const char* key;     // as vantrel-analyse's --target takes it; empty for "None"
    float lufs;          // target integrated loudness
    float toleranceLu;   // readings within +/- this of the target are on target
    float ceilingDbtp;   // highest permitted true peak
    bool active;         // false for "None": no target line, no colour changes
};

/** The presets in the order the editor lists them; the saved state stores the index. The
    plug-in and vantrel-analyse share this one table. */
inline constexpr std::array<LoudnessTarget, 5> loudnessTargets { {
    { "EBU R 128", "ebu-r128",  -23.0f, 1.0f, -1.0f, true },
    { "ATSC A/85", "atsc-a85",  -24.0f, 2.0f, -2.0f, true },
    { "Streaming", "streaming", -14.0f, 1.0f, -1.0f, true },
    { "Podcast",   "podcast",   -16.0f, 1.0f, -1.0f, true },
    { "None",      "",          -23.0f, 1.0f, -1.0f, false },
} };

// A reading is judged against a limit here and nowhere else: the command's verdict, its report
// picture, the plug-in's Loudness view and the app's file view all ask these two, so that they
// can never disagree about a reading on or next to a limit. A reading exactly on a limit passes.
// Readings reach the comparison through float storage (the meters' atomics, the history) and
// sums in float or double, so "exactly on" is taken with a margin: more than half a float step
// for any level under 128 dB (3.8e-6 dB), and far below the 0.1 dB anything is shown with.
inline constexpr double limitMarginDb = 1e-5;

/** Whether a reading (true peak, a maximum loudness) is at or under the ceiling; NaN is not.
    [any thread] */
constexpr bool withinCeiling (double reading, double ceiling) noexcept
{
    return reading <= ceiling + limitMarginDb;
}

/** Whether a reading (integrated loudness) lies within +/- tolerance of the aim; NaN and an
    infinite reading do not. [any thread] */
constexpr bool withinTolerance (double reading, double aim, double tolerance) noexcept
{
    const auto off = reading - aim;
    return (off < 0.0 ? -off : off) <= tolerance + limitMarginDb;
}

// EBU R 128 s1, for short-form content (advertisements, trailers): the EBU R 128 target, and
// the maximum short-term loudness at most this, or else the maximum momentary loudness at most
// that. vantrel-analyse offers it as "ebu-r128-s1".
inline constexpr float shortFormMaxShortTermLufs = -18.0f;
inline constexpr float shortFormMaxMomentaryLufs = -15.0f;

} // namespace vt
