#include "editor/Colours.h"
#include "editor/Editor.h"
#include "editor/FontCompat.h"

namespace vt
{

namespace
{
    constexpr float cornerSize = 5.0f;

    /** The component's area shrunk by half a pixel, so 1-pixel outlines land on whole pixels. */
    juce::Rectangle<float> outlineArea (int width, int height) noexcept
    {
        return { 0.5f, 0.5f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
    }
}

Look::Look()
{
    // The drawing overrides below paint bodies and outlines straight from the palette; these ids
    // still matter for what the base class draws: labels, pop-up menus and tooltips.
    setColour (juce::ComboBox::backgroundColourId, colours::panel);
    setColour (juce::ComboBox::textColourId, colours::text);
    setColour (juce::ComboBox::outlineColourId, colours::line);
    setColour (juce::ComboBox::arrowColourId, colours::amber);
    setColour (juce::PopupMenu::backgroundColourId, colours::panel);
    setColour (juce::PopupMenu::textColourId, colours::text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, colours::amber);
    setColour (juce::PopupMenu::highlightedTextColourId, colours::ink);
    setColour (juce::TextButton::buttonColourId, colours::panel);
    setColour (juce::TextButton::buttonOnColourId, colours::amber);
    setColour (juce::TextButton::textColourOffId, colours::text);
    setColour (juce::TextButton::textColourOnId, colours::ink);
    setColour (juce::TooltipWindow::backgroundColourId, colours::panel);
    setColour (juce::TooltipWindow::textColourId, colours::text);
}

Look::~Look() = default;

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool isMouseOverButton, bool isButtonDown)
{
    const auto r = outlineArea (button.getWidth(), button.getHeight());
    const bool on = button.getToggleState();

    g.setColour (on ? colours::amber : colours::panel);
    g.fillRoundedRectangle (r, cornerSize);

    if (isMouseOverButton || isButtonDown)
    {
        g.setColour (juce::Colours::white.withAlpha (isButtonDown ? 0.1f : 0.05f));
        g.fillRoundedRectangle (r, cornerSize);
    }

    // Pressing is shown by the overlay alone; the outline marks the toggle state and hovering.
    if (on)
        g.setColour (colours::amber.brighter (0.2f));
    else if (isMouseOverButton)
        g.setColour (colours::amber.withAlpha (0.6f));
    else
        g.setColour (colours::line.brighter (0.2f));

    g.drawRoundedRectangle (r, cornerSize, 1.0f);
}

juce::Font Look::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Copies of a kept font share its typeface; making a new one each paint would not.
    const auto height = juce::jmin ((float) buttonHeight * 0.5f, 13.5f);

    if (buttonFont.getHeight() != height)
        buttonFont = makeFont (height, juce::Font::bold);

    return buttonFont;
}

juce::Font Look::getPopupMenuFont()
{
    return popupFont;
}

void Look::drawComboBox (juce::Graphics& g, int width, int height, bool,
                                 int, int, int, int, juce::ComboBox& box)
{
    const auto r = outlineArea (width, height);

    g.setColour (colours::panel);
    g.fillRoundedRectangle (r, cornerSize);

    g.setColour (box.isMouseOver (true) ? colours::amber.withAlpha (0.6f) : colours::line.brighter (0.2f));
    g.drawRoundedRectangle (r, cornerSize, 1.0f);

    const auto ax = (float) width - 13.0f;
    const auto cy = (float) height * 0.5f;

    juce::Path arrow;
    arrow.startNewSubPath (ax - 3.5f, cy - 1.5f);
    arrow.lineTo (ax, cy + 2.0f);
    arrow.lineTo (ax + 3.5f, cy - 1.5f);

    g.setColour (colours::amber);
    g.strokePath (arrow, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font Look::getComboBoxFont (juce::ComboBox&)
{
    return comboFont;
}

void Look::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // 26 pixels on the right are left to the arrow.
    label.setBounds (8, 0, box.getWidth() - 26, box.getHeight());
    label.setFont (getComboBoxFont (box));
    // A text too long for a narrow box is drawn narrower rather than cut short; texts that
    // fit are drawn as before.
    label.setMinimumHorizontalScale (0.6f);
}

} // namespace vt
