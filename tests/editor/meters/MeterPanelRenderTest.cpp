/*
 * Checks what the meter panel paints by setting levels, held peaks, correlation and loudness,
 * taking a snapshot and testing single pixels or counting coloured ones. The fixture supplies the
 * processor, the editor and its panel, and asks the layout functions for probe positions, so the
 * tests follow the layout instead of fixed coordinates. Levels and correlation are written into
 * the editor, while loudness goes into the processor and is picked up when the panel paints.
 * Values must therefore be set before render(), and layout() must be called again after a resize.
 */
#include "editor/Editor.h"
#include "editor/Colours.h"
#include "editor/meters/MeterMaths.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Renders the meter panel of a real editor into images (no window) and probes pixels at the
// places the layout fixes. Meter values are written directly, so the pictures are exact.

namespace
{
    using vt::test::brightness;
    using vt::test::countPixels;
    using vt::test::isNear;
    using vt::test::savePng;

    // The background of both the level bars and the correlation bar; a probe near it means nothing
    // was painted there.
    const juce::Colour track { 0xff0a1014 };

    // These tests compare channels instead of exact colours, because translucent fills and
    // smoothed text edges blend with what lies beneath. Greys fail all of them, having equal
    // channels. Reddish and amberish can both hold for an orange, but tealish excludes the other
    // two.
    bool isReddish (juce::Colour c)  { return c.getRed() > c.getGreen() + 40 && c.getRed() > c.getBlue() + 40; }
    bool isTealish (juce::Colour c)  { return c.getGreen() > c.getRed() + 40 && c.getBlue() > c.getRed() + 30; }
    bool isAmberish (juce::Colour c) { return c.getRed() > c.getBlue() + 60 && c.getGreen() > c.getBlue() + 25; }
    bool isAccent (juce::Colour c)   { return isReddish (c) || isTealish (c) || isAmberish (c); }

    // GoogleTest builds a new fixture for each test, so values written in one test don't reach the
    // next.
    class MeterPanelRender : public ::testing::Test
    {
    protected:
        // Must stay declared before the editor, which is built from it: members are constructed in
        // this order and destroyed in reverse.
        vt::Processor processor;
        vt::Editor editor { processor };
        vt::Editor::MeterPanel& panel = editor.meterPanel;

        // Worked out from the current bounds on each call, so it stays right after setSize.
        vt::meter::Layout layout() const { return vt::meter::layoutFor (panel.getLocalBounds().toFloat()); }

        float levelY (float dB) const
        {
            const auto l = layout();
            return vt::meter::levelY (dB, l.barTop, l.barHeight);
        }

        juce::Image render (const juce::String& pngName = {})
        {
            // At scale 1 an image pixel equals a layout unit, so layout coordinates can be used
            // directly for probing.
            auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

            if (pngName.isNotEmpty())
                savePng (image, pngName);

            return image;
        }


        /** Fills the loudness histogram with blocks of one loudness, as the meter would. */
        void addBlocks (float lufs, std::uint32_t count)
        {
            // Bins are 0.1 LU wide and start at -70, so -23 goes to bin 470. The loudness must not
            // be below -70, since that would give a negative index.
            const auto bin = (size_t) std::floor ((lufs + 70.0f) * 10.0f);
            // Inverts loudness = -0.691 + 10 * log10 (mean square); -23 gives about 0.00588.
            const auto meanSquare = std::pow (10.0, ((double) lufs + 0.691) / 10.0);
            auto& loudness = processor.loudness;
            // Count and energy must grow together, because the bin's mean energy is their
            // quotient.
            loudness.histCount[bin].store (loudness.histCount[bin].load() + count);
            loudness.histEnergy[bin].store (loudness.histEnergy[bin].load() + meanSquare * count);
        }
    };
}

TEST_F (MeterPanelRender, HasItsAccessibleTitleAndDefaultSize)
{
    EXPECT_EQ (panel.getTitle(), "Level, loudness and correlation meters");
    EXPECT_TRUE (panel.getDescription().isEmpty());
    // The pixel distances worked out in the tests below assume this default size.
    EXPECT_EQ (panel.getWidth(), 196);
    EXPECT_EQ (panel.getHeight(), 440);
}

TEST_F (MeterPanelRender, AtRestShowsEmptyBarsWithHeldLinesAtTheBottom)
{
    const auto image = render ("meters-at-rest");
    const auto l = layout();
    const auto barBottom = l.barTop + l.barHeight;

    for (const auto& bar : l.bars)
    {
        const auto x = (int) bar.getCentreX();
        EXPECT_TRUE (isNear (image.getPixelAt (x, (int) bar.getCentreY()), track, 2));
        // With nothing held the line rests at the bottom of the scale rather than vanishing.
        EXPECT_TRUE (isNear (image.getPixelAt (x, (int) barBottom), vt::colours::text, 40));
    }

    // Correlation: only its track and the centre line, no marker.
    const auto bar = l.correlationBar.toNearestInt();
    // 20 px from the left edge is well clear of the centre line, which lies 84 px in.
    EXPECT_TRUE (isNear (image.getPixelAt (bar.getX() + 20, bar.getCentreY()), track, 2));
    const auto centreX = (int) (l.correlationBar.getX() + l.correlationBar.getWidth() / 2.0f);
    EXPECT_GT (brightness (image.getPixelAt (centreX, bar.getCentreY())),
               brightness (image.getPixelAt (centreX + 3, bar.getCentreY())) + 30);
    // Two extra rows above and below are searched, so a marker taller than the bar would be found
    // as well.
    EXPECT_EQ (countPixels (image, bar.expanded (0, 2), isAccent), 0);

    // The read-outs ("-inf", "--") are drawn in their rows; nothing is red or amber anywhere
    // except the integrated loudness row, which is amber even when it shows "--".
    EXPECT_EQ (countPixels (image, l.peakRow.toNearestInt(), isReddish), 0);
    EXPECT_GT (countPixels (image, l.integratedRow.toNearestInt(), isAmberish), 5);
    // Only the right 40 px are searched, to find the value rather than anything drawn at the left
    // of the row.
    EXPECT_GT (countPixels (image, l.peakRow.toNearestInt().removeFromRight (40),
                            [] (juce::Colour c) { return isNear (c, vt::colours::text, 60); }), 3);
}

TEST_F (MeterPanelRender, BarsShowPeakTranslucentOverRmsSolidAndTheHeldLine)
{
    // The three levels differ so that each layer has a stretch of its own: held line at -3,
    // translucent peak from -6 down, solid RMS from -27 down.
    editor.meters.peak[0] = -6.0f;
    editor.meters.rms[0] = -27.0f;
    editor.heldPeak[0] = -3.0f;
    editor.meters.peak[1] = 10.0f;   // above the scale: fills to the top
    editor.meters.rms[1] = 10.0f;
    editor.heldPeak[1] = 10.0f;
    const auto image = render ("meters-levels");
    const auto l = layout();
    const auto x = (int) l.bars[0].getCentreX();

    // About 3 px below the held line and 3 px above the peak fill, so neither touches this probe.
    const auto aboveFills = image.getPixelAt (x, (int) levelY (-4.5f));
    const auto peakOnly = image.getPixelAt (x, (int) levelY (-16.0f));
    const auto solid = image.getPixelAt (x, (int) levelY (-40.0f));

    EXPECT_TRUE (isNear (aboveFills, track, 2));
    EXPECT_GT (brightness (peakOnly), brightness (track) + 40);
    EXPECT_GT (brightness (solid), brightness (peakOnly) + 60);
    EXPECT_TRUE (isNear (solid, vt::colours::teal, 10));        // teal from -30 down
    EXPECT_TRUE (isNear (image.getPixelAt (x, (int) std::lround (levelY (-3.0f))), vt::colours::text, 40));

    // The RMS edge lies at the middle of the 66 dB scale for -27 dBFS.
    const auto edge = l.barTop + l.barHeight / 2.0f;
    // Probing 2 px to either side avoids the row where the edge itself may be blended.
    EXPECT_GT (brightness (image.getPixelAt (x, (int) edge + 2)), brightness (image.getPixelAt (x, (int) edge - 2)) + 60);

    // Right bar: full to its top, red above 0 dBFS.
    const auto xr = (int) l.bars[1].getCentreX();
    // 4 px below the top is about +4.2 dB, inside the red part and clear of the held line at the
    // top.
    EXPECT_TRUE (isReddish (image.getPixelAt (xr, (int) l.barTop + 4)));
    EXPECT_TRUE (isNear (image.getPixelAt (xr, (int) levelY (-45.0f)), vt::colours::teal, 10));

    // The held peak above -0.1 dBFS turns the Peak read-out red.
    EXPECT_GT (countPixels (image, l.peakRow.toNearestInt(), isReddish), 5);
}

TEST_F (MeterPanelRender, AClickClearsOnlyTheHeldPeaks)
{
    editor.heldPeak[0] = -3.0f;
    editor.heldPeak[1] = -1.0f;
    editor.meters.peak[0] = -5.0f;
    editor.meters.rms[0] = -12.0f;

    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand and passed straight to the panel, so no window or message loop is
    // involved.
    const juce::MouseEvent click { juce::Desktop::getInstance().getMainMouseSource(), { 50.0f, 50.0f }, {},
                                   0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now, { 50.0f, 50.0f }, now, 1, false };
    panel.mouseDown (click);

    EXPECT_EQ (editor.heldPeak[0], -std::numeric_limits<float>::infinity());
    EXPECT_EQ (editor.heldPeak[1], -std::numeric_limits<float>::infinity());
    // The live levels must survive the click exactly; only the held values go back to minus
    // infinity.
    EXPECT_EQ (editor.meters.peak[0], -5.0f);
    EXPECT_EQ (editor.meters.rms[0], -12.0f);

    const auto image = render();
    const auto l = layout();
    // The right bar is probed because no peak or RMS was set for it, so the reset line stands
    // alone at the bottom.
    EXPECT_TRUE (isNear (image.getPixelAt ((int) l.bars[1].getCentreX(), (int) (l.barTop + l.barHeight)),
                         vt::colours::text, 40));
}

TEST_F (MeterPanelRender, CorrelationMarkerAndFillFollowTheValue)
{
    const auto l = layout();
    const auto bar = l.correlationBar;
    const auto y = (int) bar.getCentreY();
    // Without this flag no marker is drawn, whatever the value.
    editor.meters.correlationValid = true;

    struct Case { float value; bool (*colour) (juce::Colour); };
    // Includes the values at the colour limits, 0 and 0.3, and one just below zero, so the painted
    // colour is checked against the same bands as correlationColour.
    const Case cases[] { { 1.0f, isTealish }, { -1.0f, isReddish }, { 0.0f, isAmberish },
                         { 0.3f, isTealish }, { -0.01f, isReddish }, { -0.5f, isReddish } };

    for (const auto& c : cases)
    {
        editor.meters.correlation = c.value;
        const auto image = render ("meters-correlation-" + juce::String (c.value, 2));
        const auto markerX = vt::meter::correlationX (c.value, bar.getX(), bar.getWidth());
        // At 1.0 the marker's x is the right edge, 182, one past the bar's last pixel, so the
        // probe is pulled back to 181.
        const auto probeX = juce::jlimit ((int) bar.getX(), (int) bar.getRight() - 1, (int) markerX);

        EXPECT_TRUE (c.colour (image.getPixelAt (probeX, y))) << c.value;
    }

    // The translucent fill spans from the centre to the marker, and not beyond.
    editor.meters.correlation = -0.5f;
    const auto image = render();
    // The marker for -0.5 is at 56 and the centre at 98. The probe at 77 lies between them, and
    // the one at 35 lies beyond the marker.
    const auto fillX = (int) vt::meter::correlationX (-0.25f, bar.getX(), bar.getWidth());
    const auto outsideX = (int) vt::meter::correlationX (-0.75f, bar.getX(), bar.getWidth());
    EXPECT_TRUE (isReddish (image.getPixelAt (fillX, y)));
    EXPECT_TRUE (isNear (image.getPixelAt (outsideX, y), track, 2));
}

TEST_F (MeterPanelRender, EachLoudnessValueReachesItsOwnRow)
{
    const auto l = layout();
    // The order gives the indices used below: 0 momentary, 1 short-term, 2 integrated.
    const juce::Rectangle<int> rows[] { l.momentaryRow.toNearestInt(), l.shortTermRow.toNearestInt(),
                                        l.integratedRow.toNearestInt() };
    const auto atRest = render();
    auto before = atRest;

    // Lists the rows in which at least one pixel differs from `before`. It captures by reference,
    // so assigning `before` between steps changes what the next call compares with. Each row is
    // reported once, in ascending order, as the scan of a row stops at its first difference.
    const auto changedRows = [&] (const juce::Image& after)
    {
        std::vector<int> changed;

        for (int i = 0; i < 3; ++i)
            for (int y = rows[i].getY(); y < rows[i].getBottom() && (changed.empty() || changed.back() != i); ++y)
                for (int x = rows[i].getX(); x < rows[i].getRight(); ++x)
                    if (after.getPixelAt (x, y) != before.getPixelAt (x, y))
                    {
                        changed.push_back (i);
                        break;
                    }

        return changed;
    };

    processor.loudness.momentary.store (-18.0f);
    auto after = render();
    EXPECT_EQ (changedRows (after), std::vector<int> { 0 });
    // Moving the baseline on after each step makes the next comparison show only the newest
    // change.
    before = after;

    processor.loudness.shortTerm.store (-19.0f);
    after = render();
    EXPECT_EQ (changedRows (after), std::vector<int> { 1 });
    before = after;

    // Blocks in the histogram are integrated at the next paint.
    addBlocks (-23.0f, 10);
    after = render ("meters-loudness");
    EXPECT_EQ (changedRows (after), std::vector<int> { 2 });
    before = after;

    // A loudness at the absolute gate reads "--" again, exactly as before any measurement.
    processor.loudness.momentary.store (-70.0f);
    after = render();
    // Compares with the very first picture. The other two rows still hold values and differ, so
    // only row 0 must be absent; as indices ascend, looking at the front is enough.
    before = atRest;
    EXPECT_TRUE (changedRows (after).empty() || changedRows (after).front() != 0);
}

TEST_F (MeterPanelRender, AShortPanelKeepsLevelAndLoudnessAndCollapsesCorrelation)
{
    // Resized before anything is drawn or measured, since render() and layout() both read the
    // panel's bounds.
    panel.setSize (196, 300);
    editor.meters.correlationValid = true;
    editor.meters.correlation = 0.8f;
    editor.meters.rms[0] = editor.meters.rms[1] = -18.0f;
    editor.meters.peak[0] = editor.meters.peak[1] = -9.0f;
    editor.heldPeak[0] = editor.heldPeak[1] = -6.0f;
    processor.loudness.momentary.store (-16.2f);
    processor.loudness.shortTerm.store (-17.5f);
    addBlocks (-23.0f, 20);

    const auto image = render ("meters-300");
    const auto l = layout();

    EXPECT_GT (countPixels (image, l.integratedRow.toNearestInt(), isAmberish), 20);
    // -40 lies below both the RMS level of -18 and the start of teal at -30, so it shows the solid
    // fill.
    EXPECT_TRUE (isTealish (image.getPixelAt ((int) l.bars[0].getCentreX(), (int) levelY (-40.0f))));

    // No correlation track: the content area ends 12 above the bottom and the frame is all that
    // lies under it.
    EXPECT_TRUE (isNear (image.getPixelAt (40, 300 - 6), vt::colours::panel2, 2));
}

TEST_F (MeterPanelRender, AtTheDefaultSizeEverySectionFits)
{
    editor.meters.correlationValid = true;
    editor.meters.correlation = 0.62f;
    editor.meters.rms[0] = -14.2f;
    editor.meters.rms[1] = -15.9f;
    editor.meters.peak[0] = -6.1f;
    editor.meters.peak[1] = -7.4f;
    editor.heldPeak[0] = -2.3f;
    editor.heldPeak[1] = -3.0f;
    processor.loudness.momentary.store (-12.8f);
    processor.loudness.shortTerm.store (-13.6f);
    // Forty equal blocks at -14 fall into one bin, 560.
    addBlocks (-14.0f, 40);

    const auto image = render ("meters-signal");
    const auto l = layout();

    // Every section fits: the correlation labels lie fully inside the content area.
    EXPECT_FLOAT_EQ (l.correlationLabels.getHeight(), 16.0f);
    // The labels end at 394.32, well above the content's end at 428.
    EXPECT_LE (l.correlationLabels.getBottom(), 440.0f - 12.0f);
    // The marker for 0.62 is at 14 + 0.81 * 168, about 150, and is teal because the value is above
    // 0.3.
    EXPECT_TRUE (isTealish (image.getPixelAt ((int) vt::meter::correlationX (0.62f, l.correlationBar.getX(),
                                                                                l.correlationBar.getWidth()),
                                              (int) l.correlationBar.getCentreY())));
}
