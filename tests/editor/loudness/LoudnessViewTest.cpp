#include "editor/Colours.h"
#include "editor/Editor.h"
#include "editor/loudness/LoudnessMaths.h"
#include "editor/loudness/LoudnessView.h"
#include "support/Buffers.h"
#include "support/ImageProbes.h"
#include "support/Signals.h"
#include "support/SyntheticReports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The Loudness view's drawing maths against closed forms, and the view rendered into images
// (no window) with pixels probed where its own layout puts the target line, the history and
// the read-outs.

namespace
{
    using namespace vt;
    using vt::test::countPixels;

    bool isTealish (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40; }
    bool isAmberish (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getBlue() + 80 && c.getGreen() > c.getBlue() + 30; }
    bool isReddish (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getGreen() + 80 && c.getRed() > c.getBlue() + 50; }
}

TEST (LoudnessMaths, ScalesSpanTheEbuRangesAroundTheTarget)
{
    const struct { LoudnessScale scale; int target; float top, bottom; bool relative; } cases[] {
        { LoudnessScale::plus9, 0, -14.0f, -41.0f, false },
        { LoudnessScale::plus18, 0, -5.0f, -59.0f, false },
        { LoudnessScale::plus9Relative, 2, -5.0f, -32.0f, true },    // Streaming, -14 LUFS
        { LoudnessScale::plus18Relative, 1, -6.0f, -60.0f, true },   // ATSC, -24 LKFS
        { LoudnessScale::plus9, 4, -14.0f, -41.0f, false },          // None: around -23
    };

    for (const auto& c : cases)
    {
        const auto s = loudnessplot::scaleFor (c.scale, loudnessTargets[(size_t) c.target]);
        EXPECT_FLOAT_EQ (s.yFor (c.top, 10.0f, 270.0f), 10.0f);
        EXPECT_FLOAT_EQ (s.yFor (c.bottom, 10.0f, 270.0f), 280.0f);
        EXPECT_FLOAT_EQ (s.yFor ((c.top + c.bottom) * 0.5f, 10.0f, 270.0f), 145.0f);
        EXPECT_FLOAT_EQ (s.yFor (c.top + 50.0f, 10.0f, 270.0f), 10.0f);   // clamped
        EXPECT_FLOAT_EQ (s.yFor (-std::numeric_limits<float>::infinity(), 10.0f, 270.0f), 280.0f);
        EXPECT_EQ (s.relative, c.relative);
    }
}

// A picture widens a +9 scale to its +18 form only when a reading rises above the +9 top
// (the target + 9 LU, or -14 LUFS around -23 without one); +18 has nowhere wider to go.
TEST (LoudnessMaths, APictureWidensToThePlus18ScaleOnlyWhenAReadingWouldBeCutOff)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const struct { LoudnessScale chosen; int target; float highest; LoudnessScale drawn; } cases[] {
        { LoudnessScale::plus9, 0, -14.0f, LoudnessScale::plus9 },                   // on the top edge
        { LoudnessScale::plus9, 0, -13.9f, LoudnessScale::plus18 },
        { LoudnessScale::plus9Relative, 0, -8.0f, LoudnessScale::plus18Relative },   // stays relative
        { LoudnessScale::plus9, 2, -6.0f, LoudnessScale::plus9 },                    // Streaming: top -5
        { LoudnessScale::plus9, 2, -4.0f, LoudnessScale::plus18 },
        { LoudnessScale::plus9, 4, -10.0f, LoudnessScale::plus18 },                  // None: around -23
        { LoudnessScale::plus18, 0, 3.0f, LoudnessScale::plus18 },
        { LoudnessScale::plus18Relative, 1, 0.0f, LoudnessScale::plus18Relative },
        { LoudnessScale::plus9, 0, -inf, LoudnessScale::plus9 },                     // no reading at all
        { LoudnessScale::plus9, 0, std::numeric_limits<float>::quiet_NaN(), LoudnessScale::plus9 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (loudnessplot::scaleToFit (c.chosen, loudnessTargets[(size_t) c.target], c.highest), c.drawn)
            << (int) c.chosen << " target " << c.target << " at " << c.highest;
}

TEST (LoudnessMaths, TimeAxisAndTexts)
{
    EXPECT_FLOAT_EQ (loudnessplot::xForAge (0.0, 600.0, 40.0f, 500.0f), 540.0f);
    EXPECT_FLOAT_EQ (loudnessplot::xForAge (600.0, 600.0, 40.0f, 500.0f), 40.0f);
    EXPECT_FLOAT_EQ (loudnessplot::xForAge (150.0, 600.0, 40.0f, 500.0f), 415.0f);
    EXPECT_DOUBLE_EQ (loudnessplot::ageForX (415.0f, 600.0, 40.0f, 500.0f), 150.0);

    const struct { double seconds; const char* text; } durations[] {
        { 0.0, "0:00" }, { 59.9, "0:59" }, { 61.0, "1:01" }, { 3599.0, "59:59" }, { 3600.0, "1:00:00" }, { 3725.0, "1:02:05" }, { -3.0, "0:00" },
    };
    for (const auto& d : durations)
        EXPECT_EQ (loudnessplot::durationText (d.seconds), d.text) << d.seconds;

    const auto absolute = loudnessplot::scaleFor (LoudnessScale::plus9, loudnessTargets[0]);
    const auto relative = loudnessplot::scaleFor (LoudnessScale::plus9Relative, loudnessTargets[0]);
    EXPECT_EQ (loudnessplot::loudnessText (-23.04f, absolute), "-23.0");
    EXPECT_EQ (loudnessplot::loudnessText (-21.5f, relative), "+1.5");
    EXPECT_EQ (loudnessplot::loudnessText (-25.0f, relative), "-2.0");
    EXPECT_EQ (loudnessplot::loudnessText (-std::numeric_limits<float>::infinity(), relative), "--");
}

// A file's time axis is labelled at round steps at least 80 px apart: worked by hand as the
// least step of 1, 2, 5, 10, 15, 30 s, 1, 2, 5, 10, 15, 30 min, 1, 2, 3, 6, 12 h, then whole
// days, that is at least span * 80 / width seconds.
TEST (LoudnessMaths, FileTimeStepsAreRoundAndApart)
{
    const struct { double span; float width; double step; } cases[] {
        { 2.0, 600.0f, 1.0 },          // 0.27 s: a second
        { 20.0, 1116.0f, 2.0 },        // 1.4 s
        { 300.0, 600.0f, 60.0 },       // 40 s
        { 300.0, 1500.0f, 30.0 },      // 16 s
        { 3600.0, 500.0f, 600.0 },     // 576 s
        { 3 * 3600.0, 760.0f, 1800.0 },   // 1137 s
        { 86400.0, 300.0f, 43200.0 },  // 23040 s
        { 10 * 86400.0, 400.0f, 2 * 86400.0 },   // 172800 s: two days
        { 10 * 86400.0, 390.0f, 3 * 86400.0 },   // 177231 s: three
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (loudnessplot::timeStepFor (c.span, c.width, 80.0f), c.step) << c.span << " s over " << c.width;
}

//==============================================================================
// 20 s of a stereo 1 kHz tone (-30 LUFS at -30 dBFS) shown over a 1 minute history: the
// curve sits on the -30 LUFS row at the right, the left two thirds stay empty, the target
// line is amber; the integrated read-out is amber (off target) or plain (no target), and the
// true peak turns red above the target's ceiling.
TEST (LoudnessViewRender, HistoryTargetLineAndReadoutsLandWhereTheLayoutPutsThem)
{
    const struct { int target, scale; double dbfs; bool integratedAmber; bool peakRed; int width, height; } cases[] {
        { 0, 0, -30.0, true, false, 760, 480 },    // EBU R 128, +9 scale
        { 4, 0, -30.0, false, false, 1200, 640 },  // None
        { 2, 1, -0.5, true, true, 900, 520 },      // Streaming (-14) on the +18 scale: 13.5 LU over, above -1 dBTP
    };

    for (const auto& c : cases)
    {
        Processor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.loudnessSettings.target = c.target;
        processor.loudnessSettings.historyLength = 0;   // 1 minute
        processor.loudnessSettings.scale = c.scale;

        const auto tone = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (c.dbfs), 48000.0, 20 * 48000);
        vt::test::playOnBothChannels (processor, tone, 4800);

        LoudnessView view (processor);
        view.setSize (c.width, c.height);
        view.update();
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        const auto trace = juce::String (c.target) + " " + juce::String (c.width);

        const auto layout = LoudnessView::Layout::forBounds (view.getLocalBounds());
        const auto area = layout.plotArea();
        const auto s = view.scale();
        const auto& target = loudnessTargets[(size_t) c.target];

        // The short-term curve near the right edge, at the tone's loudness (clamped to the plot).
        const auto lufs = (float) c.dbfs;
        const auto curveY = (int) s.yFor (lufs, (float) area.getY(), (float) area.getHeight());
        const juce::Rectangle<int> nearNow (area.getRight() - 30, curveY - 3, 20, 7);
        EXPECT_GT (countPixels (image, nearNow, isTealish), 20) << trace;

        // Nothing recorded more than 20 s ago: no curve in the left half.
        const juce::Rectangle<int> past (area.getX() + 4, area.getY() + 2, area.getWidth() / 2, area.getHeight() - 4);
        EXPECT_EQ (countPixels (image, past, isTealish), 0) << trace;

        // The target line across the empty part of the plot.
        if (target.active)
        {
            const auto lineY = (int) std::floor (s.yFor (target.lufs, (float) area.getY(), (float) area.getHeight()));
            EXPECT_GT (countPixels (image, { area.getX() + 10, lineY, 100, 1 }, isAmberish), 80) << trace;
        }
        else
        {
            EXPECT_EQ (countPixels (image, area, isAmberish), 0) << trace;
        }

        // The integrated read-out: 16..54 px into the block, inside its 12 px margins.
        const auto integrated = layout.readouts.reduced (12, 8).withTrimmedTop (16).withHeight (38);
        EXPECT_EQ (countPixels (image, integrated, isAmberish) > 30, c.integratedAmber) << trace;

        // The true-peak rows (the fourth and fifth rows of 24 px below 58 px).
        const auto peaks = layout.readouts.reduced (12, 8).withTrimmedTop (58 + 3 * 24).withHeight (48);
        EXPECT_EQ (countPixels (image, peaks, isReddish) > 20, c.peakRed) << trace;

        // Opaque: in the gap under the controls lies the window's background, the vertical
        // gradient from bg to ink (the view alone is its own window here).
        const auto gapY = layout.controls.getBottom() + 2;
        const auto gap = image.getPixelAt (area.getX() + 50, gapY);
        EXPECT_EQ (gap.getAlpha(), 255) << trace;
        EXPECT_TRUE (vt::test::isNear (gap, colours::bg.interpolatedWith (colours::ink, ((float) gapY + 0.5f) / (float) c.height), 2)) << trace;

        vt::test::savePng (image, "loudness-view-" + trace.replaceCharacter (' ', '-'));
    }
}

// The header switch puts the Loudness view in the graph's place and back; the choice is the
// saved setting, so a new editor opens on the view last chosen.
TEST (LoudnessViewRender, HeaderSwitchShowsOneViewOrTheOtherAndReopensOnTheChoice)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 512);

    {
        Editor editor (processor);
        editor.stopTimer();
        EXPECT_EQ (editor.viewBox.getText(), "Spectrum");
        EXPECT_TRUE (editor.graph.isVisible());
        EXPECT_FALSE (editor.loudnessView.isVisible());

        const auto before = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

        editor.viewBox.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (processor.loudnessSettings.view.load(), views::loudness);
        EXPECT_FALSE (editor.graph.isVisible());
        EXPECT_TRUE (editor.loudnessView.isVisible());
        EXPECT_EQ (editor.loudnessView.getBounds(), editor.graph.getBounds());

        const auto loudness = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        vt::test::savePng (loudness, "editor-loudness-view");
        const auto plot = LoudnessView::Layout::forBounds (editor.loudnessView.getLocalBounds()).plotArea()
                              + editor.loudnessView.getPosition();
        EXPECT_GT (countPixels (loudness, { plot.getX() + 5, plot.getY() + 5, 60, 1 },
                                [] (juce::Colour c) { return c == colours::panel2; }), 50);

        editor.viewBox.setSelectedId (1, juce::sendNotificationSync);
        const auto after = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_TRUE (editor.graph.isVisible());
        EXPECT_EQ (countPixels (after, after.getBounds(), [] (juce::Colour) { return true; }),
                   after.getWidth() * after.getHeight());

        int differing = 0;
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);

        editor.viewBox.setSelectedId (2, juce::sendNotificationSync);
    }

    Editor reopened (processor);
    reopened.stopTimer();
    EXPECT_EQ (reopened.viewBox.getText(), "Loudness");
    EXPECT_TRUE (reopened.loudnessView.isVisible());
    EXPECT_FALSE (reopened.graph.isVisible());
}

//==============================================================================
namespace
{
    /** The test file's analysis with its history's readings at `level` where it has any, and
        one momentary reading at `spike` 200 s in (-inf: none). */
    files::FileReport fileAt (float level, float spike = -std::numeric_limits<float>::infinity())
    {
        auto r = vt::test::fileReport();

        for (auto* curve : { &r.history.momentary, &r.history.shortTerm })
            for (auto& v : *curve)
                v = std::isfinite (v) ? level : v;

        if (std::isfinite (spike))
            r.history.momentary[2000] = spike;

        return r;
    }
}

// The view widens the chosen scale to its +18 form while the history shown holds a reading
// above the chosen scale's top, whether momentary or short-term, and says so under the plot;
// the choice itself (the setting and the box) stays as it was.
TEST (LoudnessViewScale, WidensToTheWiderFormWhileTheHistoryShownRisesAboveTheChosenTop)
{
    constexpr auto none = -std::numeric_limits<float>::infinity();
    const struct { float level, spike; LoudnessScale chosen; int target; LoudnessScale drawn; } cases[] {
        { -20.0f, none,   LoudnessScale::plus9, 0,          LoudnessScale::plus9 },
        { -14.0f, none,   LoudnessScale::plus9, 0,          LoudnessScale::plus9 },           // on the top edge: shown
        { -13.9f, none,   LoudnessScale::plus9, 0,          LoudnessScale::plus18 },
        { -8.5f,  none,   LoudnessScale::plus9, 0,          LoudnessScale::plus18 },
        { -8.5f,  none,   LoudnessScale::plus9Relative, 0,  LoudnessScale::plus18Relative },
        { -8.5f,  none,   LoudnessScale::plus18, 0,         LoudnessScale::plus18 },
        { -8.5f,  none,   LoudnessScale::plus9, 2,          LoudnessScale::plus9 },           // Streaming: top -5
        { -4.0f,  none,   LoudnessScale::plus9, 2,          LoudnessScale::plus18 },
        { -20.0f, -12.0f, LoudnessScale::plus9, 0,          LoudnessScale::plus18 },          // one momentary reading
        { -20.0f, -12.0f, LoudnessScale::plus9, 4,          LoudnessScale::plus18 },          // None: around -23
        { none,   none,   LoudnessScale::plus9, 0,          LoudnessScale::plus9 },           // no reading at all
    };

    for (const auto& c : cases)
    {
        Processor processor;
        processor.loudnessSettings.target = c.target;
        processor.loudnessSettings.scale = (int) c.chosen;
        LoudnessView view (processor);
        view.setSize (900, 500);
        view.showFile (std::make_shared<files::FileReport> (fileAt (c.level, c.spike)));
        const auto trace = juce::String (c.level) + " spike " + juce::String (c.spike) + " chosen " + juce::String ((int) c.chosen)
                         + " target " + juce::String (c.target);

        EXPECT_EQ (view.drawnScale(), c.drawn) << trace;
        EXPECT_EQ (view.widenedCaption().isNotEmpty(), c.drawn != c.chosen) << trace;
        EXPECT_EQ (processor.loudnessSettings.scale.load(), (int) c.chosen) << trace;
        EXPECT_EQ (view.scaleBox.getSelectedId(), (int) c.chosen + 1) << trace;
    }
}

// Live, the wider scale lasts while the loud readings are in the history shown, not from tick
// to tick: it stays over a quiet stretch shorter than the history, returns once they aged out
// of it or after Reset, and a quieter file shown after a loud one is drawn at the choice.
TEST (LoudnessViewScale, ReturnsToTheChosenScaleOnceTheLoudReadingsLeftTheHistoryShown)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 512);
    processor.loudnessSettings.historyLength = 0;   // 1 minute
    LoudnessView view (processor);
    view.setSize (900, 500);

    const auto play = [&] (double dbfs, int seconds)
    {
        vt::test::playOnBothChannels (processor, vt::test::sine (1000.0, vt::test::dbfsToAmplitude (dbfs), 48000.0, seconds * 48000), 4800);
        view.update();
    };

    play (-8.5, 5);
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus18);
    EXPECT_EQ (view.widenedCaption(), "EBU +18 scale: readings above the EBU +9 top (-14.0 LUFS)");

    play (-30.0, 40);   // the loud seconds are still in the last minute
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus18);

    play (-30.0, 25);   // now they are not
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus9);
    EXPECT_TRUE (view.widenedCaption().isEmpty());

    play (-8.5, 5);
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus18);
    processor.requestReset();
    play (-30.0, 1);
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus9);

    view.showFile (std::make_shared<files::FileReport> (fileAt (-8.5f)));
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus18);
    view.showFile (std::make_shared<files::FileReport> (fileAt (-20.0f)));
    EXPECT_EQ (view.drawnScale(), LoudnessScale::plus9);
    EXPECT_EQ (processor.loudnessSettings.scale.load(), (int) LoudnessScale::plus9);
}

// A -8.5 LUFS song on the default EBU +9 scale (top -14 LUFS), live and as a file: its history
// is drawn inside the plot, 3.5 LU under the top of the +18 scale (-5 LUFS, 54 LU tall), not
// pinned along the top edge, and the caption under it says why.
TEST (LoudnessViewScale, ALoudHistoryIsDrawnInsideThePlotNotAlongItsTopEdge)
{
    for (const auto file : { false, true })
    {
        Processor processor;
        processor.prepareToPlay (48000.0, 512);
        processor.loudnessSettings.historyLength = 0;   // 1 minute

        if (! file)
            vt::test::playOnBothChannels (processor, vt::test::sine (1000.0, vt::test::dbfsToAmplitude (-8.5), 48000.0, 20 * 48000), 4800);

        LoudnessView view (processor);
        view.setSize (900, 520);

        if (file)
            view.showFile (std::make_shared<files::FileReport> (fileAt (-8.5f)));

        view.update();
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        const auto trace = file ? "file" : "live";
        const auto area = LoudnessView::Layout::forBounds (view.getLocalBounds()).plotArea();

        const auto expectedY = (float) area.getY() + (float) area.getHeight() * 3.5f / 54.0f;
        const juce::Rectangle<int> atLevel (area.getRight() - 40, (int) expectedY - 3, 30, 7);
        EXPECT_GT (countPixels (image, atLevel, isTealish), 20) << trace;

        const juce::Rectangle<int> topEdge (area.getX() + 1, area.getY(), area.getWidth() - 2, 4);
        EXPECT_EQ (countPixels (image, topEdge, isTealish), 0) << trace;

        // The caption: light text on its box at the plot's bottom left.
        const juce::Rectangle<int> caption (area.getX() + 6, area.getBottom() - 24, 200, 18);
        EXPECT_GT (countPixels (image, caption, [] (juce::Colour c) { return vt::test::brightness (c) > 300; }), 20) << trace;
        EXPECT_EQ (view.scaleBox.getText(), "EBU +9") << trace;

        vt::test::savePng (image, juce::String ("loudness-view-widened-") + trace);
    }
}
