#pragma once

#include "core/AppAudio.h"
#include "editor/FontCompat.h"
#include "editor/Readouts.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{

/** The app's notice over the views while no audio input is open, with the way to the
    device settings. */
class NoInputHint : public juce::Component
{
public:
    /** The button opens the device settings of app. [message thread] */
    explicit NoInputHint (AppAudio* app);

    /** Panel, title and text; the button draws itself. [message thread] */
    void paint (juce::Graphics&) override;
    /** The button under the text. [message thread] */
    void resized() override;

    /** The size it takes. */
    static constexpr int width = 380, height = 112;

    juce::TextButton settingsButton { readouts::audioSettingsButton };

private:
    juce::Font titleFont { makeFont (15.0f, juce::Font::bold) }, textFont { makeFont (12.0f) };
};

} // namespace vt
