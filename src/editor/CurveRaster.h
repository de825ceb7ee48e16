#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vt
{

/** Strokes the graph's curves straight into the pixels of an opaque (RGB) image: a polyline
    whose x never decreases, drawn with round joins and round ends, anti-aliased.

    Why not juce::Graphics::strokePath: the renderer first builds the stroke's outline (arcs at
    every joint of a curve with hundreds of joints), then an edge table of that outline, and
    allocates for both in every paint; at 30 frames a second that was the largest cost of the
    graph after copying it to the screen. Here the image is walked column by column: each pixel
    near the line takes its coverage from its distance to the nearest segment (the width's
    half plus half a pixel, less that distance, held between 0 and 1), which is the union of the
    segments' strokes, as the renderer's outline is, so overlapping segments never darken a
    pixel twice. Nothing is allocated once the scratch column has grown to the image's height. */
class CurveRaster
{
public:
    /** Blends colour (its alpha times each pixel's coverage) along the polyline through
        (xs[i], ys[i]), in the image's pixels, into the pixels of clip only. The line is width
        pixels wide. Does nothing for an image that is not RGB. [message thread] */
    void stroke (juce::Image& image, juce::Rectangle<int> clip, const float* xs, const float* ys, int count,
                 float width, juce::Colour colour);

private:
    struct Segment
    {
        float ax, ay, dx, dy, inverseLengthSquared, left, right;
    };

    std::vector<float> coverage;     // per row of the column being drawn, 0 between columns
    std::vector<Segment> segments;   // of the polyline being drawn, kept for its storage
};

} // namespace vt
