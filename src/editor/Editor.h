#pragma once

#include "analysis/Meters.h"
#include "analysis/Spectrum.h"
#include "core/Processor.h"
#include "core/View.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vt
{

/** The plug-in's window: controls, the spectrum graph, the meter panel and the 30 Hz refresh
    cycle that drains the processor's FIFO into the display-side analysers.
    Everything here runs on the message thread. */
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer
{
public:
    /** The flat, dark look of the combo boxes, pop-up menus, buttons and tooltips. */
    class Look : public juce::LookAndFeel_V4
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
    };

    /** The spectrum display: grid, curves, peak hold and the hover read-out. */
    class Graph : public juce::Component
    {
    public:
        /** Keeps the owner, whose spectrum, view and peak-hold button it draws. [message thread] */
        explicit Graph (Editor& owner);
        ~Graph() override;

        /** Moves the hover read-out to the mouse and tells the editor's footer. [message thread] */
        void mouseMove (const juce::MouseEvent&) override;
        /** Removes the hover read-out and tells the editor's footer. [message thread] */
        void mouseExit (const juce::MouseEvent&) override;
        /** Drops every held peak of both curves to the floor. [message thread] */
        void mouseDoubleClick (const juce::MouseEvent&) override;
        /** Grid, curves with peak hold, legend and hover read-out, from the editor's state. [message thread] */
        void paint (juce::Graphics&) override;

        /** x position of a frequency, on the log axis from View::minHz to View::maxHz. [message thread] */
        float xFor (double hz) const;
        /** y position of a level in dB, for the current Range. [message thread] */
        float yFor (float dB) const;

        Editor& editor;
        juce::Point<float> hover { -1.0f, -1.0f };  // (-1, -1) while the mouse is elsewhere
    };

    /** Level, loudness and correlation meters. */
    class MeterPanel : public juce::Component
    {
    public:
        /** Keeps the owner, whose meters, held peaks and loudness meter it draws. [message thread] */
        explicit MeterPanel (Editor& owner);
        ~MeterPanel() override;

        /** Any click clears the held level peaks. [message thread] */
        void mouseDown (const juce::MouseEvent&) override;
        /** Level bars, loudness rows (integrated loudness computed here) and correlation bar. [message thread] */
        void paint (juce::Graphics&) override;

        Editor& editor;
    };

    /** Builds the window for the given processor, which outlives it. [message thread] */
    explicit Editor (Processor&);
    /** Stops the timer first and detaches the look before the children go. [message thread] */
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** One refresh: drain the FIFO, update meters and spectrum, repaint. dt in seconds. [message thread] */
    void refresh (float dt);

    /** Repaints the footer so its read-out follows the mouse over the graph; the graph calls it
        whenever Graph::hover changes. [message thread] */
    void hoverChanged();

    /** The footer's left text: the hint, or while the mouse is over the graph the same read-out
        as the graph's box (frequency, note and level of the snapped display point). [message thread] */
    juce::String footerText() const;

    /** The Range in dB as the parameter holds it now. [message thread] */
    float currentRangeDb() const;

    Processor& proc;
    Look look;
    Spectrum spectrum;
    Meters meters;
    View view;
    float heldPeak[2] { -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    std::vector<float> scratchL = std::vector<float> (StereoFifo::capacity, 0.0f);
    std::vector<float> scratchR = std::vector<float> (StereoFifo::capacity, 0.0f);
    std::unique_ptr<juce::Drawable> logo;
    Graph graph { *this };
    MeterPanel meterPanel { *this };
    juce::ComboBox modeBox, resolutionBox, smoothingBox, slopeBox, speedBox, rangeBox;
    juce::TextButton peakHoldButton { "Peak hold" }, freezeButton { "Freeze" }, resetButton { "Reset" };
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> boxAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> peakHoldAttachment;
    juce::Rectangle<int> headerArea, controlsArea, footerArea;
    double lastTickMs = 0.0;
    // A plug-in has no application-wide tooltip window, so the editor brings its own, as its
    // topmost child. Declared last so that it goes first, before the controls it shows tips of.
    juce::TooltipWindow tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

/** The nearest equal-tempered note of a frequency, with octave and cents, e.g. "B5 +21 ct";
    empty for 0 or less. [any thread] */
juce::String noteName (double hz);

} // namespace vt
