#pragma once

#include <juce_graphics/juce_graphics.h>

// Putting an opaque image into a window as a copy. JUCE's software renderer blends every pixel
// of an image it draws, even one without an alpha channel drawn at full opacity over whole
// pixels, where the result is the source pixel itself; at a large window size that blend was
// half the cost of a frame. These functions copy such an image into the renderer's target row
// by row instead, and hand everything else to the renderer unchanged.

namespace vt
{

/** Copies an image without an alpha channel into g's target, with user transform t, when that
    gives exactly what drawImageTransformed() would draw: a software renderer whose transform
    with t is a whole-pixel translation, a clip of rectangles and full opacity. With nearest,
    as if g's resampling quality were low. Returns false, having drawn nothing, in every other
    case. [message thread] */
bool copyOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t,
                      bool nearest = false);

/** As copyOpaqueImage(), for only the part of the image given (in its pixels), each pixel
    blended into the target at weight / 256 (1 … 256) with the renderer's own blend, so that
    the edge of a shape can be drawn at its coverage; 256 copies. [message thread] */
bool copyOpaqueImagePart (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t,
                          juce::Rectangle<int> part, int weight, bool nearest = false);

/** Draws an image as g.drawImageTransformed() does (with nearest, at low resampling quality),
    copying it where copyOpaqueImage() can. [message thread] */
void drawOpaqueImage (juce::Graphics& g, const juce::Image& image, const juce::AffineTransform& t,
                      bool nearest = false);

/** Converts a row of opaque RGB pixels to ARGB at full alpha, as PixelARGB::set() does; wide
    allows the SSSE3 build where the processor has it (false tests the other). [any thread] */
void opaqueRowToArgb (juce::PixelARGB* to, const juce::PixelRGB* from, int width, bool wide) noexcept;

} // namespace vt
