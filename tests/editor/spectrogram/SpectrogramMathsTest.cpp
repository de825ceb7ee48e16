#include "editor/spectrogram/SpectrogramMaths.h"
#include "editor/spectrogram/SpectrogramRing.h"

#include <gtest/gtest.h>

#include <algorithm>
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

struct Lab
{
    double L, a, b;
};

/** CIE L*a*b* (D65 white) of an sRGB colour, from the sRGB and CIE formulas. */
Lab labOf (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.04045 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    };
    const auto r = linear (c.getRed()), g = linear (c.getGreen()), b = linear (c.getBlue());
    const auto x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const auto y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const auto z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const auto f = [] (double t) { return t > 216.0 / 24389.0 ? std::cbrt (t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const auto fx = f (x / 0.95047), fy = f (y), fz = f (z / 1.08883);
    return { 116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz) };
}

/** The CIEDE2000 colour difference (Sharma, Wu and Dalal's formulation). */
double deltaE2000 (const Lab& p, const Lab& q)
{
    constexpr double pi = 3.14159265358979323846;
    const auto rad = [] (double degrees) { return degrees * pi / 180.0; };
    const auto pow7 = [] (double v) { return std::pow (v, 7.0); };

    const auto cBar = 0.5 * (std::hypot (p.a, p.b) + std::hypot (q.a, q.b));
    const auto g = 0.5 * (1.0 - std::sqrt (pow7 (cBar) / (pow7 (cBar) + pow7 (25.0))));
    const auto a1 = (1.0 + g) * p.a, a2 = (1.0 + g) * q.a;
    const auto c1 = std::hypot (a1, p.b), c2 = std::hypot (a2, q.b);
    const auto hue = [&] (double b, double a) { return a == 0.0 && b == 0.0 ? 0.0 : std::fmod (std::atan2 (b, a) * 180.0 / pi + 360.0, 360.0); };
    const auto h1 = hue (p.b, a1), h2 = hue (q.b, a2);

    auto dh = h2 - h1;
    if (c1 * c2 == 0.0) dh = 0.0;
    else if (dh > 180.0) dh -= 360.0;
    else if (dh < -180.0) dh += 360.0;

    const auto dL = q.L - p.L, dC = c2 - c1;
    const auto dH = 2.0 * std::sqrt (c1 * c2) * std::sin (rad (dh / 2.0));
    const auto lBar = 0.5 * (p.L + q.L), cBarPrime = 0.5 * (c1 + c2);

    auto hBar = h1 + h2;
    if (c1 * c2 != 0.0)
        hBar = std::abs (h1 - h2) <= 180.0 ? 0.5 * (h1 + h2) : (h1 + h2 < 360.0 ? 0.5 * (h1 + h2 + 360.0) : 0.5 * (h1 + h2 - 360.0));

    const auto t = 1.0 - 0.17 * std::cos (rad (hBar - 30.0)) + 0.24 * std::cos (rad (2.0 * hBar))
                 + 0.32 * std::cos (rad (3.0 * hBar + 6.0)) - 0.20 * std::cos (rad (4.0 * hBar - 63.0));
    const auto dTheta = 30.0 * std::exp (-std::pow ((hBar - 275.0) / 25.0, 2.0));
    const auto rC = 2.0 * std::sqrt (pow7 (cBarPrime) / (pow7 (cBarPrime) + pow7 (25.0)));
    const auto sL = 1.0 + 0.015 * (lBar - 50.0) * (lBar - 50.0) / std::sqrt (20.0 + (lBar - 50.0) * (lBar - 50.0));
    const auto sC = 1.0 + 0.045 * cBarPrime, sH = 1.0 + 0.015 * cBarPrime * t;
    const auto rT = -std::sin (rad (2.0 * dTheta)) * rC;
    return std::sqrt ((dL / sL) * (dL / sL) + (dC / sC) * (dC / sC) + (dH / sH) * (dH / sH) + rT * (dC / sC) * (dH / sH));
}

TEST (SpectrogramColourMap, TheDifferenceFormulaGivesThePublishedValues)
{
    // Pairs 1, 7, 17 and 25 of Sharma, Wu and Dalal's CIEDE2000 test data.
    const struct { Lab p, q; double dE; } pairs[] {
        { { 50.0, 2.6772, -79.7751 }, { 50.0, 0.0, -82.7485 }, 2.0425 },
        { { 50.0, 0.0, 0.0 }, { 50.0, -1.0, 2.0 }, 2.3669 },
        { { 50.0, 2.5, 0.0 }, { 73.0, 25.0, -18.0 }, 27.1492 },
        { { 60.2574, -34.0099, 36.2677 }, { 60.4626, -34.1751, 39.4387 }, 1.2644 },
    };

    for (const auto& pair : pairs)
        EXPECT_NEAR (deltaE2000 (pair.p, pair.q), pair.dE, 0.0001);

    EXPECT_NEAR (labOf (juce::Colour (0xffffffff)).L, 100.0, 0.01);
    EXPECT_NEAR (labOf (juce::Colour (0xff808080)).L, 53.59, 0.01);
}

// The default map reads by hue as well as by lightness: across 32 equal steps of level its
// lightness rises at every step from near black to near white, its hue turns through more
// than a third of the circle with strong colour in the middle, and every step is about as
// large as every other to the eye (CIEDE2000 within a factor of 2), with no flat stretch where
// levels merge nor a jump that looks like an edge.
TEST (SpectrogramColourMap, TheDefaultMapRisesInLightnessAndHueInEvenSteps)
{
    constexpr int steps = 32;
    std::vector<Lab> entries;

    for (int i = 0; i <= steps; ++i)
        entries.push_back (labOf (colourFor (SpectrogramColours::magma, (float) i / steps)));

    EXPECT_LT (entries.front().L, 5.0);
    EXPECT_GT (entries.back().L, 95.0);

    double smallest = 1.0e9, largest = 0.0;

    for (int i = 1; i <= steps; ++i)
    {
        EXPECT_GT (entries[(size_t) i].L, entries[(size_t) i - 1].L) << i;
        const auto step = deltaE2000 (entries[(size_t) i - 1], entries[(size_t) i]);
        smallest = std::min (smallest, step);
        largest = std::max (largest, step);
    }

    EXPECT_GT (smallest, 1.0);   // every step visible
    EXPECT_LE (largest, 2.0 * smallest) << smallest << " ... " << largest;

    const auto hueOf = [] (const Lab& c) { return std::atan2 (c.b, c.a) * 180.0 / 3.14159265358979323846; };
    const auto& middle = entries[steps / 2];
    EXPECT_GT (std::hypot (middle.a, middle.b), 30.0);
    EXPECT_GT (hueOf (entries[steps * 7 / 8]) - hueOf (entries[steps / 8]), 120.0);

    // The teal palette it replaces as the default keeps to one hue: no such turn.
    const auto teal = [] (float t) { return labOf (colourFor (SpectrogramColours::palette, t)); };
    EXPECT_LT (std::abs (hueOf (teal (7.0f / 8.0f)) - hueOf (teal (1.0f / 8.0f))), 30.0);
}

TEST (SpectrogramColourMap, LightnessRisesAlongEachMapFromDarkToLight)
{
    for (const auto map : { SpectrogramColours::magma, SpectrogramColours::palette, SpectrogramColours::grey })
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

// Level -> colour between the floor and the top. Palette stops: 0c1318 at 0, 206562 at 0.376,
// 3ee0d0 at 0.857, e9eef2 at 1; the middle lies a quarter (0.124 / 0.481 = 0.2578) of the way
// from the second to the third: 32 + 30 f = 39.7, 101 + 123 f = 132.7, 98 + 110 f = 126.4.
// Grey: 101010 to f0f0f0, middle 16 + 224 / 2 = 128. Magma: 000004 at 0, fcfdbf at 1; its 256
// entries put the middle at entry 128, 128 / 255 = 0.50196, which lies 0.0533 / 0.0620 = 0.859
// of the way from b73779 (0.4487) to d0416f (0.5107): 183 + 25 f = 204.48, 55 + 10 f = 63.59,
// 121 - 10 f = 112.41.
TEST (SpectrogramColourMap, LevelsBetweenTheFloorAndTheTopTakeTheHandWorkedColours)
{
    const struct { SpectrogramColours map; float dB, floor, top; juce::uint32 argb; } cases[] {
        { SpectrogramColours::palette, -90.0f,  -90.0f,  0.0f,   0xff0c1318 },
        { SpectrogramColours::palette, -150.0f, -90.0f,  0.0f,   0xff0c1318 },   // below the floor: the floor
        { SpectrogramColours::palette, -45.0f,  -90.0f,  0.0f,   0xff28857e },
        { SpectrogramColours::palette, -30.0f,  -60.0f,  0.0f,   0xff28857e },
        { SpectrogramColours::palette, -55.0f,  -90.0f,  -20.0f, 0xff28857e },   // the default -90 ... -20
        { SpectrogramColours::palette, 0.0f,    -60.0f,  0.0f,   0xffe9eef2 },
        { SpectrogramColours::palette, 6.0f,    -60.0f,  0.0f,   0xffe9eef2 },   // above the top: the top
        { SpectrogramColours::grey,    -120.0f, -120.0f, 0.0f,   0xff101010 },
        { SpectrogramColours::grey,    -45.0f,  -90.0f,  0.0f,   0xff808080 },
        { SpectrogramColours::grey,    -55.0f,  -70.0f,  -40.0f, 0xff808080 },
        { SpectrogramColours::grey,    -40.0f,  -70.0f,  -40.0f, 0xfff0f0f0 },
        { SpectrogramColours::grey,    -20.0f,  -90.0f,  -20.0f, 0xfff0f0f0 },
        { SpectrogramColours::grey,    -10.0f,  -90.0f,  -20.0f, 0xfff0f0f0 },   // above the top
        { SpectrogramColours::magma,   -90.0f,  -90.0f,  -20.0f, 0xff000004 },
        { SpectrogramColours::magma,   -55.0f,  -90.0f,  -20.0f, 0xffcc4070 },
        { SpectrogramColours::magma,   -20.0f,  -90.0f,  -20.0f, 0xfffcfdbf },
    };

    for (const auto& c : cases)
        EXPECT_EQ (colourFor (c.map, levelFraction (c.dB, c.floor, c.top)).getARGB(), c.argb)
            << (int) c.map << ": " << c.dB << " dB in " << c.floor << " ... " << c.top;

    // Nothing to show is the floor; so is everything when the top is not above the floor.
    EXPECT_EQ (levelFraction (std::nanf (""), -90.0f, 0.0f), 0.0f);
    EXPECT_EQ (levelFraction (-std::numeric_limits<float>::infinity(), -90.0f, 0.0f), 0.0f);
    EXPECT_EQ (levelFraction (-10.0f, -20.0f, -20.0f), 0.0f);
    EXPECT_EQ (colourFor (SpectrogramColours::palette, std::nanf ("")).getARGB(), 0xff0c1318u);
    EXPECT_EQ (colourFor (SpectrogramColours::magma, std::nanf ("")).getARGB(), 0xff000004u);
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
        ring.setColours (SpectrogramColours::palette, -90.0f, 0.0f);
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
    EXPECT_EQ (colourOf (99), vt::spectrogram::colourFor (SpectrogramColours::palette, levelFraction (-30.0f, -90.0f, 0.0f)));

    // Floor, top and map change the colours of what is there, not the levels.
    ring.setColours (SpectrogramColours::grey, -60.0f, 0.0f);
    EXPECT_EQ (colourOf (99), vt::spectrogram::colourFor (SpectrogramColours::grey, 0.5f));
    ring.setColours (SpectrogramColours::grey, -40.0f, -20.0f);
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
