#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdlib>
#include <functional>

// Pixel probes for tests that render components into images and look at them.

namespace vt::test
{

/** True when every channel of a lies within tolerance of b's. */
inline bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Sum of the three channels, 0 … 765. */
inline int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

/** True when the pixel at column x in any of the rows around y (y rounded, and one either side)
    passes the test: a curve's antialiased line may land on either neighbour. */
template <typename Test>
bool anyNear (const juce::Image& image, int x, float y, Test test)
{
    for (int dy = -1; dy <= 1; ++dy)
        if (test (image.getPixelAt (x, (int) std::lround (y) + dy)))
            return true;

    return false;
}

/** How many pixels of the area pass the test. */
inline int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                        const std::function<bool (juce::Colour)>& test)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test (image.getPixelAt (x, y)) ? 1 : 0;

    return count;
}

/** How many pixels of the area differ between two images of the same size. */
inline int countDiffering (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return count;
}

/** An image of the given format and size filled with opaque random colours, the same for the
    same seed: pixels that a copy, a blend or an untouched area each show plainly. */
inline juce::Image noiseImage (juce::Image::PixelFormat format, int width, int height, int seed)
{
    juce::Image image (format, width, height, false, juce::SoftwareImageType());
    juce::Random random (seed);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt() | 0xff000000u));

    return image;
}

/** True when both pictures have the same size and every pixel the same value. */
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

/** Keeps a rendered picture as a test artefact, <output dir>/<name>.png, to look at by eye. */
inline void savePng (const juce::Image& image, const juce::String& name)
{
    const juce::File directory (VANTREL_TEST_OUTPUT_DIR);
    directory.createDirectory();
    const auto file = directory.getChildFile (name + ".png");
    file.deleteFile();

    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *stream);
}

} // namespace vt::test
