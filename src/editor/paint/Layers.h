#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

// Painting at the display's own resolution. A component is painted through a transform that
// maps its logical pixels onto device pixels (1, 1.25, 1.5, 2 ... per logical pixel, from the
// host's content scale and the desktop scale). PixelGrid tells where the device pixels lie, so
// that one-pixel lines land on whole device pixels; StaticLayer keeps what changes only with
// size, scale or settings in an image of device pixels and puts it back with a plain copy.

namespace vt
{

/** Where the device pixels of one component lie, in the component's logical coordinates. */
struct PixelGrid
{
    float scale = 1.0f;                  // device pixels per logical pixel
    juce::Point<float> origin;           // the component's top-left corner in device pixels of the window

    /** Logical coordinate of the start of the device pixel that holds logical x. */
    float snapX (float x) const noexcept { return (std::floor (origin.x + x * scale + 1.0e-3f) - origin.x) / scale; }
    /** Logical coordinate of the start of the device pixel that holds logical y. */
    float snapY (float y) const noexcept { return (std::floor (origin.y + y * scale + 1.0e-3f) - origin.y) / scale; }
    /** One device pixel, in logical pixels. */
    float pixel() const noexcept { return 1.0f / scale; }

    bool operator== (const PixelGrid& other) const noexcept { return scale == other.scale && origin == other.origin; }
    bool operator!= (const PixelGrid& other) const noexcept { return ! operator== (other); }
};

/** The device grid of a component that g paints, with the component placed in its window at
    its position relative to the top-level component. [message thread] */
PixelGrid pixelGridFor (const juce::Graphics& g, const juce::Component& component);

/** An image of a layer that only changes with the component's size, the display scale or a few
    settings; rebuilt only when one of those changes. */
class StaticLayer
{
public:
    /** A layer whose drawing covers every pixel is kept without an alpha channel: the
        renderer then copies it into the window's image pixel for pixel, and into another
        opaque layer row by row, instead of blending each pixel. */
    enum class Coverage { partial, whole };

    explicit StaticLayer (Coverage c = Coverage::partial) noexcept : coverage (c) {}

    /** True when the image was drawn for this size and settings key, on whatever grid.
        [message thread] */
    bool isCurrent (juce::Rectangle<int> bounds, juce::int64 key) const noexcept
    {
        return image.isValid() && drawnBounds == bounds && drawnKey == key;
    }

    /** True when the image was drawn for this grid, size and settings key. [message thread] */
    bool isCurrent (const PixelGrid& grid, juce::Rectangle<int> bounds, juce::int64 key) const noexcept;

    /** Redraws the image of bounds, the part of the component the layer holds (usually all of
        it), with draw(), which paints in the component's logical coordinates. [message thread] */
    void rebuild (const PixelGrid& grid, juce::Rectangle<int> bounds, juce::int64 key,
                  const std::function<void (juce::Graphics&)>& draw);

    /** Draws again only the given pixels of a current image, with draw() painting in the
        component's logical coordinates as for rebuild(). [message thread] */
    void redraw (const juce::RectangleList<int>& pixels, const std::function<void (juce::Graphics&)>& draw);

    /** Copies the pixels of area into the same pixels of target, an image of the same size
        and format: row copies, where the renderer would turn a clip of many rectangles into an
        edge table first. [message thread] */
    void copyPixels (juce::Image& target, juce::Rectangle<int> area) const;

    /** Copies the image into g, device pixel for device pixel. [message thread] */
    void drawInto (juce::Graphics& g) const;

    /** Copies only the part of the image under area (the component's logical coordinates)
        into g. [message thread] */
    void drawInto (juce::Graphics& g, juce::Rectangle<int> area) const;

    /** Copies the part of the image inside area, whose edges may cross pixels, into g as a
        clip to that rectangle's outline would: the pixels wholly inside are copied, those its
        edges cross are blended at the share the rectangle covers. [message thread] */
    void drawThrough (juce::Graphics& g, juce::Rectangle<float> area) const;

    /** Forgets the image, so the next paint redraws it. [message thread] */
    void invalidate() noexcept { image = {}; }

    const juce::Image& getImage() const noexcept { return image; }

    /** The image, for code that draws into its pixels directly while draw() runs. [message thread] */
    juce::Image& imageToDrawInto() noexcept { return image; }

    /** Maps the component's logical coordinates onto the image's pixels, as the last rebuild
        drew them. [message thread] */
    juce::AffineTransform deviceTransform() const noexcept;

private:
    /** How far the area's corner lies right of and below the device pixel that holds it. */
    juce::Point<float> cornerFraction() const noexcept;

    /** True when the layer's pixels are the component's logical pixels, without alpha: parts
        of it can then be copied straight into a window. */
    bool copiesWholePixels() const noexcept;

    Coverage coverage;
    juce::Image image;
    PixelGrid drawnFor;
    juce::Rectangle<int> drawnBounds;
    juce::int64 drawnKey = 0;
};

/** The window's background gradient for a window of the given height, placed for a component
    whose top edge lies at y = top in the window. Children that cover the window's background
    with their own rounded corners draw it underneath. [any thread] */
juce::ColourGradient windowBackground (int windowHeight, int top);

} // namespace vt
