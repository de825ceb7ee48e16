#include "analysis/Spectrum.h"
#include "support/SpectrumViews.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;

    constexpr auto stereo = vt::Mode::stereo, midSide = vt::Mode::midSide, leftRight = vt::Mode::leftRight;

    using vt::test::flatView;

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
            EXPECT_EQ (s.window.size(), n) << o.order;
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

TEST (SpectrumBuffers, OrderChangeRestartsAveragesAndKeepsPeaks)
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
        EXPECT_NEAR (*std::max_element (c.peaks.begin(), c.peaks.end()), 0.0f, 0.01f);
    }
}

// Dragging the window's corner changes the point count on every other pixel: the held peaks
// and the running averages move onto the new grid instead of starting again.
TEST (SpectrumBuffers, APointCountChangeResamplesPeaksAndAverages)
{
    const auto order = 13;
    auto view = flatView (leftRight, order);
    view.speedMs = 0.0f; // levels follow the input at once, so only the peaks remember the tone
    const auto toneHz = 2000 * 48000.0 / (1 << order); // on bin 2000, about 11.7 kHz

    const struct { int from, to; } resizes[] { { 100, 199 }, { 199, 100 }, { 380, 97 }, { 64, 500 }, { 500, 64 }, { 381, 383 } };

    for (const auto& r : resizes)
    {
        vt::Spectrum s;
        fillRings (s, sineOnBin (2000, order), noise (3));
        s.compute (view, r.from, dt);
        fillRings (s, silence(), noise (3)); // the tone stops; its held peak remains
        s.compute (view, r.from, dt);
        ASSERT_EQ (maxLevel (s.curves[0]), -200.0f);

        const auto averagesBefore = s.curves[1].averages;
        s.ensure (view, r.to);

        // The held peak keeps its height and, within a point of either grid, its frequency.
        const auto& peaks = s.curves[0].peaks;
        ASSERT_EQ (peaks.size(), (size_t) r.to);
        const auto peakAt = (int) (std::max_element (peaks.begin(), peaks.end()) - peaks.begin());
        EXPECT_NEAR (peaks[(size_t) peakAt], 0.0f, 0.01f) << r.from << " -> " << r.to;

        const auto spacing = std::log2 ((double) view.maxHz / view.minHz) / (std::min (r.from, r.to) - 1);
        EXPECT_LE (std::abs (std::log2 (pointHz (view, peakAt, r.to) / toneHz)), spacing) << r.from << " -> " << r.to;

        // The noise channel's averages carry on: none restarts, and the end points, which
        // both grids share, keep theirs.
        const auto& b = s.curves[1].averages;
        EXPECT_TRUE (std::none_of (b.begin(), b.end(), [] (float a) { return a < 0.0f; })) << r.from << " -> " << r.to;
        EXPECT_EQ (b.front(), averagesBefore.front());
        EXPECT_EQ (b.back(), averagesBefore.back());
    }

    // Curves that have no values yet stay without values.
    vt::Spectrum fresh;
    fresh.ensure (view, 100);
    fresh.ensure (view, 150);
    for (const auto& c : fresh.curves)
    {
        EXPECT_EQ (c.averages, std::vector<float> (150, -1.0f));
        EXPECT_EQ (c.peaks, std::vector<float> (150, -200.0f));
    }
}

// After the first call, neither a new frame nor a change of mode, rate, smoothing, slope or
// speed allocates: only the order and the point count size the buffers.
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

            auto changed = view;
            changed.mode = static_cast<vt::Mode> ((static_cast<int> (mode) + 1) % 3);
            changed.sampleRate = 96000.0;
            changed.smoothing = 0.0f;
            changed.slope = 3.0f;
            changed.speedMs = 80.0f;
            s.compute (changed, 500, dt);
            changed.smoothing = 1.0f;
            s.compute (changed, 500, dt);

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

//==============================================================================
namespace
{
    // The samples written into the rings, oldest first, as doubles.
    struct History
    {
        std::vector<double> left, right;
    };

    // Writes count samples of each signal into the rings from the current writeIndex on, as
    // the refresh cycle does, and returns what was written.
    History writeSamples (vt::Spectrum& s, const Signal& left, const Signal& right, int count)
    {
        History h;
        for (int i = 0; i < count; ++i)
        {
            const auto l = left (i), r = right (i);
            s.ringL[(size_t) s.writeIndex] = l;
            s.ringR[(size_t) s.writeIndex] = r;
            s.writeIndex = (s.writeIndex + 1) & vt::Spectrum::ringMask;
            h.left.push_back (l);
            h.right.push_back (r);
        }
        s.filled = std::min<std::int64_t> (s.filled + count, vt::Spectrum::ringSize);
        return h;
    }

    // The displayed levels worked out the slow, direct way: the newest N samples, a Hann
    // window, a direct DFT per bin in double precision, and each display point's band summed
    // bin by bin.
    class ReferenceSpectrum
    {
    public:
        ReferenceSpectrum (const vt::View& v, int pointCount, const History& h)
            : view (v), points (pointCount), size (1 << v.order), cosine ((size_t) size), sine ((size_t) size)
        {
            for (int n = 0; n < size; ++n)
            {
                cosine[(size_t) n] = std::cos (2.0 * pi * n / size);
                sine[(size_t) n] = std::sin (2.0 * pi * n / size);
            }

            for (auto& signal : signals)
                signal.resize ((size_t) size);

            const auto first = h.left.size() - (size_t) size;
            for (size_t n = 0; n < (size_t) size; ++n)
            {
                const auto l = h.left[first + n], r = h.right[first + n];
                const auto w = 0.5 - 0.5 * cosine[n];
                signals[0][n] = w * (view.mode == midSide ? (l + r) / 2 : l);
                signals[1][n] = w * (view.mode == midSide ? (l - r) / 2 : r);
            }

            for (auto& p : powers)
                p.assign ((size_t) size / 2 + 1, -1.0);
        }

        // Level of display point k of curve j in dB, tilt included.
        double level (int j, int k)
        {
            const auto centre = pointHz (view, k, points);
            const auto v = bandPower (j, k, centre);
            return 10.0 * std::log10 (std::max (v, 1e-20)) + view.slope * std::log2 (centre / 1000.0);
        }

        // Highest bin that point k's band reads.
        int topBin (int k) const
        {
            return std::min (size / 2, (int) std::ceil (edges (k).second / binHz()) + 1);
        }

    private:
        double binHz() const { return view.sampleRate / size; }

        std::pair<double, double> edges (int k) const
        {
            const auto ratio = (double) view.maxHz / view.minHz;
            const auto centre = pointHz (view, k, points);
            auto lo = view.minHz * std::pow (ratio, (k - 0.5) / (points - 1));
            auto hi = view.minHz * std::pow (ratio, (k + 0.5) / (points - 1));

            if (view.smoothing > 0.0f)
            {
                const auto half = std::pow (2.0, view.smoothing / 2.0);
                lo = std::min (lo, centre / half);
                hi = std::max (hi, centre * half);
            }
            return { lo, hi };
        }

        double bandPower (int j, int k, double centre)
        {
            const auto [lo, hi] = edges (k);
            const auto top = size / 2;

            if (hi / binHz() - lo / binHz() < 1.0)
            {
                const auto q = std::min (centre / binHz(), (double) top);
                const auto b = (int) q;
                return (1.0 - (q - b)) * power (j, b) + (q - b) * power (j, std::min (b + 1, top));
            }

            double sum = 0.0, strongest = 0.0;
            int count = 0;
            for (int b = std::max (0, (int) std::ceil (lo / binHz())); b <= top && b <= hi / binHz(); ++b)
            {
                sum += power (j, b);
                strongest = std::max (strongest, power (j, b));
                ++count;
            }

            if (count == 0)
                return 0.0;

            return view.smoothing > 0.0f ? sum / count : strongest;
        }

        // Power of bin b of curve j: the channels' mean in Stereo, else signal j's own.
        double power (int j, int b)
        {
            if (view.mode == stereo)
                return (signalPower (0, b) + signalPower (1, b)) / 2;

            return signalPower (j, b);
        }

        double signalPower (int j, int b)
        {
            auto& p = powers[(size_t) j][(size_t) b];
            if (p < 0.0)
            {
                double re = 0.0, im = 0.0;
                for (int n = 0; n < size; ++n)
                {
                    const auto phase = (size_t) (((std::int64_t) b * n) % size);
                    re += signals[(size_t) j][(size_t) n] * cosine[phase];
                    im -= signals[(size_t) j][(size_t) n] * sine[phase];
                }

                const auto scale = 4.0 / size; // 2 / (sum of the Hann window, N / 2)
                p = (re * re + im * im) * scale * scale;
            }
            return p;
        }

        vt::View view;
        int points, size;
        std::vector<double> cosine, sine;
        std::array<std::vector<double>, 2> signals, powers;
    };
}

// Every order, mode, smoothing width and a range of rates against the direct computation,
// with the write index far from 0 and no signal periodic in N, so the frame must be the
// newest N samples in order.
TEST (SpectrumReference, LevelsMatchADirectDftAndBandMean)
{
    const struct { int order; vt::Mode mode; double rate; float smoothing, slope; int points; } cases[] {
        { 11, stereo,    48000.0,  1.0f / 6.0f, 4.5f, 380 },
        { 11, midSide,   8000.0,   1.0f / 6.0f, 0.0f, 200 },
        { 12, midSide,   44100.0,  0.0f,        0.0f, 300 },
        { 12, leftRight, 48000.0,  1.0f,        3.0f, 64 },
        { 13, leftRight, 96000.0,  1.0f / 3.0f, 3.0f, 380 },
        { 13, stereo,    192000.0, 1.0f / 24.0f, 4.5f, 500 },
        { 14, leftRight, 192000.0, 0.0f,        4.5f, 450 },
        { 15, stereo,    48000.0,  1.0f / 6.0f, 4.5f, 380 },
        { 15, midSide,   44100.0,  1.0f / 6.0f, 0.0f, 380 },
    };

    // Bins above this are left out at the largest orders, where the direct DFT gets slow.
    constexpr std::int64_t budget = 60'000'000;

    for (const auto& c : cases)
    {
        vt::View view;
        view.order = c.order;
        view.mode = c.mode;
        view.sampleRate = c.rate;
        view.smoothing = c.smoothing;
        view.slope = c.slope;

        vt::Spectrum s;
        s.writeIndex = 9999;
        const auto tone = [rate = c.rate] (int i) { return 0.25f * (float) std::sin (2.0 * pi * 1234.5 * i / rate); };
        const auto left = noise (11);
        const auto right = noise (12);
        const auto history = writeSamples (s, [&] (int i) { return left (i) + tone (i); },
                                           [&] (int i) { return 0.3f * right (i) - tone (i); },
                                           vt::Spectrum::ringSize + 5000);
        s.compute (view, c.points, dt);

        ReferenceSpectrum reference (view, c.points, history);
        const auto curves = c.mode == stereo ? 1 : 2;
        const auto maxBin = budget / (1 << c.order);
        auto checked = 0;

        for (int k = 0; k < c.points; ++k)
        {
            if (reference.topBin (k) > maxBin)
                continue;

            for (int j = 0; j < curves; ++j)
                ASSERT_NEAR (s.curves[(size_t) j].levels[(size_t) k], reference.level (j, k), 0.002)
                    << "order " << c.order << ", mode " << static_cast<int> (c.mode) << ", " << c.rate << " Hz, curve " << j << ", point " << k;

            ++checked;
        }

        EXPECT_GT (checked, c.points / 2) << "order " << c.order;
    }
}

// Older samples in the ring that differ from the newest N must not show: a tone that stopped
// N samples ago is gone, and a frame taken out of order would splatter a clean tone.
TEST (SpectrumReference, OnlyTheNewestNSamplesShowInOrder)
{
    for (const auto order : { 11, 12, 13 })
    {
        const auto size = 1 << order;
        const auto oldBin = 50.3, newBin = 700.37; // neither periodic in N
        auto view = flatView (leftRight, order);

        vt::Spectrum s;
        s.writeIndex = 12345;
        writeSamples (s, [=] (int i) { return (float) std::sin (2.0 * pi * oldBin * i / size); }, silence(), vt::Spectrum::ringSize);
        writeSamples (s, [=] (int i) { return (float) std::sin (2.0 * pi * newBin * i / size); }, silence(), size);
        s.compute (view, 200, dt);

        const auto binHz = 48000.0 / size;
        auto loudest = -999.0f;
        for (int k = 0; k < 200; ++k)
        {
            const auto hz = pointHz (view, k, 200);
            const auto level = s.curves[0].levels[(size_t) k];

            if (hz < newBin * binHz / 4)
            {
                ASSERT_LT (level, -100.0f) << "order " << order << ", " << hz << " Hz";
            }

            loudest = std::max (loudest, level);
        }

        // Between bins, a Hann-windowed tone loses at most 1.42 dB.
        EXPECT_GT (loudest, -1.5f) << "order " << order;
        EXPECT_LT (loudest, 0.01f) << "order " << order;
    }
}

// Mid / Side of a signal against its own inverse: the mid is silent and the side is the
// signal itself.
TEST (SpectrumReference, MidSideOfOppositeChannelsIsSilentMidAndFullSide)
{
    const auto order = 13;

    vt::Spectrum plain;
    fillRings (plain, noise (21), silence());
    plain.compute (flatView (leftRight, order), 300, dt);

    vt::Spectrum opposite;
    fillRings (opposite, noise (21), silence());
    for (size_t i = 0; i < vt::Spectrum::ringSize; ++i)
        opposite.ringR[i] = -opposite.ringL[i];
    opposite.compute (flatView (midSide, order), 300, dt);

    for (size_t k = 0; k < 300; ++k)
    {
        ASSERT_EQ (opposite.curves[0].levels[k], -200.0f) << k;
        ASSERT_NEAR (opposite.curves[1].levels[k], plain.curves[0].levels[k], 1e-3) << k;
    }
}

// A 1 kHz tone reads 0 dB at 1 kHz whatever the rate: bins are rate / N wide. The points are
// wider than a bin even at 192 kHz, so the strongest bin shows at full height.
TEST (SpectrumReference, ATonePeaksAtItsFrequencyAtEveryRate)
{
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (const auto order : { 11, 14 })
        {
            auto view = flatView (leftRight, order);
            view.sampleRate = rate;
            const auto bin = (int) std::lround (1000.0 / (rate / (1 << order)));
            const auto toneHz = bin * rate / (1 << order);
            const auto points = 64;

            vt::Spectrum s;
            s.writeIndex = 777;
            writeSamples (s, sineOnBin (bin, order), silence(), vt::Spectrum::ringSize);
            s.compute (view, points, dt);

            const auto& levels = s.curves[0].levels;
            const auto peakAt = (int) (std::max_element (levels.begin(), levels.end()) - levels.begin());
            const auto spacing = std::log2 ((double) view.maxHz / view.minHz) / (points - 1);

            EXPECT_NEAR (levels[(size_t) peakAt], 0.0f, 0.01f) << rate << " Hz, order " << order;
            EXPECT_LE (std::abs (std::log2 (pointHz (view, peakAt, points) / toneHz)), spacing) << rate << " Hz, order " << order;
        }
    }
}

// The cached per-point bands follow every change of the view: the same frame analysed after
// a change reads as a fresh analyser with the new view would.
TEST (SpectrumReference, ViewChangesRebuildTheCachedBands)
{
    const std::function<void (vt::View&)> changes[] {
        [] (vt::View& v) { v.sampleRate = 96000.0; },
        [] (vt::View& v) { v.smoothing = 1.0f; },
        [] (vt::View& v) { v.smoothing = 0.0f; },
        [] (vt::View& v) { v.slope = 0.0f; },
        [] (vt::View& v) { v.minHz = 40.0f; v.maxHz = 10000.0f; },
        [] (vt::View& v) { v.order = 12; },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        vt::View view;
        view.mode = leftRight;
        view.speedMs = 0.0f;

        vt::Spectrum s;
        fillRings (s, noise (31), noise (32));
        s.compute (view, 250, dt);

        changes[i] (view);
        s.compute (view, 250, dt);

        vt::Spectrum fresh;
        fillRings (fresh, noise (31), noise (32));
        fresh.compute (view, 250, dt);

        EXPECT_EQ (s.curves[0].levels, fresh.curves[0].levels) << "change " << i;
        EXPECT_EQ (s.curves[1].levels, fresh.curves[1].levels) << "change " << i;
    }
}
