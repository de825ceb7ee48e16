/*
 * Draws a rounded panel with two centred lines of text and a button that asks AppAudio to show its
 * audio settings.
 */
#include "editor/NoInputHint.h"

#include "editor/Colours.h"

namespace vt
{

NoInputHint::NoInputHint (AppAudio* appAudio)
{
    // Clicks on the bare panel pass through to what lies behind; the button, as a child, still
    // gets its own.
    setInterceptsMouseClicks (false, true);
    settingsButton.setTooltip ("Choose the audio input to analyse and the output");
    // The raw pointer is captured, so a non-null appAudio must outlive the button.
    settingsButton.onClick = [appAudio]
    {
        if (appAudio != nullptr)
            appAudio->showAudioSettings();
    };
    addAndMakeVisible (settingsButton);
}

void NoInputHint::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (colours::panel);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours::line);
    g.drawRoundedRectangle (bounds, 6.0f, 1.0f);

    g.setColour (colours::text);
    g.setFont (titleFont);
    g.drawText (readouts::noInputTitle, 14, 12, getWidth() - 28, 20, juce::Justification::centred, true);
    g.setColour (colours::muted);
    g.setFont (textFont);
    g.drawText (readouts::noInputText, 14, 34, getWidth() - 28, 18, juce::Justification::centred, true);
}

void NoInputHint::resized()
{
    // Leaves 14 pixels below the button: at height 112, y is 112 - 28 - 14 = 70.
    settingsButton.setBounds (getLocalBounds().withSizeKeepingCentre (190, 28).withY (getHeight() - 28 - 14));
}

} // namespace vt
