#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float minusInf = -std::numeric_limits<float>::infinity();

    std::vector<float> sine (double hz, double amplitude, double sampleRate, double seconds)
    {
        std::vector<float> s ((size_t) std::lround (seconds * sampleRate));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = (float) (amplitude * std::sin (2.0 * pi * hz * (double) i / sampleRate));
        return s;
    }

    std::vector<float> noise (size_t count, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> s (count);
        for (auto& x : s)
            x = uniform (random);
        return s;
    }

    double dbfsToAmplitude (double db) { return std::pow (10.0, db / 20.0); }

    // Mean square of a gating block of the given loudness, from the BS.1770 definition.
    double meanSquareOf (double lufs) { return std::pow (10.0, (lufs + 0.691) / 10.0); }

    std::unique_ptr<vt::Loudness> preparedMeter (double sampleRate)
    {
        auto meter = std::make_unique<vt::Loudness>();
        meter->prepare (sampleRate);
        return meter;
    }

    void feed (vt::Loudness& meter, const std::vector<float>& left, const std::vector<float>* right)
    {
        meter.process (left.data(), right != nullptr ? right->data() : nullptr, (int) left.size());
    }

    void feedStereo (vt::Loudness& meter, const std::vector<float>& both)
    {
        feed (meter, both, &both);
    }

    int firstOccupiedBin (const vt::Loudness& meter)
    {
        for (int k = 0; k < vt::Loudness::binCount; ++k)
            if (meter.histCount[k].load() != 0)
                return k;
        return -1;
    }

    std::uint64_t blockCount (const vt::Loudness& meter)
    {
        std::uint64_t n = 0;
        for (const auto& c : meter.histCount)
            n += c.load();
        return n;
    }

    // Everything a reader can observe, compared bit for bit.
    void expectSameState (const vt::Loudness& a, const vt::Loudness& b)
    {
        EXPECT_EQ (a.momentary.load(), b.momentary.load());
        EXPECT_EQ (a.shortTerm.load(), b.shortTerm.load());
        EXPECT_EQ (a.hopCount, b.hopCount);
        EXPECT_EQ (a.ringPos, b.ringPos);
        EXPECT_EQ (a.ringFill, b.ringFill);
        EXPECT_EQ (a.hopEnergy, b.hopEnergy);
        EXPECT_EQ (a.highPassL.z1, b.highPassL.z1);
        EXPECT_EQ (a.highPassR.z2, b.highPassR.z2);

        for (int k = 0; k < vt::Loudness::binCount; ++k)
        {
            EXPECT_EQ (a.histCount[k].load(), b.histCount[k].load()) << "bin " << k;
            EXPECT_EQ (a.histEnergy[k].load(), b.histEnergy[k].load()) << "bin " << k;
        }
    }
}

//==============================================================================
TEST (LoudnessFilter, MatchesTheStandardsCoefficientsAt48k)
{
    auto meter = preparedMeter (48000.0);

    namespace k = vt::test::kWeighting48k;
    const auto& shelf = meter->shelfL;
    const double shelfDesigned[] { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
    const auto& highPass = meter->highPassL;
    const double highPassDesigned[] { highPass.b0, highPass.b1, highPass.b2, highPass.a1, highPass.a2 };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR (shelfDesigned[i], k::shelf[i], 1e-12) << "shelf " << i;
        EXPECT_NEAR (highPassDesigned[i], k::highPass[i], 1e-12) << "high-pass " << i;
    }

    // The high-pass numerator is the standard's (1, -2, 1) exactly.
    EXPECT_EQ (highPass.b0, 1.0);
    EXPECT_EQ (highPass.b1, -2.0);
    EXPECT_EQ (highPass.b2, 1.0);

    // Both channels share the design.
    EXPECT_EQ (meter->shelfR.b0, shelf.b0);
    EXPECT_EQ (meter->shelfR.a2, shelf.a2);
    EXPECT_EQ (meter->highPassR.a1, highPass.a1);
    EXPECT_EQ (meter->highPassR.a2, highPass.a2);
}

// The meter's sums of K-weighted powers within one hop against the standard's two sections run
// as a plain direct form in long double: every path (stereo, mono, weighted) must filter
// exactly so, whatever form it computes in.
TEST (LoudnessFilter, EveryPathFiltersAsTheStandardsSectionsInDirectForm)
{
    namespace k = vt::test::kWeighting48k;
    const auto left = noise (2880, 11);   // six sub-hops, less than a hop: the hop's sums are still open
    const auto right = noise (left.size(), 12);

    const auto reference = [] (const std::vector<float>& x)
    {
        std::vector<long double> y (x.size());
        long double s1 = 0, s2 = 0, x1 = 0, x2 = 0, h1 = 0, h2 = 0, v1 = 0, v2 = 0;

        for (size_t i = 0; i < x.size(); ++i)
        {
            const long double in = x[i];
            const auto s = k::shelf[0] * in + k::shelf[1] * x1 + k::shelf[2] * x2 - k::shelf[3] * s1 - k::shelf[4] * s2;
            x2 = x1; x1 = in; s2 = s1; s1 = s;
            const auto h = k::highPass[0] * s + k::highPass[1] * v1 + k::highPass[2] * v2 - k::highPass[3] * h1 - k::highPass[4] * h2;
            v2 = v1; v1 = s; h2 = h1; h1 = h;
            y[i] = h;
        }

        return y;
    };

    const auto yl = reference (left), yr = reference (right);
    long double ll = 0, rr = 0, lr = 0;

    for (size_t i = 0; i < yl.size(); ++i)
    {
        ll += yl[i] * yl[i];
        rr += yr[i] * yr[i];
        lr += yl[i] * yr[i];
    }

    const auto expectClose = [] (double actual, long double expected, const char* what)
    {
        EXPECT_NEAR (actual, (double) expected, 1e-7 * std::abs ((double) expected)) << what;
    };

    {
        auto meter = preparedMeter (48000.0);
        meter->process (left.data(), right.data(), (int) left.size());
        expectClose (meter->hopStereo.left, ll, "stereo left");
        expectClose (meter->hopStereo.right, rr, "stereo right");
        expectClose (meter->hopStereo.product, lr, "stereo product");
        expectClose (meter->hopEnergy, ll + rr, "stereo power");
    }
    {
        auto meter = preparedMeter (48000.0);
        meter->process (left.data(), nullptr, (int) left.size());
        expectClose (meter->hopStereo.left, ll, "mono");
        expectClose (meter->hopEnergy, ll, "mono power");
    }
    {
        auto meter = preparedMeter (48000.0);
        const float* channels[] { left.data(), right.data() };
        const double weights[] { 1.0, 1.41 };
        meter->processWeighted (channels, weights, 2, (int) left.size());
        expectClose (meter->hopEnergy, ll + 1.41L * rr, "weighted power");
    }
}

TEST (LoudnessFilter, HopIsATenthOfASecondRoundedAndAtLeastOneSample)
{
    const struct { double rate; int hop; } cases[] {
        { 48000.0, 4800 }, { 44100.0, 4410 }, { 96000.0, 9600 },
        { 11025.0, 1103 },  // 1102.5 rounds away from zero
        { 15.0, 2 }, { 14.9, 1 }, { 8.0, 1 }, { 1.0, 1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (preparedMeter (c.rate)->hopSize, c.hop) << c.rate << " Hz";
}

//==============================================================================
TEST (LoudnessReadings, FullScale997HzSineReadsZeroLufsInStereoAndMinus3OnOneChannel)
{
    const auto signal = sine (997.0, 1.0, 48000.0, 3.5);

    const struct { bool stereo; double lufs; } cases[] { { true, 0.0 }, { false, -3.0103 } };

    for (const auto& c : cases)
    {
        auto meter = preparedMeter (48000.0);
        feed (*meter, signal, c.stereo ? &signal : nullptr);

        EXPECT_NEAR (meter->momentary.load(), c.lufs, 0.01) << (c.stereo ? "stereo" : "left only");
        EXPECT_NEAR (meter->shortTerm.load(), c.lufs, 0.01) << (c.stereo ? "stereo" : "left only");
    }
}

TEST (LoudnessReadings, MomentaryStartsAtTheEndOfHop4AndShortTermAtHop30)
{
    const double rates[] { 48000.0, 44100.0 };

    for (auto rate : rates)
    {
        auto meter = preparedMeter (rate);
        const auto hop = meter->hopSize;
        const auto signal = sine (1000.0, 0.5, rate, 3.0 * 1.01);

        auto feedUpTo = [&, fed = 0] (int sampleCount) mutable
        {
            meter->process (signal.data() + fed, signal.data() + fed, sampleCount - fed);
            fed = sampleCount;
        };

        feedUpTo (4 * hop - 1);
        EXPECT_EQ (meter->momentary.load(), minusInf) << rate;
        feedUpTo (4 * hop);
        EXPECT_TRUE (std::isfinite (meter->momentary.load())) << rate;
        EXPECT_EQ (blockCount (*meter), 1u) << rate;

        feedUpTo (30 * hop - 1);
        EXPECT_EQ (meter->shortTerm.load(), minusInf) << rate;
        feedUpTo (30 * hop);
        EXPECT_TRUE (std::isfinite (meter->shortTerm.load())) << rate;
        EXPECT_EQ (blockCount (*meter), 27u) << rate; // one block per hop from the 4th on
    }
}

// EBU Tech 3341, test cases 1 and 2: stereo 1 kHz sines, M, S and I within +-0.1 LU.
TEST (LoudnessReadings, Tech3341StereoSinesReadTheirLevelAtEveryRate)
{
    const double rates[] { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const double levels[] { -23.0, -33.0 };

    for (auto rate : rates)
    {
        for (auto level : levels)
        {
            auto meter = preparedMeter (rate);
            feedStereo (*meter, sine (1000.0, dbfsToAmplitude (level), rate, 20.0));

            EXPECT_NEAR (meter->momentary.load(), level, 0.1) << rate << " Hz, " << level;
            EXPECT_NEAR (meter->shortTerm.load(), level, 0.1) << rate << " Hz, " << level;
            EXPECT_NEAR (integratedLoudness (*meter), level, 0.1) << rate << " Hz, " << level;
        }
    }
}

// EBU Tech 3341, test cases 3 to 5: sequences of stereo 1 kHz sines whose gated integrated
// loudness is -23 LUFS. Blocks below the relative gate (or the absolute one) must not lower
// it (cases 3 and 4); blocks within 10 LU of the mean must (case 5, whose louder part alone
// reads -20).
TEST (LoudnessGating, Tech3341SequencesIntegrateToMinus23)
{
    struct Segment { double dbfs, seconds; };
    const std::vector<std::vector<Segment>> cases {
        { { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 } },
        { { -72.0, 10.0 }, { -36.0, 10.0 }, { -23.0, 60.0 }, { -36.0, 10.0 }, { -72.0, 10.0 } },
        { { -26.0, 20.0 }, { -20.0, 20.1 }, { -26.0, 20.0 } },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto meter = preparedMeter (48000.0);
        for (const auto& segment : cases[i])
            feedStereo (*meter, sine (1000.0, dbfsToAmplitude (segment.dbfs), 48000.0, segment.seconds));

        EXPECT_NEAR (integratedLoudness (*meter), -23.0, 0.1) << "case " << i + 3;
    }
}

// Float samples may exceed full scale: a programme above +19.9 LUFS, whose relative gate
// lies above the histogram's top bin, must still read its level.
TEST (LoudnessGating, ProgrammesLouderThanTheTopBinReadTheirLevel)
{
    for (auto level : { 20.0, 26.0, 40.0 })
    {
        auto meter = preparedMeter (48000.0);
        feedStereo (*meter, sine (1000.0, dbfsToAmplitude (level), 48000.0, 5.0));

        EXPECT_NEAR (meter->shortTerm.load(), level, 0.1) << level;
        EXPECT_NEAR (integratedLoudness (*meter), level, 0.1) << level;
    }
}

//==============================================================================
// With the K-weighting replaced by pass-through sections, a constant input x gives gating
// blocks of mean square exactly x * x, which puts blocks precisely on the bin edges.
class LoudnessHistogram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        meter.prepare (48000.0);
        meter.shelfL = meter.highPassL = vt::Loudness::Biquad {};
    }

    // Feeds exactly one gating block (four hops) of constant left input x.
    void feedOneBlock (float x)
    {
        const std::vector<float> block ((size_t) meter.hopSize * 4, x);
        meter.process (block.data(), nullptr, (int) block.size());
    }

    static double blockLufs (float x) { return 10.0 * std::log10 ((double) x * (double) x) - 0.691; }

    // The largest single-precision amplitude whose block is not louder than -70 LUFS.
    static float amplitudeAtAbsoluteGate()
    {
        auto x = (float) std::sqrt (meanSquareOf (-70.0));
        while (blockLufs (x) > -70.0)
            x = std::nextafter (x, 0.0f);
        while (blockLufs (std::nextafter (x, 1.0f)) <= -70.0)
            x = std::nextafter (x, 1.0f);
        return x;
    }

    vt::Loudness meter;
};

TEST_F (LoudnessHistogram, BinsStartStrictlyAboveMinus70AndTopOutAtBin799)
{
    const auto atGate = amplitudeAtAbsoluteGate();

    const struct { const char* name; float x; int bin; } cases[] {
        { "-75", (float) std::sqrt (meanSquareOf (-75.0)), -1 },
        { "-70.0", atGate, -1 },
        { "just above -70", std::nextafter (atGate, 1.0f), 0 },
        { "-69.95", (float) std::sqrt (meanSquareOf (-69.95)), 0 },
        { "-69.85", (float) std::sqrt (meanSquareOf (-69.85)), 1 },
        { "-22.95", (float) std::sqrt (meanSquareOf (-22.95)), 470 },
        { "+9.95", (float) std::sqrt (meanSquareOf (9.95)), 799 },
        { "+12", (float) std::sqrt (meanSquareOf (12.0)), 799 },
    };

    for (const auto& c : cases)
    {
        SetUp();
        feedOneBlock (c.x);

        ASSERT_EQ (firstOccupiedBin (meter), c.bin) << c.name;

        if (c.bin >= 0)
        {
            EXPECT_EQ (blockCount (meter), 1u) << c.name;
            const auto meanSquare = (double) c.x * (double) c.x;
            EXPECT_NEAR (meter.histEnergy[c.bin].load(), meanSquare, meanSquare * 1e-12) << c.name;
        }
    }
}

//==============================================================================
namespace
{
    struct Bin { int index; std::uint32_t count; double energy; };

    float integratedFrom (std::initializer_list<Bin> bins)
    {
        vt::Loudness meter;
        for (const auto& b : bins)
        {
            meter.histCount[b.index].store (b.count);
            meter.histEnergy[b.index].store (b.energy);
        }
        return vt::integratedLoudness (meter);
    }

    double lufsOfMean (double energy, double count) { return 10.0 * std::log10 (energy / count) - 0.691; }
}

TEST (IntegratedLoudness, AppliesTheRelativeGateTenLuBelowTheMeanOfAllBlocks)
{
    const auto e23 = meanSquareOf (-23.0);
    const auto e29 = meanSquareOf (-29.0);
    const auto e60 = meanSquareOf (-60.0);
    const auto e33 = meanSquareOf (-33.0);

    // Whatever reaches the first two bins lies below the gate set by a -23 block with these
    // few companions; -29 lies above it.
    const struct { const char* name; std::initializer_list<Bin> bins; double expected; } cases[] {
        { "one block at -23", { { 470, 1, e23 } }, -23.0 },
        { "five blocks at -60 are gated off", { { 470, 1, e23 }, { 100, 5, 5 * e60 } }, -23.0 },
        { "a block at -29 counts", { { 470, 1, e23 }, { 410, 1, e29 } }, lufsOfMean (e23 + e29, 2.0) },
        { "both kinds", { { 470, 1, e23 }, { 410, 1, e29 }, { 100, 5, 5 * e60 } }, lufsOfMean (e23 + e29, 2.0) },
        // The mean of these two blocks is -23 up to rounding, so the gate falls on the lower
        // edge of bin 370 (a hair above it in floating point), and that bin must still count.
        { "gate on a bin edge", { { 370, 1, e33 }, { 470, 1, 2 * e23 * (1.0 + 1e-13) - e33 } }, -23.0 },
        // The top bin is open-ended, so a gate above it still keeps it.
        { "one block at +30, gate above the top bin", { { 799, 1, meanSquareOf (30.0) } }, 30.0 },
        { "+25 and +20 in the top bin, -23 gated off",
          { { 799, 2, meanSquareOf (25.0) + meanSquareOf (20.0) }, { 470, 1, e23 } },
          lufsOfMean (meanSquareOf (25.0) + meanSquareOf (20.0), 2.0) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (integratedFrom (c.bins), c.expected, 1e-4) << c.name;
}

TEST (IntegratedLoudness, IsMinusInfinityWhenNoBlockPasses)
{
    const struct { const char* name; std::initializer_list<Bin> bins; } cases[] {
        { "empty", {} },
        { "count seen before its energy", { { 470, 1, 0.0 } } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (integratedFrom (c.bins), minusInf) << c.name;
}

//==============================================================================
TEST (LoudnessBlocks, OneCallSingleSampleCallsAndOddSplitsGiveIdenticalResults)
{
    const auto left = noise (48000 * 3 + 1234, 1);
    const auto right = noise (left.size(), 2);

    auto whole = preparedMeter (48000.0);
    whole->process (left.data(), right.data(), (int) left.size());
    ASSERT_TRUE (std::isfinite (whole->shortTerm.load()));

    const std::vector<std::vector<int>> splits { { 1 }, { 4800 }, { 7, 511, 4799, 3 }, { 4801, 64 } };

    for (const auto& pattern : splits)
    {
        auto split = preparedMeter (48000.0);
        size_t pos = 0;
        for (size_t call = 0; pos < left.size(); ++call)
        {
            const auto n = std::min ((size_t) pattern[call % pattern.size()], left.size() - pos);
            split->process (left.data() + pos, right.data() + pos, (int) n);
            pos += n;
        }

        SCOPED_TRACE ("first block size " + std::to_string (pattern[0]));
        expectSameState (*whole, *split);
    }
}

TEST (LoudnessBlocks, NonFiniteSamplesAreMeasuredAsSilence)
{
    auto clean = noise (48000 * 4, 3);
    auto dirty = clean;

    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN() };

    for (size_t i = 0; i < std::size (bad); ++i)
    {
        const auto at = 1000 + i * 20011;
        dirty[at] = bad[i];
        clean[at] = 0.0f;
    }

    auto fromClean = preparedMeter (48000.0);
    auto fromDirty = preparedMeter (48000.0);
    feedStereo (*fromClean, clean);
    feedStereo (*fromDirty, dirty);

    ASSERT_TRUE (std::isfinite (fromDirty->shortTerm.load()));
    EXPECT_TRUE (std::isfinite (integratedLoudness (*fromDirty)));
    expectSameState (*fromClean, *fromDirty);
}

// The stereo path's AVX2 build against its baseline build, over noise with non-finite samples
// in some blocks, in blocks of changing size: every reading the same, to the bit. Where the
// processor has no AVX2 both meters run the baseline build and the check is void.
TEST (LoudnessBlocks, TheAvx2BuildReadsAsTheBaselineBuild)
{
    auto left = noise (48000 * 4, 21);
    const auto right = noise (left.size(), 22);
    left[3000] = std::numeric_limits<float>::quiet_NaN();
    left[70001] = std::numeric_limits<float>::infinity();

    auto baseline = preparedMeter (48000.0);
    auto wide = preparedMeter (48000.0);
    baseline->usesWideVectors = false;

    if (! wide->usesWideVectors)
        GTEST_SKIP() << "no AVX2 on this processor";

    std::mt19937 random (5);

    for (size_t done = 0; done < left.size();)
    {
        const auto n = std::min ((size_t) (random() % 1500 + 1), left.size() - done);

        for (auto* meter : { baseline.get(), wide.get() })
            meter->process (left.data() + done, right.data() + done, (int) n);

        done += n;
    }

    ASSERT_TRUE (std::isfinite (baseline->shortTerm.load()));
    expectSameState (*baseline, *wide);
    EXPECT_EQ (baseline->balance.load(), wide->balance.load());
    EXPECT_EQ (baseline->monoLoss.load(), wide->monoLoss.load());
}

TEST (LoudnessBlocks, ResetRequestStartsTheNextBlockFromScratch)
{
    const auto before = sine (440.0, 0.9, 48000.0, 2.0);
    const auto after = noise (48000 * 4, 4);

    auto reset = preparedMeter (48000.0);
    feedStereo (*reset, before);
    reset->process (before.data(), before.data(), 333); // leaves a partial hop behind
    reset->requestReset();

    // A request waits for the next block; until then it is pending, which the panel shows.
    EXPECT_TRUE (reset->resetPending());
    EXPECT_TRUE (std::isfinite (reset->momentary.load()));

    feedStereo (*reset, after);
    EXPECT_FALSE (reset->resetPending());

    auto fresh = preparedMeter (48000.0);
    feedStereo (*fresh, after);
    expectSameState (*fresh, *reset);
}

// Hosts send zero-length blocks, also while the transport is stopped. They are no audio:
// the readings stay as they are and a pending reset waits for the next real block, where it
// must still start the measurement from scratch.
TEST (LoudnessBlocks, EmptyBlocksLeaveAPendingResetPending)
{
    const auto before = sine (440.0, 0.9, 48000.0, 2.0);
    const auto after = noise (48000 * 4, 5);

    auto meter = preparedMeter (48000.0);
    feedStereo (*meter, before);
    const auto momentaryBefore = meter->momentary.load();
    meter->requestReset();

    for (int n : { 0, -1, 0 })
    {
        meter->process (before.data(), before.data(), n);
        meter->process (before.data(), nullptr, n);
    }

    EXPECT_TRUE (meter->resetPending());
    EXPECT_EQ (meter->momentary.load(), momentaryBefore);

    feedStereo (*meter, after);
    auto fresh = preparedMeter (48000.0);
    feedStereo (*fresh, after);
    expectSameState (*fresh, *meter);
}

// However the count got there, a hop that has run past its size must close at the next
// sample: a meter that only closes on equality would never publish again.
TEST (LoudnessBlocks, AHopPastItsSizeClosesAndMeteringGoesOn)
{
    for (auto rate : { 44100.0, 48000.0 })
    {
        auto meter = preparedMeter (rate);
        meter->hopCount = meter->hopSize + 3;

        feedStereo (*meter, sine (1000.0, dbfsToAmplitude (-23.0), rate, 4.0));

        EXPECT_LT (meter->hopCount, meter->hopSize) << rate;
        EXPECT_NEAR (meter->momentary.load(), -23.0, 0.1) << rate;
        EXPECT_NEAR (meter->shortTerm.load(), -23.0, 0.1) << rate;
    }
}

// Some hosts re-activate a plug-in (prepareToPlay) on their own thread while its audio
// callback still runs. prepare() must not tear the hop the audio thread is in: under
// ThreadSanitizer this shows the two free of data races, and in any build every published
// reading is -inf or the signal's own level (-23 LUFS, give or take the K-weighting of the tone at either rate).
TEST (LoudnessBlocks, PrepareMayRaceTheAudioThread)
{
    auto meter = preparedMeter (48000.0);
    const auto signal = sine (1000.0, dbfsToAmplitude (-23.0), 48000.0, 1.0);
    std::atomic<bool> done { false };
    std::atomic<int> implausible { 0 };

    std::thread audio ([&]
    {
        for (int pass = 0; pass < 12; ++pass)
        {
            for (size_t pos = 0; pos + 480 <= signal.size(); pos += 480)
            {
                meter->process (signal.data() + pos, signal.data() + pos, 480);

                for (auto reading : { meter->momentary.load(), meter->shortTerm.load() })
                    if (reading != minusInf && ! (reading > -24.0f && reading < -22.0f))
                        ++implausible;
            }
        }
        done = true;
    });

    for (int i = 0; ! done; ++i)
    {
        meter->prepare (i % 2 == 0 ? 44100.0 : 48000.0);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    audio.join();

    EXPECT_EQ (implausible.load(), 0);

    // Measurement after the last prepare matches a meter that never saw the race.
    meter->prepare (48000.0);
    auto fresh = preparedMeter (48000.0);
    feedStereo (*meter, signal);
    feedStereo (*fresh, signal);
    expectSameState (*fresh, *meter);
}

// The meter panel reads the histogram while the audio thread writes it. Run under
// ThreadSanitizer this shows the reads free of data races; in any build every reading
// must be -inf or a plausible loudness.
TEST (LoudnessBlocks, HistogramCanBeReadWhileTheAudioThreadWrites)
{
    auto meter = preparedMeter (48000.0);
    const auto signal = sine (1000.0, dbfsToAmplitude (-23.0), 48000.0, 10.0);
    std::atomic<bool> done { false };

    std::thread audio ([&]
    {
        for (size_t pos = 0; pos + 512 <= signal.size(); pos += 512)
            meter->process (signal.data() + pos, signal.data() + pos, 512);
        done = true;
    });

    int implausible = 0;
    while (! done)
    {
        const auto i = vt::integratedLoudness (*meter);
        if (i != minusInf && ! (i > -27.0f && i < -22.0f))
            ++implausible;
    }
    audio.join();

    EXPECT_EQ (implausible, 0);
    EXPECT_NEAR (vt::integratedLoudness (*meter), -23.0, 0.1);
}

namespace
{

// The weighted path for files of up to eight channels: a full-scale 997 Hz sine reads 0 LUFS
// per unit of weight summed (BS.1770-4's G_i), whatever the channels and the rate (within the
// few hundredths of a dB by which the K-weighting built for another rate departs from 48 kHz's
// at 997 Hz), and two channels of weight 1 read exactly what the plug-in's stereo path reads.
TEST (LoudnessWeighted, ReadsTheWeightedSumOfTheChannels)
{
    struct Case { const char* layout; std::vector<double> weights; double rate; };
    const Case cases[] {
        { "stereo", { 1.0, 1.0 }, 48000.0 },
        { "5.1", { 1.0, 1.0, 1.0, 0.0, 1.41, 1.41 }, 44100.0 },
        { "7.1", { 1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.41, 1.41 }, 96000.0 },
        { "one surround", { 1.41 }, 48000.0 },
    };

    for (const auto& c : cases)
    {
        const auto signal = sine (997.0, 1.0, c.rate, 3.5);
        const std::vector<const float*> channels (c.weights.size(), signal.data());
        auto meter = preparedMeter (c.rate);
        meter->processWeighted (channels.data(), c.weights.data(), (int) c.weights.size(), (int) signal.size());

        double sum = 0.0;
        for (const auto w : c.weights)
            sum += w;

        const auto tolerance = c.rate == 48000.0 ? 0.01 : 0.03;
        EXPECT_NEAR (meter->momentary.load(), 10.0 * std::log10 (sum) - 3.0103, tolerance) << c.layout;
        EXPECT_NEAR (meter->shortTerm.load(), 10.0 * std::log10 (sum) - 3.0103, tolerance) << c.layout;
    }

    // The weighted path and the stereo path agree to the bit on noise.
    const auto left = noise (48000 * 5, 1), right = noise (48000 * 5, 2);
    auto stereo = preparedMeter (48000.0), weighted = preparedMeter (48000.0);
    feed (*stereo, left, &right);
    const float* channels[] { left.data(), right.data() };
    const double unit[] { 1.0, 1.0 };
    weighted->processWeighted (channels, unit, 2, (int) left.size());

    EXPECT_EQ (vt::integratedLoudness (*stereo), vt::integratedLoudness (*weighted));
    EXPECT_EQ (stereo->maxMomentary.load(), weighted->maxMomentary.load());
}

// A channel of weight 0 (the LFE) is left out whatever it carries, NaN included.
TEST (LoudnessWeighted, ChannelsOfWeightZeroAreLeftOut)
{
    const auto tone = sine (997.0, 0.5, 48000.0, 3.5);
    auto lfe = sine (50.0, 1.0, 48000.0, 3.5);
    lfe[1000] = std::numeric_limits<float>::quiet_NaN();

    auto alone = preparedMeter (48000.0), withLfe = preparedMeter (48000.0);
    const float* one[] { tone.data() };
    const float* two[] { tone.data(), lfe.data() };
    const double w1[] { 1.0 }, w2[] { 1.0, 0.0 };
    alone->processWeighted (one, w1, 1, (int) tone.size());
    withLfe->processWeighted (two, w2, 2, (int) tone.size());

    EXPECT_EQ (alone->momentary.load(), withLfe->momentary.load());
    EXPECT_NEAR (alone->momentary.load(), 20.0 * std::log10 (0.5) - 3.0103, 0.01);
}

} // namespace
