#include "editor/EditorTestFixture.h"

#include "editor/Readouts.h"
#include "editor/spectrogram/SpectrogramMaths.h"
#include "support/AllocationCounter.h"
#include "support/ImageProbes.h"
#include "support/Repaints.h"

#include <cmath>

// The Spectrogram view inside the editor, driven tick by tick as the refresh timer would, and
// looked at in the rendered window.

namespace
{

using vt::views::spectrogram;

class SpectrogramView : public vt::testing::EditorFixture
{
protected:
    /** Opens the editor on the spectrogram with short frames and fast averaging, so that times
        in the picture are sharp: Resolution 2048, Smoothing off, Speed 80 ms. */
    void openSpectrogram (int historyIndex, float scale = 1.0f, int width = 1000, int height = 580)
    {
        setParameter (vt::ids::resolution, 0.0f);
        setParameter (vt::ids::smoothing, 0.0f);
        setParameter (vt::ids::speed, 0.0f);
        processor.spectrogramSettings.history = historyIndex;
        processor.loudnessSettings.view = spectrogram;
        openEditor();

        if (scale != 1.0f)
            editor->setScaleFactor (scale);

        editor->setSize (width, height);
    }

    /** n pairs of a sine at hz and amplitude through the processor in ticks of 1600 pairs (the
        last one shorter), each followed by a refresh. */
    void playTicks (double hz, float amplitude, int n)
    {
        for (int done = 0; done < n;)
        {
            const auto count = std::min (1600, n - done);
            phase = vt::testing::playSine (processor, 48000.0, hz, amplitude, phase, count);
            editor->refresh (1.0f / 30.0f);
            done += count;
        }
    }

    vt::SpectrogramView& view() { return editor->spectrogramView; }

    long phase = 0;
};

struct StepCase
{
    int width, height;
    float scale;
    // The picture in the window's logical pixels, from the layouts: the graph's area is the
    // window less header (56), controls (46) and footer (26), inset 16 x 6, less the meter
    // panel (196) and its gap (12); in the view the controls row (30) and its gap (6) go off
    // the top, then labels 40 at the left, 6 at the top and right, 20 at the bottom.
    int left, top, right, bottom;
    // Device rows of 1 kHz and 4 kHz: top + height (1 - log10 (f / 20) / 3), times the scale.
    float row1k, row4k;
};

// 1000 x 580: picture 56 .. 770 x 150 .. 528 (378 high): 1 kHz at 150 + 378 x 0.433677 = 313.93,
// 4 kHz at 150 + 378 x 0.232990 = 238.07. 1400 x 900: 56 .. 1170 x 150 .. 848 (698 high): 452.71
// and 312.63. At scale 2 every device coordinate doubles: 627.86 and 476.14.
const StepCase stepCases[] {
    { 1000, 580, 1.0f, 56, 150, 770, 528, 313.93f, 238.07f },
    { 1400, 900, 1.0f, 56, 150, 1170, 848, 452.71f, 312.63f },
    { 1000, 580, 2.0f, 56, 150, 770, 528, 627.86f, 476.14f },
};

TEST_F (SpectrogramView, AToneSteppingFrom1kTo4kLandsOnTheHandWorkedRowsAndColumns)
{
    for (const auto& c : stepCases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " at " + juce::String (c.scale));
        phase = 0;
        processor.prepareToPlay (48000.0, 512);
        openSpectrogram (0, c.scale, c.width, c.height);   // 5 s of history

        // 2 s of 1 kHz, then 2 s of 4 kHz, at -6 dB.
        playTicks (1000.0, 0.5f, 96000);
        playTicks (4000.0, 0.5f, 96000);

        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, c.scale);
        vt::test::savePng (image, "spectrogram-step-" + juce::String (c.width) + "-" + juce::String (c.scale));

        const auto s = c.scale;
        const auto top = juce::roundToInt ((float) c.top * s), bottom = juce::roundToInt ((float) c.bottom * s);
        const auto right = juce::roundToInt ((float) c.right * s);
        const auto columns = juce::roundToInt ((float) (c.right - c.left) * s);   // across 5 s
        const auto xForAge = [&] (double seconds) { return right - 1 - (int) std::lround (seconds * columns / 5.0); };
        const auto lit = [] (juce::Colour p) { return p.getGreen() > 150; };

        const auto brightestRow = [&] (int x)
        {
            int best = -1, bestBrightness = -1;

            for (int y = top; y < bottom; ++y)
                if (const auto b = vt::test::brightness (image.getPixelAt (x, y)); b > bestBrightness)
                    best = y, bestBrightness = b;

            return best;
        };

        EXPECT_NEAR ((float) brightestRow (xForAge (3.0)), c.row1k, 2.0f * s);
        EXPECT_NEAR ((float) brightestRow (xForAge (1.0)), c.row4k, 2.0f * s);
        EXPECT_NEAR ((float) brightestRow (xForAge (0.02)), c.row4k, 2.0f * s);   // the newest column

        // Before the first audio (4 s ago) the picture is empty.
        EXPECT_EQ (vt::test::countPixels (image, { xForAge (4.3), top, 1, bottom - top }, lit), 0);

        // Where each tone starts: the oldest lit column of its row, in seconds ago.
        const auto startOf = [&] (float row)
        {
            const auto y = (int) row;

            for (int x = right - columns; x < right; ++x)
                if (lit (image.getPixelAt (x, y)))
                    return (double) (right - 1 - x) * 5.0 / columns;

            return -1.0;
        };

        EXPECT_NEAR (startOf (c.row1k), 4.0, 0.05);
        EXPECT_NEAR (startOf (c.row4k), 2.0, 0.05);
    }
}

TEST_F (SpectrogramView, A30msBurstAcrossAColumnBoundaryShowsInAColumnAtItsLevel)
{
    openSpectrogram (3);   // 60 s: a column is 60 x 48000 / 714 = 4033.6 samples
    const auto perColumn = 60.0 * 48000.0 / view().ring.format().width;
    ASSERT_EQ (view().ring.format().width, 714);

    // The burst's middle on the boundary between columns 15 and 16; the ticks keep their
    // 1600-pair rhythm throughout.
    const auto boundary = (int) std::ceil (16 * perColumn);
    float strongestFrame = -200.0f;
    const auto track = [&] { strongestFrame = std::max (strongestFrame, editor->spectrum.curves[0].levels[
                                 vt::testing::pointNearest (1000.0, editor->spectrum.curves[0].levels.size())]); };

    long played = 0;

    while (played + 1600 <= boundary - 720)
    {
        playTicks (1000.0, 0.0f, 1600);
        played += 1600;
        track();
    }

    // The rest of this tick in silence, the burst, silence to the tick's end: one stream.
    const int before = boundary - 720 - (int) played;
    phase = vt::testing::playSine (processor, 48000.0, 1000.0, 0.0f, phase, before);
    phase = vt::testing::playSine (processor, 48000.0, 1000.0, 0.5f, phase, 1440);
    const int rest = 3200 - before - 1440;
    phase = vt::testing::playSine (processor, 48000.0, 1000.0, 0.0f, phase, rest);
    editor->refresh (1.0f / 30.0f);   // a tick of 3200 pairs, as a late timer brings
    track();

    for (int i = 0; i < 20; ++i)
    {
        playTicks (1000.0, 0.0f, 1600);
        track();
    }

    ASSERT_GT (strongestFrame, -20.0f);   // the frames saw it

    float strongest = -200.0f;
    int columnsAtIt = 0;
    const auto& format = view().ring.format();

    for (int x = 0; x < format.width; ++x)
    {
        float columnMax = -200.0f;

        for (int y = 0; y < format.height; ++y)
            columnMax = std::max (columnMax, vt::spectrogram::levelForCode (view().ring.codeAt (x, y)));

        strongest = std::max (strongest, columnMax);
        columnsAtIt += columnMax > strongestFrame - 0.02f ? 1 : 0;
    }

    EXPECT_NEAR (strongest, strongestFrame, 0.02f);
    EXPECT_GE (columnsAtIt, 1);
}

TEST_F (SpectrogramView, FreezeKeepsThePictureResetAndChangesStartItOver)
{
    openSpectrogram (0);   // 5 s: 714 / 5 = 142.8 columns a second
    playTicks (1000.0, 0.5f, 48000);
    auto& ring = view().ring;
    const auto columns = ring.columnCount();
    ASSERT_GT (columns, 100);
    const auto picture = ring.image().createCopy();

    // Freeze: the picture stays, and the read-out still reads it.
    editor->freezeButton.setToggleState (true, juce::dontSendNotification);
    playTicks (4000.0, 0.5f, 16000);
    EXPECT_EQ (ring.columnCount(), columns);
    EXPECT_TRUE (vt::test::samePixels (ring.image(), picture));

    const auto area = vt::SpectrogramView::Layout::forBounds (view().getLocalBounds()).picture.toFloat();
    const auto y1k = area.getY() + vt::spectrogram::yForFrequency (1000.0, area.getHeight(), 20.0, 20000.0);
    view().setHover ({ area.getRight() - 2.0f, y1k });
    EXPECT_TRUE (view().readout().contains (" dB")) << view().readout();
    EXPECT_TRUE (view().readout().contains ("kHz")) << view().readout();
    EXPECT_EQ (editor->footerText(), view().readout());
    view().setHover ({ -1.0f, -1.0f });
    EXPECT_EQ (editor->footerText(), vt::readouts::spectrogramFooterHint);

    // The spectrum's Range leaves the spectrogram's colours alone; its own top recolours the
    // frozen picture, and its levels stay.
    const auto codeBefore = ring.codeAt (713, (int) (y1k - area.getY()));
    setParameter (vt::ids::range, 0.0f);   // 60 dB
    playTicks (4000.0, 0.5f, 1600);
    EXPECT_TRUE (vt::test::samePixels (ring.image(), picture));
    view().topBox.setSelectedId (1, juce::sendNotificationSync);   // 0 dB
    EXPECT_EQ (processor.spectrogramSettings.top(), 0.0f);
    playTicks (4000.0, 0.5f, 1600);
    EXPECT_FALSE (vt::test::samePixels (ring.image(), picture));
    EXPECT_EQ (ring.codeAt (713, (int) (y1k - area.getY())), codeBefore);
    EXPECT_EQ (ring.columnCount(), columns);
    editor->freezeButton.setToggleState (false, juce::dontSendNotification);

    // Going on, the third of a second that went by frozen is an empty gap: every column keeps
    // its true age. 1 s of tone after it, so the gap lies 1 .. 1.33 s ago.
    playTicks (1000.0, 0.5f, 48000);
    const auto width = ring.format().width;
    const auto xAt = [&] (double age) { return width - 1 - (int) std::lround (age * width / 5.0); };
    const auto row = (int) vt::spectrogram::yForFrequency (1000.0, (float) ring.format().height, 20.0, 20000.0);
    EXPECT_NE (ring.codeAt (xAt (0.5), row), vt::spectrogram::noLevel);
    EXPECT_EQ (ring.codeAt (xAt (1.17), row), vt::spectrogram::noLevel);
    EXPECT_NE (ring.codeAt (xAt (1.6), row), vt::spectrogram::noLevel);

    const auto restarted = [&] { return ring.columnCount() < columns / 4; };

    // Reset and a double-click clear it.
    editor->resetButton.onClick();
    EXPECT_EQ (ring.columnCount(), 0);
    playTicks (1000.0, 0.5f, 48000);
    view().mouseDoubleClick (vt::test::mouseEventAt (view(), area.getCentre()));
    EXPECT_EQ (ring.columnCount(), 0);

    // A new rate, FFT size, history or size starts it over; the old columns are gone.
    const std::function<void()> changes[] {
        [&] { processor.prepareToPlay (44100.0, 512); },
        [&] { setParameter (vt::ids::resolution, 3.0f); },
        [&] { editor->setSize (1200, 700); },
        [&] { view().historyBox.setSelectedId (3, juce::sendNotificationSync); },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        playTicks (1000.0, 0.5f, 48000);
        ASSERT_GT (ring.columnCount(), columns / 4) << i;
        changes[i]();
        playTicks (1000.0, 0.5f, 1600);
        EXPECT_TRUE (restarted()) << i;
        EXPECT_EQ (ring.codeAt (ring.format().width / 2, ring.format().height / 2), vt::spectrogram::noLevel) << i;
    }

    EXPECT_EQ (processor.spectrogramSettings.history.load(), 2);
}

TEST_F (SpectrogramView, TheEditorReopensOnTheViewWithItsSettingsAndTheSpectrumViewRecordsNothing)
{
    // The default window shows the spectrum; the spectrogram stays hidden and idle.
    for (int i = 0; i < 10; ++i)
        tickWithSine();

    EXPECT_EQ (editor->viewBox.getText(), "Spectrum");
    EXPECT_FALSE (view().isVisible());
    EXPECT_EQ (view().ring.columnCount(), 0);

    editor->viewBox.setSelectedId (spectrogram + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.loudnessSettings.view.load(), spectrogram);
    EXPECT_TRUE (view().isVisible());
    EXPECT_FALSE (editor->graph.isVisible());
    EXPECT_EQ (view().getBounds(), editor->graph.getBounds());
    view().historyBox.setSelectedId (4, juce::sendNotificationSync);
    // Magma first, as the default, then the teal palette and grey; the box stores each map's
    // own value, not its place.
    ASSERT_EQ (view().coloursBox.getNumItems(), 3);
    EXPECT_EQ (view().coloursBox.getText(), "Magma");
    EXPECT_EQ (view().coloursBox.getItemText (1), "Teal");
    EXPECT_EQ (view().topBox.getText(), "Top -20 dB");
    EXPECT_EQ (view().spanBox.getText(), "Span 70 dB");
    view().coloursBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.spectrogramSettings.colours.load(), (int) vt::SpectrogramColours::palette);
    view().coloursBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.spectrogramSettings.colours.load(), (int) vt::SpectrogramColours::grey);
    view().curveBox.setSelectedId (2, juce::sendNotificationSync);
    view().topBox.setSelectedId (4, juce::sendNotificationSync);
    view().spanBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.spectrogramSettings.floor(), -80.0f);

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    vt::Processor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());

    vt::Editor reopened (restored);
    reopened.stopTimer();
    EXPECT_EQ (reopened.viewBox.getText(), "Spectrogram");
    EXPECT_TRUE (reopened.spectrogramView.isVisible());
    EXPECT_EQ (reopened.spectrogramView.historyBox.getText(), "60 s");
    EXPECT_EQ (reopened.spectrogramView.coloursBox.getText(), "Grey");
    EXPECT_EQ (reopened.spectrogramView.curveBox.getSelectedId(), 2);
    EXPECT_EQ (reopened.spectrogramView.topBox.getText(), "Top -30 dB");
    EXPECT_EQ (reopened.spectrogramView.spanBox.getText(), "Span 50 dB");
    restored.editorBeingDeleted (&reopened);
}

TEST_F (SpectrogramView, TheSecondCurveIsShownInMidSideWhenChosen)
{
    // Left only: mid and side are equal, each half the channel; in Left / Right the right
    // curve is silent.
    setParameter (vt::ids::mode, 2.0f);
    openSpectrogram (0);
    processor.spectrogramSettings.curve = 1;   // Right

    for (int i = 0; i < 30; ++i)
    {
        const auto x = sine (1600, 0.5f);
        process (x, std::vector<float> (1600, 0.0f));
        editor->refresh (1.0f / 30.0f);
    }

    const auto& format = view().ring.format();
    const auto row = (int) vt::spectrogram::yForFrequency (1000.0, (float) format.height, 20.0, 20000.0);
    EXPECT_LT (vt::spectrogram::levelForCode (view().ring.codeAt (format.width - 1, row)), -100.0f);

    processor.spectrogramSettings.curve = 0;   // Left
    tickWithSine (0.0f);
    EXPECT_GT (vt::spectrogram::levelForCode (view().ring.codeAt (format.width - 1, row)), -20.0f);
}

TEST_F (SpectrogramView, AWarmTickAllocatesNothingWithOrWithoutTheMouseOverIt)
{
    openSpectrogram (1, 1.0f, 2000, 1200);
    juce::Image image (juce::Image::ARGB, 2000, 1200, true, juce::SoftwareImageType());
    const auto paint = [&] { juce::Graphics g (image); editor->paintEntireComponent (g, true); };

    for (int i = 0; i < 3; ++i)
    {
        playTicks (1000.0, 0.5f, 1600);
        paint();
    }

    // Three warm ticks, each counted alone; a paint after each when asked.
    const auto ticksAllocateNothing = [&] (const char* when, bool paintAfter)
    {
        for (int i = 0; i < 3; ++i)
        {
            const auto x = sine (1600, 0.5f);
            process (x, x);
            const vt::test::ScopedAllocationCount allocations;
            editor->refresh (1.0f / 30.0f);
            EXPECT_EQ (allocations.count(), 0u) << "tick " << i << when;

            if (paintAfter)
                paint();
        }
    };

    ticksAllocateNothing ("", false);

    // The mouse over a part of the picture that stays the same: the read-out is not rebuilt.
    const auto area = vt::SpectrogramView::Layout::forBounds (view().getLocalBounds()).picture.toFloat();
    view().setHover ({ area.getX() + 3.0f, area.getY() + 3.0f });
    paint();

    ticksAllocateNothing (", hovering", true);
}

} // namespace
