// End-to-end pictures: the snapshot tool runs the processor and the editor in a child process and
// writes a PNG; these tests look for the spectrum curve, the legend, the meters and the footer
// at the places the layout and the axes put them. Expected positions come from the layout and
// the log / dB axis formulas, never from earlier pictures. The PNGs stay in the test artefacts.

#include "editor/Colours.h"
#include "editor/Layout.h"
#include "editor/meters/MeterMaths.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <optional>

namespace
{

constexpr int width = vt::EditorLayout::defaultWidth, height = vt::EditorLayout::defaultHeight;
constexpr double minHz = 20.0, maxHz = 20000.0;
constexpr float rangeDb = 90.0f;   // "Range=90 dB", set on every run below

/** The editor's layout at the default size, in window pixels. */
const vt::EditorLayout layout = vt::EditorLayout::forBounds ({ 0, 0, width, height });
const juce::Rectangle<int> graphArea = layout.graph;

/** Window x of a frequency on the graph's log axis, 20 Hz at the graph's left edge and 20 kHz
    at its right edge. */
double xOf (double hz)
{
    return graphArea.getX() + graphArea.getWidth() * std::log (hz / minHz) / std::log (maxHz / minHz);
}

/** dB per pixel of the level axis: the range spans the graph's height less the 6 px above
    0 dB and the 18 px label strip under the floor. */
double dbPerPixel()
{
    return rangeDb / (graphArea.getHeight() - 24.0);
}

bool isTeal (juce::Colour c)
{
    // The curve's line; its fill (at most 30 %), glow (18 %) and peak line (45 %) stay darker.
    return c.getGreen() >= 170 && c.getBlue() >= 160 && c.getRed() < 140;
}

bool isAmber (juce::Colour c)
{
    return c.getRed() >= 180 && c.getGreen() >= 120 && c.getGreen() <= 215 && c.getBlue() < 140;
}

/** The topmost y in window column x of the graph (inside its border) where the pixel passes
    the test, if any. */
template <typename Test>
std::optional<int> topmostIn (const juce::Image& image, int x, Test&& test)
{
    for (int y = graphArea.getY() + 2; y < graphArea.getBottom() - 2; ++y)
        if (test (image.getPixelAt (x, y)))
            return y;

    return std::nullopt;
}

/** The curve's y averaged over the columns x - 3 .. x + 3; fails the test if a column has no curve. */
double curveYAround (const juce::Image& image, double x)
{
    double sum = 0.0;
    const auto centre = (int) std::lround (x);

    for (int column = centre - 3; column <= centre + 3; ++column)
    {
        const auto y = topmostIn (image, column, isTeal);
        EXPECT_TRUE (y.has_value()) << "no curve in column " << column;
        sum += y.value_or (0);
    }

    return sum / 7.0;
}

using vt::test::countPixels;

class SnapshotPictures : public ::testing::Test
{
protected:
    /** Runs the tool at the default size with Range 90 dB plus the extra settings and loads the
        picture, which stays in the artefact directory under the given name. */
    static juce::Image render (const juce::String& name, const juce::String& signal, int ticks,
                               const juce::StringArray& settings = {})
    {
        const auto directory = juce::File (VANTREL_TEST_OUTPUT_DIR).getChildFile ("snapshot-pictures");
        directory.createDirectory();
        const auto out = directory.getChildFile (name + ".png");
        out.deleteFile();

        juce::StringArray command { VANTREL_SNAPSHOT_TOOL, "--out", out.getFullPathName(), "--signal", signal,
                                    "--ticks", juce::String (ticks), "--size", juce::String (width) + "x" + juce::String (height),
                                    "--set", "Range=90 dB" };

        for (const auto& setting : settings)
            command.addArray ({ "--set", setting });

        juce::ChildProcess child;

        if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "cannot start the snapshot tool";
            return {};
        }

        const auto output = child.readAllProcessOutput();
        child.waitForProcessToFinish (60000);
        EXPECT_EQ (child.getExitCode(), 0u) << output;

        const auto image = juce::ImageFileFormat::loadFrom (out);
        EXPECT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), width);
        EXPECT_EQ (image.getHeight(), height);
        return image;
    }
};

TEST_F (SnapshotPictures, SinePeaksAt1kHzAndLightsTheMetersAndFooter)
{
    const auto image = render ("sine-1k", "sine", 60, { "Mode=Stereo", "Slope=0 dB/oct" });
    ASSERT_TRUE (image.isValid());

    // The curve's highest point. The smoothing flattens the top of the peak, so its position is
    // the middle of the span of columns within 10 dB of the top.
    const auto curveY = [&image] (int x) { return topmostIn (image, x, isTeal).value_or (height); };
    int best = height, bestX = -1;

    for (int x = graphArea.getX() + 2; x < graphArea.getRight() - 2; ++x)
        if (curveY (x) < best)
        {
            best = curveY (x);
            bestX = x;
        }

    ASSERT_GE (bestX, 0) << "no curve drawn";
    const auto withinTenDb = [&] (int x) { return curveY (x) <= best + 10.0 / dbPerPixel(); };
    int left = bestX, right = bestX;

    while (withinTenDb (left - 1))
        --left;

    while (withinTenDb (right + 1))
        ++right;

    EXPECT_NEAR (0.5 * (left + right), xOf (1000.0), 3.0);
    // Nothing but the tone: away from it (below 300 Hz, above 3 kHz) the curve lies far lower.
    for (const double hz : { 100.0, 300.0, 3000.0, 10000.0 })
        EXPECT_GT (topmostIn (image, (int) xOf (hz), isTeal).value_or (height) - best, 30.0 / dbPerPixel()) << hz;

    // One curve in Stereo mode, so no legend.
    const juce::Rectangle<int> legend (graphArea.getRight() - 130, graphArea.getY() + 2, 128, 20);
    EXPECT_EQ (countPixels (image, legend, isAmber), 0);

    // Level bars: the full-strength fill reaches the RMS of a sine of peak 0.5, 20 log10 (0.5 / sqrt 2)
    // dBFS; above it only the dimmer peak fill and the held-peak marker.
    const auto panel = vt::meter::layoutFor (layout.meterPanel.withZeroOrigin().toFloat());
    const auto rmsDb = (float) (20.0 * std::log10 (0.5 / std::sqrt (2.0)));
    const auto bright = [] (juce::Colour c) { return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) >= 150; };

    for (const auto& bar : panel.bars)
    {
        const auto x = layout.meterPanel.getX() + (int) bar.getCentreX();
        const auto bottom = layout.meterPanel.getY() + (int) bar.getBottom() - 3;
        int y = bottom;

        while (y > layout.meterPanel.getY() && bright (image.getPixelAt (x, y - 1)))
            --y;

        const auto expectedTop = (float) layout.meterPanel.getY() + vt::meter::levelY (rmsDb, panel.barTop, panel.barHeight);
        EXPECT_NEAR (y, expectedTop, 3.0) << "bar at x " << x;
    }

    // Identical channels correlate fully: the correlation marker sits at the +1 end of its bar.
    {
        const auto bar = panel.correlationBar.translated ((float) layout.meterPanel.getX(), (float) layout.meterPanel.getY());
        const auto row = (int) bar.getCentreY();
        int brightest = -1, brightestX = -1;

        for (int x = (int) bar.getX(); x < (int) bar.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, row);
            const auto level = c.getRed() + c.getGreen() + c.getBlue();

            if (level > brightest)
            {
                brightest = level;
                brightestX = x;
            }
        }

        EXPECT_NEAR (brightestX, bar.getRight(), 6.0);
    }

    // The footer carries its hint at the left and the status at the right: text pixels stand
    // well clear of the strip's background in both halves.
    const auto footer = layout.footer.reduced (16, 4);
    const auto background = image.getPixelAt (layout.footer.getX() + 4, layout.footer.getCentreY());
    const auto isText = [background] (juce::Colour c)
    {
        return std::abs (c.getBrightness() - background.getBrightness()) > 0.2f;
    };

    EXPECT_GT (countPixels (image, footer.withWidth (footer.getWidth() / 2), isText), 100);
    EXPECT_GT (countPixels (image, footer.withTrimmedLeft (footer.getWidth() - 200), isText), 50);
}

TEST_F (SnapshotPictures, PinkNoiseCoversTheWidthAndTheSlopeTiltsIt)
{
    const auto flat = render ("pink-slope-0", "pink", 90, { "Mode=Stereo", "Slope=0 dB/oct" });
    const auto tilted = render ("pink-slope-4.5", "pink", 90, { "Mode=Stereo", "Slope=4.5 dB/oct" });
    ASSERT_TRUE (flat.isValid() && tilted.isValid());

    for (const auto* image : { &flat, &tilted })
        for (int band = graphArea.getX() + 2; band < graphArea.getRight() - 2; band += 20)
        {
            bool lit = false;

            for (int x = band; x < juce::jmin (band + 20, graphArea.getRight() - 2) && ! lit; ++x)
                lit = topmostIn (*image, x, isTeal).has_value();

            EXPECT_TRUE (lit) << "no curve in the columns from " << band;
        }

    // Rise in dB from 100 Hz to 10 kHz (y grows downwards).
    const auto rise = [] (const juce::Image& image)
    {
        return (curveYAround (image, xOf (100.0)) - curveYAround (image, xOf (10000.0))) * dbPerPixel();
    };

    const auto octaves = std::log2 (10000.0 / 100.0);
    const auto flatRise = rise (flat), tiltedRise = rise (tilted);

    // Pink noise falls 3 dB per octave; the tilt adds 4.5 dB per octave. The noise is the same
    // in both runs, so the difference between them is the tilt alone.
    EXPECT_NEAR (flatRise, -3.0 * octaves, 5.0);
    EXPECT_NEAR (tiltedRise, 1.5 * octaves, 5.0);
    EXPECT_NEAR (tiltedRise - flatRise, 4.5 * octaves, 2.0);
}

TEST_F (SnapshotPictures, MidSideShowsTheLegendAndTheSideBelowTheMid)
{
    const auto image = render ("mix-mid-side", "mix", 90, { "Mode=Mid / Side" });
    ASSERT_TRUE (image.isValid());

    // The legend sits in the top right corner of the graph: the amber swatch of "Side" and the
    // light text of both names.
    const juce::Rectangle<int> legend (graphArea.getRight() - 130, graphArea.getY() + 2, 128, 20);
    const auto isText = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() > 180 && c.getBlue() > 180; };
    EXPECT_GT (countPixels (image, legend, isAmber), 20);
    EXPECT_GT (countPixels (image, legend, isText), 40);

    // The mix is mostly shared between the channels, so the side curve runs below the mid curve
    // (the columns under the legend are left out: its swatch is amber too).
    int columns = 0, sideBelow = 0;

    for (int x = graphArea.getX() + 4; x < legend.getX(); ++x)
    {
        const auto mid = topmostIn (image, x, isTeal);
        const auto side = topmostIn (image, x, isAmber);

        if (! mid || ! side)
            continue;

        ++columns;
        sideBelow += *side > *mid ? 1 : 0;
    }

    EXPECT_GT (columns, (legend.getX() - graphArea.getX()) * 3 / 4);
    EXPECT_GT (sideBelow, columns * 9 / 10);
}

} // namespace
