#include "editor/paint/CurveRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
    // Distance from (px, py) to the polyline.
    double distanceToPolyline (const std::vector<float>& xs, const std::vector<float>& ys, double px, double py)
    {
        auto best = std::numeric_limits<double>::infinity();

        for (size_t i = 0; i + 1 < xs.size(); ++i)
        {
            const double ax = xs[i], ay = ys[i], dx = xs[i + 1] - ax, dy = ys[i + 1] - ay;
            const auto lengthSquared = dx * dx + dy * dy;
            const auto t = lengthSquared > 0.0 ? std::clamp (((px - ax) * dx + (py - ay) * dy) / lengthSquared, 0.0, 1.0) : 0.0;
            best = std::min (best, std::hypot (px - ax - t * dx, py - ay - t * dy));
        }

        return best;
    }

    // The share of the pixel's area within half the width of the polyline, from 16 x 16
    // samples: the stroke with round joints and ends, as an area, not as a distance.
    double coveredShare (const std::vector<float>& xs, const std::vector<float>& ys, float width, int x, int y)
    {
        int inside = 0;

        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                if (distanceToPolyline (xs, ys, x + (i + 0.5) / 16.0, y + (j + 0.5) / 16.0) <= 0.5 * width)
                    ++inside;

        return inside / 256.0;
    }
}

// White at half opacity on black, so each pixel's red level is 127.5 times its coverage. The
// strokes are compared with the covered area worked out by sampling; distance-based coverage
// stays close to it, and a joint where segments overlap is never covered twice.
TEST (CurveRaster, CoverageFollowsTheStrokesAreaWithRoundJointsAndEnds)
{
    const struct { const char* name; std::vector<float> xs, ys; float width; } cases[] {
        { "flat line between rows", { 2.0f, 37.0f }, { 10.3f, 10.3f }, 1.5f },
        { "steep line", { 10.0f, 14.0f }, { 2.0f, 28.0f }, 1.5f },
        { "sharp spike", { 2.0f, 16.0f, 18.0f, 20.0f, 34.0f }, { 26.0f, 26.0f, 3.5f, 26.0f, 26.0f }, 4.0f },
        // Two pixels apart, as close as the graph places display points.
        { "steep zigzag", { 4.0f, 6.0f, 8.0f, 10.0f, 12.0f, 30.0f }, { 12.0f, 20.0f, 6.0f, 22.0f, 14.0f, 15.0f }, 1.5f },
        { "wide glow at device scale 2", { 3.0f, 12.0f, 20.0f, 33.0f }, { 20.0f, 8.0f, 21.0f, 9.5f }, 8.0f },
    };

    vt::CurveRaster raster;

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::RGB, 40, 32, true);
        raster.setPolyline (c.xs.data(), c.ys.data(), (int) c.xs.size());
        raster.stroke (image, image.getBounds(), c.width, juce::Colours::white.withAlpha (0.5f), 0.0f, {});

        double worst = 0.0, total = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                ASSERT_EQ (pixel.getRed(), pixel.getBlue()) << c.name;
                const auto error = std::abs (pixel.getRed() / 127.5 - coveredShare (c.xs, c.ys, c.width, x, y));
                worst = std::max (worst, error);
                total += error;
            }

        EXPECT_LT (worst, 0.2) << c.name;
        EXPECT_LT (total / (image.getWidth() * image.getHeight()), 0.01) << c.name;
    }
}

TEST (CurveRaster, DrawsOnlyInsideTheClipAndSkipsBrokenVertices)
{
    vt::CurveRaster raster;
    juce::Image image (juce::Image::RGB, 30, 20, true);
    image.clear (image.getBounds(), juce::Colours::darkblue);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> xs { -5.0f, 10.0f, 12.0f, 14.0f, 40.0f };
    const std::vector<float> ys { 10.0f, 10.0f, nan, 10.0f, 10.0f };
    const juce::Rectangle<int> clip { 1, 1, 28, 18 };
    raster.setPolyline (xs.data(), ys.data(), (int) xs.size());
    raster.stroke (image, clip, 2.0f, juce::Colours::white, 0.0f, {});

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto drawn = image.getPixelAt (x, y) != juce::Colours::darkblue;

            if (! clip.contains (x, y) || std::abs (y - 10) > 2)
                EXPECT_FALSE (drawn) << x << ", " << y;
            else if ((y == 9 || y == 10) && (x < 9 || x > 15))
                EXPECT_EQ (image.getPixelAt (x, y), juce::Colours::white) << x << ", " << y;   // covered fully
        }

    // Images with an alpha channel are left to the renderer.
    juce::Image translucent (juce::Image::ARGB, 30, 20, true);
    raster.stroke (translucent, translucent.getBounds(), 2.0f, juce::Colours::white, 0.0f, {});
    EXPECT_EQ (translucent.getPixelAt (5, 10).getAlpha(), 0);
}

// Spans of the renderer's coverage reach only the strips' rows and the region's columns, each
// pixel once, with its coverage; spans that start or end outside the columns are cut.
TEST (StripRegion, SpansReachOnlyTheStripsRowsAndColumns)
{
    vt::StripRegion region;
    region.rows = { { 2, 10 }, {}, { 0, 40 }, { 5, 6 } };   // strips of 32 columns
    region.columns = { 3, 100 };

    for (const auto& shape : { juce::Rectangle<float> (0.0f, 0.0f, 128.0f, 40.0f),
                               juce::Rectangle<float> (1.5f, 4.25f, 97.75f, 30.5f),
                               juce::Rectangle<float> (101.5f, 5.0f, 18.0f, 10.0f) })   // right of the columns
    {
        const juce::EdgeTable table (shape);
        std::vector<int> seen (128 * 40, 0);

        region.forEachSpan (table, [&] (int x, int y, int width, int alpha)
        {
            ASSERT_GT (width, 0);
            ASSERT_GT (alpha, 0);

            for (int i = x; i < x + width; ++i)
                seen[(size_t) (y * 128 + i)] += 1;
        });

        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 128; ++x)
            {
                const auto strip = (size_t) x / vt::StripRegion::stripWidth;
                // A pixel counts when the shape covers any of it.
                const auto covered = (float) x + 1.0f > shape.getX() && (float) x < shape.getRight()
                                     && (float) y + 1.0f > shape.getY() && (float) y < shape.getBottom();
                const auto expected = covered && region.columns.contains (x) && region.rows[strip].contains (y);
                EXPECT_EQ (seen[(size_t) (y * 128 + x)], expected ? 1 : 0) << x << ", " << y;
            }
    }
}
