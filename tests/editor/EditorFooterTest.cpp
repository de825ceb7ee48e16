#include "editor/Editor.h"
#include "editor/GraphMaths.h"
#include "editor/Readouts.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST (EditorFooter, HoverFrequencyFollowsTheLogAxis)
{
    const vt::View view;   // 20 Hz .. 20 kHz

    EXPECT_EQ (ro::hoverFrequency (0.0f, 760, view), 20.0);
    EXPECT_NEAR (ro::hoverFrequency (380.0f, 760, view), std::sqrt (20.0 * 20000.0), 1e-6);   // the middle
    // 759 of 760 pixels along a factor of 1000, through 379 intervals of the point grid.
    const double t = (double) (379.0f * (759.0f / 760.0f)) / 379.0;
    EXPECT_NEAR (ro::hoverFrequency (759.0f, 760, view), 20.0 * std::pow (1000.0, t), 1e-6);

    EXPECT_EQ (vt::graph::frequencyReadout (ro::hoverFrequency (380.0f, 760, view)), "632 Hz");
    EXPECT_EQ (vt::graph::frequencyReadout (ro::hoverFrequency (759.0f, 760, view)), "19.82 kHz");
}

TEST (EditorFooter, HoverFrequencyStaysFiniteOnADegenerateGraph)
{
    const vt::View view;

    for (const int width : { 0, 1 })
        for (const float x : { 0.0f, 0.5f, 1.0f, 3.0f })
            EXPECT_TRUE (std::isfinite (ro::hoverFrequency (x, width, view))) << width << " " << x;
}

TEST (EditorFooter, HoverTextIsFrequencyThenNote)
{
    const vt::View view;
    const auto hz = ro::hoverFrequency (380.0f, 760, view);

    EXPECT_EQ (ro::hoverText (380.0f, 760, view), "632 Hz   " + vt::noteName (hz));
    EXPECT_TRUE (ro::hoverText (0.0f, 760, view).startsWith ("20 Hz   "));
}

} // namespace
