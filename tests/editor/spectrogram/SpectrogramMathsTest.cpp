#include "editor/spectrogram/SpectrogramMaths.h"
#include "editor/spectrogram/SpectrogramRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

using namespace vt::spectrogram;
using vt::SpectrogramColours;

/** CIE L* of an sRGB colour, from the standard's formulas (D65 white). */
double lightness (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    const auto y = 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    return y > 216.0 / 24389.0 ? 116.0 * std::cbrt (y) - 16.0 : y * 24389.0 / 27.0;
}

TEST (SpectrogramColourMap, LightnessRisesAlongEachMapFromDarkToLight)
{
    for (const auto map : { SpectrogramColours::palette, SpectrogramColours::grey })
    {
        auto previous = lightness (colourFor (map, 0.0f));
        EXPECT_LT (previous, 10.0);

        for (int i = 1; i <= 2000; ++i)
        {
            const auto now = lightness (colourFor (map, (float) i / 2000.0f));
            ASSERT_GE (now, previous) << "map " << (int) map << " at " << i;
            previous = now;
        }

        EXPECT_GT (previous, 90.0);
    }
}

// Level -> colour at the Range's ends and middle. Palette stops: 0c1318 at 0, 206562 at 0.376,
// 3ee0d0 at 0.857, e9eef2 at 1; the middle lies a quarter (0.124 / 0.481 = 0.2578) of the way
// from the second to the third: 32 + 30 f = 39.7, 101 + 123 f = 132.7, 98 + 110 f = 126.4.
// Grey: 101010 to f0f0f0, middle 16 + 224 / 2 = 128.
TEST (SpectrogramColourMap, LevelsAtTheRangesEndsAndMiddleTakeTheHandWorkedColours)
{
    const struct { SpectrogramColours map; float dB, range; juce::uint32 argb; } cases[] {
        { SpectrogramColours::palette, -90.0f,  90.0f, 0xff0c1318 },
        { SpectrogramColours::palette, -150.0f, 90.0f, 0xff0c1318 },   // below the range: the floor
        { SpectrogramColours::palette, -45.0f,  90.0f, 0xff28857e },
        { SpectrogramColours::palette, -30.0f,  60.0f, 0xff28857e },
        { SpectrogramColours::palette, -60.0f, 120.0f, 0xff28857e },
        { SpectrogramColours::palette, 0.0f,    60.0f, 0xffe9eef2 },
        { SpectrogramColours::palette, 6.0f,    60.0f, 0xffe9eef2 },   // above 0 dB: the top
        { SpectrogramColours::grey,    -120.0f, 120.0f, 0xff101010 },
        { SpectrogramColours::grey,    -45.0f,  90.0f, 0xff808080 },
        { SpectrogramColours::grey,    0.0f,    90.0f, 0xfff0f0f0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (colourFor (c.map, levelFraction (c.dB, c.range)).getARGB(), c.argb)
            << (int) c.map << ": " << c.dB << " dB of " << c.range;

    // Nothing to show is the floor.
    EXPECT_EQ (levelFraction (std::nanf (""), 90.0f), 0.0f);
    EXPECT_EQ (levelFraction (-std::numeric_limits<float>::infinity(), 90.0f), 0.0f);
    EXPECT_EQ (colourFor (SpectrogramColours::palette, std::nanf ("")).getARGB(), 0xff0c1318u);
}

TEST (SpectrogramMaths, LevelCodesKeepAHundredthOfADecibelAndMarkMissingLevels)
{
    for (const auto dB : { 0.0f, -23.37f, -90.0f, -119.99f, -200.0f, 12.5f })
        EXPECT_NEAR (levelForCode (codeForLevel (dB)), dB, 0.005f) << dB;

    EXPECT_EQ (codeForLevel (std::nanf ("")), noLevel);
    EXPECT_EQ (levelForCode (codeForLevel (500.0f)), codeTopDb);
    EXPECT_LT (codeForLevel (-10.0f), codeForLevel (-11.0f));   // louder is a lower code
    EXPECT_TRUE (std::isinf (levelForCode (noLevel)));
}

// 20 Hz .. 20 kHz over 500 px: 1 kHz lies log10 (50) / 3 = 0.56632 of the way up, at
// y = 500 (1 - 0.56632) = 216.84; 4 kHz at 500 (1 - log10 (200) / 3) = 116.50.
TEST (SpectrogramMaths, TheUprightLogAxisPutsFrequenciesWhereWorkedOut)
{
    EXPECT_NEAR (yForFrequency (1000.0, 500.0f, 20.0, 20000.0), 216.84f, 0.01f);
    EXPECT_NEAR (yForFrequency (4000.0, 500.0f, 20.0, 20000.0), 116.50f, 0.01f);
    EXPECT_NEAR (yForFrequency (20.0, 500.0f, 20.0, 20000.0), 500.0f, 1e-3f);
    EXPECT_NEAR (yForFrequency (20000.0, 500.0f, 20.0, 20000.0), 0.0f, 1e-3f);
    // At 22.05 kHz the top is Nyquist's 11025 Hz: 1 kHz lies log (50) / log (551.25) up.
    EXPECT_NEAR (yForFrequency (1000.0, 300.0f, 20.0, 11025.0), 300.0f * (1.0f - 0.619757f), 0.01f);

    for (const auto y : { 0.0f, 77.3f, 216.84f, 499.0f })
        EXPECT_NEAR (yForFrequency (frequencyAtY (y, 500.0f, 20.0, 20000.0), 500.0f, 20.0, 20000.0), y, 1e-3f);
}

TEST (SpectrogramMaths, EachRowTakesThePointsInsideItOrInterpolates)
{
    // 4 rows over points 0..8: row 0 holds the shares 0.75..1 (points 6, 7, 8), row 3 0..0.25
    // (points 0, 1; point 2 lies on its top edge and belongs to row 2).
    const struct { int row, rows, last, lo, hi; double at; } cases[] {
        { 0, 4, 8, 6, 8, 7.0 },
        { 1, 4, 8, 4, 5, 5.0 },
        { 3, 4, 8, 0, 1, 1.0 },
        // 16 rows over points 0..2: row 0 (1.875..2) holds point 2; row 1 (1.75..1.875) none.
        { 0, 16, 2, 2, 2, 1.9375 },
        { 1, 16, 2, 2, 1, 1.8125 },
    };

    for (const auto& c : cases)
    {
        const auto s = rowSource (c.row, c.rows, c.last);
        EXPECT_EQ (s.lo, c.lo) << c.row << " of " << c.rows;
        EXPECT_EQ (s.hi, c.hi) << c.row << " of " << c.rows;
        EXPECT_NEAR (s.at, c.at, 1e-9) << c.row << " of " << c.rows;
    }
}

TEST (SpectrogramMaths, ColumnsFollowTheSampleClockAtAFixedRate)
{
    // 1000 columns over 5 s at 48 kHz: 240 samples a column. 700 over 15 s at 44.1 kHz: 945.
    const struct { std::int64_t sample; int columns, seconds; double rate; std::int64_t column; } cases[] {
        { 0, 1000, 5, 48000.0, 0 },        { 239, 1000, 5, 48000.0, 0 },
        { 240, 1000, 5, 48000.0, 1 },      { 239999, 1000, 5, 48000.0, 999 },
        { 240000, 1000, 5, 48000.0, 1000 },
        { 944, 700, 15, 44100.0, 0 },      { 945, 700, 15, 44100.0, 1 },
        { 3600LL * 96000 * 24, 1428, 60, 96000.0, 3600LL * 24 * 1428 / 60 },   // a day later, no drift
    };

    for (const auto& c : cases)
        EXPECT_EQ (columnOf (c.sample, c.columns, c.seconds, c.rate), c.column) << c.sample;
}

//==============================================================================
/** A ring of 100 x 50 device pixels over 5 s at 48 kHz: 20 columns a second, 2400 samples each. */
class SpectrogramRingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ring.setFormat ({ 100, 50, 5, 48000.0, 11 });
        ring.setColours (SpectrogramColours::palette, 90.0f);
    }

    /** A frame of 64 points all at dB. */
    int add (std::int64_t samples, float dB)
    {
        std::fill (levels.begin(), levels.end(), dB);
        return ring.add (samples, levels.data(), (int) levels.size());
    }

    float levelAt (int x, int y = 25) const { return levelForCode (ring.codeAt (x, y)); }

    vt::SpectrogramRing ring;
    std::vector<float> levels = std::vector<float> (64);
};

TEST_F (SpectrogramRingTest, AColumnTakesTheStrongestFrameThatFellIntoIt)
{
    // Frames every 800 samples, three to a column: column 5 (samples 12000 .. 14399) takes the
    // frames ending at 12800, 13600 and 14400. A burst that only its middle frame saw (neither
    // the first nor the last of the column) still shows there, at its level, and nowhere else.
    for (int frame = 1; frame <= 30; ++frame)
        add (800, frame == 17 ? -12.0f : -70.0f);

    // 30 frames x 800 = 24000 samples = columns 0 .. 9; column 9 is the newest, at x = 99.
    EXPECT_EQ (ring.columnCount(), 10);
    const auto column5 = 99 - (9 - 5);
    EXPECT_NEAR (levelAt (column5), -12.0f, 0.01f);
    EXPECT_NEAR (levelAt (column5 - 1), -70.0f, 0.01f);
    EXPECT_NEAR (levelAt (column5 + 1), -70.0f, 0.01f);
    // Left of the first column nothing was recorded.
    EXPECT_EQ (ring.codeAt (99 - 10, 25), noLevel);
}

TEST_F (SpectrogramRingTest, ColumnsNoFrameFellIntoTakeTheNextFrameAndSplicesWait)
{
    add (2400, -40.0f);                             // column 0
    EXPECT_EQ (ring.add (7200, nullptr, 64), 0);    // a splice: columns 1 .. 3 wait
    EXPECT_EQ (add (2400, -20.0f), 4);              // the next frame covers them: columns 1 .. 4
    EXPECT_NEAR (levelAt (99), -20.0f, 0.01f);
    EXPECT_NEAR (levelAt (96), -20.0f, 0.01f);
    EXPECT_NEAR (levelAt (95), -40.0f, 0.01f);

    // A stall longer than the picture writes it once over, not many times.
    EXPECT_EQ (add (48000 * 60, -30.0f), 100);
    EXPECT_NEAR (levelAt (0), -30.0f, 0.01f);
}

TEST_F (SpectrogramRingTest, ClearFormatAndColoursRestartOrRecolourThePicture)
{
    for (int i = 0; i < 40; ++i)
        add (2400, -30.0f);

    const auto colourOf = [this] (int x) { return ring.image().getPixelAt ((ring.oldestX() + x) % 100, 25); };
    EXPECT_EQ (colourOf (99), vt::spectrogram::colourFor (SpectrogramColours::palette, levelFraction (-30.0f, 90.0f)));

    // Range and map change the colours of what is there, not the levels.
    ring.setColours (SpectrogramColours::grey, 60.0f);
    EXPECT_EQ (colourOf (99), vt::spectrogram::colourFor (SpectrogramColours::grey, 0.5f));
    EXPECT_NEAR (levelAt (99), -30.0f, 0.01f);

    // The same format keeps the picture; any other starts it over.
    EXPECT_FALSE (ring.setFormat ({ 100, 50, 5, 48000.0, 11 }));
    EXPECT_EQ (ring.columnCount(), 40);

    const vt::SpectrogramRing::Format others[] { { 120, 50, 5, 48000.0, 11 }, { 120, 60, 5, 48000.0, 11 },
                                                 { 120, 60, 15, 48000.0, 11 }, { 120, 60, 15, 44100.0, 11 },
                                                 { 120, 60, 15, 44100.0, 15 } };

    for (const auto& format : others)
    {
        add (2400, -30.0f);
        ASSERT_GT (ring.columnCount(), 0);
        EXPECT_TRUE (ring.setFormat (format));
        EXPECT_EQ (ring.columnCount(), 0);
        EXPECT_EQ (ring.codeAt (format.width - 1, 10), noLevel);
        EXPECT_EQ (ring.image().getPixelAt (5, 5), vt::spectrogram::colourFor (SpectrogramColours::grey, 0.0f));
    }

    add (2400, -30.0f);
    ring.clear();
    EXPECT_EQ (ring.columnCount(), 0);
    EXPECT_EQ (ring.codeAt (119, 10), noLevel);
}

} // namespace
