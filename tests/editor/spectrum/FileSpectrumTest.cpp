#include "editor/EditorTestFixture.h"
#include "editor/Colours.h"

#include "support/AllocationCounter.h"
#include "support/ImageProbes.h"
#include "support/LongTermSpectra.h"
#include "support/Repaints.h"

#include <cmath>
#include <memory>
#include <vector>

// The spectrum graph showing an analysed file's long-term spectrum in place of the live one:
// the file's curves follow the settings, and the live analysis goes on underneath untouched.

namespace
{
    using vt::test::anyNear;

    using LongTerm = vt::files::LongTermSpectrum;

    /** A report of a file whose every signal is flat at meanDb, with its highest at highestDb. */
    std::shared_ptr<vt::files::FileReport> flatFile (double rate, std::initializer_list<int> orders, float meanDb, float highestDb)
    {
        auto report = std::make_shared<vt::files::FileReport>();
        report->stream.sampleRate = rate;
        report->spectrum = vt::test::silentLongTerm (rate, orders);

        for (auto& data : report->spectrum.orders)
            for (size_t s = 0; s < LongTerm::signalCount; ++s)
            {
                data.mean[s].assign (data.mean[s].size(), std::pow (10.0f, meanDb / 10.0f));
                data.highest[s].assign (data.highest[s].size(), std::pow (10.0f, highestDb / 10.0f));
            }

        return report;
    }

    bool isTealish (juce::Colour c)
    {
        return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40;
    }

    class FileSpectrum : public vt::testing::EditorFixture
    {
    protected:
        juce::Image renderGraph()
        {
            auto& graph = editor->graph;
            return graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);
        }

        size_t pointCount() const { return editor->shownSpectrum().curves[0].levels.size(); }
    };
}

//==============================================================================
TEST_F (FileSpectrum, TheGraphDrawsTheFileWithItsPeakLineInsteadOfWaiting)
{
    setParameter (vt::ids::slope, 0.0f);   // 0 dB/oct: flat curves lie on one row
    editor->refresh (1.0f / 30.0f);
    ASSERT_EQ (editor->spectrum.filled, 0) << "no live audio yet";
    const auto waiting = renderGraph();

    editor->showFileSpectrum (flatFile (48000.0, { 13 }, -30.0f, -10.0f));
    ASSERT_TRUE (editor->showingFile());
    ASSERT_TRUE (editor->peakHoldButton.getToggleState());

    auto& graph = editor->graph;
    const auto levelY = graph.yFor (-30.0f), peakY = graph.yFor (-10.0f);
    const auto withPeaks = renderGraph();

    for (const int x : { 100, 380, 650 })
    {
        EXPECT_TRUE (anyNear (withPeaks, x, levelY, isTealish)) << "x " << x;
        EXPECT_TRUE (anyNear (withPeaks, x, peakY, isTealish)) << "x " << x;
    }

    // Nothing of "Waiting for audio" in the middle: the muted text is gone.
    const juce::Rectangle<int> centre { withPeaks.getWidth() / 2 - 70, withPeaks.getHeight() / 2 - 8, 140, 16 };
    EXPECT_EQ (vt::test::countPixels (withPeaks, centre, [] (juce::Colour c) { return vt::test::isNear (c, vt::colours::muted, 24); }), 0);

    // Peak hold's button shows and hides the file's highest line.
    editor->peakHoldButton.setToggleState (false, juce::sendNotification);
    const auto withoutPeaks = renderGraph();
    EXPECT_TRUE (anyNear (withoutPeaks, 380, levelY, isTealish));
    EXPECT_FALSE (anyNear (withoutPeaks, 380, peakY, isTealish));

    // A double-click does not erase a file's measured maximum.
    editor->peakHoldButton.setToggleState (true, juce::sendNotification);
    graph.mouseDoubleClick (vt::test::mouseEventAt (graph, { 200.0f, 200.0f }, 2));
    EXPECT_TRUE (anyNear (renderGraph(), 380, peakY, isTealish));

    // Back to live: the picture is the one before, pixel for pixel.
    editor->showLiveSpectrum();
    EXPECT_FALSE (editor->showingFile());
    EXPECT_TRUE (vt::test::samePixels (renderGraph(), waiting));
}

TEST_F (FileSpectrum, TheFileCurvesFollowModeResolutionAndSlope)
{
    // A 32 kHz file long enough for 2^12 and 2^14 points: a tone at 1 kHz on the left, one at
    // 4 kHz on the right, each of power 1 with its highest at +6 dB.
    constexpr double rate = 32000.0;
    auto report = std::make_shared<vt::files::FileReport>();
    report->spectrum = vt::test::silentLongTerm (rate, { 12, 14 });

    for (const auto order : { 12, 14 })
    {
        auto& data = report->spectrum.orders[(size_t) (order - LongTerm::minOrder)];
        data.mean[LongTerm::left][vt::test::binNearest (1000.0, order, rate)] = 1.0f;
        data.highest[LongTerm::left][vt::test::binNearest (1000.0, order, rate)] = 4.0f;
        data.mean[LongTerm::right][vt::test::binNearest (4000.0, order, rate)] = 1.0f;
        data.highest[LongTerm::right][vt::test::binNearest (4000.0, order, rate)] = 4.0f;
    }

    setParameter (vt::ids::mode, 2.0f);        // Left / Right
    setParameter (vt::ids::resolution, 3.0f);  // 2^14
    setParameter (vt::ids::slope, 0.0f);
    setParameter (vt::ids::smoothing, 0.0f);   // off: a point reads its strongest bin
    editor->refresh (1.0f / 30.0f);
    editor->showFileSpectrum (report);

    // The axis ends at the file's Nyquist frequency, and the tones lie at their points on it.
    const auto& view = editor->graphView();
    EXPECT_EQ (view.maxHz, 16000.0f);
    EXPECT_EQ (view.sampleRate, rate);
    EXPECT_EQ (view.order, 14);

    const auto& shown = editor->shownSpectrum();
    ASSERT_EQ (shown.curveCount, 2);
    const auto n = pointCount();
    const auto at1k = vt::testing::pointNearest (1000.0, n, 16000.0);
    const auto at4k = vt::testing::pointNearest (4000.0, n, 16000.0);
    EXPECT_NEAR (shown.curves[0].levels[at1k], 0.0f, 0.05f);
    EXPECT_NEAR (shown.curves[0].peaks[at1k], 6.02f, 0.05f);
    EXPECT_NEAR (shown.curves[1].levels[at4k], 0.0f, 0.05f);
    EXPECT_EQ (shown.curves[0].levels[at4k], vt::Spectrum::floorDb);
    EXPECT_EQ (shown.curves[1].levels[at1k], vt::Spectrum::floorDb);

    // The hover read-out and the footer read the file's curve.
    EXPECT_EQ (&editor->shownLevels(), &shown.curves[0].levels);

    // 2^13 is not in the file: the largest order it has is shown.
    setParameter (vt::ids::resolution, 2.0f);
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (editor->graphView().order, 14);
    setParameter (vt::ids::resolution, 1.0f);
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (editor->graphView().order, 12);

    // Slope tilts the file's curves about 1 kHz: two octaves up at 4 kHz.
    setParameter (vt::ids::slope, 3.0f);   // 6 dB/oct
    editor->refresh (1.0f / 30.0f);
    EXPECT_NEAR (shown.curves[1].levels[at4k], 6.0f * std::log2 (4000.0 / 1000.0), 0.1f);

    // Stereo: one curve.
    setParameter (vt::ids::mode, 0.0f);
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (shown.curveCount, 1);
}

TEST_F (FileSpectrum, ALiveMeasurementGoesOnUnchangedWhileAFileIsShown)
{
    // A second window that never shows a file, fed the same audio, is the reference.
    vt::Processor referenceProcessor;
    referenceProcessor.prepareToPlay (48000.0, 512);
    auto reference = std::make_unique<vt::Editor> (referenceProcessor);
    reference->stopTimer();

    long start = 0;
    const auto tick = [&] (int i, bool interfere)
    {
        // Loud and quiet in turns of six ticks (more than a frame), quiet from tick 18 on, so
        // that at the end the held peaks stand well above the levels.
        const auto amplitude = i < 18 && (i / 6) % 2 == 0 ? 0.8f : 0.05f;
        vt::testing::playSine (processor, 48000.0, 700.0, amplitude, start, 1600);
        start = vt::testing::playSine (referenceProcessor, 48000.0, 700.0, amplitude, start, 1600);
        editor->refresh (1.0f / 30.0f);
        reference->refresh (1.0f / 30.0f);

        if (interfere)
        {
            // What a user does to the file's picture leaves the live one alone.
            auto& graph = editor->graph;
            graph.mouseDoubleClick (vt::test::mouseEventAt (graph, { 200.0f, 200.0f }, 2));
            editor->peakHoldButton.setToggleState (! editor->peakHoldButton.getToggleState(), juce::sendNotification);
            graph.mouseMove (vt::test::mouseEventAt (graph, { 300.0f, 100.0f }));
            setParameter (vt::ids::range, (float) (i % 3));
        }
    };

    for (int i = 0; i < 10; ++i)
        tick (i, false);

    editor->showFileSpectrum (flatFile (44100.0, { 11, 15 }, -40.0f, -20.0f));

    for (int i = 10; i < 20; ++i)
        tick (i, true);

    ASSERT_NE (&editor->shownSpectrum(), &editor->spectrum);
    editor->showLiveSpectrum();
    ASSERT_EQ (&editor->shownSpectrum(), &editor->spectrum);

    for (int i = 20; i < 40; ++i)
        tick (i, false);

    const auto& live = editor->spectrum;
    const auto& expected = reference->spectrum;
    ASSERT_EQ (live.curveCount, expected.curveCount);

    for (size_t c = 0; c < (size_t) live.curveCount; ++c)
    {
        EXPECT_EQ (live.curves[c].levels, expected.curves[c].levels) << "curve " << c;
        EXPECT_EQ (live.curves[c].averages, expected.curves[c].averages) << "curve " << c;
        EXPECT_EQ (live.curves[c].peaks, expected.curves[c].peaks) << "curve " << c;
    }

    // The peaks were held through the file's time: above the levels somewhere.
    EXPECT_GT (*std::max_element (live.curves[0].peaks.begin(), live.curves[0].peaks.end()),
               *std::max_element (live.curves[0].levels.begin(), live.curves[0].levels.end()) + 6.0f);

    vt::test::deleteEditor (reference);
}

TEST_F (FileSpectrum, AWarmTickAllocatesNothingWhileAFileIsShown)
{
    auto image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
    const auto paintWhole = [&]
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    };

    editor->showFileSpectrum (flatFile (96000.0, { 13 }, -30.0f, -12.0f));
    auto& graph = editor->graph;
    graph.mouseMove (vt::test::mouseEventAt (graph, { 250.0f, 100.0f }));

    for (int tick = 0; tick < 3; ++tick)
    {
        tickWithSine();
        paintWhole();
    }

    for (int tick = 0; tick < 3; ++tick)
    {
        const auto x = sine (1600, 0.5f);
        process (x, x);
        const vt::test::ScopedAllocationCount allocations;
        editor->refresh (1.0f / 30.0f);
        EXPECT_EQ (allocations.count(), 0u) << "tick " << tick;
        paintWhole();
    }
}

TEST_F (FileSpectrum, AFileThatCouldNotBeReadLeavesTheLiveSpectrumShown)
{
    auto failed = std::make_shared<vt::files::FileReport>();
    failed->error = "not an audio file";
    editor->showFileSpectrum (failed);
    EXPECT_FALSE (editor->showingFile());

    editor->showFileSpectrum (nullptr);
    EXPECT_FALSE (editor->showingFile());

    // Too short for a frame: the file is shown, with no curve rather than a line on the floor.
    editor->showFileSpectrum (flatFile (48000.0, {}, -30.0f, -10.0f));
    EXPECT_TRUE (editor->showingFile());
    EXPECT_EQ (editor->shownSpectrum().curveCount, 0);
    EXPECT_EQ (vt::test::countPixels (renderGraph(), editor->graph.getLocalBounds(), isTealish), 0);
}
