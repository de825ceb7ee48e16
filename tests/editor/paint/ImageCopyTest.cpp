/*
 * Checks vt's direct copies of opaque images against JUCE, both where they paint and where they
 * must keep off. Each test makes a start picture or row, lets the code under test write to one
 * copy, and works out the other side with JUCE's drawing calls or its per-pixel set and blend.
 * Whole images, a window's repaint regions, single rows and weighted parts are covered in turn.
 * The boolean that the copy functions return is tested as well: false means that the caller still
 * has to draw, true that nothing is left to do.
 */
#include "editor/paint/ImageCopy.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>

#include <functional>

// The copy of an opaque image must leave exactly the pixels JUCE's renderer would: every case
// is drawn both ways into targets that start alike, and compared pixel for pixel.

namespace
{
    // One situation, replayed on several Graphics objects: setUp prepares the context, then
    // transform is passed with the image and applies before whatever transform setUp added.
    struct Case
    {
        const char* name;
        std::function<void (juce::Graphics&)> setUp;   // clip, origin, transform, opacity
        juce::AffineTransform transform;
        // Passed to the copy as it is; the reference gets the low resampling quality instead.
        bool nearest;
        bool copied;                                    // whether the direct copy should apply
    };

    // The first rectangle loses an inner hole and a strip at x 50 to 53 that cuts it in two. The
    // added island at (100, 70) is beyond the reach of the image in the tests that use this clip,
    // so it must stay untouched.
    juce::RectangleList<int> holedClip()
    {
        juce::RectangleList<int> clip (juce::Rectangle<int> (3, 2, 90, 60));
        clip.subtract (juce::Rectangle<int> (20, 10, 17, 9));
        clip.subtract (juce::Rectangle<int> (50, 0, 4, 100));
        clip.add (juce::Rectangle<int> (100, 70, 13, 5));
        return clip;
    }

    std::vector<Case> cases()
    {
        // What decides is the context's and the image's transforms together. In the scale 2 case
        // the image's x becomes (x - 0.5) / 2, and the context turns that into 2 (x - 0.5) / 2 +
        // 0.5 = x, so pixels land one to one and the copy applies.
        return {
            { "whole target, no transform", [] (juce::Graphics&) {}, {}, false, true },
            { "rectangles with holes", [] (juce::Graphics& g) { g.reduceClipRegion (holedClip()); }, {}, false, true },
            { "origin moved, image partly outside",
              [] (juce::Graphics& g) { g.setOrigin ({ -17, 41 }); }, {}, false, true },
            { "user translation by whole pixels", [] (juce::Graphics& g) { g.excludeClipRegion ({ 5, 5, 30, 30 }); },
              juce::AffineTransform::translation (9.0f, -4.0f), false, true },
            { "translation within the renderer's blit tolerance",
              [] (juce::Graphics&) {}, juce::AffineTransform::translation (3.1f, 2.05f), false, true },
            { "scaled context, image at device resolution",
              [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (1.5f).translated (12.0f, 7.0f)); },
              juce::AffineTransform::scale (1.0f / 1.5f), true, true },
            { "scale 2, fractional origin drawn back by nearest pixel",
              [] (juce::Graphics& g) { g.addTransform (juce::AffineTransform::scale (2.0f).translated (0.5f, 0.0f)); },
              juce::AffineTransform::translation (-0.5f, 0.0f).scaled (0.5f), true, true },
            { "nearest pixel rounds a fractional offset", [] (juce::Graphics&) {},
              juce::AffineTransform::translation (2.75f, -1.6f), true, true },
            { "half a pixel needs resampling", [] (juce::Graphics&) {},
              juce::AffineTransform::translation (0.5f, 0.0f), false, false },
            { "scaled image", [] (juce::Graphics&) {}, juce::AffineTransform::scale (1.25f), false, false },
            { "translucent", [] (juce::Graphics& g) { g.setOpacity (0.5f); }, {}, false, false },
            { "clipped to a path", [] (juce::Graphics& g)
              {
                  // A curved edge covers some pixels only in part, which whole rectangles cannot
                  // express, so the copy has to decline.
                  juce::Path p;
                  p.addEllipse (10.0f, 10.0f, 70.0f, 50.0f);
                  g.reduceClipRegion (p);
              }, {}, false, false },
        };
    }

    // A juce::Image is a handle to shared pixels. Plain assignment would let the two ways of
    // drawing paint into one picture, and the comparisons would then prove nothing.
    juce::Image copyOf (const juce::Image& image)
    {
        auto copy = image.createCopy();
        copy.duplicateIfShared();
        return copy;
    }
}

TEST (ImageCopy, LeavesExactlyThePixelsTheRendererDraws)
{
    // Smaller than the 120 x 80 target: drawn at the origin it leaves 23 columns and 17 rows that
    // must keep their start pixels.
    const auto source = vt::test::noiseImage (juce::Image::RGB, 97, 63, 1);

    for (const auto targetFormat : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& c : cases())
        {
            SCOPED_TRACE (juce::String (c.name) + (targetFormat == juce::Image::ARGB ? ", ARGB target" : ", RGB target"));

            const auto start = vt::test::noiseImage (targetFormat, 120, 80, 2);
            auto copied = copyOf (start);
            auto drawn = copyOf (start);

            {
                juce::Graphics g (copied);
                c.setUp (g);
                EXPECT_EQ (vt::copyOpaqueImage (g, source, c.transform, c.nearest), c.copied);
            }
            {
                juce::Graphics g (copied);
                // Clip, origin and opacity belong to the Graphics object, so a new one has to be
                // set up again.
                c.setUp (g);

                // Runs only after a refusal, on the same target. A refusal must therefore have
                // painted nothing: in the translucent case, pixels already touched would be
                // blended twice and differ from the reference.
                if (! c.copied)
                    vt::drawOpaqueImage (g, source, c.transform, c.nearest);
            }
            {
                juce::Graphics g (drawn);
                c.setUp (g);

                // Without this JUCE would interpolate at an offset such as 2.75 instead of taking
                // the nearest pixel.
                if (c.nearest)
                    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

                g.drawImageTransformed (source, c.transform);
            }

            EXPECT_TRUE (vt::test::samePixels (copied, drawn));
            // Guards against a case in which both ways draw nothing and so agree.
            EXPECT_FALSE (vt::test::samePixels (copied, start)) << "the case should draw something";
        }
}

// A window's paint: a renderer on part of the window's image, with a clip of the regions to
// repaint and its origin at the top-left of their bounds, as JUCE's Linux peer makes it.
TEST (ImageCopy, CopiesIntoAWindowsRepaintRegions)
{
    const auto source = vt::test::noiseImage (juce::Image::RGB, 150, 90, 3);
    const auto start = vt::test::noiseImage (juce::Image::ARGB, 160, 100, 4);
    auto copied = copyOf (start);
    auto drawn = copyOf (start);

    juce::RectangleList<int> regions;
    regions.add ({ 40, 30, 60, 20 });
    regions.add ({ 10, 70, 140, 6 });

    // One loop body builds both contexts, so that only the drawing call differs.
    for (auto* target : { &copied, &drawn })
    {
        // The regions are in the target's pixels and are not moved by the origin. Origin (5, -3)
        // plus the offset (2, 1) puts the image's corner at (7, -2), so its first two rows fall
        // above the target.
        juce::LowLevelGraphicsSoftwareRenderer context (*target, { 5, -3 }, regions);
        juce::Graphics g (context);

        if (target == &copied)
            EXPECT_TRUE (vt::copyOpaqueImage (g, source, juce::AffineTransform::translation (2.0f, 1.0f)));
        else
            g.drawImageAt (source, 2, 1);
    }

    EXPECT_TRUE (vt::test::samePixels (copied, drawn));
}

TEST (ImageCopy, LeavesImagesWithAlphaToTheRendererAndDrawsNothingOutsideTheClip)
{
    const auto start = vt::test::noiseImage (juce::Image::ARGB, 30, 30, 5);
    auto target = copyOf (start);
    juce::Graphics g (target);
    EXPECT_FALSE (vt::copyOpaqueImage (g, vt::test::noiseImage (juce::Image::ARGB, 20, 20, 6), {}));

    // This lies outside the 30 x 30 target, so the clip becomes empty. The copy still returns
    // true, as there is nothing left to draw.
    g.reduceClipRegion (40, 40, 5, 5);
    EXPECT_TRUE (vt::copyOpaqueImage (g, vt::test::noiseImage (juce::Image::RGB, 20, 20, 7), {}));
    // Covers both calls: the refused one must have left the target alone too.
    EXPECT_TRUE (vt::test::samePixels (target, start));
}

// Rows of every length around the widths the wide and four-pixel loops step by, and long rows
// written past the cache, from every alignment, against JUCE's own conversion of each pixel.
TEST (ImageCopy, RowsOfOpaquePixelsConvertAsJuceDoesInBothBuilds)
{
    juce::Random random (8);
    // The furthest row ends at 3 + 310 = 313, which leaves at least 7 pixels behind it to reveal
    // writing too far.
    constexpr int size = 320;
    std::vector<juce::PixelRGB> from (size);
    std::vector<juce::PixelARGB> to (size), expected (size);
    std::vector<int> widths;

    for (int width = 0; width <= 40; ++width)
        widths.push_back (width);

    for (const auto width : { 255, 256, 257, 300, 301, 302, 303, 310 })
        widths.push_back (width);

    for (auto& p : from)
        p.setARGB (0xff, (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256));

    // Each offset step moves the target by 4 bytes but the source by 3, so the two alignments vary
    // separately.
    for (const bool wide : { false, true })
        for (int offset = 0; offset < 4; ++offset)
            for (const auto width : widths)
            {
                SCOPED_TRACE (juce::String (wide ? "wide" : "narrow") + ", offset " + juce::String (offset) + ", width " + juce::String (width));

                for (int i = 0; i < size; ++i)
                {
                    // Alpha 1 cannot come from an opaque pixel, so a skipped pixel is told from a
                    // converted one.
                    to[(size_t) i].setARGB (1, 2, 3, 4);
                    expected[(size_t) i] = to[(size_t) i];
                }

                for (int i = 0; i < width; ++i)
                    expected[(size_t) (offset + i)].set (from[(size_t) (offset + i)]);

                vt::opaqueRowToArgb (to.data() + offset, from.data() + offset, width, wide);

                // Again from a row that ends where the pixels end, as an image's last row may:
                // a read past its end is out of bounds (the address sanitizer's build stops).
                const std::vector<juce::PixelRGB> exact (from.begin() + offset, from.begin() + offset + width);
                // At width 0 the vector is empty and its pointer may be null, so not even one
                // pixel may be read.
                vt::opaqueRowToArgb (to.data() + offset, exact.data(), width, wide);

                // Compares the whole buffer, including the pixels before and after the row.
                for (int i = 0; i < size; ++i)
                    ASSERT_EQ (to[(size_t) i].getNativeARGB(), expected[(size_t) i].getNativeARGB()) << "pixel " << i;
            }
}

// A part of the image at a weight: every pixel of the part that lies in the clip is the
// renderer's blend of the image's pixel into the target's at that weight (a copy at 256), and
// every other pixel is untouched. The reference goes pixel by pixel.
TEST (ImageCopy, APartIsBlendedAtItsWeightInsideTheClipOnly)
{
    const auto source = vt::test::noiseImage (juce::Image::RGB, 97, 63, 9);
    // The third part lands on column 57, rows 23 to 62, and loses its last pixel to the clip,
    // which ends at row 61. The fourth hangs over the image's corner: cut to 7 x 3 it lands at
    // (97, 63), wholly off the clip.
    const juce::Rectangle<int> parts[] { { 0, 0, 97, 63 }, { 10, 5, 30, 1 }, { 50, 20, 1, 40 }, { 90, 60, 20, 20 } };
    const juce::Point<int> place (7, 3);
    const auto clip = holedClip();

    for (const auto targetFormat : { juce::Image::ARGB, juce::Image::RGB })
        for (const auto& part : parts)
            for (const auto weight : { 256, 255, 200, 37, 1, 0 })
            {
                SCOPED_TRACE (part.toString() + ", weight " + juce::String (weight) + (targetFormat == juce::Image::ARGB ? ", ARGB" : ", RGB"));

                const auto start = vt::test::noiseImage (targetFormat, 120, 80, 10);
                auto copied = copyOf (start);

                {
                    juce::Graphics g (copied);
                    g.reduceClipRegion (clip);
                    // True is expected even at weight 0 or when the part misses the clip.
                    EXPECT_TRUE (vt::copyOpaqueImagePart (g, source, juce::AffineTransform::translation (place.toFloat()), part, weight));
                }

                // The Graphics above is gone by now, so drawing has finished. The casts only
                // satisfy a constructor that takes a non-const image; access is read-only.
                const juce::Image::BitmapData from (const_cast<juce::Image&> (source), juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData before (const_cast<juce::Image&> (start), juce::Image::BitmapData::readOnly);
                const juce::Image::BitmapData after (copied, juce::Image::BitmapData::readOnly);
                int wrong = 0;

                for (int y = 0; y < start.getHeight(); ++y)
                    for (int x = 0; x < start.getWidth(); ++x)
                    {
                        // Target pixel (x, y) shows image pixel (x - 7, y - 3). Cutting the part
                        // to the image's bounds keeps the lookup below from reading past its edge.
                        const auto inPart = part.getIntersection (source.getBounds()).contains (x - place.x, y - place.y);
                        const auto drawn = inPart && clip.containsPoint ({ x, y }) && weight > 0;
                        // Outside the part pixel (0, 0) merely gives the reference something valid
                        // to bind to; it is not blended, since drawn requires inPart.
                        const auto& s = *reinterpret_cast<const juce::PixelRGB*> (inPart ? from.getPixelPointer (x - place.x, y - place.y)
                                                                                         : from.getPixelPointer (0, 0));

                        if (targetFormat == juce::Image::ARGB)
                        {
                            // A local copy, so blending leaves the start picture unchanged for the
                            // next weight's comparison and for this one.
                            auto expected = *reinterpret_cast<const juce::PixelARGB*> (before.getPixelPointer (x, y));

                            if (drawn)
                                expected.blend (s, (juce::uint32) weight);

                            // Compares the stored premultiplied values, which avoids the rounding
                            // of converting them back to plain colours.
                            wrong += reinterpret_cast<const juce::PixelARGB*> (after.getPixelPointer (x, y))->getNativeARGB() == expected.getNativeARGB() ? 0 : 1;
                        }
                        else
                        {
                            auto expected = *reinterpret_cast<const juce::PixelRGB*> (before.getPixelPointer (x, y));

                            if (drawn)
                                expected.blend (s, (juce::uint32) weight);

                            wrong += reinterpret_cast<const juce::PixelRGB*> (after.getPixelPointer (x, y))->getNativeARGB() == expected.getNativeARGB() ? 0 : 1;
                        }
                    }

                // One check on a count, instead of up to 9600 separate failures per combination.
                EXPECT_EQ (wrong, 0);
            }
}
