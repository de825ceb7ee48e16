#include "EditorTestFixture.h"

#include "editor/Colours.h"

namespace
{

namespace colours = vt::colours;

int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance) \
    EXPECT_LE (colourDistance ((actual), (expected)), (tolerance)) \
        << "got " << (actual).toDisplayString (false) << ", expected " << (expected).toDisplayString (false)

/** Largest colour distance of any pixel of the area from the given colour. */
int largestDistance (const juce::Image& image, juce::Rectangle<int> area, juce::Colour from)
{
    int largest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            largest = std::max (largest, colourDistance (image.getPixelAt (x, y), from));

    return largest;
}

/** Largest distance between two images of the same size over an area. */
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int largest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            largest = std::max (largest, colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)));

    return largest;
}

class EditorPaint : public vt::testing::EditorFixture
{
protected:
    /** The whole editor with its children, rendered in software without a window. */
    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        return image;
    }

    /** The background gradient's colour at row y, from bg at the top to ink at the bottom. */
    juce::Colour backgroundAt (int y) const
    {
        return colours::bg.interpolatedWith (colours::ink, ((float) y + 0.5f) / (float) editor->getHeight());
    }

    void saveForInspection (const juce::Image& image, const juce::String& name)
    {
        const auto file = juce::File (VANTREL_TEST_OUTPUT_DIR).getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
};

TEST_F (EditorPaint, HeaderStripAndAccentLine)
{
    const auto image = render();
    saveForInspection (image, "editor-default.png");

    // Header strip between the subtitle and the buttons, clear of any text.
    EXPECT_COLOUR_NEAR (image.getPixelAt (600, 5), colours::ink, 1);
    EXPECT_COLOUR_NEAR (image.getPixelAt (600, 54), colours::ink, 1);

    // Accent line: the header's last row, teal -> amber -> violet at 70 % over ink.
    const auto accent = [] (juce::Colour c) { return colours::ink.interpolatedWith (c, 0.7f); };
    EXPECT_COLOUR_NEAR (image.getPixelAt (0, 55), accent (colours::teal), 4);
    EXPECT_COLOUR_NEAR (image.getPixelAt (500, 55), accent (colours::amber), 4);
    EXPECT_COLOUR_NEAR (image.getPixelAt (999, 55), accent (colours::violet), 4);

    // Just below the header the window background begins.
    EXPECT_COLOUR_NEAR (image.getPixelAt (600, 56), backgroundAt (56), 2);
}

TEST_F (EditorPaint, BackgroundIsAVerticalGradientFromBgToInk)
{
    const auto image = render();

    // The left margin beside the graph and the strip between graph and footer are background only.
    for (const int y : { 120, 300, 540 })
        EXPECT_COLOUR_NEAR (image.getPixelAt (5, y), backgroundAt (y), 2) << "row " << y;
}

TEST_F (EditorPaint, CaptionsSitInTheStripAboveEachBox)
{
    const auto image = render();
    const juce::ComboBox* boxes[] { &editor->modeBox, &editor->resolutionBox, &editor->smoothingBox,
                                    &editor->slopeBox, &editor->speedBox, &editor->rangeBox };

    for (const auto* box : boxes)
    {
        const auto b = box->getBounds();
        const juce::Rectangle<int> caption (b.getX() + 2, b.getY() - 14, b.getWidth(), 12);
        ASSERT_EQ (caption.getY(), 62);

        // Some caption text in dim: the brightest pixel of the caption box reaches dim.
        int brightest = 0;

        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
                brightest = std::max (brightest, (int) image.getPixelAt (x, y).getGreen());

        EXPECT_NEAR (brightest, colours::dim.getGreen(), 12) << "caption over x = " << b.getX();

        // Text starts 2 pixels in: the box's own left column above it stays background.
        EXPECT_LE (largestDistance (image, { b.getX(), 62, 1, 12 }, backgroundAt (68)), 4);
        // Nothing between the accent line and the caption box.
        EXPECT_LE (largestDistance (image, { b.getX(), 57, b.getWidth(), 4 }, backgroundAt (58)), 3);
    }
}

TEST_F (EditorPaint, LogoIsDrawnOrLeftOut)
{
    const juce::Rectangle<int> logoArea (14, 9, 64, 38);
    const juce::Colour logoColour (0xfff4f1ea);

    ASSERT_NE (editor->logo, nullptr);
    const auto withLogo = render();

    // The mark is light on the dark strip and reaches the full width of its box.
    int lightPixels = 0;

    for (int y = logoArea.getY(); y < logoArea.getBottom(); ++y)
        for (int x = logoArea.getX(); x < logoArea.getRight(); ++x)
            lightPixels += colourDistance (withLogo.getPixelAt (x, y), logoColour) < 16 ? 1 : 0;

    EXPECT_GT (lightPixels, 150);
    // Scaled to fit 64 wide and centred vertically (about 31 of 38 high): the top rows stay dark.
    EXPECT_LE (largestDistance (withLogo, { 14, 9, 64, 3 }, colours::ink), 2);

    editor->logo.reset();
    const auto withoutLogo = render();
    EXPECT_LE (largestDistance (withoutLogo, logoArea, colours::ink), 1);
    // Everything else is unchanged.
    EXPECT_EQ (largestDifference (withLogo, withoutLogo, { 90, 0, 910, 580 }), 0);
}

TEST_F (EditorPaint, FooterShowsTheHoverReadoutWhileTheMouseIsOverTheGraph)
{
    const auto footer = editor->footerArea;
    const juce::Rectangle<int> leftHalf (footer.getX(), footer.getY(), 500, footer.getHeight());
    const juce::Rectangle<int> rightPart (800, footer.getY(), 200, footer.getHeight());

    const auto hint = render();
    editor->graph.hover = { 380.0f, 100.0f };
    const auto readout = render();

    EXPECT_GT (largestDifference (hint, readout, leftHalf), 40);
    // The hint is a long line; the read-out is short, so the far left-middle goes dark again.
    EXPECT_GT (largestDistance (hint, { 300, footer.getY(), 150, footer.getHeight() }, backgroundAt (footer.getCentreY())), 30);
    EXPECT_LE (largestDistance (readout, { 300, footer.getY(), 150, footer.getHeight() }, backgroundAt (footer.getCentreY())), 3);
    // The status on the right does not depend on the mouse.
    EXPECT_EQ (largestDifference (hint, readout, rightPart), 0);
}

TEST_F (EditorPaint, StatusFollowsTheLastTicksOrderAndTheCurrentRate)
{
    const juce::Rectangle<int> status (700, editor->footerArea.getY(), 284, editor->footerArea.getHeight());
    const auto before = render();

    setParameter (vt::ids::resolution, 4.0f);
    EXPECT_EQ (largestDifference (before, render(), status), 0);   // not picked up until a tick

    editor->refresh (1.0f / 30.0f);
    const auto afterTick = render();
    EXPECT_GT (largestDifference (before, afterTick, status), 40);

    processor.prepareToPlay (44100.0, 512);   // the rate is read while painting
    EXPECT_GT (largestDifference (afterTick, render(), status), 40);
}

TEST_F (EditorPaint, ResizingBackGivesTheSamePicture)
{
    tickWithSine();
    const auto first = render();

    editor->setSize (1500, 900);
    editor->setSize (1000, 580);
    editor->refresh (1.0f / 30.0f);   // the point count changed and back: the arrays restart
    tickWithSine();

    // Same layout and chrome; the spectrum itself may move between ticks, so compare outside it.
    const auto second = render();
    EXPECT_LE (largestDifference (first, second, { 0, 0, 1000, 107 }), 2);
    EXPECT_LE (largestDifference (first, second, editor->footerArea), 2);
}

TEST_F (EditorPaint, SmallestWindowKeepsTitleClearOfTheButtons)
{
    editor->setSize (760, 440);
    const auto image = render();
    saveForInspection (image, "editor-smallest.png");

    EXPECT_EQ (editor->peakHoldButton.getX(), 476);
    // Between the end of the subtitle box (x 391) and the view switch left of the Peak hold
    // button only the strip shows.
    const auto switchX = editor->viewBox.getX();
    EXPECT_EQ (switchX, 476 - 6 - 76);
    EXPECT_LE (largestDistance (image, { 392, 0, switchX - 392, 55 }, colours::ink), 1);
}

} // namespace
