#include "editor/Editor.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/Readouts.h"

#include "support/Repaints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

namespace ro = vt::readouts;

const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

TEST (EditorFooter, StatusShowsRateAndFftSize)
{
    EXPECT_EQ (ro::statusText (48000.0, 13), "48.0 kHz  " + dot + "  8192-point FFT");
    EXPECT_EQ (ro::statusText (44100.0, 15), "44.1 kHz  " + dot + "  32768-point FFT");
    EXPECT_EQ (ro::statusText (96000.0, 11), "96.0 kHz  " + dot + "  2048-point FFT");
    EXPECT_EQ (ro::statusText (22050.0, 12), "22.1 kHz  " + dot + "  4096-point FFT");
}

TEST (EditorFooter, FrequencyTextSwitchesToKilohertzAtExactly1000)
{
    const std::pair<double, const char*> cases[] {
        { 1000.0, "1.00 kHz" }, { 999.7, "1000 Hz" }, { 999.4, "999 Hz" }, { 20.0, "20 Hz" },
        { 632.5, "632 Hz" }, { 633.5, "634 Hz" },   // halves go to the even neighbour
        { 19818.6, "19.82 kHz" }, { 1234.0, "1.23 kHz" },
    };

    for (const auto& [hz, text] : cases)
        EXPECT_EQ (vt::graph::frequencyReadout (hz), juce::String (text)) << hz;
}

struct HoverCase
{
    float x, graphWidth, maxHz;
    size_t levelCount;   // 0: no spectrum yet
    float level, rangeDb;
    const char* text;
};

// Worked by hand: P = max(64, w / 2) points, i = x / w * (P - 1) rounded half to even,
// f = 20 * (maxHz / 20)^(i / (P - 1)); q = 12 log2(f / 440) + 69, note = round(q), cents =
// round((q - note) * 100). For example w = 760, x = 380: i = 189.5 -> 190 of 379,
// f = 20 * 1000^(190/379) = 638.25 Hz, q = 75.44 -> D#5 +44 ct.
const HoverCase hoverCases[] {
    { 380.0f, 760.0f, 20000.0f, 380, -23.4f, 90.0f, "638 Hz  \xc2\xb7  D#5 +44 ct  \xc2\xb7  -23.4 dB" },
    { 0.0f, 760.0f, 20000.0f, 380, -6.0f, 60.0f, "20 Hz  \xc2\xb7  D#0 +49 ct  \xc2\xb7  -6.0 dB" },
    { 759.0f, 760.0f, 20000.0f, 380, -100.0f, 90.0f, "20.00 kHz  \xc2\xb7  D#10 +8 ct  \xc2\xb7  below -90 dB" },
    { 100.0f, 520.0f, 8000.0f, 260, -95.0f, 120.0f, "64 Hz  \xc2\xb7  C2 -49 ct  \xc2\xb7  -95.0 dB" },
    { 1300.0f, 1760.0f, 20000.0f, 880, -6.0f, 90.0f, "3.28 kHz  \xc2\xb7  G#7 -22 ct  \xc2\xb7  -6.0 dB" },
    { 380.0f, 760.0f, 20000.0f, 0, 0.0f, 90.0f, "638 Hz  \xc2\xb7  D#5 +44 ct" },   // the grid the next tick will use
};

TEST (EditorFooter, HoverReadoutIsTheSnappedPointsFrequencyNoteAndLevel)
{
    for (const auto& c : hoverCases)
    {
        vt::View view;
        view.maxHz = c.maxHz;
        const std::vector<float> levels (c.levelCount, c.level);

        const auto point = ro::hoverPoint (c.x, c.graphWidth, levels, view);
        EXPECT_EQ (ro::hoverText (point, c.rangeDb), juce::String (juce::CharPointer_UTF8 (c.text))) << c.x << " of " << c.graphWidth;
    }
}

TEST (EditorFooter, HoverPointStaysFiniteOnADegenerateGraph)
{
    const vt::View view;
    const std::vector<float> levels (64, -30.0f);

    for (const float width : { 0.0f, 1.0f })
        for (const float x : { 0.0f, 0.5f, 1.0f, 3.0f })
        {
            const auto point = ro::hoverPoint (x, width, levels, view);
            EXPECT_TRUE (std::isfinite (point.hz) && std::isfinite (point.cursorX)) << width << " " << x;
            EXPECT_TRUE (point.index >= 0 && point.index <= point.lastIndex);
        }
}

} // namespace

namespace
{

// The footer shows what the graph's box shows: the snapped point's frequency, note and level.
// At x = 380 of the default 760 px graph that is point 190 of 379 (see the table above).
TEST (EditorFooter, FooterReadsTheSnappedPointOfTheGraphsBox)
{
    vt::Processor processor;
    vt::Editor editor (processor);
    editor.stopTimer();
    ASSERT_EQ (editor.graph.getWidth(), 760);

    EXPECT_EQ (editor.footerText(), juce::String (ro::footerHint));

    auto& curve = editor.spectrum.curves[0];
    curve.levels.assign (380, -30.0f);
    curve.levels[190] = -12.5f;   // only the snapped point carries this level
    curve.peaks.assign (380, vt::Spectrum::floorDb);

    // While the graph still waits for audio, its arrays hold no measurement: no level is read.
    editor.graph.mouseMove (vt::test::mouseEventAt (editor.graph, { 380.0f, 300.0f }));
    EXPECT_EQ (editor.footerText(), juce::String (juce::CharPointer_UTF8 ("638 Hz  \xc2\xb7  D#5 +44 ct")));

    editor.spectrum.filled = vt::Spectrum::ringSize;
    EXPECT_EQ (editor.footerText(), juce::String (juce::CharPointer_UTF8 ("638 Hz  \xc2\xb7  D#5 +44 ct  \xc2\xb7  -12.5 dB")));

    editor.graph.mouseExit (vt::test::mouseEventAt (editor.graph, { -5.0f, 300.0f }));
    EXPECT_EQ (editor.footerText(), juce::String (ro::footerHint));

    // The Loudness view has its own hint, which no hover over the hidden graph replaces; back
    // in the Spectrum view the read-out returns.
    editor.graph.mouseMove (vt::test::mouseEventAt (editor.graph, { 380.0f, 300.0f }));
    editor.viewBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor.footerText(), juce::String (ro::loudnessFooterHint));
    editor.viewBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_TRUE (editor.footerText().startsWith ("638 Hz"));
}

} // namespace
