/*
 * Pins the meter panel's number-to-pixel, number-to-text and number-to-colour functions, and its
 * layout, without drawing anything. The scale, text and colour tests walk tables of inputs that
 * sit on or beside a threshold, plus NaN and infinity where a meter could deliver them. The layout
 * tests call layoutFor with panel sizes from ample to far too small and check the boxes against
 * sums of fixed heights. The render tests rely on the same functions to decide where to probe, so
 * a change here moves their pixels too.
 */
#include "editor/Colours.h"
#include "editor/meters/MeterMaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vt;

namespace
{
    // Negated, it stands for silence: a level of zero amplitude is minus infinity in decibels.
    constexpr float inf = std::numeric_limits<float>::infinity();
}

TEST (MeterPanelMaths, LevelScaleRunsFromPlusSixToMinusSixty)
{
    // With 132 px for 66 dB, each dB is 2 px, so 0 dB must land 12 px below the top, at 62.
    constexpr float top = 50.0f, height = 132.0f;

    struct Case { float dB, y; };
    // Values beyond either end are clamped, and NaN goes to the bottom like silence, so a bad
    // value can't draw a full bar.
    const Case cases[] {
        { 6.0f, top }, { 20.0f, top },                     // louder than +6 fills to the top
        { -60.0f, top + height }, { -100.0f, top + height }, { -inf, top + height },
        { std::nanf (""), top + height },
        { 0.0f, top + height * 6.0f / 66.0f },
        { -27.0f, top + height / 2.0f },                   // the middle of 66 dB
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (meter::levelY (c.dB, top, height), c.y) << c.dB;
}

TEST (MeterPanelMaths, LevelTextsAndThePeakWarning)
{
    // NaN reads like silence. Other values get one decimal and no plus sign, so 3 gives "3.0".
    const std::pair<float, const char*> texts[] { { -inf, "-inf" }, { std::nanf (""), "-inf" },
                                                  { -12.34f, "-12.3" }, { 3.0f, "3.0" }, { -0.09f, "-0.1" } };

    for (const auto& [dB, text] : texts)
        EXPECT_EQ (meter::levelText (dB), juce::String (text)) << dB;

    // -0.1 and -0.09 print alike; only the one above -0.1 warns.
    const std::pair<float, juce::Colour> colours[] { { -0.1f, colours::text }, { -0.09f, colours::red },
                                                     { 0.0f, colours::red }, { 2.5f, colours::red },
                                                     { -12.0f, colours::text }, { -inf, colours::text } };

    for (const auto& [dB, colour] : colours)
        EXPECT_EQ (meter::peakColour (dB), colour) << dB;
}

TEST (MeterPanelMaths, LoudnessAtOrBelowTheAbsoluteGateReadsDashes)
{
    // The gate itself counts as no reading: -70.0 gives dashes and -69.9 is the first value
    // printed. Plus infinity gives dashes as well, so a plain "greater than -70" comparison is not
    // enough.
    const std::pair<float, const char*> cases[] { { -70.0f, "--" }, { -69.9f, "-69.9" }, { -80.0f, "--" },
                                                  { -inf, "--" }, { std::nanf (""), "--" }, { inf, "--" },
                                                  { -23.04f, "-23.0" }, { 1.26f, "1.3" } };

    for (const auto& [lufs, text] : cases)
        EXPECT_EQ (meter::loudnessText (lufs), juce::String (text)) << lufs;
}

TEST (MeterPanelMaths, CorrelationColourMarkerAndText)
{
    // Each band includes its lower end: red below 0, amber from 0 up to but not including 0.3,
    // teal from 0.3.
    const std::pair<float, juce::Colour> colours[] { { -1.0f, colours::red }, { -0.01f, colours::red },
                                                     { 0.0f, colours::amber }, { 0.29f, colours::amber },
                                                     { 0.3f, colours::teal }, { 1.0f, colours::teal } };

    for (const auto& [v, colour] : colours)
        EXPECT_EQ (meter::correlationColour (v), colour) << v;

    // The arguments are value, left edge and width. The range -1 to 1 maps linearly onto the
    // width, so 0 lands at 14 + 168 / 2 = 98.
    EXPECT_FLOAT_EQ (meter::correlationX (-1.0f, 14.0f, 168.0f), 14.0f);
    EXPECT_FLOAT_EQ (meter::correlationX (1.0f, 14.0f, 168.0f), 182.0f);
    EXPECT_FLOAT_EQ (meter::correlationX (0.0f, 14.0f, 168.0f), 98.0f);

    EXPECT_EQ (meter::correlationText (true, 1.0f), "1.00");
    EXPECT_EQ (meter::correlationText (true, -0.25f), "-0.25");
    EXPECT_EQ (meter::correlationText (true, 0.0f), "0.00");
    // The validity flag wins over the number: 0.8 is ignored while the reading is invalid.
    EXPECT_EQ (meter::correlationText (false, 0.8f), "--");
}

TEST (MeterPanelMaths, BarsShareTheMeterAreaWithEqualMargins)
{
    const auto layout = meter::layoutFor ({ 0.0f, 0.0f, 196.0f, 440.0f });

    // Content starts 14 in and 12 down; the caption takes 14 + 6.
    EXPECT_EQ (layout.levelCaption, juce::Rectangle<float> (14.0f, 12.0f, 168.0f, 14.0f));
    EXPECT_FLOAT_EQ (layout.barTop, 32.0f);
    // The meter area takes 42% of the content height left after the caption: 0.42 * 396 = 166.32.
    // The bars get 16 px less, 150.32.
    EXPECT_FLOAT_EQ (layout.meterArea.getHeight(), 0.42f * (416.0f - 20.0f));
    EXPECT_FLOAT_EQ (layout.barHeight, layout.meterArea.getHeight() - 16.0f);

    // Right of a 26 px scale column: 4 px margins outside, a 6 px gap between, equal widths.
    const auto& left = layout.bars[0];
    const auto& right = layout.bars[1];
    // The bars start at 44 and end at 178. Less the 6 px gap, that leaves 128 px, or 64 px for
    // each bar.
    EXPECT_FLOAT_EQ (left.getX(), 14.0f + 26.0f + 4.0f);
    EXPECT_FLOAT_EQ (right.getRight(), 182.0f - 4.0f);
    EXPECT_FLOAT_EQ (right.getX() - left.getRight(), 6.0f);
    EXPECT_FLOAT_EQ (left.getWidth(), right.getWidth());
}

TEST (MeterPanelMaths, EverySectionFitsFrom382PixelsUp)
{
    // Caption 20, meter area, gap 4, rows 32, gap 14, caption 20, rows 66, gap 12, caption 20,
    // bar 12 and labels 16 below a 12 px margin.
    for (auto height : { 382.0f, 440.0f, 1000.0f })
    {
        const auto layout = meter::layoutFor ({ 0.0f, 0.0f, 196.0f, height });
        // The floor of 90 px isn't reached at these heights: 382 already gives 0.42 * 338 =
        // 141.96.
        const auto meterHeight = std::max (90.0f, 0.42f * (height - 24.0f - 20.0f));

        EXPECT_FLOAT_EQ (layout.meterArea.getHeight(), meterHeight) << height;
        EXPECT_FLOAT_EQ (layout.integratedRow.getHeight(), 30.0f) << height;
        EXPECT_FLOAT_EQ (layout.correlationBar.getHeight(), 12.0f) << height;
        EXPECT_FLOAT_EQ (layout.correlationLabels.getHeight(), 16.0f) << height;
        // The 196 is the sum of the fixed parts below the meter area, from the gap of 4 to the
        // labels of 16. The tolerance absorbs float rounding.
        EXPECT_NEAR (layout.correlationLabels.getBottom(), 12.0f + 20.0f + meterHeight + 196.0f, 1e-3f) << height;
        EXPECT_LE (layout.correlationLabels.getBottom(), height - 12.0f + 1e-3f) << height;
    }

    // One pixel less is too little: the labels would end at 369.54, but the content ends at 369,
    // so they are cut.
    const auto short381 = meter::layoutFor ({ 0.0f, 0.0f, 196.0f, 381.0f });
    EXPECT_LT (short381.correlationLabels.getHeight(), 16.0f);
}

TEST (MeterPanelMaths, AShortPanelCollapsesTheLowestSectionsOntoTheBottom)
{
    const auto layout = meter::layoutFor ({ 0.0f, 0.0f, 196.0f, 300.0f });
    const auto contentBottom = 300.0f - 12.0f;

    EXPECT_FLOAT_EQ (layout.integratedRow.getHeight(), 30.0f);   // the loudness still fits
    // The sections above end at 287.52 and the content at 288, so the caption keeps only 0.48 px.
    EXPECT_LT (layout.correlationCaption.getHeight(), 1.0f);
    EXPECT_FLOAT_EQ (layout.correlationBar.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (layout.correlationLabels.getHeight(), 0.0f);
    EXPECT_FLOAT_EQ (layout.correlationBar.getY(), contentBottom);
    EXPECT_FLOAT_EQ (layout.correlationLabels.getY(), contentBottom);

    // A panel far too short still yields boxes inside it, never negative sizes.
    const auto tiny = meter::layoutFor ({ 0.0f, 0.0f, 20.0f, 40.0f });
    // Here the side margins of 28 px exceed the 20 px width, and the 16 px content height is less
    // than the caption needs, so unclamped subtraction would go negative.
    for (const auto& box : { tiny.meterArea, tiny.bars[0], tiny.bars[1], tiny.peakRow, tiny.correlationLabels })
    {
        EXPECT_GE (box.getWidth(), 0.0f);
        EXPECT_GE (box.getHeight(), 0.0f);
        EXPECT_LE (box.getBottom(), 40.0f);
    }
}
