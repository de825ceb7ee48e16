#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"
#include "analysis/LoudnessRange.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

// Maxima, loudness range, pause, reset and history of the loudness meter.

namespace
{
    using vt::test::dbfsToAmplitude;
    constexpr float minusInf = -std::numeric_limits<float>::infinity();

    std::unique_ptr<vt::Loudness> preparedMeter (double sampleRate)
    {
        auto meter = std::make_unique<vt::Loudness>();
        meter->prepare (sampleRate);
        return meter;
    }

    // Stereo 1 kHz sine at the level, both channels alike, fed in blocks of the given size.
    void feedTone (vt::Loudness& meter, double dbfs, double seconds, double sampleRate, int block = 512)
    {
        const auto s = dbfs == -INFINITY ? std::vector<float> ((size_t) std::lround (seconds * sampleRate), 0.0f)
                                         : vt::test::sine (1000.0, dbfsToAmplitude (dbfs), sampleRate, (int) std::lround (seconds * sampleRate));

        for (size_t done = 0; done < s.size(); done += (size_t) block)
            meter.process (s.data() + done, s.data() + done, (int) std::min (s.size() - done, (size_t) block));
    }
}

// EBU Tech 3342: stereo 1 kHz sines, 20 s per level (a stereo sine at -23 dBFS reads -23 LUFS).
TEST (LoudnessRange, Tech3342SteppedSinesReadTheirRange)
{
    const struct { std::vector<double> levels; float lra; double rate; int block; } cases[] {
        { { -20.0, -30.0 }, 10.0f, 48000.0, 512 },   // case 1
        { { -20.0, -15.0 }, 5.0f, 44100.0, 1000 },   // case 2
        { { -40.0, -20.0 }, 20.0f, 96000.0, 64 },    // case 3
        { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0f, 48000.0, 480 },   // case 4: the relative gate drops -50
    };

    for (const auto& c : cases)
    {
        auto meter = preparedMeter (c.rate);

        for (const auto level : c.levels)
            feedTone (*meter, level, 20.0, c.rate, c.block);

        EXPECT_NEAR (vt::loudnessRange (*meter), c.lra, 0.1f) << c.rate;
        EXPECT_NEAR (meter->measuredSeconds.load(), 20.0 * (double) c.levels.size(), 1e-6);
        if (20.0 * (double) c.levels.size() < vt::loudnessRangeSettlingSeconds)
            EXPECT_LT (meter->measuredSeconds.load(), vt::loudnessRangeSettlingSeconds);
    }
}

TEST (LoudnessRange, IsZeroWithoutValuesForSilenceAndForASteadyTone)
{
    auto meter = preparedMeter (48000.0);
    EXPECT_EQ (vt::loudnessRange (*meter), 0.0f);

    feedTone (*meter, -INFINITY, 10.0, 48000.0);
    EXPECT_EQ (vt::loudnessRange (*meter), 0.0f);  // below the absolute gate

    auto steady = preparedMeter (48000.0);
    feedTone (*steady, -23.0, 20.0, 48000.0);
    EXPECT_NEAR (vt::loudnessRange (*steady), 0.0f, 0.1f);
}

// A 400 ms burst reads its level wherever it falls against the 100 ms grid (the 100 ms
// momentary row alone would catch as little as 300 ms of it).
TEST (LoudnessMaxima, BurstReadsItsLevelAtEveryOffsetAgainstTheHopGrid)
{
    for (const auto rate : { 44100.0, 48000.0 })
        for (const auto offsetMs : { 0.0, 13.0, 37.0, 50.0, 77.0 })
        {
            auto meter = preparedMeter (rate);
            feedTone (*meter, -INFINITY, 1.0 + offsetMs / 1000.0, rate, 333);
            feedTone (*meter, -23.0, 0.4, rate, 333);
            feedTone (*meter, -INFINITY, 1.0, rate, 333);

            EXPECT_NEAR (meter->maxMomentary.load(), -23.0f, 0.1f) << rate << " Hz, offset " << offsetMs << " ms";
        }
}

TEST (LoudnessMaxima, ShortTermMaximumFollowsTheLoudestThreeSeconds)
{
    auto meter = preparedMeter (48000.0);
    EXPECT_EQ (meter->maxShortTerm.load(), minusInf);
    EXPECT_EQ (meter->maxMomentary.load(), minusInf);

    feedTone (*meter, -30.0, 5.0, 48000.0);
    feedTone (*meter, -18.0, 5.0, 48000.0);
    feedTone (*meter, -26.0, 5.0, 48000.0);

    EXPECT_NEAR (meter->maxShortTerm.load(), -18.0f, 0.1f);
    EXPECT_NEAR (meter->maxMomentary.load(), -18.0f, 0.1f);
}

TEST (LoudnessPause, ExcludesWhatIsPlayedWhilePausedButMomentaryMoves)
{
    for (const auto block : { 64, 4800, 10000 })
    {
        auto meter = preparedMeter (48000.0);
        feedTone (*meter, -23.0, 10.0, 48000.0, block);

        meter->paused.store (true);
        feedTone (*meter, -10.0, 10.0, 48000.0, block);
        EXPECT_NEAR (meter->momentary.load(), -10.0f, 0.1f);
        EXPECT_NEAR (meter->shortTerm.load(), -10.0f, 0.1f);

        meter->paused.store (false);
        feedTone (*meter, -23.0, 10.0, 48000.0, block);

        EXPECT_NEAR (vt::integratedLoudness (*meter), -23.0f, 0.1f) << block;
        EXPECT_NEAR (meter->maxMomentary.load(), -23.0f, 0.1f) << block;
        EXPECT_NEAR (meter->maxShortTerm.load(), -23.0f, 0.1f) << block;
        EXPECT_NEAR (vt::loudnessRange (*meter), 0.0f, 0.1f) << block;
        EXPECT_NEAR (meter->measuredSeconds.load(), 20.0, 1e-6) << block;
        EXPECT_EQ (meter->history.total(), 200u) << block;
    }
}

TEST (LoudnessReset, ClearsMaximaRangeHistoryAndTime)
{
    auto meter = preparedMeter (48000.0);
    feedTone (*meter, -20.0, 10.0, 48000.0);
    feedTone (*meter, -30.0, 10.0, 48000.0);
    ASSERT_GT (vt::loudnessRange (*meter), 5.0f);

    meter->requestReset();
    feedTone (*meter, -INFINITY, 0.01, 48000.0);

    EXPECT_EQ (meter->maxMomentary.load(), minusInf);
    EXPECT_EQ (meter->maxShortTerm.load(), minusInf);
    EXPECT_EQ (vt::loudnessRange (*meter), 0.0f);
    EXPECT_EQ (vt::integratedLoudness (*meter), minusInf);
    EXPECT_EQ (meter->history.total(), 0u);
    EXPECT_NEAR (meter->measuredSeconds.load(), 0.01, 1e-9);
}

//==============================================================================
TEST (LoudnessHistory, KeepsTheNewestHourInOrderAcrossTheWrap)
{
    auto history = std::make_unique<vt::LoudnessHistory>();
    const auto extra = 5;

    for (int i = 0; i < vt::LoudnessHistory::capacity + extra; ++i)
        history->push ((float) i, (float) -i);

    std::vector<float> m (vt::LoudnessHistory::capacity + 100), s (m.size());

    EXPECT_EQ (history->readNewest (m.data(), s.data(), 10), 10);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ (m[(size_t) i], (float) (vt::LoudnessHistory::capacity + extra - 10 + i));
        EXPECT_EQ (s[(size_t) i], -m[(size_t) i]);
    }

    EXPECT_EQ (history->readNewest (m.data(), s.data(), (int) m.size()), vt::LoudnessHistory::capacity);
    EXPECT_EQ (m[0], (float) extra);

    history->clear();
    EXPECT_EQ (history->readNewest (m.data(), s.data(), (int) m.size()), 0);
}

// A reader racing the writer sees only consecutive entries, never a torn or lapped one. The
// writer laps the reader's copy many times per run; the slot it is writing at the moment the
// copy ends is the one a reader most easily keeps by mistake, so the race is run repeatedly.
TEST (LoudnessHistory, ReaderSeesConsecutiveEntriesWhileTheWriterLapsIt)
{
    for (int run = 0; run < 10; ++run)
    {
        auto history = std::make_unique<vt::LoudnessHistory>();
        std::atomic<bool> done { false };

        std::thread writer ([&]
        {
            for (int i = 0; i < 4 * vt::LoudnessHistory::capacity; ++i)
                history->push ((float) i, (float) i + 0.5f);
            done = true;
        });

        std::vector<float> m (vt::LoudnessHistory::capacity), s (m.size());
        bool ordered = true;

        while (! done.load())
        {
            const auto n = history->readNewest (m.data(), s.data(), (int) m.size());

            for (int i = 0; i < n; ++i)
            {
                ordered = ordered && s[(size_t) i] == m[(size_t) i] + 0.5f;
                if (i > 0)
                    ordered = ordered && m[(size_t) i] == m[(size_t) i - 1] + 1.0f;
            }
        }

        writer.join();
        ASSERT_TRUE (ordered) << "run " << run;
    }
}
