#include "analysis/Spectrum.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    constexpr auto stereo = vt::Mode::stereo, midSide = vt::Mode::midSide, leftRight = vt::Mode::leftRight;

    // A view without smoothing or tilt, so that levels are plain band powers in dB.
    vt::View flatView (vt::Mode mode, int order)
    {
        vt::View view;
        view.mode = mode;
        view.order = order;
        view.smoothing = 0.0f;
        view.slope = 0.0f;
        return view;
    }

    using Signal = std::function<float (int)>;

    Signal silence() { return [] (int) { return 0.0f; }; }

    Signal sineOnBin (int bin, int order)
    {
        return [=] (int i) { return (float) std::sin (2.0 * pi * bin * i / (1 << order)); };
    }

    Signal noise (unsigned seed)
    {
        auto random = std::make_shared<std::mt19937> (seed);
        return [=] (int) { return std::uniform_real_distribution<float> (-0.5f, 0.5f) (*random); };
    }

    // Fills the whole ring, as the refresh cycle does over time: writeIndex returns to 0.
    void fillRings (vt::Spectrum& s, const Signal& left, const Signal& right)
    {
        for (int i = 0; i < vt::Spectrum::ringSize; ++i)
        {
            s.ringL[(size_t) s.writeIndex] = left (i);
            s.ringR[(size_t) s.writeIndex] = right (i);
            s.writeIndex = (s.writeIndex + 1) & vt::Spectrum::ringMask;
        }
        s.filled = vt::Spectrum::ringSize;
    }

    float maxLevel (const vt::Spectrum::Curve& c)
    {
        return *std::max_element (c.levels.begin(), c.levels.end());
    }

    // Frequency of display point k of n, log-spaced between the view's limits.
    double pointHz (const vt::View& view, int k, int n)
    {
        return view.minHz * std::pow ((double) view.maxHz / view.minHz, (double) k / (n - 1));
    }

    constexpr float dt = 1.0f / 30.0f;
}

//==============================================================================
TEST (SpectrumLevels, OnBinSineOfAmplitudeOneReadsZeroDbAtEveryOrder)
{
    for (int order = vt::Spectrum::minOrder; order <= vt::Spectrum::maxOrder; ++order)
    {
        // Near 5 kHz, where 200 points are several bins wide at every order.
        const auto bin = (int) std::lround (5000.0 / (48000.0 / (1 << order)));

        vt::Spectrum s;
        fillRings (s, sineOnBin (bin, order), silence());
        s.compute (flatView (leftRight, order), 200, dt);

        EXPECT_NEAR (maxLevel (s.curves[0]), 0.0f, 0.01f) << "order " << order;
        EXPECT_EQ (s.curveCount, 2);
        EXPECT_EQ (maxLevel (s.curves[1]), -200.0f) << "order " << order;
    }
}

TEST (SpectrumLevels, ModesCombineTheChannelsAsPowerMeanMidAndSide)
{
    const auto order = 12;

    vt::Spectrum leftRightOnly;
    fillRings (leftRightOnly, noise (7), silence());
    leftRightOnly.compute (flatView (leftRight, order), 300, dt);

    // Stereo, one channel silent: the mean of the two powers, 3.01 dB below the channel.
    vt::Spectrum stereoOneSided;
    fillRings (stereoOneSided, noise (7), silence());
    stereoOneSided.compute (flatView (stereo, order), 300, dt);
    EXPECT_EQ (stereoOneSided.curveCount, 1);

    for (size_t k = 0; k < 300; ++k)
        ASSERT_NEAR (stereoOneSided.curves[0].levels[k], leftRightOnly.curves[0].levels[k] - 3.0103f, 0.001f) << k;

    // Mid / Side of identical channels: side is silent, mid is the channel itself.
    vt::Spectrum sameBoth;
    fillRings (sameBoth, noise (7), noise (7));
    sameBoth.compute (flatView (midSide, order), 300, dt);
    EXPECT_EQ (sameBoth.curveCount, 2);

    for (size_t k = 0; k < 300; ++k)
    {
        ASSERT_EQ (sameBoth.curves[0].levels[k], leftRightOnly.curves[0].levels[k]) << k;
        ASSERT_EQ (sameBoth.curves[1].levels[k], -200.0f) << k;
    }
}

TEST (SpectrumLevels, SilenceReadsTheFloorTiltedAbout1kHz)
{
    vt::View view; // default slope 4.5 dB per octave, smoothing 1/6 octave
    const auto points = 120;

    vt::Spectrum s;
    s.compute (view, points, dt);

    EXPECT_NEAR (s.curves[0].levels.front(), -225.4f, 0.05f);
    EXPECT_NEAR (s.curves[0].levels.back(), -180.6f, 0.05f);

    for (int k = 0; k < points; ++k)
        ASSERT_NEAR (s.curves[0].levels[(size_t) k], -200.0 + 4.5 * std::log2 (pointHz (view, k, points) / 1000.0), 1e-3) << k;
}

// A Hann-windowed sine exactly on bin b puts amplitude 1/2 into bins b - 1 and b + 1 and
// nothing elsewhere, so between bins the power is a known straight line.
TEST (SpectrumLevels, PointsNarrowerThanABinInterpolateBetweenTheirNeighbours)
{
    const auto order = 11;
    const auto binHz = 48000.0 / (1 << order);
    const auto points = 1000;
    const auto view = flatView (leftRight, order);

    vt::Spectrum s;
    fillRings (s, sineOnBin (2, order), silence());
    s.compute (view, points, dt);

    auto checked = 0;
    for (int k = 0; k < points; ++k)
    {
        const auto q = pointHz (view, k, points) / binHz;
        if (q < 1.0 || q > 3.0)
            continue;

        const auto expectedPower = q <= 2.0 ? 0.25 + 0.75 * (q - 1.0) : 1.0 - 0.75 * (q - 2.0);
        ASSERT_NEAR (s.curves[0].levels[(size_t) k], 10.0 * std::log10 (expectedPower), 0.01) << "point " << k;
        ++checked;
    }
    EXPECT_GT (checked, 50);
}

// Wide points show their strongest bin without smoothing, and the mean of their bins with it.
TEST (SpectrumLevels, WidePointsTakeTheStrongestBinOrTheMeanWithSmoothing)
{
    const auto order = 15;
    const auto bin = 13000; // about 19 kHz, where each of 64 points spans dozens of bins
    auto view = flatView (leftRight, order);

    vt::Spectrum sharp;
    fillRings (sharp, sineOnBin (bin, order), silence());
    sharp.compute (view, 64, dt);

    view.smoothing = 1.0f;
    vt::Spectrum smooth;
    fillRings (smooth, sineOnBin (bin, order), silence());
    smooth.compute (view, 64, dt);

    EXPECT_NEAR (maxLevel (sharp.curves[0]), 0.0f, 0.01f);

    // One octave about 19 kHz covers roughly 9,000 bins (up to Nyquist), holding 1.5 units of
    // power (the peak and its two half-amplitude neighbours).
    EXPECT_LT (maxLevel (smooth.curves[0]), -30.0f);
    EXPECT_GT (maxLevel (smooth.curves[0]), -40.0f);
}

//==============================================================================
TEST (SpectrumAveraging, EachCallMovesTowardsTheNewPowerByTheTimeConstant)
{
    const struct { float speedMs, dtSeconds; double a; } cases[] {
        { 300.0f, 1.0f / 30.0f, 0.8948 },   // about 0.895
        { 80.0f, 0.5f, std::exp (-6.25) },  // about 0.002
        { 1000.0f, 0.001f, 0.9990005 },
        { 0.0f, 0.1f, 0.0 },                // averaging off
        { -5.0f, 0.1f, 0.0 },
    };

    for (const auto& c : cases)
    {
        auto view = flatView (leftRight, 11);
        view.speedMs = c.speedMs;

        vt::Spectrum s;
        fillRings (s, sineOnBin (100, 11), silence());
        s.compute (view, 100, c.dtSeconds); // first call takes the band powers directly
        const auto before = s.curves[0].averages;

        fillRings (s, silence(), silence());
        s.compute (view, 100, c.dtSeconds);

        for (size_t k = 0; k < before.size(); ++k)
        {
            if (before[k] > 1e-6f)
            {
                ASSERT_NEAR (s.curves[0].averages[k] / before[k], c.a, 1e-4) << c.speedMs << " ms, point " << k;
            }
        }
    }
}

TEST (SpectrumAveraging, ARestartTakesTheNextBandPowersDirectly)
{
    const auto view = flatView (leftRight, 12);

    vt::Spectrum s;
    fillRings (s, noise (1), noise (2));
    s.compute (view, 150, dt);
    fillRings (s, noise (3), noise (4));
    for (auto& c : s.curves)
        std::fill (c.averages.begin(), c.averages.end(), -1.0f);
    s.compute (view, 150, dt);

    vt::Spectrum fresh;
    fillRings (fresh, noise (3), noise (4));
    fresh.compute (view, 150, dt);

    EXPECT_EQ (s.curves[0].averages, fresh.curves[0].averages);
    EXPECT_EQ (s.curves[1].levels, fresh.curves[1].levels);
}

TEST (SpectrumAveraging, PeaksHoldTheHighestLevel)
{
    const auto view = flatView (leftRight, 12);

    vt::Spectrum s;
    fillRings (s, sineOnBin (300, 12), silence());
    s.compute (view, 100, dt);
    const auto loud = s.curves[0].levels;

    fillRings (s, silence(), silence());
    for (int i = 0; i < 30; ++i)
        s.compute (view, 100, 0.5f);

    EXPECT_EQ (s.curves[0].peaks, loud);
    EXPECT_LT (maxLevel (s.curves[0]), -30.0f);
}

//==============================================================================
TEST (SpectrumBuffers, OrderAndPointCountAreClamped)
{
    const struct { int order, size; } orders[] { { 9, 2048 }, { -3, 2048 }, { 11, 2048 }, { 13, 8192 }, { 15, 32768 }, { 16, 32768 } };
    const struct { int requested, points; } counts[] { { -5, 2 }, { 0, 2 }, { 1, 2 }, { 2, 2 }, { 64, 64 } };

    for (const auto& o : orders)
    {
        for (const auto& c : counts)
        {
            vt::Spectrum s;
            s.compute (flatView (stereo, o.order), c.requested, dt);

            const auto n = (size_t) o.size;
            EXPECT_EQ (s.fft->getSize(), o.size) << o.order;
            EXPECT_EQ (s.window.size(), n);
            EXPECT_EQ (s.frameL.size(), n);
            EXPECT_EQ (s.fftWork.size(), 2 * n);
            EXPECT_EQ (s.binPower[1].size(), n / 2 + 1);

            for (const auto& curve : s.curves)
            {
                EXPECT_EQ (curve.levels.size(), (size_t) c.points) << c.requested;
                EXPECT_EQ (curve.averages.size(), (size_t) c.points);
                EXPECT_EQ (curve.peaks.size(), (size_t) c.points);
            }
        }
    }
}

TEST (SpectrumBuffers, OrderChangeRestartsAveragesAndPointChangeResetsEverything)
{
    auto view = flatView (leftRight, 12);

    vt::Spectrum s;
    fillRings (s, sineOnBin (300, 12), sineOnBin (300, 12));
    s.compute (view, 100, dt);

    view.order = 13;
    s.ensure (view, 100);
    for (const auto& c : s.curves)
    {
        EXPECT_TRUE (std::all_of (c.averages.begin(), c.averages.end(), [] (float a) { return a == -1.0f; }));
        EXPECT_NEAR (*std::max_element (c.peaks.begin(), c.peaks.end()), 0.0f, 0.01f); // peaks survive
    }

    s.ensure (view, 80);
    for (const auto& c : s.curves)
    {
        EXPECT_EQ (c.levels, std::vector<float> (80, -200.0f));
        EXPECT_EQ (c.averages, std::vector<float> (80, -1.0f));
        EXPECT_EQ (c.peaks, std::vector<float> (80, -200.0f));
    }
}

TEST (SpectrumBuffers, ComputeAllocatesNothingOnceBuilt)
{
    for (int order : { 11, 13, 15 })
    {
        for (auto mode : { stereo, midSide, leftRight })
        {
            vt::View view;
            view.order = order;
            view.mode = mode;

            vt::Spectrum s;
            fillRings (s, noise (5), noise (6));
            s.compute (view, 500, dt);

            const vt::test::ScopedAllocationCount allocations;
            for (int i = 0; i < 3; ++i)
                s.compute (view, 500, dt);

            EXPECT_EQ (allocations.count(), 0u) << "order " << order << ", mode " << static_cast<int> (mode);
        }
    }
}

//==============================================================================
TEST (SpectrumInput, NonFiniteSamplesAreAnalysedAsSilence)
{
    const auto view = flatView (leftRight, 13);
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };

    vt::Spectrum clean, dirty;
    fillRings (clean, noise (8), noise (9));
    fillRings (dirty, noise (8), noise (9));

    for (size_t i = 0; i < std::size (bad); ++i)
    {
        const auto at = vt::Spectrum::ringSize - 100 - 1000 * i; // inside the newest frame
        dirty.ringL[at] = bad[i];
        dirty.ringR[at + 1] = bad[i];
        clean.ringL[at] = 0.0f;
        clean.ringR[at + 1] = 0.0f;
    }

    for (int call = 0; call < 3; ++call)
    {
        clean.compute (view, 200, dt);
        dirty.compute (view, 200, dt);
    }

    for (size_t j = 0; j < 2; ++j)
    {
        EXPECT_EQ (dirty.curves[j].averages, clean.curves[j].averages);
        EXPECT_EQ (dirty.curves[j].peaks, clean.curves[j].peaks);
    }
}

// Finite but absurd samples overflow the single-precision transform; the averages must stay
// finite and recover once the input is sane again.
TEST (SpectrumInput, OverflowingInputDoesNotPinTheAverages)
{
    const auto view = flatView (leftRight, 12);

    vt::Spectrum s;
    fillRings (s, [] (int i) { return i % 2 == 0 ? 3e38f : -3e38f; }, silence());
    s.compute (view, 100, dt);
    for (auto a : s.curves[0].averages)
        ASSERT_TRUE (std::isfinite (a));

    fillRings (s, silence(), silence());
    for (int i = 0; i < 200; ++i)
        s.compute (view, 100, 0.5f);

    EXPECT_EQ (maxLevel (s.curves[0]), -200.0f);
}
