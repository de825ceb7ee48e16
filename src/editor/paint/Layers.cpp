#include "editor/paint/Layers.h"

#include "editor/Colours.h"
#include "editor/paint/ImageCopy.h"

#include <array>
#include <cstring>
#include <utility>

namespace vt
{

PixelGrid pixelGridFor (const juce::Graphics& g, const juce::Component& component)
{
    PixelGrid grid;
    grid.scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! (grid.scale > 0.0f) || ! std::isfinite (grid.scale))
        grid.scale = 1.0f;

    // The top-level component sits at device pixel 0 of its window; children are placed by
    // their logical offset from it.
    const auto* top = component.getTopLevelComponent();
    const auto offset = top != nullptr && top != &component ? top->getLocalPoint (&component, juce::Point<int>())
                                                           : juce::Point<int>();
    grid.origin = offset.toFloat() * grid.scale;
    return grid;
}

bool StaticLayer::isCurrent (const PixelGrid& grid, juce::Rectangle<int> bounds, juce::int64 key) const noexcept
{
    return image.isValid() && drawnFor == grid && drawnBounds == bounds && drawnKey == key;
}

void StaticLayer::rebuild (const PixelGrid& grid, juce::Rectangle<int> bounds, juce::int64 key,
                           const std::function<void (juce::Graphics&)>& draw)
{
    drawnFor = grid;
    drawnBounds = bounds;
    drawnKey = key;

    // Image pixel (0, 0) is the whole device pixel at or left of / above the area's corner.
    const auto f = cornerFraction();
    const auto width = (int) std::ceil (f.x + (float) bounds.getWidth() * grid.scale);
    const auto height = (int) std::ceil (f.y + (float) bounds.getHeight() * grid.scale);

    if (width <= 0 || height <= 0)
    {
        image = {};
        return;
    }

    const auto format = coverage == Coverage::whole ? juce::Image::RGB : juce::Image::ARGB;

    // A layer drawn over every pixel need not be cleared first.
    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height)
        image = juce::Image (format, width, height, true, juce::SoftwareImageType());
    else if (coverage == Coverage::partial)
        image.clear (image.getBounds());

    juce::Graphics g (image);

    if (! deviceTransform().isIdentity())
        g.addTransform (deviceTransform());

    draw (g);
}

void StaticLayer::redraw (const juce::RectangleList<int>& pixels, const std::function<void (juce::Graphics&)>& draw)
{
    if (! image.isValid() || pixels.isEmpty())
        return;

    if (coverage == Coverage::partial)
        for (const auto& area : pixels)
            image.clear (area);

    juce::Graphics g (image);
    g.reduceClipRegion (pixels);

    if (! deviceTransform().isIdentity())
        g.addTransform (deviceTransform());

    draw (g);
}

void StaticLayer::copyPixels (juce::Image& target, juce::Rectangle<int> area) const
{
    if (! image.isValid() || ! target.isValid() || target.getFormat() != image.getFormat()
        || target.getBounds() != image.getBounds())
        return;

    area = area.getIntersection (image.getBounds());

    if (area.isEmpty())
        return;

    auto source = image;   // a handle to the same pixels: BitmapData wants a non-const image
    const juce::Image::BitmapData from (source, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                        juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (target, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                      juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) (area.getWidth() * from.pixelStride));
}

juce::Point<float> StaticLayer::cornerFraction() const noexcept
{
    const auto corner = drawnFor.origin + drawnBounds.getPosition().toFloat() * drawnFor.scale;
    return { corner.x - std::floor (corner.x), corner.y - std::floor (corner.y) };
}

juce::AffineTransform StaticLayer::deviceTransform() const noexcept
{
    const auto f = cornerFraction();
    return juce::AffineTransform::translation (-drawnBounds.getPosition().toFloat())
               .scaled (drawnFor.scale)
               .translated (f);
}

void StaticLayer::drawInto (juce::Graphics& g) const
{
    if (! image.isValid())
        return;

    const auto f = cornerFraction();
    const auto corner = drawnBounds.getPosition().toFloat();

    if (drawnFor.scale == 1.0f && f.isOrigin())
    {
        drawOpaqueImage (g, image, juce::AffineTransform::translation (corner));
        return;
    }

    // Back through the inverse of the transform it was drawn with; with nearest-pixel sampling
    // the renderer copies it pixel for pixel instead of resampling.
    drawOpaqueImage (g, image, juce::AffineTransform::translation (-f).scaled (1.0f / drawnFor.scale).translated (corner), true);
}

bool StaticLayer::copiesWholePixels() const noexcept
{
    return image.isValid() && coverage == Coverage::whole && drawnFor.scale == 1.0f && cornerFraction().isOrigin();
}

void StaticLayer::drawInto (juce::Graphics& g, juce::Rectangle<int> area) const
{
    if (! image.isValid() || area.isEmpty())
        return;

    // On whole logical pixels the layer's pixel (0, 0) is the area's corner: the part is copied
    // without touching the clip, which the renderer would have to copy first.
    const auto corner = drawnBounds.getPosition();

    if (copiesWholePixels()
        && copyOpaqueImagePart (g, image, juce::AffineTransform::translation (corner.toFloat()), area - corner, 0x100))
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    drawInto (g);
}

void StaticLayer::drawThrough (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (area.isEmpty() || ! image.isValid())
        return;

    // On whole logical pixels each pixel the rectangle touches is copied, blended at the share
    // of it the rectangle covers where an edge crosses it: the pixels inside in one block, the
    // border rows and columns one by one.
    if (copiesWholePixels())
    {
        const auto container = area.getSmallestIntegerContainer();
        const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (area.getX()), (int) std::ceil (area.getY()),
                                                                      (int) std::floor (area.getRight()), (int) std::floor (area.getBottom()));

        struct Span { int start, end; float cover; };

        // The container's columns (or rows) from lo to hi: the border ones singly with their
        // coverage, the whole ones between as one span.
        const auto spans = [] (float lo, float hi, int first, int last, int wholeFirst, int wholeEnd)
        {
            std::array<Span, 5> result {};
            size_t n = 0;
            const auto single = [&] (int p) { result[n++] = { p, p + 1, juce::jlimit (0.0f, 1.0f, std::min (hi, (float) p + 1.0f) - std::max (lo, (float) p)) }; };

            if (wholeEnd > wholeFirst)
            {
                for (int p = first; p < wholeFirst && n < 2; ++p)
                    single (p);

                result[n++] = { wholeFirst, wholeEnd, 1.0f };

                for (int p = wholeEnd; p < last && n < result.size(); ++p)
                    single (p);
            }
            else
            {
                for (int p = first; p < last && n < result.size(); ++p)
                    single (p);
            }

            return std::pair (result, n);
        };

        const auto [columns, columnCount] = spans (area.getX(), area.getRight(), container.getX(), container.getRight(),
                                                   inside.getX(), inside.getRight());
        const auto [rows, rowCount] = spans (area.getY(), area.getBottom(), container.getY(), container.getBottom(),
                                             inside.getY(), inside.getBottom());

        if (columnCount < 5 && rowCount < 5)
        {
            const auto corner = drawnBounds.getPosition();
            const auto place = juce::AffineTransform::translation (corner.toFloat());
            bool copied = true;

            for (size_t r = 0; r < rowCount && copied; ++r)
                for (size_t c = 0; c < columnCount && copied; ++c)
                {
                    const auto weight = juce::roundToInt (columns[c].cover * rows[r].cover * 256.0f);
                    const auto part = juce::Rectangle<int>::leftTopRightBottom (columns[c].start, rows[r].start,
                                                                                columns[c].end, rows[r].end);

                    if (weight > 0)
                        copied = copyOpaqueImagePart (g, image, place, part - corner, weight);
                }

            if (copied)
                return;
        }
    }

    juce::Path outline;
    outline.addRectangle (area);
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (outline);
    drawInto (g);
}

juce::ColourGradient windowBackground (int windowHeight, int top)
{
    return juce::ColourGradient (colours::bg, 0.0f, (float) -top, colours::ink, 0.0f, (float) (windowHeight - top), false);
}

} // namespace vt
