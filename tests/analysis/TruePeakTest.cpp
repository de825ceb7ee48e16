#include "analysis/TruePeak.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double rates[] { 44100.0, 48000.0, 96000.0 };

    std::vector<float> sine (double hz, double amplitude, double phase, double sampleRate, int count)
    {
        return vt::test::sine (hz, amplitude, sampleRate, count, phase);
    }

    std::unique_ptr<vt::TruePeak> preparedMeter (double sampleRate)
    {
        auto meter = std::make_unique<vt::TruePeak>();
        meter->prepare (sampleRate);
        return meter;
    }

    // A signal that starts abruptly has a real inter-sample overshoot at its onset; readings
    // of steady signals therefore start after a warm-up of 1000 samples and a reset.
    constexpr int warmUp = 1000;

    float readingOf (const std::vector<float>& left, double sampleRate, int skip = warmUp)
    {
        auto meter = preparedMeter (sampleRate);
        meter->process (left.data(), nullptr, skip);
        meter->resetRequested.store (true);
        meter->process (left.data() + skip, nullptr, (int) left.size() - skip);
        return meter->maxDb[0].load();
    }
}

TEST (TruePeak, OversamplesAtLeastFourTimesBelow88kAndTwiceUpTo192k)
{
    const struct { double rate; int atLeast; } cases[] {
        { 8000.0, 4 }, { 44100.0, 4 }, { 48000.0, 4 }, { 88200.0, 2 }, { 96000.0, 2 },
        { 176400.0, 2 }, { 192000.0, 2 }, { 384000.0, 1 },
    };

    for (const auto& c : cases)
        EXPECT_GE (preparedMeter (c.rate)->oversampling(), c.atLeast) << c.rate;
}

// A sine at fs/4 sampled 45 degrees off its crests reads sin (45 deg), -3.01 dB, on the samples;
// its true peak is the amplitude itself.
TEST (TruePeak, QuarterRateSineAt45DegreesReadsItsAmplitudeNotItsSamples)
{
    // 192 and 384 kHz run the shorter cascades (4x and 2x); their grids hit the crest too.
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (const auto amplitude : { 1.0, 0.5 })
        {
            const auto s = sine (rate / 4.0, amplitude, pi / 4.0, rate, 4096);
            const auto samplePeakDb = 20.0 * std::log10 (std::abs (s[0]));
            EXPECT_NEAR (samplePeakDb, 20.0 * std::log10 (amplitude) - 3.0103, 0.001);
            EXPECT_NEAR (readingOf (s, rate), 20.0 * std::log10 (amplitude), 0.05) << rate << " Hz, " << amplitude;
        }
}

// The tolerance: +0.2 / -0.4 dB of the true peak for sines up to 0.45 fs, at any phase.
TEST (TruePeak, SineReadingsStayWithinToleranceUpTo045Fs)
{
    const double fractions[] { 20.0 / 48000.0, 0.01, 0.1, 0.2, 0.25, 0.3, 0.37, 0.4, 0.43, 0.45 };

    for (const auto rate : rates)
    {
        double worstUnder = 0.0, worstOver = 0.0;

        for (const auto f : fractions)
            for (int p = 0; p < 8; ++p)
            {
                const auto hz = f * rate;
                const auto count = std::max (4096, (int) (3.0 * rate / hz));
                const auto reading = readingOf (sine (hz, 1.0, p * pi / 16.0, rate, count), rate);
                worstUnder = std::min (worstUnder, (double) reading);
                worstOver = std::max (worstOver, (double) reading);
                EXPECT_GE (reading, -0.4) << rate << " Hz rate, " << hz << " Hz, phase " << p;
                EXPECT_LE (reading, 0.2) << rate << " Hz rate, " << hz << " Hz, phase " << p;
            }

        std::printf ("[ true peak ] %.1f kHz: worst %.3f / +%.3f dB\n", rate / 1000.0, worstUnder, worstOver);
    }
}

// A lone full-scale sample: the interpolators are normalised to pass it at unity (the even
// phase is the sample itself) and their overshoot next to it stays below it.
TEST (TruePeak, SingleSampleImpulseReadsZeroDbtp)
{
    for (const auto rate : rates)
        for (const auto sign : { 1.0f, -1.0f })
        {
            std::vector<float> s (1000, 0.0f);
            s[500] = sign;
            EXPECT_NEAR (readingOf (s, rate, 0), 0.0f, 0.01f) << rate;
        }
}

TEST (TruePeak, SilenceReadsMinusInfinityAndNonFiniteSamplesAreSilence)
{
    std::vector<float> s (2000, 0.0f);
    EXPECT_EQ (readingOf (s, 48000.0, 0), -std::numeric_limits<float>::infinity());

    s[100] = std::numeric_limits<float>::quiet_NaN();
    s[200] = std::numeric_limits<float>::infinity();
    s[300] = -std::numeric_limits<float>::infinity();
    s[1000] = 0.5f;
    EXPECT_NEAR (readingOf (s, 48000.0, 0), 20.0 * std::log10 (0.5), 0.01);
}

TEST (TruePeak, BlockSplitsAndChannelsGiveIdenticalReadings)
{
    // Each cascade length: 8x at 44.1 kHz, 4x at 192 kHz, 2x at 384 kHz.
    for (const auto rate : { 44100.0, 192000.0, 384000.0 })
    {
        const auto left = sine (0.385 * rate, 0.8, 0.3, rate, 20000);
        const auto right = sine (1000.0, 0.25, 1.1, rate, 20000);

        auto whole = preparedMeter (rate);
        whole->process (left.data(), right.data(), (int) left.size());

        for (const int split : { 1, 7, 128, 129, 1000 })
        {
            auto parts = preparedMeter (rate);
            for (int done = 0; done < (int) left.size(); done += split)
            {
                const auto n = std::min (split, (int) left.size() - done);
                parts->process (left.data() + done, right.data() + done, n);
            }

            EXPECT_EQ (parts->maxDb[0].load(), whole->maxDb[0].load()) << rate << " Hz, split " << split;
            EXPECT_EQ (parts->maxDb[1].load(), whole->maxDb[1].load()) << rate << " Hz, split " << split;
        }
    }

    const auto left = sine (17000.0, 0.8, 0.3, 44100.0, 20000);
    const auto right = sine (1000.0, 0.25, 1.1, 44100.0, 20000);
    auto whole = preparedMeter (44100.0);
    whole->process (left.data(), right.data(), (int) left.size());

    // Each channel reads as it would alone; a mono feed leaves the second channel empty.
    auto mono = preparedMeter (44100.0);
    mono->process (right.data(), nullptr, (int) right.size());
    EXPECT_EQ (mono->maxDb[0].load(), whole->maxDb[1].load());
    EXPECT_EQ (mono->maxDb[1].load(), -std::numeric_limits<float>::infinity());
    EXPECT_NEAR (readingOf (right, 44100.0), 20.0 * std::log10 (0.25), 0.05);
}

TEST (TruePeak, ResetClearsMaximaAndProcessNeverAllocates)
{
    auto loud = sine (1000.0, 1.0, 0.0, 48000.0, 4800);
    const auto quiet = sine (1000.0, 0.1, 0.0, 48000.0, 4800);
    std::fill (loud.end() - 100, loud.end(), 0.0f);  // flushes the filters before the reset
    auto meter = preparedMeter (48000.0);

    vt::test::ScopedAllocationCount allocations;
    meter->process (loud.data(), loud.data(), (int) loud.size());
    EXPECT_NEAR (meter->maxDb[0].load(), 0.0f, 0.05f);
    meter->resetRequested.store (true);
    meter->process (quiet.data(), quiet.data(), (int) quiet.size());
    meter->flush();
    EXPECT_EQ (allocations.count(), 0u);

    for (const auto& m : meter->maxDb)
        EXPECT_NEAR (m.load(), -20.0f, 0.05f);
}

// A signal that ends leaves its last samples in the filters' delay: flush() reads them out as a
// long silence after the end would, at every cascade length, wherever the loud sample falls in
// the last few dozen, and a second flush changes nothing. A mono feed's second channel stays empty.
TEST (TruePeak, FlushReadsTheLastSamplesAsSilenceAfterThemWould)
{
    for (const auto rate : { 44100.0, 192000.0, 384000.0 })
        for (int fromEnd = 0; fromEnd < 40; ++fromEnd)
        {
            auto s = sine (1000.0, 0.01, 0.0, rate, 3000);
            const auto loud = fromEnd % 2 == 0 ? 0.9f : -0.9f;
            s[s.size() - 1 - (size_t) fromEnd] = loud;

            auto flushed = preparedMeter (rate);
            flushed->process (s.data(), nullptr, (int) s.size());
            flushed->flush();

            auto followed = preparedMeter (rate);
            auto withSilence = s;
            withSilence.resize (s.size() + 1000, 0.0f);
            followed->process (withSilence.data(), nullptr, (int) withSilence.size());

            const auto reading = flushed->maxDb[0].load();
            EXPECT_EQ (reading, followed->maxDb[0].load()) << rate << " Hz, " << fromEnd << " from the end";
            EXPECT_GE (reading, 20.0f * std::log10 (0.9f) - 0.01f) << rate << " Hz, " << fromEnd << " from the end";

            flushed->flush();
            EXPECT_EQ (flushed->maxDb[0].load(), reading);
            EXPECT_EQ (flushed->maxDb[1].load(), -std::numeric_limits<float>::infinity());
        }
}

// Chunks whose samples cannot reach the held peak skip the rest of the cascade, and the cascade
// has an AVX2 build; every combination must read as the whole cascade's baseline build, to the
// bit, flushed at the end of the signal and now and then on the way. Loud and quiet passages of noise, sines and lone clicks alternate (the clicks often end
// a chunk, so the skipped chunk after one reads their filter tails), in blocks of random
// length with resets between some of them. (Where the processor has no AVX2, the wide rows
// run the baseline build again.)
TEST (TruePeak, SkippingAndTheAvx2BuildReadExactlyAsTheWholeCascade)
{
    for (const auto rate : { 44100.0, 192000.0, 384000.0 })
    {
        std::mt19937 random (7);
        const auto uniform = [&random] (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); };

        std::vector<float> left, right;

        while (left.size() < 200000)
        {
            const auto length = (size_t) uniform (20.0, 3000.0);
            const auto gain = vt::test::dbfsToAmplitude (uniform (-40.0, 0.0));
            const auto kind = random() % 3;
            const auto hz = uniform (20.0, 0.45 * rate);

            for (size_t i = 0; i < length; ++i)
            {
                const auto t = (double) i / rate;
                left.push_back ((float) (kind == 0 ? gain * uniform (-1.0, 1.0)
                                         : kind == 1 ? gain * std::sin (2.0 * pi * hz * t)
                                         : (random() % 97 == 0 ? gain : 0.0)));
                right.push_back ((float) (gain * uniform (-1.0, 1.0) * (i % 128 > 120 ? 1.0 : 0.1)));
            }
        }

        struct Variant { const char* name; bool skips, wide; };
        const Variant variants[] { { "skipping", true, false },
                                   { "AVX2", false, true },
                                   { "skipping, AVX2", true, true } };

        auto whole = preparedMeter (rate);
        whole->skipsBelowPeak = false;
        whole->usesWideVectors = false;

        std::vector<std::unique_ptr<vt::TruePeak>> meters;

        for (const auto& variant : variants)
        {
            meters.push_back (preparedMeter (rate));
            meters.back()->skipsBelowPeak = variant.skips;
            meters.back()->usesWideVectors = variant.wide && meters.back()->usesWideVectors;
        }

        int mismatches = 0, blocks = 0;

        for (size_t done = 0; done < left.size() && mismatches == 0;)
        {
            const auto n = std::min ((size_t) uniform (1.0, 600.0), left.size() - done);
            const auto reset = random() % 50 == 0;
            const auto flush = ++blocks % 40 == 0 || done + n == left.size();

            for (auto* meter : { whole.get(), meters[0].get(), meters[1].get(), meters[2].get() })
            {
                if (reset)
                    meter->resetRequested.store (true);

                meter->process (left.data() + done, right.data() + done, (int) n);

                if (flush)
                    meter->flush();
            }

            done += n;

            for (size_t v = 0; v < meters.size(); ++v)
                for (int c = 0; c < 2; ++c)
                    if (meters[v]->maxDb[c].load() != whole->maxDb[c].load())
                    {
                        ++mismatches;
                        ADD_FAILURE() << variants[v].name << ", " << rate << " Hz, channel " << c << " after " << done
                                      << " samples: " << meters[v]->maxDb[c].load() << " instead of "
                                      << whole->maxDb[c].load() << " dBTP";
                    }
        }
    }
}
