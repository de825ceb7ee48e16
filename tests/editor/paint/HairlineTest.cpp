#include "editor/paint/CurveRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

// strokeHairline against what a one-pixel line covers: whole rows for a line through their
// middle, shared rows for one on their edge, nothing outside the area or across a gap.

namespace
{

juce::Image blackImage (int width, int height)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), juce::Colours::black);
    return image;
}

int redAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getRed(); }

TEST (Hairline, CoversTheRowsTheLineCrossesByTheShareItCovers)
{
    struct Case { float y; int row; int expectedRed; int neighbourRow; int neighbourRed; };
    const Case cases[] = {
        { 10.5f, 10, 255, 11, 0 },    // through the middle of row 10: all of it, none of row 11
        { 10.0f, 9, 128, 10, 128 },   // on the edge between rows 9 and 10: half of each
        { 20.75f, 20, 191, 21, 64 },
    };

    for (const auto& c : cases)
    {
        auto image = blackImage (40, 30);
        const std::vector<float> xs { 0.0f, 40.0f }, ys { c.y, c.y };
        vt::strokeHairline (image, image.getBounds(), xs.data(), ys.data(), 2, juce::Colours::red);

        for (const auto x : { 0, 17, 39 })
        {
            EXPECT_NEAR (redAt (image, x, c.row), c.expectedRed, 1) << c.y << " at " << x;
            EXPECT_NEAR (redAt (image, x, c.neighbourRow), c.neighbourRed, 1) << c.y << " at " << x;
            EXPECT_EQ (redAt (image, x, c.row - 3), 0);
        }
    }
}

TEST (Hairline, ASteepSegmentFillsTheRowsBetweenItsEndsAndStaysInItsArea)
{
    auto image = blackImage (20, 40);
    const std::vector<float> xs { 0.0f, 10.0f, 11.0f, 20.0f }, ys { 5.5f, 5.5f, 30.5f, 30.5f };
    vt::strokeHairline (image, image.getBounds(), xs.data(), ys.data(), 4, juce::Colours::red);

    // Column 10 spans rows 5 to 30, every one of them whole inside.
    for (int y = 6; y <= 29; ++y)
        EXPECT_EQ (redAt (image, 10, y), 255) << y;

    EXPECT_EQ (redAt (image, 9, 20), 0);
    EXPECT_EQ (redAt (image, 12, 20), 0);

    // Clipped to an area, nothing outside it changes.
    auto clipped = blackImage (20, 40);
    vt::strokeHairline (clipped, { 8, 10, 4, 10 }, xs.data(), ys.data(), 4, juce::Colours::red);

    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            if (! juce::Rectangle<int> (8, 10, 4, 10).contains (x, y))
                ASSERT_EQ (redAt (clipped, x, y), 0) << x << ", " << y;

    EXPECT_EQ (redAt (clipped, 10, 15), 255);
}

TEST (Hairline, AVertexThatIsNotANumberBreaksTheLine)
{
    auto image = blackImage (30, 20);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> xs { 0.0f, 10.0f, 20.0f, 30.0f }, ys { 5.5f, 5.5f, nan, 5.5f };
    vt::strokeHairline (image, image.getBounds(), xs.data(), ys.data(), 4, juce::Colours::red);

    EXPECT_EQ (redAt (image, 5, 5), 255);
    EXPECT_EQ (redAt (image, 15, 5), 0) << "no line next to the gap";
    EXPECT_EQ (redAt (image, 25, 5), 0);
}

} // namespace
