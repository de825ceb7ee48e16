#include "EditorTestFixture.h"

#include "editor/Colours.h"
#include "editor/spectrum/GraphMaths.h"
#include "support/AllocationCounter.h"
#include "support/Command.h"
#include "support/ImageProbes.h"
#include "support/Repaints.h"
#include "support/Signals.h"
#include "support/Threads.h"
#include "support/WavWriter.h"

#include <fstream>

// The reference in the window: measured from a file, drawn over ours in the spectrum graph
// with the difference, beside our figures in the Loudness and Stereo views; gone without a
// trace once cleared; never touching the heap per tick; and safe when the window closes first.

namespace
{

using vt::testing::EditorFixture;

/** A stereo pink-noise WAV of the given length and level in the scratch folder. */
std::string pinkWav (const std::string& name, double seconds, double rms, int rate = 48000)
{
    const auto path = (vt::test::scratchFolder() / name).string();
    const auto n = (int) (seconds * rate);
    vt::test::writeWav (path, { vt::test::pinkNoise (rms, n, 7), vt::test::pinkNoise (rms, n, 11) }, rate);
    return path;
}

class EditorReference : public EditorFixture
{
protected:
    /** Loads the file as the window's reference and waits for its measurement. */
    void loadAndWait (const std::string& path)
    {
        editor->loadReference (juce::File (path));
        ASSERT_TRUE (vt::test::waitFor ([&] { return ! processor.reference.loading(); }));
        editor->refresh (1.0f / 30.0f);
    }

    juce::Image picture()
    {
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    void tickWithNoise (int tick)
    {
        const auto left = vt::test::pinkNoise (0.1, 1600, 100 + (std::uint32_t) tick);
        process (left, left);
        editor->refresh (1.0f / 30.0f);
    }
};

TEST_F (EditorReference, IsDrawnOverOursAndClearingItLeavesNoTrace)
{
    editor->setSize (1000, 580);

    for (int t = 0; t < 4; ++t)
        tickWithNoise (t);

    // What the window looks like with its audio frozen, before any reference.
    editor->freezeButton.setToggleState (true, juce::dontSendNotification);
    editor->refresh (1.0f / 30.0f);
    const auto before = picture();

    loadAndWait (pinkWav ("reference-pink.wav", 2.0, 0.05));
    ASSERT_TRUE (editor->shown.comparing());
    EXPECT_TRUE (editor->referenceStatus().contains ("reference-pink.wav"));
    const auto with = picture();
    EXPECT_GT (vt::test::countDiffering (before, with, editor->graph.getBounds()), 2000) << "the overlay and the strip";
    EXPECT_GT (vt::test::countDiffering (before, with, { 0, 0, editor->getWidth(), 52 }), 0) << "the header names it";

    // Every view takes it: the Loudness and Stereo views show its figures.
    EXPECT_NE (editor->loudnessView.shownReference(), nullptr);
    EXPECT_NE (editor->stereoView.shownReference(), nullptr);

    editor->clearReference();
    editor->refresh (1.0f / 30.0f);
    EXPECT_FALSE (editor->shown.comparing());
    EXPECT_EQ (editor->loudnessView.shownReference(), nullptr);
    EXPECT_EQ (editor->stereoView.shownReference(), nullptr);
    EXPECT_TRUE (editor->referenceStatus().isEmpty());
    EXPECT_TRUE (vt::test::samePixels (before, picture())) << "cleared, the window is as it was";
}

TEST_F (EditorReference, TheReadOutGivesOursTheReferencesAndTheDifferenceAtTheCursor)
{
    editor->setSize (1000, 580);
    loadAndWait (pinkWav ("reference-readout.wav", 2.0, 0.05));

    for (int t = 0; t < 30; ++t)
        tickWithNoise (t);

    auto& graph = editor->graph;
    const auto x = (float) graph.getWidth() * 0.55f;
    graph.mouseMove (vt::test::mouseEventAt (graph, { x, 100.0f }));
    picture();

    const auto& curves = editor->shown.reference();
    const auto point = vt::readouts::hoverPoint (x, (float) graph.getWidth(), editor->shownLevels(), editor->graphView());
    const auto i = (size_t) point.index;
    const auto range = editor->currentRangeDb();
    const auto text = graph.hoverReadoutText();

    ASSERT_LT (i, curves.difference().size());
    EXPECT_TRUE (text.contains ("long-term " + vt::graph::levelReadout (curves.ours()[i], range))) << text;
    EXPECT_TRUE (text.contains ("ref " + vt::graph::levelReadout (curves.levels()[i], range))) << text;
    EXPECT_TRUE (text.contains ("diff " + vt::graph::differenceReadout (curves.difference()[i]))) << text;
    EXPECT_EQ (editor->footerText(), text) << "the footer reads the same";

    // The difference at the cursor is ours minus the shifted reference, smoothed: near the
    // unsmoothed one for these smooth spectra.
    EXPECT_NEAR (curves.difference()[i], curves.ours()[i] - curves.levels()[i], 3.0);
}

TEST_F (EditorReference, MatchLoudnessMovesTheOverlayByTheLoudnessDifference)
{
    editor->setSize (1000, 580);
    loadAndWait (pinkWav ("reference-match.wav", 3.0, 0.02));

    for (int t = 0; t < 60; ++t)
        tickWithNoise (t);

    // The overlay follows our loudness a few times a second: with the audio stopped, it has
    // caught up within that.
    const auto settle = [&] { for (int t = 0; t < 10; ++t) editor->refresh (1.0f / 30.0f); };
    settle();

    ASSERT_TRUE (processor.comparisonSettings.matchLoudness.load()) << "on by default";
    const auto matched = editor->shown.reference().levels();
    const auto shift = editor->shown.reference().shiftDb();
    const auto ourLufs = vt::readouts::loudnessReadings (processor.loudness).integrated;
    const auto theirLufs = *processor.reference.measurement()->report.integrated.value;
    EXPECT_NEAR (shift, ourLufs - theirLufs, 1e-3);
    EXPECT_GT (std::abs (shift), 3.0f) << "ours is louder than the reference";

    processor.comparisonSettings.matchLoudness = false;
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (editor->shown.reference().shiftDb(), 0.0f) << "the choice takes effect at once";
    settle();
    const auto& unmatched = editor->shown.reference().levels();
    ASSERT_EQ (unmatched.size(), matched.size());
    const auto newShift = editor->shown.reference().shiftDb() - shift;

    for (size_t i = 0; i < matched.size(); i += 17)
        if (matched[i] > vt::comparison::silentDb)
            EXPECT_NEAR (unmatched[i], matched[i] + newShift, 0.05) << i;
}

TEST_F (EditorReference, NothingAllocatesPerTickWithAReferenceShown)
{
    for (const auto& size : { juce::Point<int> (1000, 580), juce::Point<int> (2000, 1200) })
    {
        const auto width = size.x;   // a plain variable: the lambdas below name it
        editor->setSize (width, size.y);
        auto& graph = editor->graph;
        juce::Image graphImage (juce::Image::RGB, graph.getWidth(), graph.getHeight(), true, juce::SoftwareImageType());
        int tick = 0;

        // The graph's paint with the new curves, counted: the most allocations of a few.
        const auto paintGraph = [&]
        {
            juce::Graphics g (graphImage);
            const vt::test::ScopedAllocationCount allocations;
            graph.paintEntireComponent (g, true);
            return allocations.count();
        };

        const auto ticksAndPaints = [&] (int ticks, const char* when, bool warm = true)
        {
            std::size_t most = 0;

            for (int t = 0; t < ticks; ++t, ++tick)
            {
                const auto left = vt::test::pinkNoise (0.1, 1600, 100 + (std::uint32_t) tick);
                process (left, left);
                {
                    const vt::test::ScopedAllocationCount allocations;
                    editor->refresh (1.0f / 30.0f);
                    if (warm)
                        EXPECT_EQ (allocations.count(), 0u) << width << ", " << when << ", tick " << t;
                }
                most = std::max (most, paintGraph());
            }

            return most;
        };

        editor->clearReference();
        ticksAndPaints (4, "warming up", false);
        const auto withoutReference = ticksAndPaints (4, "without a reference");

        loadAndWait (pinkWav ("reference-alloc.wav", 1.0, 0.05));
        ticksAndPaints (4, "warming up with a reference", false);
        // Thirty-six ticks: the reference's texts are looked at again every fifteen.
        const auto withReference = ticksAndPaints (36, "with a reference");

        // Whatever the renderer itself allocates for a paint, the overlay and the difference
        // add nothing to it.
        EXPECT_LE (withReference, withoutReference) << width;

        // Hovering, the paints build the read-out's text; the ticks still allocate nothing.
        graph.mouseMove (vt::test::mouseEventAt (graph, { (float) graph.getWidth() * 0.4f, 100.0f }));
        ticksAndPaints (4, "hovering");
        graph.mouseExit (vt::test::mouseEventAt (graph, { -1.0f, -1.0f }));
    }
}

TEST_F (EditorReference, AReferenceFinishingAfterTheWindowClosedShowsInTheNextOne)
{
    const auto path = pinkWav ("reference-late.wav", 6.0, 0.05);

    // Closed while measuring: the measurement goes on without the window.
    editor->loadReference (juce::File (path));
    ASSERT_TRUE (processor.reference.loading());
    vt::test::deleteEditor (editor);
    ASSERT_TRUE (vt::test::waitFor ([&] { return ! processor.reference.loading(); }));

    openEditor();
    editor->setSize (1000, 580);
    editor->refresh (1.0f / 30.0f);
    EXPECT_TRUE (editor->shown.comparing());
    EXPECT_TRUE (editor->referenceStatus().contains ("reference-late.wav"));
    picture();

    // Closed and opened while measuring another, with prepareToPlay in between.
    editor->loadReference (juce::File (pinkWav ("reference-late-2.wav", 6.0, 0.02)));
    vt::test::deleteEditor (editor);
    processor.prepareToPlay (44100.0, 256);
    openEditor();
    editor->refresh (1.0f / 30.0f);
    picture();
    ASSERT_TRUE (vt::test::waitFor ([&] { return ! processor.reference.loading(); }));
    editor->refresh (1.0f / 30.0f);
    ASSERT_NE (editor->shown.reference().measurement(), nullptr);
    EXPECT_TRUE (editor->shown.reference().measurement()->name.find ("reference-late-2.wav") != std::string::npos);
}

TEST_F (EditorReference, AFileThatCannotBeReadOrIsMissingSaysSoInTheWindow)
{
    const auto bad = (vt::test::scratchFolder() / "reference-not-audio.wav").string();
    {
        std::ofstream out (bad);
        out << "not audio at all";
    }

    editor->loadReference (juce::File (bad));
    ASSERT_TRUE (vt::test::waitFor ([&] { return ! processor.reference.loading(); }));

    for (int t = 0; t < 20; ++t)
        editor->refresh (1.0f / 30.0f);

    EXPECT_FALSE (editor->shown.comparing());
    EXPECT_TRUE (editor->referenceStatus().contains ("could not be read")) << editor->referenceStatus();
    EXPECT_EQ (editor->fileBanner().kind, vt::readouts::FileBanner::Kind::error);

    // A saved state whose reference has gone: restored while the window is open.
    const auto gone = pinkWav ("reference-gone.wav", 1.0, 0.05);
    editor->clearReference();
    processor.reference.load (gone);
    ASSERT_TRUE (vt::test::waitFor ([&] { return ! processor.reference.loading(); }));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    juce::File (gone).deleteFile();
    processor.setStateInformation (state.getData(), (int) state.getSize());

    for (int t = 0; t < 20; ++t)
        editor->refresh (1.0f / 30.0f);

    EXPECT_FALSE (editor->shown.comparing());
    EXPECT_FALSE (editor->referenceStatus().isEmpty());
    EXPECT_EQ (editor->referenceStatus(), juce::String (processor.reference.message()));
}

TEST_F (EditorReference, TheStereoViewMarksTheReferencesBandsAndGivesItsFigures)
{
    editor->setSize (1000, 580);
    editor->viewBox.setSelectedId (vt::views::stereo + 1, juce::sendNotificationSync);

    for (int t = 0; t < 10; ++t)
        tickWithNoise (t);

    const auto bands = vt::StereoView::Layout::forBounds (editor->stereoView.getLocalBounds()).bandsPlot()
                       + editor->stereoView.getPosition();
    const auto isPink = [] (juce::Colour c) { return vt::test::isNear (c, vt::colours::reference, 30); };
    EXPECT_EQ (vt::test::countPixels (picture(), bands, isPink), 0);

    loadAndWait (pinkWav ("reference-stereo.wav", 2.0, 0.05));
    // Each of the 31 bands has a mark for its correlation and one for its width.
    EXPECT_GT (vt::test::countPixels (picture(), bands, isPink), 31 * 2 * 8);

    editor->clearReference();
    editor->refresh (1.0f / 30.0f);
    EXPECT_EQ (vt::test::countPixels (picture(), bands, isPink), 0);
}

TEST (ComparisonSettings, MatchLoudnessIsSavedWithTheStateAndOnWithoutIt)
{
    vt::Processor first;
    EXPECT_TRUE (first.comparisonSettings.matchLoudness.load());

    juce::MemoryBlock defaults;
    first.getStateInformation (defaults);
    EXPECT_FALSE (defaults.toString().contains ("COMPARISON")) << "the defaults add nothing to the state";

    first.comparisonSettings.matchLoudness = false;
    juce::MemoryBlock saved;
    first.getStateInformation (saved);

    vt::Processor second;
    second.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FALSE (second.comparisonSettings.matchLoudness.load());

    second.setStateInformation (defaults.getData(), (int) defaults.getSize());
    EXPECT_TRUE (second.comparisonSettings.matchLoudness.load());
}

} // namespace
