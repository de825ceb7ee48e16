#pragma once

#include "editor/FontCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{

/** The flat, dark look of the combo boxes, pop-up menus, buttons and tooltips. */
class Look : public LookAndFeelV4
{
public:
    /** Sets the palette's colours on the widgets' colour ids. [message thread] */
    Look();
    ~Look() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOverButton, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

private:
    juce::Font buttonFont { makeFont (13.5f, juce::Font::bold) }, popupFont { makeFont (14.0f) }, comboFont { makeFont (13.0f) };
};

} // namespace vt
