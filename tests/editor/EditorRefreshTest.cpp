#include "EditorTestFixture.h"
#include "support/ImageProbes.h"

#include "editor/spectrum/Refresh.h"
#include "core/Parameters.h"

#include "support/Repaints.h"

namespace
{

using vt::Spectrum;
constexpr float minusInf = -std::numeric_limits<float>::infinity();

class EditorRefresh : public vt::testing::EditorFixture {};

TEST_F (EditorRefresh, ABlockReachesMetersAndRingsAsOneChunk)
{
    // Half silence, half full scale: one chunk of 100 averages differently from two of 50.
    std::vector<float> left (100, 0.0f), right (100, 0.0f);
    std::fill (left.begin() + 50, left.end(), 1.0f);
    std::fill (right.begin() + 50, right.end(), -0.5f);
    process (left, right);

    editor->refresh (1.0f / 30.0f);

    vt::Meters oneChunk;
    oneChunk.update (left.data(), right.data(), 100, 48000.0);
    EXPECT_EQ (editor->meters.meanSquare[0], oneChunk.meanSquare[0]);
    EXPECT_EQ (editor->meters.meanSquare[1], oneChunk.meanSquare[1]);
    EXPECT_EQ (editor->meters.peak[0], oneChunk.peak[0]);

    // Closed form for one 150 ms average step over the chunk's mean of 0.5.
    EXPECT_NEAR (editor->meters.meanSquare[0], (1.0 - std::exp (-100.0 / (0.15 * 48000.0))) * 0.5, 1e-12);

    EXPECT_EQ (editor->spectrum.writeIndex, 100);
    EXPECT_EQ (editor->spectrum.filled, 100);
    EXPECT_TRUE (std::equal (left.begin(), left.end(), editor->spectrum.ringL.begin()));
    EXPECT_TRUE (std::equal (right.begin(), right.end(), editor->spectrum.ringR.begin()));
    EXPECT_EQ (processor.fifo.numReady(), 0);
}

TEST_F (EditorRefresh, AFullFifoIsDrainedAndTheRingsKeepTheNewestSamples)
{
    // 65535 pairs, the most the FIFO holds; each sample is its own index so positions show.
    const int n = vt::StereoFifo::capacity - 1;
    std::vector<float> left ((size_t) n), right ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] = (float) i;
        right[(size_t) i] = (float) -i;
    }

    process (left, right);
    ASSERT_EQ (processor.fifo.numReady(), n);

    editor->refresh (1.0f / 30.0f);

    EXPECT_EQ (processor.fifo.numReady(), 0);
    EXPECT_EQ (editor->spectrum.filled, Spectrum::ringSize);
    EXPECT_EQ (editor->spectrum.writeIndex, n & Spectrum::ringMask);

    // Sample i was written to ring position i mod 32768; the last 32768 survive.
    for (int i = n - Spectrum::ringSize; i < n; ++i)
    {
        ASSERT_EQ (editor->spectrum.ringL[(size_t) (i & Spectrum::ringMask)], (float) i);
        ASSERT_EQ (editor->spectrum.ringR[(size_t) (i & Spectrum::ringMask)], (float) -i);
    }
}

TEST_F (EditorRefresh, RingsWrapAroundAcrossTicks)
{
    Spectrum spectrum;
    spectrum.writeIndex = Spectrum::ringSize - 3;
    spectrum.filled = 5;
    const float left[] { 1, 2, 3, 4, 5, 6, 7 };
    const float right[] { -1, -2, -3, -4, -5, -6, -7 };

    vt::appendToRings (spectrum, left, right, 7);

    EXPECT_EQ (spectrum.writeIndex, 4);
    EXPECT_EQ (spectrum.filled, 12);

    for (int i = 0; i < 7; ++i)
    {
        const auto pos = (size_t) ((Spectrum::ringSize - 3 + i) & Spectrum::ringMask);
        EXPECT_EQ (spectrum.ringL[pos], left[i]);
        EXPECT_EQ (spectrum.ringR[pos], right[i]);
    }
}

TEST_F (EditorRefresh, FreezeStopsTheSpectrumButNotTheMeters)
{
    for (int i = 0; i < 3; ++i)
        tickWithSine (0.25f);

    editor->freezeButton.setToggleState (true, juce::dontSendNotification);
    const auto writeIndex = editor->spectrum.writeIndex;
    const auto filled = editor->spectrum.filled;
    const auto ringL = editor->spectrum.ringL;
    const auto levels = editor->spectrum.curves[0].levels;
    const auto averages = editor->spectrum.curves[0].averages;
    const auto peakBefore = editor->meters.peak[0];
    const auto heldBefore = editor->heldPeak[0];

    for (int i = 0; i < 5; ++i)
        tickWithSine (0.9f);

    EXPECT_EQ (editor->spectrum.writeIndex, writeIndex);
    EXPECT_EQ (editor->spectrum.filled, filled);
    EXPECT_EQ (editor->spectrum.ringL, ringL);
    EXPECT_EQ (editor->spectrum.curves[0].levels, levels);
    EXPECT_EQ (editor->spectrum.curves[0].averages, averages);
    EXPECT_EQ (processor.fifo.numReady(), 0);

    // 0.25 -> 0.9 full scale: the meters and the held peaks follow the louder audio.
    EXPECT_GT (editor->meters.peak[0], peakBefore + 10.0f);
    EXPECT_NEAR (editor->heldPeak[0], 20.0f * std::log10 (0.9f), 0.05f);
    EXPECT_GT (editor->heldPeak[0], heldBefore);

    editor->freezeButton.setToggleState (false, juce::dontSendNotification);
    tickWithSine (0.9f);
    EXPECT_EQ (editor->spectrum.writeIndex, (writeIndex + 1600) & Spectrum::ringMask);
    EXPECT_NE (editor->spectrum.curves[0].averages, averages);
}

TEST_F (EditorRefresh, FreezeOnAndOffWithoutAudioLeavesTheRingsAlone)
{
    tickWithSine();
    const auto ringL = editor->spectrum.ringL;
    const auto writeIndex = editor->spectrum.writeIndex;

    editor->freezeButton.setToggleState (true, juce::dontSendNotification);
    editor->refresh (1.0f / 30.0f);
    editor->freezeButton.setToggleState (false, juce::dontSendNotification);
    editor->refresh (1.0f / 30.0f);

    EXPECT_EQ (editor->spectrum.ringL, ringL);
    EXPECT_EQ (editor->spectrum.writeIndex, writeIndex);
}

TEST_F (EditorRefresh, HeldPeaksReturnOneTickAfterReset)
{
    tickWithSine (0.5f);
    EXPECT_NEAR (editor->heldPeak[0], 20.0f * std::log10 (0.5f), 0.05f);

    editor->resetButton.onClick();
    EXPECT_EQ (editor->heldPeak[0], minusInf);

    // No new audio: the next tick takes the meters' current (decaying) peak.
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (editor->heldPeak[0], editor->meters.peak[0]);
    EXPECT_EQ (editor->heldPeak[1], editor->meters.peak[1]);
}

TEST_F (EditorRefresh, SilentChannelKeepsItsHeldPeakAtMinusInfinity)
{
    const auto x = sine (1600, 0.5f);
    process (x, std::vector<float> (x.size(), 0.0f));
    editor->refresh (1.0f / 30.0f);

    EXPECT_TRUE (std::isfinite (editor->heldPeak[0]));
    EXPECT_EQ (editor->heldPeak[1], minusInf);
}

TEST_F (EditorRefresh, SettingsArriveThroughTheNextSnapshotWithoutRestart)
{
    tickWithSine();
    setParameter (vt::ids::smoothing, 3.0f);
    setParameter (vt::ids::slope, 0.0f);
    setParameter (vt::ids::speed, 3.0f);

    EXPECT_FLOAT_EQ (editor->view.smoothing, 1.0f / 6.0f);   // still the last tick's

    tickWithSine();

    EXPECT_FLOAT_EQ (editor->view.smoothing, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ (editor->view.slope, 0.0f);
    EXPECT_FLOAT_EQ (editor->view.speedMs, 3000.0f);
    EXPECT_TRUE (noneEqual (editor->spectrum.curves[0].averages, -1.0f));
}

TEST_F (EditorRefresh, EmptyFifoStillComputesFromTheRings)
{
    editor->refresh (1.0f / 30.0f);

    EXPECT_EQ (editor->spectrum.filled, 0);
    EXPECT_EQ (editor->meters.peak[0], minusInf);
    EXPECT_EQ (editor->spectrum.curves[0].levels.size(), 380u);
}

TEST_F (EditorRefresh, SamplesFromBeforeAPrepareAreDropped)
{
    const auto stale = sine (1000, 0.9f);
    process (stale, stale);
    processor.prepareToPlay (44100.0, 256);

    const auto fresh = sine (100, 0.1f);
    process (fresh, fresh);
    editor->refresh (1.0f / 30.0f);

    EXPECT_EQ (editor->spectrum.writeIndex, 100);
    EXPECT_EQ (editor->view.sampleRate, 44100.0);
    EXPECT_NEAR (editor->meters.peak[0], 20.0f * std::log10 (0.1f), 0.1f);
}

TEST (RefreshMaths, PointCountIsOnePerTwoPixelsWithAFloorOf64)
{
    const std::pair<int, int> cases[] { { 760, 380 }, { 100, 64 }, { 129, 64 }, { 131, 65 }, { 0, 64 }, { 1760, 880 } };

    for (const auto& [width, points] : cases)
        EXPECT_EQ (vt::spectrumPointCount (width), points) << "width " << width;
}

TEST_F (EditorRefresh, PointCountFollowsTheGraphWidth)
{
    editor->setSize (760, 440);   // graph 520 wide
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (editor->spectrum.curves[0].levels.size(), 260u);
}

TEST (RefreshMaths, TickTimeIsLimitedToOneMillisecondAndHalfASecond)
{
    const std::pair<double, double> cases[] { { -1.0, 0.001 }, { 0.0, 0.001 }, { 0.0009, 0.001 }, { 0.001, 0.001 },
                                              { 1.0 / 30.0, 1.0 / 30.0 }, { 0.5, 0.5 }, { 0.5001, 0.5 }, { 2.0, 0.5 } };

    for (const auto& [seconds, limited] : cases)
        EXPECT_EQ (vt::limitTickSeconds (seconds), limited) << seconds;
}

TEST_F (EditorRefresh, TimerTickAfterALongGapAveragesOverHalfASecondOnly)
{
    // Speed index and time constant in ms; after 5 s without a tick the step must use 0.5 s.
    const std::pair<int, float> speeds[] { { 1, 300.0f }, { 3, 3000.0f } };

    for (const auto& [speedIndex, speedMs] : speeds)
    {
        openEditor();
        setParameter (vt::ids::speed, (float) speedIndex);
        long t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, 0, 16384);
        editor->refresh (1.0f / 30.0f);

        const auto k = vt::testing::pointNearest (1000.0, editor->spectrum.curves[0].averages.size());
        const auto before = editor->spectrum.curves[0].averages[k];
        ASSERT_GT (before, 0.0f);

        // A whole frame of silence: its band power is exactly 0, so the average just decays by
        // a = exp(-dt / speed), and dt must be the limited 0.5 s.
        t = vt::testing::playSine (processor, 48000.0, 1000.0, 0.0f, t, 8192);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor->lastTickMs = start - 5000.0;
        editor->timerCallback();

        EXPECT_GE (editor->lastTickMs, start);
        EXPECT_LE (editor->lastTickMs, juce::Time::getMillisecondCounterHiRes());
        const auto expected = before * std::exp (-500.0f / speedMs);
        EXPECT_NEAR (editor->spectrum.curves[0].averages[k], expected, expected * 1e-5f) << "speed " << speedMs;
    }
}


// 1 kHz at 44.1 kHz, then the host switches to 96 kHz with the window open. Samples of the old
// rate read as the new would put the tone at 1000 x 96000 / 44100 = 2176.9 Hz, and peak hold
// would keep it there.
TEST_F (EditorRefresh, ARateChangeWithTheWindowOpenStartsThePictureOver)
{
    processor.prepareToPlay (44100.0, 441);
    long t = 0;

    for (int tick = 0; tick < 12; ++tick)
    {
        t = vt::testing::playSine (processor, 44100.0, 1000.0, 0.5f, t, 1470, 441);
        editor->refresh (1.0f / 30.0f);
    }

    processor.prepareToPlay (96000.0, 512);
    t = 0;

    for (int tick = 0; tick < 12; ++tick)
    {
        t = vt::testing::playSine (processor, 96000.0, 1000.0, 0.5f, t, 3200);
        editor->refresh (1.0f / 30.0f);
    }

    const auto& peaks = editor->spectrum.curves[0].peaks;
    const auto ghost = vt::testing::pointNearest (2176.9, peaks.size());

    EXPECT_EQ (editor->view.sampleRate, 96000.0);
    EXPECT_GT (peaks[vt::testing::pointNearest (1000.0, peaks.size())], -30.0f);   // the tone at its true place

    for (auto i = ghost - 3; i <= ghost + 3; ++i)
        EXPECT_LT (peaks[i], -80.0f) << "point " << i;
}

// Only the footer's own paint shows the status; a host repaints only what was invalidated, so
// the refresh must invalidate the footer when the FFT size or the rate changes (and need not
// otherwise), and the footer then reads as a window opened with those settings.
TEST_F (EditorRefresh, FooterStatusIsRepaintedWhenTheFftSizeOrTheRateChanges)
{
    auto& recorder = vt::test::RepaintRecorder::installOn (*editor);
    const auto footer = editor->footerArea;
    const auto footerAlone = [] (vt::Editor& e) { return e.createComponentSnapshot (e.footerArea, false, 1.0f); };
    const auto freshFooter = [&] (double rate, int resolutionIndex)
    {
        vt::Processor other;
        other.prepareToPlay (rate, 512);
        auto* resolution = other.apvts.getParameter (vt::ids::resolution);
        resolution->setValueNotifyingHost (resolution->convertTo0to1 ((float) resolutionIndex));
        vt::Editor opened (other);
        opened.stopTimer();
        return footerAlone (opened);
    };

    editor->refresh (1.0f / 30.0f);
    recorder.clear();
    editor->refresh (1.0f / 30.0f);
    EXPECT_FALSE (recorder.areas().intersects (footer)) << "nothing changed";

    struct Change { const char* what; double rate; int resolutionIndex; };
    const Change changes[] { { "Resolution 32768", 48000.0, 4 }, { "rate 96 kHz", 96000.0, 4 },
                             { "Resolution 2048", 96000.0, 0 }, { "rate 22.05 kHz", 22050.0, 0 } };

    for (const auto& change : changes)
    {
        if (change.rate != processor.view().sampleRate)
            processor.prepareToPlay (change.rate, 512);
        else
            setParameter (vt::ids::resolution, (float) change.resolutionIndex);

        recorder.clear();
        editor->refresh (1.0f / 30.0f);

        EXPECT_TRUE (recorder.areas().containsRectangle (footer.reduced (16, 0).removeFromRight (200))) << change.what;
        EXPECT_TRUE (vt::test::samePixels (footerAlone (*editor), freshFooter (change.rate, change.resolutionIndex))) << change.what;
    }
}

// A splice joins audio from two moments inside one frame; its broadband splatter must not be
// recorded by peak hold. A loud low tone, then a quiet high one after (a) Freeze is released,
// (b) the FIFO overflowed while the message thread was blocked. Between the two tones
// (400 Hz .. 3 kHz) no peak may rise: both tones leak far less there than a splice would.
TEST (EditorSplices, NeverReachPeakHold)
{
    enum class Splice { freezeReleased, fifoOverflowed };

    for (const auto splice : { Splice::freezeReleased, Splice::fifoOverflowed })
        for (const double rate : { 44100.0, 96000.0 })
        {
            vt::Processor processor;
            processor.prepareToPlay (rate, 512);
            vt::Editor editor (processor);
            editor.stopTimer();
            const int tickPairs = (int) rate / 30;
            long t = 0;

            const auto ticks = [&] (int count, double hz, float amplitude)
            {
                for (int i = 0; i < count; ++i)
                {
                    t = vt::testing::playSine (processor, rate, hz, amplitude, t, tickPairs);
                    editor.refresh (1.0f / 30.0f);
                }
            };

            ticks (15, 100.0, 0.9f);

            if (splice == Splice::freezeReleased)
            {
                editor.freezeButton.setToggleState (true, juce::dontSendNotification);
                ticks (6, 5000.0, 0.01f);
                editor.freezeButton.setToggleState (false, juce::dontSendNotification);
                ticks (30, 5000.0, 0.01f);
            }
            else
            {
                // Two seconds without a tick: the FIFO keeps the oldest 65535 pairs and drops the rest.
                t = vt::testing::playSine (processor, rate, 100.0, 0.9f, t, 2 * (int) rate);
                ticks (30, 100.0, 0.9f);
            }

            const auto& peaks = editor.spectrum.curves[0].peaks;
            const auto where = std::string (splice == Splice::freezeReleased ? "Freeze" : "overflow") + " at " + std::to_string (rate);

            const auto band = peaks.begin() + (long) vt::testing::pointNearest (400.0, peaks.size());
            const auto bandEnd = peaks.begin() + (long) vt::testing::pointNearest (3000.0, peaks.size()) + 1;
            EXPECT_LT (*std::max_element (band, bandEnd), -90.0f) << where;
        }
}

} // namespace
