/*
 * Checks the editor's look both by what it reports (colour ids, fonts, the bounds of a combo box's
 * label) and by what it paints. For painting, a draw method is called directly on a blank image,
 * with no window or editor, and single pixels at places worked out from the shape are compared
 * with the expected colour. Expected colours are derived from vt::colours and not written as
 * numbers, so they follow the palette. The comparisons allow a small tolerance per channel for
 * rounding and antialiased edges.
 */
#include "editor/Colours.h"
#include "editor/Editor.h"

#include <gtest/gtest.h>

namespace
{

/** Largest difference of the four 8-bit channels. */
int colourDistance (juce::Colour a, juce::Colour b)
{
    // The channels are promoted to int before the subtraction, so a negative difference survives
    // until std::abs. Alpha counts too: a transparent pixel does not match an opaque colour even
    // if its red, green and blue agree.
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// A macro, so that a failure is reported at the line of the test that used it. On failure the
// arguments are evaluated a second time for the message, so they must be repeatable.
#define EXPECT_COLOUR_NEAR(actual, expected, tolerance) \
    EXPECT_LE (colourDistance ((actual), (expected)), (tolerance)) \
        << "got " << (actual).toDisplayString (true) << ", expected " << (expected).toDisplayString (true)

juce::Image blankImage (int width, int height)
{
    // Cleared to transparent, so an untouched pixel has alpha 0. The software image type keeps the
    // pixels in ordinary memory and draws with JUCE's own renderer on each platform, which the
    // pixel tolerances rely on.
    return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

TEST (Look, SetsThePaletteOnTheWidgetsColourIds)
{
    namespace c = vt::colours;
    const vt::Editor::Look look;

    const std::pair<int, juce::Colour> expected[] {
        { juce::ComboBox::backgroundColourId, c::panel },
        { juce::ComboBox::textColourId, c::text },
        { juce::ComboBox::outlineColourId, c::line },
        { juce::ComboBox::arrowColourId, c::amber },
        { juce::PopupMenu::backgroundColourId, c::panel },
        { juce::PopupMenu::textColourId, c::text },
        { juce::PopupMenu::highlightedBackgroundColourId, c::amber },
        { juce::PopupMenu::highlightedTextColourId, c::ink },
        { juce::TextButton::buttonColourId, c::panel },
        { juce::TextButton::buttonOnColourId, c::amber },
        { juce::TextButton::textColourOffId, c::text },
        { juce::TextButton::textColourOnId, c::ink },
        { juce::TooltipWindow::backgroundColourId, c::panel },
        { juce::TooltipWindow::textColourId, c::text },
    };

    // Compared exactly, since nothing is painted here. The ids are printed in hexadecimal, as
    // JUCE's headers write them.
    for (const auto& [id, colour] : expected)
        EXPECT_EQ (look.findColour (id), colour) << "colour id 0x" << std::hex << id;
}

TEST (Look, FontsHaveTheirHeightsAndStyles)
{
    vt::Editor::Look look;
    juce::ComboBox box;
    juce::TextButton button;

    EXPECT_FLOAT_EQ (look.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_FALSE (look.getComboBoxFont (box).isBold());
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 14.0f);
    EXPECT_FALSE (look.getPopupMenuFont().isBold());

    // Half the button height, but never above 13.5.
    const std::pair<int, float> buttonFonts[] { { 20, 10.0f }, { 26, 13.0f }, { 27, 13.5f }, { 32, 13.5f }, { 40, 13.5f } };

    for (const auto& [height, fontHeight] : buttonFonts)
    {
        // The height passed in decides the size; the button itself has no bounds here. At 27 the
        // half reaches 13.5 exactly, and at 32 it would be 16 but is held at 13.5.
        const auto font = look.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), fontHeight) << "button height " << height;
        EXPECT_TRUE (font.isBold());
    }
}

TEST (Look, ComboBoxTextLeavesRoomForTheArrow)
{
    vt::Editor::Look look;
    juce::ComboBox box;
    juce::Label label;
    box.setBounds (0, 0, 153, 20);

    // Of the 153 px, 8 stay free at the left and 153 - 8 - 127 = 18 at the right. The chevron
    // starts 16.5 px from the right edge, so the text area ends 1.5 px before it.
    look.positionComboBoxText (box, label);

    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 0, 127, 20));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 13.0f);
}

TEST (Look, ComboBoxDrawsBodyOutlineAndChevronFromThePalette)
{
    vt::Editor::Look look;
    juce::ComboBox box;
    const int w = 120, h = 20;
    box.setBounds (0, 0, w, h);

    auto image = blankImage (w, h);
    {
        juce::Graphics g (image);
        // The false says that the button is not pressed; the four numbers after it give the button
        // area, here the whole box.
        look.drawComboBox (g, w, h, false, 0, 0, w, h, box);
    }

    // Body: the inside, well away from the outline, the text and the chevron.
    EXPECT_COLOUR_NEAR (image.getPixelAt (40, 10), vt::colours::panel, 1);
    // Outline without the mouse over the box: line brightened, on the top edge's pixel row.
    EXPECT_COLOUR_NEAR (image.getPixelAt (60, 0), vt::colours::line.brighter (0.2f), 12);
    // The chevron runs from (w - 16.5, 8.5) down to its apex at (w - 13, 12): amber there.
    EXPECT_COLOUR_NEAR (image.getPixelAt (w - 13, 11), vt::colours::amber, 40);
    // Part way down the left arm, which drops one pixel for each pixel across. With w = 120 it
    // runs from (103.5, 8.5) to (107, 12) and so passes through (105.5, 10.5), the centre of this
    // pixel.
    EXPECT_COLOUR_NEAR (image.getPixelAt (w - 15, 10), vt::colours::amber, 60);
    // Above the apex, between the two arms, the body shows.
    EXPECT_COLOUR_NEAR (image.getPixelAt (w - 13, 7), vt::colours::panel, 4);
    // Outside the rounded corner nothing is drawn.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

// One state of a button and the body colour expected for it. The name is used both in failure
// messages and as the test's suffix, so it must be unique and hold just letters, digits or
// underscores.
struct ButtonCase
{
    const char* name;
    bool on, highlighted, down;
    juce::Colour body;
};

void PrintTo (const ButtonCase& c, std::ostream* os) { *os << c.name; }

class LookButton : public ::testing::TestWithParam<ButtonCase> {};

TEST_P (LookButton, BodyDependsOnlyOnToggleStateAndMouse)
{
    const auto& c = GetParam();
    vt::Editor::Look look;
    juce::TextButton button ("x");
    button.setBounds (0, 0, 78, 32);
    // Without a notification, so the state changes without calling click or state listeners.
    button.setToggleState (c.on, juce::dontSendNotification);

    auto image = blankImage (78, 32);
    {
        juce::Graphics g (image);
        // The suggested colour must be ignored.
        look.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
    }

    // The middle of the 78 x 32 button, far from the outline. The label cannot interfere, as JUCE
    // draws a button's text in a separate call.
    EXPECT_COLOUR_NEAR (image.getPixelAt (39, 16), c.body, 2);
}

const auto white = juce::Colours::white;

// Hovering lays 5 % white over the body and pressing 10 %: a channel of 55 would become about 65
// and 75. Pressing wins over hovering: offPressed has both flags set, onPressed just the press,
// and both expect 10 %.
INSTANTIATE_TEST_SUITE_P (States, LookButton, ::testing::Values (
    ButtonCase { "off", false, false, false, vt::colours::panel },
    ButtonCase { "offHovered", false, true, false, vt::colours::panel.overlaidWith (white.withAlpha (0.05f)) },
    ButtonCase { "offPressed", false, true, true, vt::colours::panel.overlaidWith (white.withAlpha (0.1f)) },
    ButtonCase { "on", true, false, false, vt::colours::amber },
    ButtonCase { "onHovered", true, true, false, vt::colours::amber.overlaidWith (white.withAlpha (0.05f)) },
    ButtonCase { "onPressed", true, false, true, vt::colours::amber.overlaidWith (white.withAlpha (0.1f)) }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Look, ButtonOutlineMarksToggleFirstThenHover)
{
    vt::Editor::Look look;
    juce::TextButton button ("x");
    button.setBounds (0, 0, 78, 32);

    // Draws the button afresh in one state and returns its outline pixel. The toggle state is set
    // on each call because the button is shared between calls, while the image is new, so no
    // earlier drawing shows through.
    const auto outlineOf = [&] (bool on, bool highlighted, bool down)
    {
        button.setToggleState (on, juce::dontSendNotification);
        auto image = blankImage (78, 32);
        // The software renderer writes straight into the image, so the pixel can be read while g
        // still exists.
        juce::Graphics g (image);
        // The empty colour stands for the suggested background, which the look does not use.
        look.drawButtonBackground (g, button, {}, highlighted, down);
        return image.getPixelAt (39, 0);   // the top edge's pixel row, mid-way along
    };

    // The outline half-covers its pixel row over transparency, so compare colour, not alpha.
    const auto rgb = [] (juce::Colour c) { return c.withAlpha (1.0f); };

    // Toggled and hovered at once: the toggled outline must win over the hover one.
    EXPECT_COLOUR_NEAR (rgb (outlineOf (true, true, false)), vt::colours::amber.brighter (0.2f), 3);
    // Row 0 is half covered by the body: amber at 0.6 over panel at 0.5 gives 3 parts amber to 1 of panel.
    EXPECT_COLOUR_NEAR (rgb (outlineOf (false, true, false)), vt::colours::panel.interpolatedWith (vt::colours::amber, 0.75f), 3);
    EXPECT_COLOUR_NEAR (rgb (outlineOf (false, false, false)), vt::colours::line.brighter (0.2f), 3);
    // Pressing without hovering leaves the resting outline.
    EXPECT_COLOUR_NEAR (rgb (outlineOf (false, false, true)), rgb (outlineOf (false, false, false)), 1);
}

} // namespace
