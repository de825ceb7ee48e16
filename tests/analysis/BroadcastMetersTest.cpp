#include "analysis/BroadcastMeters.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

// The broadcast meters against the figures their standards publish: the reading of a steady
// tone at the alignment level, the tone-burst tables of IEC 60268-10, the return times, the
// VU's 300 ms rise and 1 to 1.5 % overshoot (IEC 60268-17), and the K-system's 0 for pink
// noise at its reference level. Each at 44.1, 48 and 96 kHz.

namespace
{
    using vt::BroadcastMeter;
    using vt::BroadcastMeterType;
    using T = BroadcastMeterType;

    constexpr double rates[] { 44100.0, 48000.0, 96000.0 };
    constexpr T allTypes[] { T::ppmDin, T::ppmNordic, T::ppmBbc, T::ppmEbu, T::vu, T::k20, T::k14, T::k12 };

    std::string nameOf (T type, double rate)
    {
        return std::string (vt::traitsOf (type).key) + " at " + std::to_string ((int) rate) + " Hz";
    }

    std::vector<float> silence (double seconds, double rate)
    {
        return std::vector<float> ((size_t) std::lround (seconds * rate), 0.0f);
    }

    std::vector<float> joined (std::vector<float> a, const std::vector<float>& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    void feed (BroadcastMeter& meter, const std::vector<float>& signal, int block = 512)
    {
        for (size_t pos = 0; pos < signal.size(); pos += (size_t) block)
        {
            const float* channels[] { signal.data() + pos };
            meter.process (channels, 1, (int) std::min ((size_t) block, signal.size() - pos));
        }
    }

    // The meter's highest level over the signal, in dBFS.
    double highestOver (T type, double rate, const std::vector<float>& signal)
    {
        BroadcastMeter meter;
        meter.prepare (type, rate, 1);
        feed (meter, signal);
        return meter.highestDbfs();
    }

    // The level after every sample, in dBFS.
    std::vector<double> trace (BroadcastMeter& meter, const std::vector<float>& signal)
    {
        std::vector<double> levels;
        levels.reserve (signal.size());
        for (const auto& x : signal)
        {
            const float* channels[] { &x };
            meter.process (channels, 1, 1);
            levels.push_back (meter.levelDbfs (0));
        }
        return levels;
    }
}

TEST (BroadcastMeters, ASteadyToneReadsTheAlignmentMarkOfEachScale)
{
    // Each scale's mark for the alignment tone: DIN -9 dB (its 0 dB is the permitted maximum,
    // 9 dB above), Nordic TEST (0 dB), BBC 4, EBU TEST (0 dB), 0 VU; the K scales are fixed to
    // full scale, 0 at -20, -14 and -12 dBFS.
    struct Case { T type; double atAlignment; };
    constexpr Case cases[] { { T::ppmDin, -9.0 }, { T::ppmNordic, 0.0 }, { T::ppmBbc, 4.0 },
                             { T::ppmEbu, 0.0 }, { T::vu, 0.0 } };

    for (const auto alignment : { vt::ebuAlignmentDbfs, vt::smpteAlignmentDbfs })
        for (const auto rate : rates)
        {
            const auto tone = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (alignment), rate, (int) (3 * rate));

            for (const auto& c : cases)
            {
                BroadcastMeter meter;
                meter.prepare (c.type, rate, 1);
                feed (meter, tone);
                const auto reading = vt::toMeterUnits (c.type, meter.levelDbfs (0), alignment);
                // The BBC's marks are 4 dB apart: 0.1 dB is 0.025 of a mark.
                const auto tolerance = c.type == T::ppmBbc ? 0.025 : 0.1;
                EXPECT_NEAR (reading, c.atAlignment, tolerance) << nameOf (c.type, rate) << ", alignment " << alignment;
            }

            for (const auto type : { T::k20, T::k14, T::k12 })
            {
                const auto reference = type == T::k20 ? -20.0 : type == T::k14 ? -14.0 : -12.0;
                const auto k = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (reference), rate, (int) (2 * rate));
                BroadcastMeter meter;
                meter.prepare (type, rate, 1);
                feed (meter, k);
                EXPECT_NEAR (vt::toMeterUnits (type, meter.levelDbfs (0), alignment), 0.0, 0.02) << nameOf (type, rate);
            }
        }
}

TEST (BroadcastMeters, TheBbcScaleHasItsMarksFourDecibelsApart)
{
    // Mark n of the BBC scale is 4 (n - 4) dB from the alignment level: PPM 1 at -30 dBFS,
    // PPM 7 at -6 dBFS with EBU R 68's alignment.
    for (int mark = 1; mark <= 7; ++mark)
    {
        const auto dbfs = -18.0 + 4.0 * (mark - 4);
        const auto tone = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (dbfs), 48000.0, 96000);
        BroadcastMeter meter;
        meter.prepare (T::ppmBbc, 48000.0, 1);
        feed (meter, tone);
        EXPECT_NEAR (vt::toMeterUnits (T::ppmBbc, meter.levelDbfs (0), -18.0), mark, 0.025) << "mark " << mark;
    }

    for (const auto& traits : vt::broadcastMeterTraits)
        for (const auto reading : { traits.lowest, traits.highest, 0.5 * (traits.lowest + traits.highest) })
            EXPECT_NEAR (vt::toMeterUnits (traits.type, vt::fromMeterUnits (traits.type, reading, -20.0), -20.0), reading, 1e-9)
                << traits.key;
}

TEST (BroadcastMeters, QuasiPeakToneBurstsReadWithinTheStandardsTolerances)
{
    // IEC 60268-10, dynamic response: the reading of a 5 kHz burst below the steady reading of
    // the same tone. Type I (clause 4.5) and Type II (clause 5.6).
    struct Burst { double seconds, dropDb, toleranceDb; };
    const std::vector<Burst> typeOne { { 0.1, 0.0, 0.5 }, { 0.01, -1.0, 0.5 }, { 0.005, -2.0, 0.5 },
                                       { 0.003, -4.0, 1.0 }, { 0.0004, -15.0, 2.0 } };
    const std::vector<Burst> typeTwo { { 0.1, 0.0, 0.5 }, { 0.01, -2.0, 0.5 }, { 0.005, -4.0, 0.5 },
                                       { 0.0015, -9.0, 1.0 }, { 0.0005, -17.0, 2.0 } };

    for (const auto type : { T::ppmDin, T::ppmNordic, T::ppmBbc, T::ppmEbu })
        for (const auto rate : { 44100.0, 48000.0, 96000.0, 384000.0 })
        {
            const auto amplitude = vt::test::dbfsToAmplitude (-10.0);
            const auto steady = highestOver (type, rate, vt::test::sine (5000.0, amplitude, rate, (int) rate));
            const auto& table = (type == T::ppmDin || type == T::ppmNordic) ? typeOne : typeTwo;

            for (const auto& b : table)
            {
                const auto burst = vt::test::sine (5000.0, amplitude, rate, (int) std::lround (b.seconds * rate));
                const auto signal = joined (joined (silence (0.05, rate), burst), silence (0.05, rate));
                const auto drop = highestOver (type, rate, signal) - steady;
                EXPECT_NEAR (drop, b.dropDb, b.toleranceDb) << nameOf (type, rate) << ", " << b.seconds * 1000.0 << " ms burst";
            }
        }
}

TEST (BroadcastMeters, QuasiPeakMetersReturnAtTheirStandardsRates)
{
    // Return time: from the steady reading of a tone, the time after it stops until the
    // reading has fallen by the standard's span. Within 10 % of the published figures.
    struct Case { T type; double spanDb, seconds; };
    constexpr Case cases[] { { T::ppmDin, 20.0, 1.5 }, { T::ppmNordic, 20.0, 1.7 },
                             { T::ppmBbc, 24.0, 2.8 }, { T::ppmEbu, 24.0, 2.8 } };

    for (const auto& c : cases)
        for (const auto rate : rates)
        {
            BroadcastMeter meter;
            meter.prepare (c.type, rate, 1);
            feed (meter, vt::test::sine (1000.0, vt::test::dbfsToAmplitude (-6.0), rate, (int) rate));
            const auto start = meter.levelDbfs (0);
            const auto levels = trace (meter, silence (c.seconds * 1.5, rate));
            const auto reached = std::find_if (levels.begin(), levels.end(), [&] (double l) { return l <= start - c.spanDb; });
            ASSERT_NE (reached, levels.end()) << nameOf (c.type, rate);
            const auto seconds = (double) (reached - levels.begin() + 1) / rate;
            EXPECT_NEAR (seconds, c.seconds, 0.1 * c.seconds) << nameOf (c.type, rate);
            // And it falls evenly in dB: half the span in half the time.
            const auto half = levels[(size_t) (c.seconds / 2.0 * rate)];
            EXPECT_NEAR (half, start - c.spanDb / 2.0, 0.05 * c.spanDb) << nameOf (c.type, rate);
        }
}

TEST (BroadcastMeters, TheVuRisesToNinetyNinePercentIn300MsAndOvershootsByOneToOneAndAHalfPercent)
{
    // IEC 60268-17: a sine at the reference level applied from rest brings the pointer to 99 %
    // of its final deflection in 300 ms (+-10 %), overshooting it by 1 to 1.5 %. The deflection
    // is linear in the rectified mean, the scale in dB.
    for (const auto rate : { 8000.0, 44100.0, 48000.0, 96000.0, 384000.0 })
    {
        BroadcastMeter meter;
        meter.prepare (T::vu, rate, 1);
        // 997 Hz: a tone whose sampling phase drifts, so that its samples' rectified mean is
        // the waveform's even at 8 kHz.
        const auto tone = vt::test::sine (997.0, vt::test::dbfsToAmplitude (-18.0), rate, (int) (2 * rate));
        const auto levels = trace (meter, tone);
        const auto finalDeflection = std::pow (10.0, levels.back() / 20.0);

        const auto deflection = [&] (size_t i) { return std::pow (10.0, levels[i] / 20.0) / finalDeflection; };
        size_t rise = 0;
        while (rise < levels.size() && ! (deflection (rise) >= 0.99))
            ++rise;
        EXPECT_NEAR ((double) (rise + 1) / rate, 0.3, 0.03) << rate << " Hz";

        double highest = 0.0;
        for (size_t i = 0; i < levels.size(); ++i)
            highest = std::max (highest, deflection (i));
        EXPECT_GE (highest, 1.01) << rate << " Hz";
        EXPECT_LE (highest, 1.015) << rate << " Hz";
        EXPECT_NEAR (vt::toMeterUnits (T::vu, levels.back(), -18.0), 0.0, 0.05) << rate << " Hz";
    }
}

TEST (BroadcastMeters, KMetersReadZeroForPinkNoiseAtTheirReference)
{
    // The K-system: pink noise of -20, -14 or -12 dBFS RMS (AES17: full-scale sine 0 dBFS)
    // reads 0 on K-20, K-14 or K-12. Averaged over the windows of 20 s of noise, the readings'
    // power is the noise's.
    for (const auto type : { T::k20, T::k14, T::k12 })
        for (const auto rate : rates)
        {
            const auto reference = type == T::k20 ? -20.0 : type == T::k14 ? -14.0 : -12.0;
            const auto rms = vt::test::dbfsToAmplitude (reference) / std::sqrt (2.0);
            const auto noise = vt::test::pinkNoise (rms, (int) (20 * rate), 31);

            BroadcastMeter meter;
            meter.prepare (type, rate, 1);
            const auto window = (size_t) std::lround (0.6 * rate);
            std::vector<float> first (noise.begin(), noise.begin() + (long) window);
            feed (meter, first);

            // Every window's power, wrapping around the signal's end so each sample counts alike.
            double power = 0.0;
            int windows = 0;
            const auto stride = window;
            for (size_t pos = window; pos + stride <= noise.size(); pos += stride)
            {
                std::vector<float> part (noise.begin() + (long) pos, noise.begin() + (long) (pos + stride));
                feed (meter, part);
                power += std::pow (10.0, meter.levelDbfs (0) / 10.0);
                ++windows;
            }
            const auto meanReading = vt::toMeterUnits (type, 10.0 * std::log10 (power / windows), -18.0);
            EXPECT_NEAR (meanReading, 0.0, 0.1) << nameOf (type, rate);
        }
}

TEST (BroadcastMeters, KMetersIntegrateOver600Ms)
{
    // A tone shorter than the window reads its share of the window's power: 300 ms reads
    // -3.01 dB, 150 ms -6.02 dB; 600 ms and more read the steady level.
    for (const auto rate : rates)
        for (const auto& [seconds, expected] : { std::pair { 0.15, -6.0206 }, { 0.3, -3.0103 }, { 0.6, 0.0 }, { 1.2, 0.0 } })
        {
            const auto tone = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (-20.0), rate, (int) std::lround (seconds * rate));
            const auto highest = highestOver (T::k20, rate, joined (tone, silence (1.0, rate)));
            EXPECT_NEAR (vt::toMeterUnits (T::k20, highest, -18.0), expected, 0.02) << rate << " Hz, " << seconds << " s";
        }
}

TEST (BroadcastMeters, ReadingsDoNotDependOnHowTheInputIsChunked)
{
    const auto signal = joined (vt::test::pinkNoise (0.1, 48000, 7), silence (0.4, 48000.0));

    for (const auto type : allTypes)
    {
        BroadcastMeter whole, pieces;
        whole.prepare (type, 48000.0, 1);
        pieces.prepare (type, 48000.0, 1);
        feed (whole, signal, (int) signal.size());

        for (size_t pos = 0, step = 1; pos < signal.size(); pos += step, step = step * 7 % 1013 + 1)
        {
            const float* channels[] { signal.data() + pos };
            pieces.process (channels, 1, (int) std::min (step, signal.size() - pos));
            pieces.process (channels, 1, 0);
        }

        EXPECT_EQ (whole.levelDbfs (0), pieces.levelDbfs (0)) << vt::traitsOf (type).key;
        EXPECT_EQ (whole.highestDbfs(), pieces.highestDbfs()) << vt::traitsOf (type).key;
    }
}

TEST (BroadcastMeters, ChannelsAreMeasuredApartAndOddSamplesAreSilence)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto loud = vt::test::sine (1000.0, 0.5, 48000.0, 48000);
    auto odd = vt::test::sine (1000.0, 0.05, 48000.0, 48000);
    for (size_t i = 0; i < odd.size(); i += 97)
        odd[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 3 == 0 ? inf : -inf);

    for (const auto type : allTypes)
    {
        BroadcastMeter meter;
        meter.prepare (type, 48000.0, 2);
        const float* channels[] { loud.data(), odd.data() };
        meter.process (channels, 2, (int) loud.size());

        EXPECT_NEAR (meter.levelDbfs (0), 20.0 * std::log10 (0.5), 0.2) << vt::traitsOf (type).key;
        EXPECT_TRUE (std::isfinite (meter.levelDbfs (1))) << vt::traitsOf (type).key;
        EXPECT_NEAR (meter.levelDbfs (1), 20.0 * std::log10 (0.05), 0.3) << vt::traitsOf (type).key;
        EXPECT_EQ (meter.highestDbfs(), meter.highestDbfs (0)) << vt::traitsOf (type).key;
        EXPECT_EQ (meter.levelDbfs (2), -std::numeric_limits<double>::infinity());

        meter.reset();
        EXPECT_EQ (meter.levelDbfs (0), -std::numeric_limits<double>::infinity()) << vt::traitsOf (type).key;
        EXPECT_EQ (meter.highestDbfs(), -std::numeric_limits<double>::infinity()) << vt::traitsOf (type).key;
    }
}

TEST (BroadcastMeters, RatesFrom8kTo384kReadSteadyTonesAlike)
{
    for (const auto rate : { 8000.0, 11025.0, 192000.0, 384000.0 })
        for (const auto type : allTypes)
        {
            const auto tone = vt::test::sine (997.0, vt::test::dbfsToAmplitude (-18.0), rate, (int) (2 * rate));
            BroadcastMeter meter;
            meter.prepare (type, rate, 1);
            feed (meter, tone);
            // 997 Hz at 8 kHz is sampled about 8 times a cycle, but its sampling phase drifts,
            // so over many cycles the samples come as close to its peak as the PPMs need.
            EXPECT_NEAR (meter.levelDbfs (0), -18.0, 0.1) << nameOf (type, rate);
            EXPECT_FALSE (std::isnan (meter.highestDbfs())) << nameOf (type, rate);
        }
}

TEST (BroadcastMeters, ProcessingAndSwitchingAllocateNothing)
{
    BroadcastMeter meter;
    meter.prepare (T::k20, 96000.0, 2);
    const auto signal = vt::test::pinkNoise (0.1, 9600, 3);
    const float* channels[] { signal.data(), signal.data() };

    const vt::test::ScopedAllocationCount allocations;
    for (const auto type : allTypes)
    {
        meter.setType (type);
        meter.process (channels, 2, (int) signal.size());
        meter.reset();
    }
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (BroadcastMeters, NamesAndAlignmentsAreChecked)
{
    for (const auto& traits : vt::broadcastMeterTraits)
    {
        EXPECT_EQ (vt::broadcastMeterNamed (traits.key), traits.type);
        EXPECT_EQ (std::string (traits.field), [&] { std::string f = traits.key; std::replace (f.begin(), f.end(), '-', '_'); return f; }());
    }
    EXPECT_FALSE (vt::broadcastMeterNamed ("ppm"));
    EXPECT_FALSE (vt::broadcastMeterNamed (""));
    EXPECT_EQ (vt::saneAlignment (std::numeric_limits<double>::quiet_NaN()), -18.0);
    EXPECT_EQ (vt::saneAlignment (-1e9), vt::lowestAlignmentDbfs);
    EXPECT_EQ (vt::saneAlignment (3.0), vt::highestAlignmentDbfs);
    EXPECT_EQ (vt::saneAlignment (-20.0), -20.0);
}
