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

// EBU R 128 s1, for short-form content (advertisements, trailers): the EBU R 128 target, and
// the maximum short-term loudness at most this, or else the maximum momentary loudness at most
// that. vantrel-analyse offers it as "ebu-r128-s1".
inline constexpr float shortFormMaxShortTermLufs = -18.0f;
inline constexpr float shortFormMaxMomentaryLufs = -15.0f;

} // namespace vt
