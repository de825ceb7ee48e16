/*
 * Feeds generated two-channel signals to vt::Meters::update() and compares the fields it leaves
 * behind with values worked out by hand. A Meters object carries its peak and averages from one
 * call to the next, so the order of feeds within a test is part of its expectation. The helpers
 * cut signals into chunks at a fixed 48 kHz; the test that varies the sample rate brings its own
 * feeding loop. Between them the tests cover settled readings, decay over silence, independence
 * from rate and chunk size, and empty or non-finite input.
 */
#include "analysis/Meters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double rate = 48000.0;
    constexpr int chunk = 1600; // one refresh tick at 48 kHz

    // 1 kHz at 48 kHz: sample 12 of each cycle is exactly 1.0.
    std::vector<float> sine (int count, double phase = 0.0)
    {
        std::vector<float> s ((size_t) count);
        for (int i = 0; i < count; ++i)
            s[(size_t) i] = (float) std::sin (2.0 * pi * 1000.0 * i / rate + phase);
        return s;
    }

    // Takes its argument by value, so the caller's signal keeps its sign.
    std::vector<float> negated (std::vector<float> s)
    {
        for (auto& x : s)
            x = -x;
        return s;
    }

    // Only the length of left bounds the loop, so right must be at least as long, and chunkSize
    // must be positive or the loop never advances. The last chunk is shortened to what remains.
    void feedInChunks (vt::Meters& m, const std::vector<float>& left, const std::vector<float>& right, int chunkSize)
    {
        for (size_t pos = 0; pos < left.size(); pos += (size_t) chunkSize)
        {
            const auto n = std::min ((size_t) chunkSize, left.size() - pos);
            m.update (left.data() + pos, right.data() + pos, (int) n, rate);
        }
    }

    void feedSilence (vt::Meters& m, double seconds, int chunkSize = chunk)
    {
        // Rounding matters for durations that were themselves divided by the rate: 9600 / 48000 s
        // must give 9600 samples again even if the product lands a hair below.
        const std::vector<float> zeros ((size_t) std::lround (seconds * rate), 0.0f);
        feedInChunks (m, zeros, zeros, chunkSize);
    }

    // Two seconds are more than 13 time constants of 150 ms, so the averages are within about two
    // millionths of their final value.
    vt::Meters afterFullScaleSine()
    {
        vt::Meters m;
        const auto s = sine ((int) rate * 2);
        feedInChunks (m, s, s, chunk);
        return m;
    }

    void expectSameFields (const vt::Meters& a, const vt::Meters& b)
    {
        // Comparing bytes is stricter than comparing values: it tells -0 from +0 and accepts
        // infinities only where both sides hold the same one.
        EXPECT_EQ (std::memcmp (a.peak, b.peak, sizeof (a.peak)), 0);
        EXPECT_EQ (std::memcmp (a.rms, b.rms, sizeof (a.rms)), 0);
        EXPECT_EQ (std::memcmp (a.meanSquare, b.meanSquare, sizeof (a.meanSquare)), 0);
        EXPECT_EQ (a.meanProduct, b.meanProduct);
        EXPECT_EQ (a.correlation, b.correlation);
        EXPECT_EQ (a.correlationValid, b.correlationValid);
    }
}

//==============================================================================
TEST (MetersLevels, FullScaleSineSettlesAtZeroPeakAndMinus3RmsWithCorrelationOne)
{
    const auto m = afterFullScaleSine();

    for (int c = 0; c < 2; ++c)
    {
        // An exact comparison works because a chunk of 1600 samples spans 33 full cycles of 48, so
        // each one contains a sample of exactly 1.0, which is 0 dB.
        EXPECT_EQ (m.peak[c], 0.0f);
        EXPECT_NEAR (m.rms[c], -3.0103f, 0.01f);
    }
    EXPECT_TRUE (m.correlationValid);
    EXPECT_NEAR (m.correlation, 1.0f, 1e-5f);
}

TEST (MetersLevels, CorrelationFollowsTheRelationOfTheChannels)
{
    const auto count = (int) rate;
    const std::vector<float> silent ((size_t) count, 0.0f);

    // Quadrature and a silent channel both read 0, and only the valid flag tells them apart: sine
    // times cosine averages out to nothing, whereas with one channel silent there is no relation
    // to measure.
    const struct { const char* name; std::vector<float> left, right; bool valid; float correlation; } cases[] {
        { "identical", sine (count), sine (count), true, 1.0f },
        { "inverted", sine (count), negated (sine (count)), true, -1.0f },
        { "quadrature", sine (count), sine (count, pi / 2), true, 0.0f },
        { "right silent", sine (count), silent, false, 0.0f },
        { "left silent", silent, sine (count), false, 0.0f },
    };

    for (const auto& c : cases)
    {
        vt::Meters m;
        feedInChunks (m, c.left, c.right, chunk);

        EXPECT_EQ (m.correlationValid, c.valid) << c.name;
        EXPECT_NEAR (m.correlation, c.correlation, 0.01f) << c.name;
    }
}

//==============================================================================
TEST (MetersDecay, OverSilencePeakFalls20DbPerSecondAndTheAveragesRunOut)
{
    // Averaged power 0.5 decays with a 150 ms time constant: below 1e-8 (correlation invalid)
    // after 0.15 ln(5e7) = 2.66 s, below 1e-12 (rms -inf) after 0.15 ln(5e11) = 4.04 s.
    auto m = afterFullScaleSine();

    feedSilence (m, 1.0);
    EXPECT_NEAR (m.peak[0], -20.0f, 0.01f);
    // The power falls by a factor of e every 0.15 s, which is 4.34 / 0.15 = 28.95 dB per second,
    // so the reading goes from -3.01 to about -31.96.
    EXPECT_NEAR (m.rms[1], -3.0103 - 10.0 * std::log10 (std::exp (1.0)) / 0.15, 0.01);

    // The feeds add up on the same meter. This one stops just short of the 2.66 s threshold and
    // the next steps just past it, so a change to any duration shifts all the checks after it.
    feedSilence (m, 1.6); // 2.6 s
    EXPECT_TRUE (m.correlationValid);
    feedSilence (m, 0.1); // 2.7 s
    EXPECT_FALSE (m.correlationValid);
    EXPECT_EQ (m.correlation, 0.0f);

    feedSilence (m, 0.3); // 3.0 s
    EXPECT_NEAR (m.peak[1], -60.0f, 0.01f);

    feedSilence (m, 1.0); // 4.0 s
    EXPECT_TRUE (std::isfinite (m.rms[0]));
    feedSilence (m, 0.1); // 4.1 s
    EXPECT_EQ (m.rms[0], -std::numeric_limits<float>::infinity());
    EXPECT_TRUE (std::isfinite (m.peak[0])); // the peak keeps falling without bound
}

// The ballistics are times, not sample counts: at every rate and in chunks of any size, one
// second of a constant +-0.5 leaves the averages at 0.25 (1 - e^(-1 / 0.15)) and t seconds of
// silence after it multiply them by e^(-t / 0.15) and drop the peak from -6.02 dBFS by 20 t dB.
// (The peak falls in single-precision steps, so a sample at a time it drifts a little.)
TEST (MetersDecay, BallisticsAreInSecondsAtEveryRate)
{
    const auto afterTone = 0.25 * (1.0 - std::exp (-1.0 / 0.15));
    const auto halfDb = 20.0 * std::log10 (0.5);

    for (const auto sampleRate : { 8000, 11025, 44100, 96000, 192000 })
    {
        // The first size is a thirtieth of a second in whole samples, e.g. 367 at 11025 Hz. The
        // last does not divide a second evenly, so at 8000 Hz it leaves a shorter chunk of 3904
        // samples.
        for (const auto chunkSize : { sampleRate / 30, 1, 4096 })
        {
            SCOPED_TRACE (std::to_string (sampleRate) + " Hz in chunks of " + std::to_string (chunkSize));
            // Constant inputs make the mean square of any chunk 0.25 and the mean product -0.25,
            // wherever the chunk boundaries fall; a sine would not.
            const std::vector<float> plus ((size_t) sampleRate, 0.5f), minus ((size_t) sampleRate, -0.5f);
            const std::vector<float> zeros ((size_t) sampleRate / 2, 0.0f);
            // Derived from the actual length, because half of 11025 truncates to 5512 samples.
            // Assuming 0.5 s would put the expected average off by about 3e-4, far outside the
            // 1e-9 tolerance.
            const auto silentSeconds = (double) zeros.size() / sampleRate;
            const auto afterSilence = afterTone * std::exp (-silentSeconds / 0.15);

            vt::Meters m;
            const auto feed = [&] (const std::vector<float>& l, const std::vector<float>& r)
            {
                for (size_t pos = 0; pos < l.size(); pos += (size_t) chunkSize)
                    m.update (l.data() + pos, r.data() + pos, (int) std::min ((size_t) chunkSize, l.size() - pos), sampleRate);
            };

            feed (plus, minus);
            EXPECT_NEAR (m.meanSquare[0], afterTone, afterTone * 1e-9);
            EXPECT_NEAR (m.rms[1], 10.0 * std::log10 (afterTone), 0.001);
            EXPECT_NEAR (m.correlation, -1.0f, 1e-6f);
            EXPECT_NEAR (m.peak[0], halfDb, 0.001);

            feed (zeros, zeros);
            EXPECT_NEAR (m.meanSquare[1], afterSilence, afterSilence * 1e-9);
            EXPECT_NEAR (m.rms[0], 10.0 * std::log10 (afterSilence), 0.001);
            EXPECT_NEAR (m.peak[1], halfDb - 20.0 * silentSeconds, 0.1);
        }
    }
}

TEST (MetersDecay, DoesNotDependOnHowSilenceIsChunked)
{
    const int total = 9600;
    const auto start = afterFullScaleSine();

    const int chunkings[] { total, 4800, 1600, 480, 1 };

    for (auto size : chunkings)
    {
        // Each chunking decays its own copy of the same starting state, so the results are
        // comparable.
        auto m = start;
        feedSilence (m, total / rate, size);

        // 9600 samples are 0.2 s, so the factor is e^(-9600 / 7200), about 0.264, and the peak
        // drops by 4 dB.
        const auto expectedFactor = std::exp (-total / (0.15 * rate));
        EXPECT_NEAR (m.meanSquare[0] / start.meanSquare[0], expectedFactor, expectedFactor * 1e-9) << size;
        EXPECT_NEAR (m.meanProduct / start.meanProduct, expectedFactor, expectedFactor * 1e-9) << size;
        EXPECT_NEAR (m.peak[1], start.peak[1] - 20.0 * total / rate, 0.01) << size; // float steps add up
    }
}

//==============================================================================
TEST (MetersInput, EmptyChunkChangesNothing)
{
    const auto before = afterFullScaleSine();
    auto m = before;
    // The sample is not silence and the meter is already settled, so either reading it or applying
    // any decay would show up in the comparison.
    const float sample = 0.5f;

    m.update (&sample, &sample, 0, rate);
    m.update (&sample, &sample, -3, rate);

    expectSameFields (before, m);
}

TEST (MetersInput, NonFiniteSamplesAreMeasuredAsSilence)
{
    auto left = sine (4800);
    // The phase offset makes the channels differ, so the comparison also covers a correlation
    // other than 1.
    auto right = sine (4800, 1.0);
    auto cleanLeft = left, cleanRight = right;

    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity() };

    for (size_t i = 0; i < std::size (bad); ++i)
    {
        // The bad samples sit at different positions in the two channels, so each faces a valid
        // sample on the other side. The reference zeroes only the bad one: discarding the whole
        // pair would change the other channel's average and fail.
        left[100 + i * 1000] = bad[i];
        right[612 + i * 1000] = bad[i];
        cleanLeft[100 + i * 1000] = cleanRight[612 + i * 1000] = 0.0f;
    }

    vt::Meters clean, dirty;
    // Repeating the signal shows that nothing non-finite lingers in the averages, where a single
    // NaN would otherwise persist through later updates.
    for (int tick = 0; tick < 3; ++tick)
    {
        feedInChunks (clean, cleanLeft, cleanRight, chunk);
        feedInChunks (dirty, left, right, chunk);
    }

    EXPECT_TRUE (std::isfinite (dirty.rms[0]) && std::isfinite (dirty.correlation));
    expectSameFields (clean, dirty);
}
