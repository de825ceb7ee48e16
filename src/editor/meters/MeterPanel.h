#pragma once

#include "editor/FontCompat.h"
#include "editor/meters/MeterMaths.h"
#include "editor/paint/Layers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{

class Processor;
struct LiveInput;

/** Level, loudness and correlation meters. */
class MeterPanel : public juce::Component
{
public:
    /** Draws the live input's meters and held peaks and the processor's loudness meter; both
        outlive it. [message thread] */
    MeterPanel (LiveInput& input, Processor&);
    ~MeterPanel() override;

    /** A right-click opens the menu of meters and alignment levels; any other click clears
        the held level peaks. [message thread] */
    void mouseDown (const juce::MouseEvent&) override;
    /** Level bars, loudness rows (integrated loudness computed here) and correlation bar. [message thread] */
    void paint (juce::Graphics&) override;

    LiveInput& live;
    Processor& proc;   // the meter choice its menu sets

private:
    /** A value's text, built again only when the value changes. */
    struct CachedText
    {
        const juce::String& textFor (float value, juce::String (*make) (float));

        float shownValue = 0.0f;
        bool built = false;
        juce::String text;
    };

    struct Fonts
    {
        juce::Font caption, scale, row, value, integrated, small, correlation;
    };

    void drawCaption (juce::Graphics&, const char* text, juce::Rectangle<float> box) const;
    void drawValue (juce::Graphics&, const juce::String& value, juce::Rectangle<float> row,
                    const juce::Font&, juce::Colour) const;
    void paintStaticLayer (juce::Graphics&, const meter::Layout&);
    void paintLevels (juce::Graphics&, const meter::Layout&);
    void paintLoudness (juce::Graphics&, const meter::Layout&);
    void paintCorrelation (juce::Graphics&, const meter::Layout&);

    Fonts fonts;
    // The fixed parts; the same with both level bars lit by the level gradient at the peak
    // bar's opacity and at full. A bar is copied from them through its outline, instead of
    // blending the gradient into the window at every frame.
    StaticLayer staticLayer { StaticLayer::Coverage::whole }, dimBarsLayer { StaticLayer::Coverage::whole },
                litBarsLayer { StaticLayer::Coverage::whole };
    CachedText peakText, rmsText, momentaryText, shortTermText, integratedText, correlationText;
};

} // namespace vt
