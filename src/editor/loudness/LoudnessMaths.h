#pragma once

#include "core/LoudnessSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace vt::loudnessplot
{

/** The loudness span of the history plot: the EBU +9 scale runs from 18 LU below to 9 LU above
    the reference, the +18 scale from 36 LU below to 18 above; the reference is the target's
    loudness, or -23 LUFS without a target. */
struct Scale
{
    float reference = -23.0f;   // LUFS at 0 LU
    float topLu = 9.0f, bottomLu = -18.0f;
    float gridStepLu = 3.0f;
    bool relative = false;      // labels in LU from the reference instead of LUFS

    /** y of a loudness in LUFS between top (the plot's top edge) and top + height, clamped to
        the plot; -inf sits on the bottom edge. [any thread] */
    float yFor (float lufs, float top, float height) const noexcept;
};

/** The scale for the saved scale index and target. [any thread] */
Scale scaleFor (LoudnessScale scale, const LoudnessTarget& target) noexcept;

/** The scale a picture of readings up to highestLufs is drawn at: the chosen one, or its +18
    form when a reading rises above the +9 form's top, so that a report never cuts off the
    loudest part of its history. [any thread] */
LoudnessScale scaleToFit (LoudnessScale chosen, const LoudnessTarget& target, float highestLufs) noexcept;

/** x of an entry secondsAgo before now, with now at the right edge and spanSeconds across the
    width. [any thread] */
float xForAge (double secondsAgo, double spanSeconds, float left, float width) noexcept;

/** Seconds before now at x (the inverse of xForAge). [any thread] */
double ageForX (float x, double spanSeconds, float left, float width) noexcept;

/** The step between the time labels of a plot spanSeconds wide and width pixels wide: the
    smallest of 1, 2, 5, 10, 15 and 30 s, 1, 2, 5, 10, 15 and 30 min, 1, 2, 3, 6 and 12 h and
    whole days that puts labels at least minSpacing pixels apart. [any thread] */
double timeStepFor (double spanSeconds, float width, float minSpacing) noexcept;

/** A loudness value as shown: "-23.0" in LUFS, "+1.5" in LU from the reference, "--" for
    none, as the meter panel shows it. [message thread] */
juce::String loudnessText (float lufs, const Scale& scale);

/** A duration as "m:ss" below an hour, else "h:mm:ss". [message thread] */
juce::String durationText (double seconds);

/** The figures a loudness measurement is compared by; none where it has no value. */
struct ComparedFigures
{
    std::optional<double> integrated, loudnessRange, maxShortTerm, truePeak, plr;   // LUFS, LU, LUFS, dBTP, LU
};

/** One line of the comparison with a reference: the reference's figure and ours minus it. */
struct ComparedLine
{
    const char* caption;
    const char* unit;
    std::optional<double> reference, difference;
};

/** The lines "Integrated", "LRA", "Max short-term", "True peak" and "PLR", each with the
    reference's figure and the difference, ours minus the reference (none where either has no
    figure). [any thread] */
std::array<ComparedLine, 5> compareFigures (const ComparedFigures& ours, const ComparedFigures& reference) noexcept;

/** The gain that brings ours to the reference's integrated loudness: reference minus ours, dB;
    none while either has no integrated loudness. [any thread] */
std::optional<double> matchGainDb (const ComparedFigures& ours, const ComparedFigures& reference) noexcept;

/** "+1.9", "-0.4", "0.0": a difference to one decimal with its sign; "--" for none. [message thread] */
juce::String signedText (std::optional<double> value);

} // namespace vt::loudnessplot
