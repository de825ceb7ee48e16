#include "editor/Editor.h"
#include "editor/Colours.h"
#include "editor/spectrum/Refresh.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>

#include <cmath>

// The graph drawn at display scales above 1, as a host's content scale or the desktop scale
// asks: lines one device pixel wide on whole device pixels, curves at device resolution.

namespace
{
    using vt::test::brightness;
    using vt::test::isNear;
    using vt::test::savePng;

    class HiDpiRender : public ::testing::TestWithParam<float>
    {
    protected:
        vt::Processor processor;
        vt::Editor editor { processor };
        vt::Editor::Graph& graph = editor.graph;

        void showFlat (float dB)
        {
            auto& spectrum = editor.spectrum;
            const auto points = (size_t) graph.getWidth() / 2;
            spectrum.filled = vt::Spectrum::ringSize;
            spectrum.curveCount = 1;
            spectrum.curves[0].levels.assign (points, dB);
            spectrum.curves[0].peaks.assign (points, vt::Spectrum::floorDb);
        }

        juce::Image render()
        {
            const auto scale = GetParam();
            auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, scale);
            savePng (image, "graph-scale-" + juce::String (scale));
            return image;
        }
    };

    /** How many device pixels wide the brightest line near x is in row y: a run of pixels
        clearly brighter than the background beside it. */
    int lineWidthAround (const juce::Image& image, int x, int y, bool vertical)
    {
        const auto at = [&] (int offset)
        {
            return brightness (vertical ? image.getPixelAt (x + offset, y) : image.getPixelAt (y, x + offset));
        };

        const auto background = std::min (at (-6), at (6));
        int width = 0;

        for (int offset = -4; offset <= 4; ++offset)
            width += at (offset) > background + 4 ? 1 : 0;

        return width;
    }
}

TEST_P (HiDpiRender, GridLinesAreOneDevicePixelWide)
{
    const auto scale = GetParam();
    const auto image = render();

    // The 100 Hz line, in a row well clear of the curve and the level lines.
    const auto x = (int) std::floor (graph.xFor (100.0) * scale);
    const auto row = (int) std::floor ((graph.yFor (-12.0f) + graph.yFor (-24.0f)) * 0.5f * scale);
    EXPECT_EQ (lineWidthAround (image, x, row, true), 1) << "scale " << scale;

    // The -24 dB line, in a column between two frequency lines.
    const auto column = (int) std::floor (graph.xFor (150.0) * scale);
    const auto y = (int) std::floor (graph.yFor (-24.0f) * scale);
    EXPECT_EQ (lineWidthAround (image, y, column, false), 1) << "scale " << scale;
}

TEST_P (HiDpiRender, CurveIsDrawnAtDeviceResolution)
{
    const auto scale = GetParam();
    showFlat (-36.0f);
    const auto image = render();
    const auto column = (int) std::floor (graph.xFor (150.0) * scale);
    const auto centre = graph.yFor (-36.0f) * scale;

    // The 1.5 px line is one run of about 1.5 device pixels per logical pixel, not two.
    int runs = 0, core = 0;
    bool inRun = false;

    for (int y = (int) centre - 12; y <= (int) centre + 12; ++y)
    {
        const bool teal = isNear (image.getPixelAt (column, y), vt::colours::teal, 40);
        runs += teal && ! inRun ? 1 : 0;
        core += teal ? 1 : 0;
        inRun = teal;
    }

    EXPECT_EQ (runs, 1) << "scale " << scale;
    EXPECT_GE ((float) core, std::floor (1.5f * scale) - 1.0f) << "scale " << scale;
    EXPECT_LE ((float) core, std::ceil (1.5f * scale) + 1.0f) << "scale " << scale;

    // Above the line only its glow (4 px wide) touches the background: at device resolution
    // that is 2 logical pixels and one anti-aliased pixel, however large the scale.
    const auto background = image.getPixelAt (column, (int) (centre - 12.0f * scale));
    int touched = 0;

    for (int y = (int) (centre - 10.0f * scale); y < (int) centre; ++y)
        touched += isNear (image.getPixelAt (column, y), background, 3) ? 0 : 1;

    EXPECT_LE ((float) touched, 2.0f * scale + 2.0f) << "scale " << scale;
}

TEST_P (HiDpiRender, TheCurveGetsOnePointPerTwoDevicePixels)
{
    const auto scale = GetParam();
    editor.setScaleFactor (scale);
    editor.refresh (1.0f / 30.0f);

    const auto expected = std::min (vt::maxSpectrumPoints, (int) ((float) graph.getWidth() * scale) / 2);
    EXPECT_EQ ((int) editor.spectrum.curves[0].levels.size(), std::max (64, expected)) << "scale " << scale;
}

INSTANTIATE_TEST_SUITE_P (Scales, HiDpiRender, ::testing::Values (1.0f, 1.25f, 1.5f, 2.0f),
                          [] (const auto& testCase) { return "x" + std::to_string ((int) (testCase.param * 100.0f)); });

TEST (RefreshMaths, PointCountFollowsDevicePixelsUpToTheCap)
{
    struct Case { int width; float scale; int points; };
    const Case cases[] { { 760, 1.0f, 380 }, { 760, 1.25f, 475 }, { 760, 1.5f, 570 }, { 760, 2.0f, 760 },
                         { 100, 1.5f, 75 }, { 60, 2.0f, 64 }, { 1756, 2.0f, 1756 }, { 1756, 3.0f, 2048 },
                         { 760, 0.75f, 380 }, { 760, std::nanf (""), 380 } };

    for (const auto& c : cases)
        EXPECT_EQ (vt::spectrumPointCount (c.width, c.scale), c.points) << c.width << " at " << c.scale;
}
