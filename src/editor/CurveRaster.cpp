#include "editor/CurveRaster.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void CurveRaster::stroke (juce::Image& image, juce::Rectangle<int> clip, const float* xs, const float* ys, int count,
                          float width, juce::Colour colour)
{
    if (count < 1 || ! image.isValid() || image.getFormat() != juce::Image::RGB || ! (width > 0.0f))
        return;

    clip = clip.getIntersection (image.getBounds());

    if (clip.isEmpty())
        return;

    // A pixel whose centre lies within reach of the line is touched; at half a pixel inside
    // the edge it is covered completely.
    const auto reach = 0.5f * width + 0.5f;

    segments.clear();

    for (int i = 0; i < std::max (1, count - 1); ++i)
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

        // A vertex that is not a number would poison every distance; such a segment is left out.
        if (std::isfinite (s.ax) && std::isfinite (s.ay) && std::isfinite (s.dx) && std::isfinite (s.dy))
            segments.push_back (s);
    }

    if (coverage.size() < (size_t) image.getHeight())
        coverage.assign ((size_t) image.getHeight(), 0.0f);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    const auto alpha = colour.getFloatAlpha();
    const float red = colour.getRed(), green = colour.getGreen(), blue = colour.getBlue();
    const auto numSegments = segments.size();
    size_t first = 0;

    for (int x = clip.getX(); x < clip.getRight(); ++x)
    {
        const auto cx = (float) x + 0.5f;

        // Segments are ordered by x: those wholly left of this column's reach are done with.
        while (first < numSegments && segments[first].right < cx - reach)
            ++first;

        int top = clip.getBottom(), bottom = clip.getY() - 1;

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

            const auto firstRow = std::max (clip.getY(), (int) std::ceil (std::min (y0, y1) - reach - 0.5f));
            const auto lastRow = std::min (clip.getBottom() - 1, (int) std::floor (std::max (y0, y1) + reach - 0.5f));

            for (int row = firstRow; row <= lastRow; ++row)
            {
                const auto px = cx - s.ax, py = (float) row + 0.5f - s.ay;
                const auto t = std::clamp ((px * s.dx + py * s.dy) * s.inverseLengthSquared, 0.0f, 1.0f);
                const auto ex = px - t * s.dx, ey = py - t * s.dy;
                const auto c = std::min (1.0f, reach - std::sqrt (ex * ex + ey * ey));
                auto& kept = coverage[(size_t) row];
                kept = std::max (kept, c);
            }

            top = std::min (top, firstRow);
            bottom = std::max (bottom, lastRow);
        }

        for (int row = top; row <= bottom; ++row)
        {
            auto& c = coverage[(size_t) row];

            if (c > 0.0f)
            {
                auto* p = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, row));
                const auto a = alpha * c;
                const auto mix = [a] (juce::uint8 under, float over)
                {
                    return (juce::uint8) ((float) under + (over - (float) under) * a + 0.5f);
                };

                p->setARGB (255, mix (p->getRed(), red), mix (p->getGreen(), green), mix (p->getBlue(), blue));
            }

            c = 0.0f;
        }
    }
}

} // namespace vt
