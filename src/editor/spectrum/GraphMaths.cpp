/*
 * Maps frequencies and levels to positions on a spectrum graph, and formats the text for the point
 * under the mouse. Frequency is logarithmic across the width, while level falls linearly from the
 * top margin. In the other direction, hoverPointIndex turns a mouse x into a point index and
 * pointFrequency turns such an index into hertz, which hoverReadout joins with note and level. The
 * functions keep no state between calls, so results depend on the arguments and fixed constants.
 */
#include "editor/spectrum/GraphMaths.h"

#include "editor/Editor.h"

#include <algorithm>
#include <cmath>

namespace vt::graph
{

float xForFrequency (double hz, float width, double minHz, double maxHz) noexcept
{
    // Equal ratios get equal widths: from 20 to 20000 Hz, 200 Hz lies a third of the way across.
    // Both limits must be positive and different.
    const auto proportion = std::log (hz / minHz) / std::log (maxHz / minHz);
    return static_cast<float> (static_cast<double> (width) * proportion);
}

float yForLevel (float dB, float height, float range) noexcept
{
    // 0 dB lands on topMargin and -range on the upper edge of the label strip; levels beyond these
    // are not clamped.
    const auto span = (height - labelStrip) - topMargin;
    return topMargin - span * dB / range;
}

int rangeIndexFromRaw (float rawValue) noexcept
{
    if (! (rawValue > 0.0f))  // also catches NaN
        return 0;

    // Testing the top first keeps huge values and infinity out of the int conversion, which
    // truncates: 1.9 gives 1.
    return rawValue >= 2.0f ? 2 : static_cast<int> (rawValue);
}

float limitLowFirst (float value, float lo, float hi) noexcept
{
    // The low limit is tested first, so it wins when lo exceeds hi, a case std::clamp does not
    // allow.
    if (value < lo)
        return lo;

    return value > hi ? hi : value;
}

FrequencyGrid frequencyGrid (double minHz, double maxHz) noexcept
{
    FrequencyGrid grid;

    for (int decade = 10; decade <= 10000; decade *= 10)
    {
        for (int m = 1; m <= 9; ++m)
        {
            const auto hz = m * decade;

            if (hz < minHz || hz > maxHz)
                continue;

            grid.lines[(size_t) grid.count++] = { hz, m == 1 || m == 2 || m == 5 };
        }
    }

    return grid;
}

juce::String frequencyLabel (int hz)
{
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}

LabelPlacement frequencyLabelPlacement (float lineX, float right) noexcept
{
    const auto x = static_cast<int> (lineX);

    if (lineX < 24.0f)
        return { x + 4, juce::Justification::centredLeft };

    if (lineX > right - 24.0f)
        return { x - 44, juce::Justification::centredRight };

    return { x - 20, juce::Justification::centred };
}

LevelGrid levelGrid (int rangeIndex) noexcept
{
    const auto index = juce::jlimit (0, 2, rangeIndex);
    const auto range = static_cast<int> (Processor::ranges[(size_t) index]);
    const auto step = index == 0 ? 6 : 12;

    LevelGrid grid;

    for (int value = 0; value >= -range && grid.count < (int) grid.valuesDb.size(); value -= step)
        grid.valuesDb[(size_t) grid.count++] = value;

    return grid;
}

int hoverPointIndex (float hoverX, float width, int lastIndex) noexcept
{
    if (lastIndex <= 0 || ! (width > 0.0f))
        return 0;

    // nearbyint rounds half to even in the default rounding mode; limit before converting so
    // that a far-away mouse cannot overflow the int.
    const auto nearest = std::nearbyint (hoverX / width * static_cast<float> (lastIndex));
    return static_cast<int> (juce::jlimit (0.0f, static_cast<float> (lastIndex), nearest));
}

double pointFrequency (int index, int lastIndex, double minHz, double maxHz) noexcept
{
    if (lastIndex <= 0)
        return minHz;

    // Inverse of the mapping in xForFrequency, with index / lastIndex as the proportion of the
    // width.
    return minHz * std::pow (maxHz / minHz, static_cast<double> (index) / static_cast<double> (lastIndex));
}

juce::String frequencyReadout (double hz)
{
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";

    // Rounded (halves to even) only after the kHz test, so 999.7 Hz reads "1000 Hz".
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

juce::String levelReadout (float dB, float range)
{
    if (dB < -range)
        return "below -" + juce::String (static_cast<int> (range)) + " dB";

    return juce::String (dB, 1) + " dB";
}

juce::String hoverReadout (double hz, float dB, float range)
{
    const juce::String separator (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    return frequencyReadout (hz) + separator + noteName (hz) + separator + levelReadout (dB, range);
}

juce::Point<float> readoutBoxPosition (float cursorX, float dotY, float boxWidth,
                                       float right, float bottom) noexcept
{
    // In a graph too small for the box the upper limit drops below 6, and the box then stays at 6.
    return { limitLowFirst (cursorX + 10.0f, 6.0f, right - boxWidth - 6.0f),
             limitLowFirst (dotY - 34.0f, 6.0f, bottom - 40.0f) };
}

DifferenceStrip differenceStrip (float height) noexcept
{
    // A fifth of the height, within 48 to 160: height 400 gives 80, leaving 320 for the spectrum.
    const auto share = std::clamp (std::round (height * 0.2f), 48.0f, 160.0f);
    const auto spectrumHeight = std::max (0.0f, height - share);
    return { spectrumHeight, spectrumHeight - 2.0f, std::max (spectrumHeight - 2.0f, height - 20.0f) };
}

float yForDifference (float dB, float top, float bottom, float rangeDb) noexcept
{
    // NaN passes through, so the caller can recognise a point without a value.
    if (std::isnan (dB))
        return dB;

    const auto middle = 0.5f * (top + bottom);
    const auto half = 0.5f * (bottom - top) - 2.0f;
    return std::clamp (middle - dB / rangeDb * half, top + 1.0f, bottom - 1.0f);
}

juce::String differenceReadout (float dB)
{
    // Rounding before choosing the sign makes 0.04 read "0.0 dB" without a plus; the zero test
    // below also turns -0.0 into plain zero.
    const auto rounded = std::round (dB * 10.0f) / 10.0f;
    return (rounded > 0.0f ? "+" : "") + juce::String (rounded == 0.0f ? 0.0f : rounded, 1) + " dB";
}

} // namespace vt::graph
