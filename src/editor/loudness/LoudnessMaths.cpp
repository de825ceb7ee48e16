/*
 * Holds the arithmetic and number formatting behind the loudness history plot and the comparison
 * with a reference. A Scale from scaleFor fixes the reference and the span in LU, and yFor and
 * loudnessText then place and word readings against it; the time axis is handled separately by
 * xForAge, its inverse ageForX and timeStepFor. The comparison runs through compareFigures, whose
 * first line also supplies matchGainDb. Everything depends on the arguments alone, and missing
 * values travel as non-finite floats or empty optionals until they are shown as "--".
 */
#include "editor/loudness/LoudnessMaths.h"

#include <cmath>

namespace vt::loudnessplot
{

float Scale::yFor (float lufs, float top, float height) const noexcept
{
    // Written as a negated comparison so that NaN lands on the bottom edge together with minus
    // infinity.
    if (! (lufs > -1000.0f))
        return top + height;

    const auto lu = lufs - reference;
    // The fraction of the way down from the top: on the +9 scale 0 LU gives 9 / 27, a third of the
    // height. Readings outside the scale are clamped to its edges.
    const auto t = (topLu - lu) / (topLu - bottomLu);
    return top + height * juce::jlimit (0.0f, 1.0f, t);
}

Scale scaleFor (LoudnessScale scale, const LoudnessTarget& target) noexcept
{
    Scale s;
    s.reference = target.active ? target.lufs : -23.0f;
    const auto wide = scale == LoudnessScale::plus18 || scale == LoudnessScale::plus18Relative;
    s.topLu = wide ? 18.0f : 9.0f;
    s.bottomLu = wide ? -36.0f : -18.0f;
    // Both forms come to nine grid steps, 27 / 3 and 54 / 6, with a line falling on 0 LU.
    s.gridStepLu = wide ? 6.0f : 3.0f;
    s.relative = scale == LoudnessScale::plus9Relative || scale == LoudnessScale::plus18Relative;
    return s;
}

// With a reference of -23, the +9 form ends at -14 LUFS, so a highest reading of -12 moves to the
// +18 form, which ends at -5. The relative or absolute labelling is kept.
LoudnessScale scaleToFit (LoudnessScale chosen, const LoudnessTarget& target, float highestLufs) noexcept
{
    const auto drawn = scaleFor (chosen, target);

    if (! (highestLufs > drawn.reference + drawn.topLu))   // also false for NaN: nothing to fit
        return chosen;

    switch (chosen)
    {
        case LoudnessScale::plus9:         return LoudnessScale::plus18;
        case LoudnessScale::plus9Relative: return LoudnessScale::plus18Relative;
        // There is no larger scale to move to; yFor draws readings above this one at the top edge.
        case LoudnessScale::plus18:
        case LoudnessScale::plus18Relative:
        default:                           return chosen;
    }
}

float xForAge (double secondsAgo, double spanSeconds, float left, float width) noexcept
{
    // Not clamped: an age beyond the span gives an x left of the plot. spanSeconds must not be
    // zero.
    return left + width * (float) (1.0 - secondsAgo / spanSeconds);
}

double ageForX (float x, double spanSeconds, float left, float width) noexcept
{
    return width > 0.0f ? (1.0 - (double) (x - left) / (double) width) * spanSeconds : 0.0;
}

double timeStepFor (double spanSeconds, float width, float minSpacing) noexcept
{
    static constexpr double steps[] { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800,
                                      3600, 7200, 10800, 21600, 43200, 86400 };

    if (! (spanSeconds > 0.0) || ! (width > 0.0f))
        return steps[0];

    // The seconds that minSpacing pixels stand for; past the table, whole days.
    const auto least = spanSeconds * (double) minSpacing / (double) width;

    // The table must stay in ascending order, as the first step that fits is taken: 3600 s over
    // 600 pixels with 60 between labels needs 360 s, which gives 600.
    for (const auto step : steps)
        if (step >= least)
            return step;

    return 86400.0 * std::ceil (least / 86400.0);
}

juce::String loudnessText (float lufs, const Scale& scale)
{
    if (! std::isfinite (lufs))
        return "--";

    if (scale.relative)
    {
        const auto lu = lufs - scale.reference;
        return (lu >= 0.0f ? "+" : "") + juce::String (lu, 1);
    }

    return juce::String (lufs, 1);
}

juce::String durationText (double seconds)
{
    // Fractions are dropped, not rounded, and negative times count as zero: 59.9 gives "0:59" and
    // 3725 gives "1:02:05".
    const auto total = (long long) std::floor (juce::jmax (0.0, seconds));
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [] (long long v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (s)
                 : juce::String (m) + ":" + two (s);
}

std::array<ComparedLine, 5> compareFigures (const ComparedFigures& ours, const ComparedFigures& reference) noexcept
{
    // A figure that is absent or not finite on either side leaves no difference, while the
    // reference's own figure is still passed on in its line.
    const auto minus = [] (std::optional<double> a, std::optional<double> b) -> std::optional<double>
    {
        if (! a.has_value() || ! b.has_value() || ! std::isfinite (*a) || ! std::isfinite (*b))
            return std::nullopt;

        return *a - *b;
    };

    return { { { "Integrated", "LUFS", reference.integrated, minus (ours.integrated, reference.integrated) },
               { "LRA", "LU", reference.loudnessRange, minus (ours.loudnessRange, reference.loudnessRange) },
               { "Max short-term", "LUFS", reference.maxShortTerm, minus (ours.maxShortTerm, reference.maxShortTerm) },
               { "True peak", "dBTP", reference.truePeak, minus (ours.truePeak, reference.truePeak) },
               { "PLR", "LU", reference.plr, minus (ours.plr, reference.plr) } } };
}

std::optional<double> matchGainDb (const ComparedFigures& ours, const ComparedFigures& reference) noexcept
{
    // Relies on "Integrated" being the first line. Ours at -20 against a reference of -22 differs
    // by +2, so the gain is -2 dB.
    const auto lines = compareFigures (ours, reference);

    if (! lines[0].difference.has_value())
        return std::nullopt;

    return -*lines[0].difference;
}

juce::String signedText (std::optional<double> value)
{
    if (! value.has_value() || ! std::isfinite (*value))
        return "--";

    // Rounding comes before the sign is chosen, so 0.04 gets no plus; -0.04 rounds to negative
    // zero, which the next line replaces with plain 0.0 to avoid "-0.0".
    const auto rounded = std::round (*value * 10.0) / 10.0;
    return (rounded > 0.0 ? "+" : "") + juce::String (rounded == 0.0 ? 0.0 : rounded, 1);
}

} // namespace vt::loudnessplot
