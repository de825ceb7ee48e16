#include "editor/paint/CurveRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{

namespace
{
    constexpr auto far = std::numeric_limits<float>::infinity();

    // A pixel whose centre lies within reach of the line is touched; at half a pixel inside
    // the edge it is covered completely.
    float reachOf (float width) noexcept { return width > 0.0f ? 0.5f * width + 0.5f : 0.0f; }

    void blend (juce::PixelRGB& pixel, juce::Colour colour, float amount) noexcept
    {
        const auto mix = [amount] (juce::uint8 under, juce::uint8 over)
        {
            return (juce::uint8) ((float) under + ((float) over - (float) under) * amount + 0.5f);
        };

        pixel.setARGB (255, mix (pixel.getRed(), colour.getRed()), mix (pixel.getGreen(), colour.getGreen()),
                       mix (pixel.getBlue(), colour.getBlue()));
    }
}

void CurveRaster::setPolyline (const float* xs, const float* ys, int count)
{
    segments.clear();

    for (int i = 0; i + 1 < count || (i == 0 && count == 1); ++i)
    {
        const auto j = std::min (i + 1, count - 1);
        Segment s;
        s.ax = xs[i];
        s.ay = ys[i];
        s.dx = xs[j] - xs[i];
        s.dy = ys[j] - ys[i];
        const auto lengthSquared = s.dx * s.dx + s.dy * s.dy;
        s.inverseLengthSquared = lengthSquared > 0.0f ? 1.0f / lengthSquared : 0.0f;
        s.left = std::min (xs[i], xs[j]);
        s.right = std::max (xs[i], xs[j]);

        // A vertex that is not a number would poison every distance.
        if (std::isfinite (s.ax) && std::isfinite (s.ay) && std::isfinite (s.dx) && std::isfinite (s.dy))
            segments.push_back (s);
    }
}

void CurveRaster::stroke (juce::Image& image, juce::Rectangle<int> area, float wide, juce::Colour wideStroke,
                          float narrow, juce::Colour narrowStroke)
{
    area = area.getIntersection (image.getBounds());
    wideReach = reachOf (wide);
    narrowReach = reachOf (narrow);
    reach = std::max (wideReach, narrowReach);

    if (segments.empty() || area.isEmpty() || image.getFormat() != juce::Image::RGB || ! (reach > 0.0f))
        return;

    wideColour = wideStroke;
    narrowColour = narrowStroke;

    if (nearest.size() < (size_t) image.getHeight())
        nearest.assign ((size_t) image.getHeight(), far);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    // The first segment that reaches the area's first column: the segments' right ends never
    // decrease along the polyline.
    const auto leftmost = (float) area.getX() + 0.5f - reach;
    auto first = (size_t) (std::partition_point (segments.begin(), segments.end(),
                                                 [leftmost] (const Segment& s) { return s.right < leftmost; })
                           - segments.begin());

    for (int x = area.getX(); x < area.getRight(); ++x)
        strokeColumn (pixels, x, area.getY(), area.getBottom(), first);
}

void CurveRaster::strokeColumn (const juce::Image::BitmapData& pixels, int x, int clipTop, int clipBottom,
                                size_t& first) noexcept
{
    const auto numSegments = segments.size();
    const auto cx = (float) x + 0.5f;

    // Segments wholly left of this column's reach are done with.
    while (first < numSegments && segments[first].right < cx - reach)
        ++first;

    int top = clipBottom, bottom = clipTop - 1;

    for (auto k = first; k < numSegments && segments[k].left <= cx + reach; ++k)
    {
        const auto& s = segments[k];

        // The part of the segment within reach of this column, and the rows it can touch.
        auto y0 = s.ay, y1 = s.ay + s.dy;

        if (s.dx != 0.0f)
        {
            const auto t0 = std::clamp ((cx - reach - s.ax) / s.dx, 0.0f, 1.0f);
            const auto t1 = std::clamp ((cx + reach - s.ax) / s.dx, 0.0f, 1.0f);
            y0 = s.ay + t0 * s.dy;
            y1 = s.ay + t1 * s.dy;
        }

        const auto firstRow = std::max (clipTop, (int) std::ceil (std::min (y0, y1) - reach - 0.5f));
        const auto lastRow = std::min (clipBottom - 1, (int) std::floor (std::max (y0, y1) + reach - 0.5f));

        for (int row = firstRow; row <= lastRow; ++row)
        {
            const auto px = cx - s.ax, py = (float) row + 0.5f - s.ay;
            const auto t = std::clamp ((px * s.dx + py * s.dy) * s.inverseLengthSquared, 0.0f, 1.0f);
            const auto ex = px - t * s.dx, ey = py - t * s.dy;
            auto& kept = nearest[(size_t) row];
            kept = std::min (kept, ex * ex + ey * ey);
        }

        top = std::min (top, firstRow);
        bottom = std::max (bottom, lastRow);
    }

    const auto wideAlpha = wideColour.getFloatAlpha(), narrowAlpha = narrowColour.getFloatAlpha();

    for (int row = top; row <= bottom; ++row)
    {
        auto& squared = nearest[(size_t) row];

        if (squared < reach * reach)
        {
            const auto distance = std::sqrt (squared);
            auto& pixel = *reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, row));

            if (distance < wideReach)
                blend (pixel, wideColour, wideAlpha * std::min (1.0f, wideReach - distance));

            if (distance < narrowReach)
                blend (pixel, narrowColour, narrowAlpha * std::min (1.0f, narrowReach - distance));
        }

        squared = far;
    }
}

void strokeHairline (juce::Image& image, juce::Rectangle<int> area, const float* xs, const float* ys, int count,
                     juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());

    if (count < 2 || area.isEmpty() || image.getFormat() != juce::Image::RGB)
        return;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto alpha = colour.getFloatAlpha();
    // The segment (k - 1, k) that holds the column's left edge, found once for the area.
    auto k = std::max (1, (int) (std::lower_bound (xs + 1, xs + count - 1, (float) area.getX()) - xs));

    // The line's height at x, or NaN where it has none.
    const auto heightAt = [&] (float x) noexcept
    {
        while (k < count - 1 && xs[k] < x)
            ++k;

        const auto x0 = xs[k - 1], x1 = xs[k];

        if (x < x0 || x > x1 || ! std::isfinite (ys[k - 1]) || ! std::isfinite (ys[k]))
            return std::numeric_limits<float>::quiet_NaN();

        return x1 > x0 ? ys[k - 1] + (ys[k] - ys[k - 1]) * (x - x0) / (x1 - x0) : ys[k];
    };

    auto left = heightAt ((float) area.getX());

    for (int x = area.getX(); x < area.getRight(); ++x)
    {
        const auto right = heightAt ((float) x + 1.0f);

        if (! std::isnan (left) && ! std::isnan (right))
        {
            // Half a pixel either side of the heights the column spans.
            const auto top = std::min (left, right) - 0.5f, bottom = std::max (left, right) + 0.5f;
            const auto firstRow = std::max (area.getY(), (int) std::floor (top));
            const auto lastRow = std::min (area.getBottom() - 1, (int) std::floor (bottom));

            for (auto row = firstRow; row <= lastRow; ++row)
            {
                const auto covered = std::min (bottom, (float) row + 1.0f) - std::max (top, (float) row);

                if (covered > 0.0f)
                    blend (*reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, row)), colour, alpha * std::min (1.0f, covered));
            }
        }

        left = right;
    }
}

} // namespace vt
