#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

namespace vt
{

/** The pixels of a layer that a frame draws again: vertical strips of one width from x = 0,
    each with the rows it covers (an empty range where it covers none). */
struct StripRegion
{
    static constexpr int stripWidth = 32;
    std::vector<juce::Range<int>> rows;
    juce::Range<int> columns;   // the columns of the layer that may be drawn

    /** Strip s as a rectangle, within the columns. [any thread] */
    juce::Rectangle<int> strip (size_t s) const noexcept
    {
        const auto x = columns.getIntersectionWith ({ (int) s * stripWidth, (int) (s + 1) * stripWidth });
        return { x.getStart(), rows[s].getStart(), x.getLength(), rows[s].getLength() };
    }

    /** Calls span (x, y, width, alpha) for the part of every span of the edge table's coverage
        that lies in the region; alpha runs to 255, and 256 marks whole coverage. [any thread] */
    template <typename Span>
    void forEachSpan (const juce::EdgeTable& table, Span&& span) const
    {
        struct Callback
        {
            const StripRegion& region;
            Span& span;
            int y = 0;

            void setEdgeTableYPos (int newY) noexcept { y = newY; }
            void handleEdgeTablePixel (int x, int alpha) { line (x, 1, alpha); }
            void handleEdgeTablePixelFull (int x) { line (x, 1, 256); }
            void handleEdgeTableLineFull (int x, int width) { line (x, width, 256); }

            void handleEdgeTableLine (int x, int width, int alpha)
            {
                const auto end = std::min (x + width, region.columns.getEnd());
                x = std::max (x, region.columns.getStart());

                for (auto s = (size_t) (x / stripWidth); s < region.rows.size() && (int) s * stripWidth < end; ++s)
                    if (region.rows[s].contains (y))
                    {
                        const auto from = std::max (x, (int) s * stripWidth);
                        const auto to = std::min (end, (int) (s + 1) * stripWidth);

                        if (to > from)
                            span (from, y, to - from, alpha);
                    }
            }

            void line (int x, int width, int alpha) { handleEdgeTableLine (x, width, alpha); }
        };

        Callback callback { *this, span };
        table.iterate (callback);
    }
};

/** Strokes the graph's curves straight into the pixels of an opaque (RGB) image: a polyline
    whose x never decreases, drawn with round joins and round ends, anti-aliased.

    Why not juce::Graphics::strokePath: the renderer first builds the stroke's outline (arcs at
    every joint of a curve with hundreds of joints), then an edge table of that outline, and
    allocates for both in every paint; at 30 frames a second that was the largest cost of the
    graph after copying it to the screen. Here the image is walked column by column: each pixel
    near the line takes its coverage from its distance to the nearest segment (the width's
    half plus half a pixel, less that distance, held between 0 and 1), which is the union of the
    segments' strokes, as the renderer's outline is, so overlapping segments never darken a
    pixel twice. One distance serves both strokes of a curve, its glow and its line.
    Nothing is allocated once the scratch storage has grown to the curve and the image. */
class CurveRaster
{
public:
    /** Takes the polyline to stroke, in the image's pixels: vertices (xs[i], ys[i]) with x
        never decreasing. Segments with a vertex that is not finite are left out. [message thread] */
    void setPolyline (const float* xs, const float* ys, int count);

    /** Blends the polyline into the pixels of area only: first a stroke of width wide in
        wideColour, then one of width narrow in narrowColour over it, each colour's alpha
        times the pixel's coverage. A width of 0 leaves its stroke out. Does nothing for an
        image that is not RGB. [message thread] */
    void stroke (juce::Image& image, juce::Rectangle<int> area, float wide, juce::Colour wideColour,
                 float narrow, juce::Colour narrowColour);

private:
    struct Segment
    {
        float ax, ay, dx, dy, inverseLengthSquared, left, right;
    };

    // One column of area: the nearest distance for each row the strokes can reach, then both
    // blends; first is the first segment that may reach the column, carried to the next one.
    void strokeColumn (const juce::Image::BitmapData&, int x, int clipTop, int clipBottom, size_t& first) noexcept;

    std::vector<float> nearest;      // per row of the column being drawn, +inf between columns
    std::vector<Segment> segments;   // of the polyline, kept for its storage
    float reach = 0.0f, wideReach = 0.0f, narrowReach = 0.0f;
    juce::Colour wideColour, narrowColour;
};

/** Draws a polyline one device pixel thick into the pixels of area of an opaque (RGB) image:
    at each column the line's rows from its height at the column's left edge to its height at
    the right edge, the end rows weighted by how much of them it covers. Far cheaper than
    CurveRaster's strokes (no distances), for a thin secondary curve drawn at every tick. The
    polyline's x never decreases; a vertex that is not finite breaks it. Allocates nothing.
    [message thread] */
void strokeHairline (juce::Image& image, juce::Rectangle<int> area, const float* xs, const float* ys, int count,
                     juce::Colour colour);

} // namespace vt
