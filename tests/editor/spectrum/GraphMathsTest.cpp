/*
 * Checks the arithmetic behind the spectrum graph with plain numbers, without an editor, a
 * component or an image. The expected values are worked out by hand, so margins, box sizes and
 * rounding rules are pinned here, and a change to the layout has to change them too. Frequencies
 * map to x on a logarithmic scale and levels to y on a linear one; grids, labels and the hover
 * read-out build on the same spans. The tests share no state and can run in any order.
 */
#include "core/Processor.h"
#include "editor/spectrum/GraphMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace vt;

// Position goes by ratio: x = width * log (hz / min) / log (max / min). 200 Hz is one of the three
// decades from 20 Hz to 20 kHz, hence 760 / 3 = 253.3.
TEST (GraphMaths, FrequencyAxisIsLogarithmicFromMinToMax)
{
    constexpr float width = 760.0f;

    EXPECT_FLOAT_EQ (graph::xForFrequency (20.0, width, 20.0, 20000.0), 0.0f);
    EXPECT_FLOAT_EQ (graph::xForFrequency (20000.0, width, 20.0, 20000.0), width);
    // The geometric middle of the span lies in the middle of the width; each decade of three is a third.
    EXPECT_NEAR (graph::xForFrequency (std::sqrt (20.0 * 20000.0), width, 20.0, 20000.0), width / 2.0f, 1e-3f);
    EXPECT_NEAR (graph::xForFrequency (200.0, width, 20.0, 20000.0), width / 3.0f, 1e-3f);
    EXPECT_NEAR (graph::xForFrequency (16000.0, 500.0f, 20.0, 16000.0), 500.0f, 1e-3f);
    // Below the minimum x is not held at 0: 10 Hz comes out near -76, so a caller sees that the
    // point is off the axis.
    EXPECT_LT (graph::xForFrequency (10.0, width, 20.0, 20000.0), 0.0f);
}

TEST (GraphMaths, LevelAxisPutsZeroAtTheTopMarginAndMinusRangeOnTheFloor)
{
    for (auto range : Processor::ranges)
    {
        // The axis runs from y = 6 to 440 - 18 = 422, which is 416 px for the whole range. Half
        // the range down lies at 6 + 208 = 214, whatever the range is.
        constexpr float height = 440.0f;
        const auto floorY = height - 18.0f;

        EXPECT_FLOAT_EQ (graph::yForLevel (0.0f, height, range), 6.0f) << range;
        EXPECT_FLOAT_EQ (graph::yForLevel (-range, height, range), floorY) << range;
        EXPECT_FLOAT_EQ (graph::yForLevel (-range / 2.0f, height, range), (6.0f + floorY) / 2.0f) << range;
        // Levels above 0 dB go on past the top margin instead of stopping there.
        EXPECT_LT (graph::yForLevel (10.0f, height, range), 6.0f) << range;
    }
}

TEST (GraphMaths, RangeIndexIsTruncatedAndLimited)
{
    // The fraction is cut off, not rounded: 1.7 gives 1. Results stay within 0 to 2 so that they
    // can index the three ranges, and NaN needs an answer of its own because converting it to int
    // is undefined.
    const std::pair<float, int> cases[] { { 0.0f, 0 }, { 1.0f, 1 }, { 2.0f, 2 }, { 1.7f, 1 }, { 0.99f, 0 },
                                          { -1.0f, 0 }, { 7.0f, 2 }, { std::nanf (""), 0 } };

    for (const auto& [raw, index] : cases)
        EXPECT_EQ (graph::rangeIndexFromRaw (raw), index) << raw;
}

namespace
{
    std::vector<int> gridFrequencies (double minHz, double maxHz, bool majorOnly)
    {
        std::vector<int> result;
        const auto grid = graph::frequencyGrid (minHz, maxHz);

        // Only the first count entries belong to the grid, so the loop goes by count and not by
        // the size of the array.
        for (int i = 0; i < grid.count; ++i)
            if (grid.lines[(size_t) i].major || ! majorOnly)
                result.push_back (grid.lines[(size_t) i].hz);

        return result;
    }

    std::vector<juce::String> gridLabels (double minHz, double maxHz)
    {
        std::vector<juce::String> result;

        for (auto hz : gridFrequencies (minHz, maxHz, true))
            result.push_back (graph::frequencyLabel (hz));

        return result;
    }
}

TEST (GraphMaths, FrequencyGridCoversTheDisplayedSpanOnly)
{
    const std::vector<int> full { 20, 30, 40, 50, 60, 70, 80, 90,
                                  100, 200, 300, 400, 500, 600, 700, 800, 900,
                                  1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000,
                                  10000, 20000 };
    EXPECT_EQ (gridFrequencies (20.0, 20000.0, false), full);

    // 20000 lies beyond a 16 kHz end and is the only line to drop out. With the full span, 20 and
    // 20000 sit exactly on the ends and are kept.
    auto at32k = full;
    at32k.pop_back();
    EXPECT_EQ (gridFrequencies (20.0, 16000.0, false), at32k);

    const std::vector<juce::String> labels { "20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k" };
    EXPECT_EQ (gridLabels (20.0, 20000.0), labels);

    auto labelsAt32k = labels;
    labelsAt32k.pop_back();
    EXPECT_EQ (gridLabels (20.0, 16000.0), labelsAt32k);
}

TEST (GraphMaths, FrequencyLabelsStayInsideAtBothEdges)
{
    constexpr float right = 760.0f;

    // Within 24 px of an edge the 40 px box moves beside its line; elsewhere it is centred, 20 px
    // to each side. Exactly 24 still counts as centred. Box positions are truncated to whole
    // pixels: 380.6 - 20 = 360.6 gives 360, and 736.1 - 44 = 692.1 gives 692.
    struct Case { float lineX; int boxX; juce::Justification justification; };
    const Case cases[] {
        { 0.0f, 4, juce::Justification::centredLeft },           // 20 Hz: starts 4 right of the line
        { 23.9f, 27, juce::Justification::centredLeft },
        { 24.0f, 4, juce::Justification::centred },
        { 380.6f, 360, juce::Justification::centred },
        { right - 24.0f, 716, juce::Justification::centred },
        { right - 23.9f, 692, juce::Justification::centredRight },
        { right, 716, juce::Justification::centredRight },        // 20 kHz: box of 40 ends 4 left of the line
    };

    for (const auto& c : cases)
    {
        const auto placement = graph::frequencyLabelPlacement (c.lineX, right);
        EXPECT_EQ (placement.boxX, c.boxX) << c.lineX;
        EXPECT_EQ (placement.justification, c.justification) << c.lineX;
    }
}

TEST (GraphMaths, LevelGridStepsDependOnTheRange)
{
    // Lines are multiples of the step counted down from 0 dB: 6 dB apart for the first range, 12
    // dB for the other two.
    const std::vector<int> expected[] {
        { 0, -6, -12, -18, -24, -30, -36, -42, -48, -54, -60 },
        { 0, -12, -24, -36, -48, -60, -72, -84 },
        { 0, -12, -24, -36, -48, -60, -72, -84, -96, -108, -120 },
    };

    for (int index = 0; index < 3; ++index)
    {
        const auto grid = graph::levelGrid (index);
        EXPECT_EQ (std::vector<int> (grid.valuesDb.begin(), grid.valuesDb.begin() + grid.count), expected[index])
            << "range " << Processor::ranges[(size_t) index];
    }
}

TEST (GraphMaths, HoverPicksTheNearestPointRoundingHalvesToEven)
{
    // Width 8 over 4 intervals: every 2 px is one point, so odd x lie exactly half-way.
    const std::pair<float, int> cases[] { { 0.0f, 0 }, { 0.9f, 0 }, { 1.0f, 0 }, { 1.1f, 1 },
                                          { 3.0f, 2 }, { 5.0f, 2 }, { 7.0f, 4 }, { 8.0f, 4 },
                                          { 500.0f, 4 }, { -3.0f, 0 } };

    // The last argument is the highest point index, not the number of points. x = 3 is point 1.5
    // and goes to 2, while x = 5 is point 2.5 and also goes to 2. Positions outside the width take
    // the nearest end.
    for (const auto& [x, index] : cases)
        EXPECT_EQ (graph::hoverPointIndex (x, 8.0f, 4), index) << x;
}

TEST (GraphMaths, PointFrequenciesAreLogSpacedBetweenTheEnds)
{
    // The second argument is the last index, so 379 stands for 380 points. Index 150 of 300 is
    // half-way, which on a logarithmic scale is the geometric mean, about 632.5 Hz.
    EXPECT_DOUBLE_EQ (graph::pointFrequency (0, 379, 20.0, 20000.0), 20.0);
    EXPECT_NEAR (graph::pointFrequency (379, 379, 20.0, 20000.0), 20000.0, 1e-9);
    EXPECT_NEAR (graph::pointFrequency (150, 300, 20.0, 20000.0), std::sqrt (20.0 * 20000.0), 1e-9);
}

TEST (GraphMaths, ReadoutTextsSwitchUnitsAndSayWhenBelowTheRange)
{
    // The unit is chosen before rounding: 999.5 is still under 1000, so it reads "1000 Hz" and not
    // "1.00 kHz".
    const std::pair<double, const char*> frequencies[] {
        { 20.0, "20 Hz" }, { 632.4, "632 Hz" }, { 999.4, "999 Hz" }, { 999.5, "1000 Hz" },
        { 1000.0, "1.00 kHz" }, { 1250.0, "1.25 kHz" }, { 12346.0, "12.35 kHz" }, { 20000.0, "20.00 kHz" } };

    for (const auto& [hz, text] : frequencies)
        EXPECT_EQ (graph::frequencyReadout (hz), juce::String (text)) << hz;

    struct LevelCase { float dB; float range; const char* text; };
    // The level is compared with the range before it is rounded. -90.01 would print as -90.0 but
    // is already below, while -90 itself still gets a number.
    const LevelCase levels[] {
        { -23.44f, 90.0f, "-23.4 dB" }, { -23.46f, 90.0f, "-23.5 dB" }, { 4.0f, 60.0f, "4.0 dB" },
        { -90.0f, 90.0f, "-90.0 dB" }, { -90.01f, 90.0f, "below -90 dB" },
        { -200.0f, 120.0f, "below -120 dB" }, { -60.5f, 60.0f, "below -60 dB" } };

    for (const auto& c : levels)
        EXPECT_EQ (graph::levelReadout (c.dB, c.range), juce::String (c.text)) << c.dB;

    // 20 Hz lies 49 cents above D#0 (19.45 Hz); an exact note such as A4 shows no cents. The
    // separator is written as UTF-8 bytes, which juce::String must be told through
    // CharPointer_UTF8. The spaces after it also end the hex escape, which would otherwise take in
    // the D or A that follows.
    EXPECT_EQ (graph::hoverReadout (20.0, -12.3f, 90.0f),
               juce::String (juce::CharPointer_UTF8 ("20 Hz  \xc2\xb7  D#0 +49 ct  \xc2\xb7  -12.3 dB")));
    EXPECT_EQ (graph::hoverReadout (440.0, -100.0f, 90.0f),
               juce::String (juce::CharPointer_UTF8 ("440 Hz  \xc2\xb7  A4  \xc2\xb7  below -90 dB")));
}

TEST (GraphMaths, ReadoutBoxFollowsTheCursorButStaysInside)
{
    constexpr float right = 760.0f, bottom = 440.0f, boxWidth = 180.0f;

    struct Case { float cursorX, dotY, x, y; };
    const Case cases[] {
        { 100.0f, 200.0f, 110.0f, 166.0f },              // 10 right of the cursor, 34 above the dot
        { 700.0f, 200.0f, right - boxWidth - 6.0f, 166.0f },  // stops 6 from the right edge
        { -20.0f, 200.0f, 6.0f, 166.0f },
        { 100.0f, 10.0f, 110.0f, 6.0f },                  // stays 6 below the top
        { 100.0f, 450.0f, 110.0f, bottom - 40.0f },       // never lower than 40 above the bottom
    };

    for (const auto& c : cases)
    {
        const auto corner = graph::readoutBoxPosition (c.cursorX, c.dotY, boxWidth, right, bottom);
        EXPECT_FLOAT_EQ (corner.x, c.x) << c.cursorX << ", " << c.dotY;
        EXPECT_FLOAT_EQ (corner.y, c.y) << c.cursorX << ", " << c.dotY;
    }

    // In a graph too narrow for the box the ends cross: below the lower end gives the lower end,
    // anything else the upper end.
    EXPECT_FLOAT_EQ (graph::limitLowFirst (3.0f, 6.0f, -20.0f), 6.0f);
    // The lower end must be tested first: 3 is both below 6 and above -20, and has to give 6.
    // Crossed ends rule out std::clamp, which is undefined for them. A box 180 wide in a graph 166
    // wide gives this upper end: 166 - 180 - 6 = -20.
    EXPECT_FLOAT_EQ (graph::limitLowFirst (30.0f, 6.0f, -20.0f), -20.0f);
}
