#include "editor/paint/Layers.h"

#include "support/ImageProbes.h"

#include <gtest/gtest.h>

// A layer copied through a rectangle whose edges cross pixels must look as the renderer draws
// it through a clip to that rectangle's outline, and leave every pixel outside untouched. The
// renderer's own coverage of a pixel an edge just reaches varies by a level or two with the
// clip's bounds and origin (it may leave a wholly covered pixel at 254 of 255), hence the
// tolerance; leaving out the blended edges or the copied inside misses by far more.

TEST (StaticLayer, DrawnThroughARectangleAsThroughAClipToItsOutline)
{
    const juce::Rectangle<int> bounds (0, 0, 60, 90);
    const auto picture = vt::test::noiseImage (juce::Image::RGB, 60, 90, 1);

    vt::StaticLayer layer (vt::StaticLayer::Coverage::whole);
    layer.rebuild ({}, bounds, 0, [&] (juce::Graphics& g) { g.drawImageAt (picture, 0, 0); });

    const juce::Rectangle<float> areas[] {
        { 10.0f, 20.37f, 14.0f, 60.63f },      // a meter bar: only the top edge crosses pixels
        { 3.25f, 4.5f, 20.5f, 30.75f },        // every edge crosses pixels
        { 5.0f, 6.0f, 7.0f, 8.0f },            // on whole pixels
        { 30.2f, 40.1f, 0.5f, 0.7f },          // smaller than a pixel
        { 40.6f, 10.0f, 1.2f, 70.0f },         // narrower than two pixels, no whole column inside
        { -4.5f, 80.3f, 30.0f, 20.0f },        // partly outside the layer
    };

    for (const auto origin : { juce::Point<int>(), juce::Point<int> (7, 11) })
        for (const auto& area : areas)
        {
            SCOPED_TRACE (area.toString() + " at " + origin.toString());

            const auto start = vt::test::noiseImage (juce::Image::ARGB, 80, 110, 2);
            auto through = start.createCopy();
            auto clipped = start.createCopy();

            {
                juce::Graphics g (through);
                g.setOrigin (origin);
                layer.drawThrough (g, area);
            }
            {
                juce::Graphics g (clipped);
                g.setOrigin (origin);
                juce::Path outline;
                outline.addRectangle (area);
                g.reduceClipRegion (outline);
                g.drawImageAt (layer.getImage(), 0, 0);
            }

            const auto device = (area + origin.toFloat()).getIntersection (layer.getImage().getBounds().toFloat() + origin.toFloat());
            int wrong = 0;

            for (int y = 0; y < start.getHeight(); ++y)
                for (int x = 0; x < start.getWidth(); ++x)
                {
                    const auto touched = device.intersects (juce::Rectangle<float> ((float) x, (float) y, 1.0f, 1.0f));
                    const auto expected = (touched ? clipped : start).getPixelAt (x, y);
                    wrong += vt::test::isNear (through.getPixelAt (x, y), expected, touched ? 2 : 0) ? 0 : 1;
                }

            EXPECT_EQ (wrong, 0);
        }
}
