#include "editor/Editor.h"
#include "editor/Colours.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

// Renders the spectrum graph of a real editor into images (no window) and probes pixels where
// the layout puts known things. The spectrum arrays are written directly, so every picture
// is exactly reproducible.

namespace
{
    using vt::test::anyNear;

    using vt::test::brightness;
    using vt::test::countPixels;
    using vt::test::isNear;
    using vt::test::savePng;

    bool isTealish (juce::Colour c)
    {
        return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40;
    }

    bool isAmberish (juce::Colour c)
    {
        return c.getRed() > 150 && c.getRed() > c.getBlue() + 80 && c.getGreen() > c.getBlue() + 30;
    }

    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                 &component, &component, now, position, now, clicks, false };
    }

    class GraphRender : public ::testing::Test
    {
    protected:
        vt::Processor processor;
        vt::Editor editor { processor };
        vt::Editor::Graph& graph = editor.graph;

        float width() const { return (float) graph.getWidth(); }

        /** Pretends audio has arrived, with the given flat or shaped curves. */
        void show (std::vector<float> curve0, std::vector<float> curve1 = {})
        {
            auto& spectrum = editor.spectrum;
            spectrum.filled = vt::Spectrum::ringSize;
            spectrum.curveCount = curve1.empty() ? 1 : 2;
            spectrum.curves[0].peaks.assign (curve0.size(), vt::Spectrum::floorDb);
            spectrum.curves[0].levels = std::move (curve0);
            spectrum.curves[1].peaks.assign (curve1.size(), vt::Spectrum::floorDb);
            spectrum.curves[1].levels = std::move (curve1);
        }

        std::vector<float> flat (float dB) const
        {
            return std::vector<float> ((size_t) graph.getWidth() / 2, dB);
        }

        void setPeakHold (bool on)
        {
            editor.peakHoldButton.setToggleState (on, juce::dontSendNotification);
        }

        void setRangeIndex (int index)
        {
            auto* parameter = processor.apvts.getParameter (vt::ids::range);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
        }

        juce::Image render (const juce::String& pngName = {})
        {
            auto image = graph.createComponentSnapshot (graph.getLocalBounds(), true, 1.0f);

            if (pngName.isNotEmpty())
                savePng (image, pngName);

            return image;
        }

    };
}

TEST_F (GraphRender, TellsAccessibilityClientsWhatItIs)
{
    EXPECT_EQ (graph.getTitle(), "Spectrum display");
    EXPECT_EQ (graph.getDescription(), "Frequency spectrum of the input. Hover to read frequency, note and level. "
                                       "Double-click to clear peak hold.");
    EXPECT_EQ (graph.hover, juce::Point<float> (-1.0f, -1.0f));
}

TEST_F (GraphRender, AxesFollowTheViewAndTheRangeParameter)
{
    ASSERT_EQ (graph.getBounds(), juce::Rectangle<int> (16, 108, 760, 440));
    EXPECT_FLOAT_EQ (graph.xFor (20.0), 0.0f);
    EXPECT_FLOAT_EQ (graph.xFor (20000.0), 760.0f);
    EXPECT_NEAR (graph.xFor (std::sqrt (20.0 * 20000.0)), 380.0f, 1e-3f);

    editor.view.maxHz = 16000.0f;
    EXPECT_FLOAT_EQ (graph.xFor (16000.0), 760.0f);

    for (int index = 0; index < 3; ++index)
    {
        setRangeIndex (index);
        const auto range = vt::Processor::ranges[(size_t) index];
        EXPECT_FLOAT_EQ (graph.yFor (0.0f), 6.0f) << range;
        EXPECT_FLOAT_EQ (graph.yFor (-range), 440.0f - 18.0f) << range;
    }
}

TEST_F (GraphRender, BeforeAudioShowsTheGridsAndWaits)
{
    const auto image = render ("graph-empty");
    const auto h = graph.getHeight();

    // Nothing teal or amber: no curve, legend or read-out.
    EXPECT_EQ (countPixels (image, { 0, 0, image.getWidth(), h }, isTealish), 0);
    EXPECT_EQ (countPixels (image, { 0, 0, image.getWidth(), h }, isAmberish), 0);

    // A major frequency line is lighter than the background beside it.
    const auto x1k = (int) graph.xFor (1000.0);
    EXPECT_GT (brightness (image.getPixelAt (x1k, 100)), brightness (image.getPixelAt (x1k + 3, 100)) + 6);

    // The -12 dB line, and its label at the left.
    const auto y12 = (int) graph.yFor (-12.0f);
    EXPECT_GT (brightness (image.getPixelAt (300, y12)), brightness (image.getPixelAt (300, y12 + 3)) + 6);

    // "Waiting for audio" in the muted colour, centred.
    const juce::Rectangle<int> centre { image.getWidth() / 2 - 70, h / 2 - 8, 140, 16 };
    int mutedPixels = 0;

    for (int y = centre.getY(); y < centre.getBottom(); ++y)
        for (int x = centre.getX(); x < centre.getRight(); ++x)
            mutedPixels += isNear (image.getPixelAt (x, y), vt::colours::muted, 24) ? 1 : 0;

    EXPECT_GT (mutedPixels, 20);

    // Opaque: outside the rounded corner lies the window's own background (the vertical
    // gradient from bg to ink at the graph's row), so nothing needs painting underneath.
    const auto windowRow = ((float) graph.getY() + 0.5f) / (float) editor.getHeight();
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_TRUE (isNear (image.getPixelAt (0, 0), vt::colours::bg.interpolatedWith (vt::colours::ink, windowRow), 2));
    EXPECT_TRUE (isNear (image.getPixelAt (image.getWidth() / 2, 0), vt::colours::line, 24));
}

TEST_F (GraphRender, StereoShowsOneFilledTealCurveAndNoLegend)
{
    show (flat (-30.0f));
    const auto image = render ("graph-stereo");
    const auto y = graph.yFor (-30.0f);

    EXPECT_TRUE (anyNear (image, 380, y, isTealish));
    EXPECT_TRUE (anyNear (image, 100, y, isTealish));

    // Below the curve the fill tints the background teal; above it the background is untinted.
    const auto below = image.getPixelAt (380, (int) y + 40);
    const auto above = image.getPixelAt (380, (int) y - 40);
    EXPECT_GT (below.getGreen() - below.getRed(), above.getGreen() - above.getRed() + 15);

    // The fill, worked out by hand: teal laid over the grid at an opacity falling from 0.3 at
    // 0.2 of the height to 0.02 at the bottom. The unfilled grid comes from a curve at the floor.
    show (flat (vt::Spectrum::floorDb));
    const auto grid = render();
    const auto h = (float) graph.getHeight();

    const auto rangeIndex = (size_t) processor.apvts.getRawParameterValue (vt::ids::range)->load();
    const auto floorY = graph.yFor (-vt::Processor::ranges[rangeIndex]);

    for (const int row : { (int) y + 40, (int) (0.6f * h), (int) floorY - 3 })
    {
        const auto alpha = 0.3f + (0.02f - 0.3f) * ((float) row + 0.5f - 0.2f * h) / (0.8f * h);
        const auto expected = grid.getPixelAt (380, row).interpolatedWith (vt::colours::teal, alpha);
        EXPECT_TRUE (isNear (image.getPixelAt (380, row), expected, 3)) << "row " << row;
    }

    EXPECT_EQ (countPixels (image, { (int) width() - 124, 4, 120, 18 }, isTealish), 0);
    EXPECT_EQ (countPixels (image, { 0, 0, image.getWidth(), image.getHeight() }, isAmberish), 0);
}

TEST_F (GraphRender, MidSideDrawsTheSideCurveUnderTheMidCurveWithALegend)
{
    editor.view.mode = vt::Mode::midSide;
    auto side = flat (-30.0f);
    std::fill (side.begin() + (long) side.size() / 2, side.end(), -60.0f);
    show (flat (-30.0f), side);

    const auto midSide = render ("graph-mid-side");

    // Where the curves coincide the mid curve hides the side curve; elsewhere the side shows
    // through the mid curve's fill.
    EXPECT_TRUE (anyNear (midSide, 150, graph.yFor (-30.0f), isTealish));
    EXPECT_FALSE (anyNear (midSide, 150, graph.yFor (-30.0f), isAmberish));
    EXPECT_TRUE (anyNear (midSide, 600, graph.yFor (-60.0f), isAmberish));

    // Legend swatches: teal first, amber second.
    const auto legendX = (int) width() - 120;
    EXPECT_TRUE (isTealish (midSide.getPixelAt (legendX + 7, 13)));
    EXPECT_TRUE (isAmberish (midSide.getPixelAt (legendX + 58 + 7, 13)));

    // Left / Right differs from Mid / Side in the legend's names only.
    editor.view.mode = vt::Mode::leftRight;
    const auto leftRight = render ("graph-left-right");
    int differentInside = 0, differentOutside = 0;
    const juce::Rectangle<int> names { legendX + 18, 6, 98, 14 };

    for (int y = 0; y < midSide.getHeight(); ++y)
        for (int x = 0; x < midSide.getWidth(); ++x)
            if (midSide.getPixelAt (x, y) != leftRight.getPixelAt (x, y))
                ++(names.contains (x, y) ? differentInside : differentOutside);

    EXPECT_GT (differentInside, 10);
    EXPECT_EQ (differentOutside, 0);
}

TEST_F (GraphRender, PeakHoldIsShownOnlyWhenSwitchedOnAndDropsToTheFloorOnDoubleClick)
{
    show (flat (-30.0f), flat (-45.0f));
    editor.spectrum.curves[0].peaks = flat (-10.0f);
    editor.spectrum.curves[1].peaks = flat (-20.0f);
    const auto peak0 = graph.yFor (-10.0f), peak1 = graph.yFor (-20.0f);

    setPeakHold (false);
    const auto hidden = render ("graph-peaks-off");
    EXPECT_FALSE (anyNear (hidden, 380, peak0, isTealish));
    EXPECT_FALSE (anyNear (hidden, 380, peak1, isAmberish));

    setPeakHold (true);
    const auto shown = render ("graph-peaks-on");
    EXPECT_TRUE (anyNear (shown, 380, peak0, isTealish));
    EXPECT_TRUE (anyNear (shown, 380, peak1, [] (juce::Colour c) { return c.getRed() > c.getBlue() + 40; }));

    graph.mouseDoubleClick (mouseAt (graph, { 200.0f, 200.0f }, 2));

    for (const auto& curve : editor.spectrum.curves)
    {
        EXPECT_EQ (curve.peaks.size(), (size_t) graph.getWidth() / 2);
        for (auto peak : curve.peaks)
            ASSERT_EQ (peak, vt::Spectrum::floorDb);
    }

    const auto cleared = render ("graph-peaks-cleared");
    EXPECT_FALSE (anyNear (cleared, 380, peak0, isTealish));

    // On the floor line the held peaks now add colour that the hidden ones did not.
    const auto floorY = (int) graph.yFor (-90.0f);
    int gain = 0;

    for (int dy = -1; dy <= 0; ++dy)
        gain = std::max (gain, brightness (cleared.getPixelAt (380, floorY + dy))
                                 - brightness (hidden.getPixelAt (380, floorY + dy)));

    EXPECT_GT (gain, 30);
}

// Between frames the graph draws again only the strips its old and new curves touch. After a
// run of frames in which the curves leap, creep, hold still and fall to the floor, every pixel
// must be what a frame drawn whole shows: nothing of an earlier frame may stay on screen.
TEST_F (GraphRender, AFrameDrawnOnlyWhereTheCurvesMovedEqualsOneDrawnWhole)
{
    const struct { const char* name; int curves; bool peaks; float scale; } cases[] {
        { "one curve with peaks", 1, true, 1.0f },
        { "one curve", 1, false, 1.0f },
        { "two curves with peaks", 2, true, 1.0f },
        { "one curve with peaks at scale 1.5", 1, true, 1.5f },
        { "two curves at scale 2", 2, false, 2.0f },
        { "two curves with peaks at scale 1.25", 2, true, 1.25f },
    };

    std::mt19937 random (11);
    const auto uniform = [&random] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };
    const auto points = (size_t) graph.getWidth() / 2;

    for (const auto& c : cases)
    {
        setPeakHold (c.peaks);
        std::vector<float> levels[2] { std::vector<float> (points, -40.0f), std::vector<float> (points, -60.0f) };
        std::vector<float> heldPeaks[2] { levels[0], levels[1] };

        for (int frame = 0; frame < 12; ++frame)
        {
            for (int k = 0; k < c.curves; ++k)
            {
                auto& curve = levels[k];
                const auto kind = frame % 4;

                for (size_t i = 0; i < points; ++i)
                {
                    if (kind == 0)
                        curve[i] = uniform (-100.0f, 5.0f);                          // leaps, beyond both limits
                    else if (kind == 1)
                        curve[i] += uniform (-1.5f, 1.5f);                           // creeps
                    else if (kind == 3 && i > points / 3 && i < points / 2)
                        curve[i] = -200.0f;                                          // falls to the floor
                }                                                                    // kind 2 holds still
            }

            show (levels[0], c.curves == 2 ? levels[1] : std::vector<float> {});

            // Peaks that hold still over moving curves on some frames, new peaks on the others.
            for (int k = 0; k < c.curves; ++k)
            {
                auto& peaks = editor.spectrum.curves[(size_t) k].peaks;

                if (frame % 3 == 2)
                {
                    peaks = heldPeaks[k];
                    continue;
                }

                peaks = levels[k];

                for (auto& p : peaks)
                    p += uniform (0.0f, 12.0f);

                heldPeaks[k] = peaks;
            }

            graph.createComponentSnapshot (graph.getLocalBounds(), true, c.scale);
        }

        const auto drawnInParts = graph.createComponentSnapshot (graph.getLocalBounds(), true, c.scale);

        // A new size rebuilds every layer; back at the old size the frame is drawn whole.
        const auto bounds = graph.getBounds();
        graph.setBounds (bounds.withWidth (bounds.getWidth() - 10));
        graph.createComponentSnapshot (graph.getLocalBounds(), true, c.scale);
        graph.setBounds (bounds);
        const auto drawnWhole = graph.createComponentSnapshot (graph.getLocalBounds(), true, c.scale);

        ASSERT_EQ (drawnInParts.getBounds(), drawnWhole.getBounds());
        int differing = 0;

        for (int y = 0; y < drawnWhole.getHeight(); ++y)
            for (int x = 0; x < drawnWhole.getWidth(); ++x)
                if (drawnInParts.getPixelAt (x, y) != drawnWhole.getPixelAt (x, y) && differing++ < 3)
                    ADD_FAILURE() << c.name << ": pixel " << x << ", " << y << " is "
                                  << drawnInParts.getPixelAt (x, y).toDisplayString (false) << ", drawn whole "
                                  << drawnWhole.getPixelAt (x, y).toDisplayString (false);

        EXPECT_EQ (differing, 0) << c.name;
    }
}

TEST_F (GraphRender, CurvesAreHeldBetweenTheOvershootAndTheFloor)
{
    auto shape = flat (-200.0f);
    std::fill (shape.begin(), shape.begin() + (long) shape.size() / 2, 50.0f);
    show (shape);
    const auto image = render ("graph-clamped");

    // +50 dB rises out of the clip, so the fill reaches the top edge; -200 dB runs along the
    // floor line and leaves the label strip below it untouched.
    EXPECT_TRUE (isTealish (image.getPixelAt (100, 3)));
    EXPECT_TRUE (anyNear (image, 600, graph.yFor (-90.0f), isTealish));
    EXPECT_FALSE (isTealish (image.getPixelAt (600, (int) graph.yFor (-90.0f) + 6)));
}

// Levels that are not numbers or are infinite never reach the drawing as such: infinities are
// held at the limits, and a level that is not a number lies on the floor, frame after frame.
TEST_F (GraphRender, LevelsThatAreNotFiniteAreDrawnAtTheLimits)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const auto points = (size_t) graph.getWidth() / 2;

    for (int frame = 0; frame < 3; ++frame)
    {
        std::vector<float> levels (points, -40.0f);

        for (size_t i = 0; i < points; ++i)
            if ((i + (size_t) frame * 7) % 23 == 0)
                levels[i] = i % 2 == 0 ? nan : -inf;

        std::fill (levels.begin() + (long) points / 2, levels.begin() + (long) points / 2 + 20, inf);
        show (levels, levels);
        editor.spectrum.curves[0].peaks = levels;
        setPeakHold (true);
        const auto image = render();

        // Where every level is not a number, the curve runs along the floor line.
        EXPECT_TRUE (anyNear (image, 4, graph.yFor (-40.0f), isTealish)) << frame;
    }

    show (std::vector<float> (points, nan));
    const auto silent = render ("graph-not-a-number");
    EXPECT_TRUE (anyNear (silent, 300, graph.yFor (-90.0f), isTealish));
    EXPECT_FALSE (anyNear (silent, 300, graph.yFor (-40.0f), isTealish));
}

TEST_F (GraphRender, HoverDrawsCursorDotAndReadoutUntilTheMouseLeaves)
{
    show (flat (-30.0f));
    const auto plain = render();

    graph.mouseMove (mouseAt (graph, { 380.0f, 300.0f }));
    EXPECT_EQ (graph.hover, juce::Point<float> (380.0f, 300.0f));

    const auto hovered = render ("graph-hover");
    // 380 of 760 px over points 0..379 is point 189.5, which rounds to the even 190; the
    // cursor stands at 760 * 190 / 379 = 381.003 px, not under the mouse.
    ASSERT_EQ (width(), 760.0f);
    const auto cursorX = 381.003f;
    const auto dotY = graph.yFor (-30.0f);

    // Cursor line well below the curve, dot on the curve, box 10 right and 34 up.
    EXPECT_GT (brightness (hovered.getPixelAt ((int) cursorX, 350)), brightness (plain.getPixelAt ((int) cursorX, 350)) + 40);
    EXPECT_TRUE (isNear (hovered.getPixelAt ((int) std::lround (cursorX), (int) std::lround (dotY)), vt::colours::teal, 30));
    EXPECT_TRUE (isNear (hovered.getPixelAt ((int) cursorX + 14, (int) (dotY - 34.0f) + 3), vt::colours::panel, 12));

    graph.mouseExit (mouseAt (graph, { -5.0f, 300.0f }));
    EXPECT_EQ (graph.hover, juce::Point<float> (-1.0f, -1.0f));

    const auto after = render();
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            ASSERT_EQ (after.getPixelAt (x, y), plain.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (GraphRender, ReadoutBoxStaysInsideAtTheRightAndTopEdges)
{
    show (flat (10.0f));   // above 0 dB: the dot sits on the 0 dB line, the box against the top
    graph.mouseMove (mouseAt (graph, { width() - 1.0f, 30.0f }));
    const auto image = render ("graph-hover-corner");

    const int boxRow = 6 + 12;
    EXPECT_TRUE (isNear (image.getPixelAt ((int) width() - 14, boxRow), vt::colours::panel, 12));
    EXPECT_FALSE (isNear (image.getPixelAt ((int) width() - 4, boxRow), vt::colours::panel, 6));
    EXPECT_FALSE (isNear (image.getPixelAt ((int) width() - 60, 3), vt::colours::panel, 6));
}
