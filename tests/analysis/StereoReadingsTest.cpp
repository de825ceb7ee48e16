#include "analysis/Loudness.h"
#include "analysis/Spectrum.h"
#include "analysis/StereoBands.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Stereo readings against closed forms: per-band correlation and width from the spectrum's
// transform, and balance and mono loss from the loudness meter's K-weighted short-term powers.

namespace
{
    constexpr double pi = 3.14159265358979323846;

    struct Stereo
    {
        std::vector<float> left, right;
    };

    /** A 100 Hz tone in phase, a 1 kHz tone in opposite polarity and independent noise on each
        channel (decorrelated by construction), count samples at the rate. */
    Stereo bandsSignal (double rate, int count)
    {
        std::mt19937 random (7);
        std::normal_distribution<float> noise (0.0f, 0.05f);
        Stereo s { std::vector<float> ((size_t) count), std::vector<float> ((size_t) count) };

        for (int i = 0; i < count; ++i)
        {
            const auto t = i / rate;
            const auto low = 0.4 * std::sin (2.0 * pi * 100.0 * t);
            const auto mid = 0.4 * std::sin (2.0 * pi * 1000.0 * t);
            s.left[(size_t) i] = (float) (low + mid) + noise (random);
            s.right[(size_t) i] = (float) (low - mid) + noise (random);
        }

        return s;
    }

    /** Runs the signal through the spectrum and the bands as the editor's ticks do, 30 a second. */
    void analyse (vt::StereoBands& bands, const Stereo& s, const vt::View& view)
    {
        vt::Spectrum spectrum;
        const auto perTick = (int) (view.sampleRate / 30.0);

        for (size_t start = 0; start + (size_t) perTick <= s.left.size(); start += (size_t) perTick)
        {
            for (size_t i = start; i < start + (size_t) perTick; ++i)
            {
                spectrum.ringL[(size_t) spectrum.writeIndex] = s.left[i];
                spectrum.ringR[(size_t) spectrum.writeIndex] = s.right[i];
                spectrum.writeIndex = (spectrum.writeIndex + 1) & vt::Spectrum::ringMask;
            }

            spectrum.filled = std::min<std::int64_t> (spectrum.filled + perTick, vt::Spectrum::ringSize);
            spectrum.compute (view, 256, 1.0f / 30.0f);
            bands.update (spectrum, view, 1.0f / 30.0f);
        }
    }

    /** The band whose centre is nearest the frequency. */
    const vt::StereoBands::Band& bandAt (const vt::StereoBands& bands, double hz)
    {
        const auto b = (int) std::lround (10.0 * std::log10 (hz / 1000.0)) - vt::StereoBands::firstBandIndex;
        return bands.bands[(size_t) b];
    }
}

TEST (StereoBands, InPhaseOppositeAndDecorrelatedBandsReadPlusOneMinusOneAndZero)
{
    // Every rate puts the bands on other bins; every mode packs the transform differently.
    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        const auto signal = bandsSignal (rate, (int) (2.5 * rate));

        for (const auto mode : { vt::Mode::stereo, vt::Mode::leftRight, vt::Mode::midSide })
        {
            vt::View view;
            view.mode = mode;
            view.sampleRate = rate;
            view.maxHz = 20000.0f;

            vt::StereoBands bands;
            analyse (bands, signal, view);
            const auto context = ::testing::Message() << rate << " Hz, mode " << (int) mode;

            const auto& low = bandAt (bands, 100.0);
            ASSERT_TRUE (low.valid) << context;
            EXPECT_GT (low.correlation, 0.98f) << context;
            EXPECT_LT (low.widthDb, -25.0f) << context;   // side far below mid

            const auto& mid = bandAt (bands, 1000.0);
            ASSERT_TRUE (mid.valid) << context;
            EXPECT_LT (mid.correlation, -0.98f) << context;
            EXPECT_GT (mid.widthDb, 25.0f) << context;    // mid far below side

            for (const auto hz : { 4000.0, 8000.0, 16000.0 })
            {
                const auto& noise = bandAt (bands, hz);
                ASSERT_TRUE (noise.valid) << context << ", " << hz << " Hz";
                EXPECT_NEAR (noise.correlation, 0.0f, 0.15f) << context << ", " << hz << " Hz";
                EXPECT_NEAR (noise.widthDb, 0.0f, 1.5f) << context << ", " << hz << " Hz";
            }
        }
    }
}

TEST (StereoBands, BandsAboveHalfTheRateAreAbsentAndSilenceReadsNothing)
{
    const auto rate = 22050.0;
    vt::View view;
    view.sampleRate = rate;
    view.maxHz = (float) (rate * 0.5);

    vt::StereoBands bands;
    analyse (bands, bandsSignal (rate, (int) rate), view);

    for (const auto& band : bands.bands)
    {
        EXPECT_EQ (band.present, band.centreHz < rate * 0.5) << band.centreHz << " Hz";
        if (! band.present)
            EXPECT_FALSE (band.valid) << band.centreHz << " Hz";
    }

    EXPECT_TRUE (bandAt (bands, 10000.0).present);
    EXPECT_FALSE (bandAt (bands, 12500.0).present);

    vt::StereoBands quiet;
    analyse (quiet, Stereo { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) }, vt::View {});

    for (const auto& band : quiet.bands)
    {
        EXPECT_FALSE (band.valid) << band.centreHz << " Hz";
        EXPECT_EQ (band.correlation, 0.0f);
    }
}

TEST (StereoBands, BandEdgesAreThirdOctavesFrom20HzTo20kHz)
{
    const vt::StereoBands bands;
    EXPECT_NEAR (bands.bands.front().centreHz, 19.953f, 0.001f);
    EXPECT_NEAR (bands.bands.back().centreHz, 19952.6f, 0.1f);

    for (size_t b = 1; b < bands.bands.size(); ++b)
        EXPECT_FLOAT_EQ (bands.bands[b].lowHz, bands.bands[b - 1].highHz);
}

namespace
{
    struct Readings
    {
        float balance, monoLoss;
    };

    /** Balance and mono loss after 4 s of the signals at the rate, fed in blocks of 480. */
    Readings stereoReadings (double rate, const std::vector<float>& left, const std::vector<float>* right)
    {
        auto meter = std::make_unique<vt::Loudness>();
        meter->prepare (rate);

        for (size_t i = 0; i < left.size(); i += 480)
        {
            const auto n = (int) std::min<size_t> (480, left.size() - i);
            meter->process (left.data() + i, right != nullptr ? right->data() + i : nullptr, n);
        }

        return { meter->balance.load(), meter->monoLoss.load() };
    }

    std::vector<float> noise (double rate, unsigned seed, float gain = 1.0f)
    {
        std::mt19937 random (seed);
        std::normal_distribution<float> d (0.0f, 0.1f * gain);
        std::vector<float> s ((size_t) (4.0 * rate));
        for (auto& x : s)
            x = d (random);
        return s;
    }

    std::vector<float> negated (std::vector<float> s)
    {
        for (auto& x : s)
            x = -x;
        return s;
    }
}

TEST (StereoLoudness, MonoLossOfMonoUncorrelatedAndOppositePolarity)
{
    for (const auto rate : { 44100.0, 48000.0, 192000.0 })
    {
        const auto left = noise (rate, 1);
        const auto other = noise (rate, 2);
        const auto inverted = negated (left);

        // 10 log10 (1/2): the fold-down of two unrelated channels of equal power.
        EXPECT_NEAR (stereoReadings (rate, left, &left).monoLoss, 0.0f, 0.01f) << rate;
        EXPECT_NEAR (stereoReadings (rate, left, &other).monoLoss, -3.0103f, 0.1f) << rate;
        EXPECT_LE (stereoReadings (rate, left, &inverted).monoLoss, -40.0f) << rate;

        // A single channel is its own fold-down.
        const auto mono = stereoReadings (rate, left, nullptr);
        EXPECT_NEAR (mono.monoLoss, 0.0f, 0.01f) << rate;
        EXPECT_NEAR (mono.balance, 0.0f, 0.01f) << rate;
    }
}

TEST (StereoLoudness, BalanceReadsTheLevelDifferenceOfTheChannels)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto count = (int) (4.0 * rate);
        const auto quieter = vt::test::sine (1000.0, 0.25, rate, count);
        const auto louder = vt::test::sine (1000.0, 0.25 * vt::test::dbfsToAmplitude (6.0), rate, count);
        const auto silent = std::vector<float> ((size_t) count, 0.0f);

        EXPECT_NEAR (stereoReadings (rate, louder, &quieter).balance, 6.0f, 0.01f) << rate;
        EXPECT_NEAR (stereoReadings (rate, quieter, &louder).balance, -6.0f, 0.01f) << rate;
        // Unrelated noise 6.02 dB apart (twice the amplitude): the K-weighting is the same on
        // both channels, whatever the spectrum.
        const auto lowNoise = noise (rate, 4);
        EXPECT_NEAR (stereoReadings (rate, noise (rate, 5, 2.0f), &lowNoise).balance, 6.02f, 0.15f) << rate;
        // One silent channel reads the end of the range, not infinity.
        EXPECT_EQ (stereoReadings (rate, louder, &silent).balance, vt::Loudness::maxBalanceDb) << rate;
    }
}

TEST (StereoLoudness, NoValueBeforeThreeSecondsOrInSilence)
{
    const auto rate = 48000.0;
    const auto left = noise (rate, 1);
    const std::vector<float> first (left.begin(), left.begin() + (long) (2.8 * rate));
    EXPECT_TRUE (std::isnan (stereoReadings (rate, first, &first).monoLoss));
    EXPECT_TRUE (std::isnan (stereoReadings (rate, first, &first).balance));

    const std::vector<float> silence ((size_t) (4 * rate), 0.0f);
    EXPECT_TRUE (std::isnan (stereoReadings (rate, silence, &silence).monoLoss));
    EXPECT_TRUE (std::isnan (stereoReadings (rate, silence, &silence).balance));

    // Non-finite samples count as silence, as for the loudness itself.
    auto broken = left;
    for (size_t i = 0; i < broken.size(); i += 97)
        broken[i] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NEAR (stereoReadings (rate, broken, &broken).monoLoss, 0.0f, 0.01f);
}
