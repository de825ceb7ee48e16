#pragma once

#include "core/Processor.h"
#include "editor/paint/Layers.h"
#include "editor/loudness/LoudnessMaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace vt
{

/** The Loudness view: a history plot of momentary and short-term loudness with the target line
    and tolerance band, a block of read-outs (integrated, range, maxima, true peak, PLR,
    measured time) and the controls of the measurement, which the editor places in its row of
    controls while the view is shown. Reads the processor's meters on its own
    10 Hz timer while shown; paint only draws what the timer prepared. [message thread] */
class LoudnessView : public juce::Component,
                     private juce::Timer
{
public:
    /** Geometry of the view for its size: pure arithmetic, testable without a window. */
    struct Layout
    {
        juce::Rectangle<int> controls, plot, readouts;   // controls: the gap above the plot

        static constexpr int controlsHeight = 0;   // the controls sit in the editor's row
        static constexpr int readoutsWidth = 190;
        static constexpr int axisHeight = 18;   // time labels under the plot
        static constexpr int labelWidth = 34;   // loudness labels left of the plot

        /** The layout for the view's local bounds. [any thread] */
        static Layout forBounds (juce::Rectangle<int> bounds) noexcept;

        /** The plotting area inside plot, clear of the axis labels. [any thread] */
        juce::Rectangle<int> plotArea() const noexcept;
    };

    /** Builds the controls for the processor's loudness meter and settings. [message thread] */
    explicit LoudnessView (Processor&);
    ~LoudnessView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    /** Asks for a name with an asynchronous file chooser, then writes the live measurement's
        report (NAME.png, NAME.json, NAME.csv) beside it; the right-click menu's "Export
        report...". [message thread] */
    void exportReport();

    /** Writes the live measurement's report named after file (its extension dropped) into
        file's folder, and shows in the view what became of it. Returns the error, or an empty
        string. [message thread] */
    juce::String exportReportTo (const juce::File& file);

    /** What the last export said, shown over the plot for a few seconds. [message thread] */
    const juce::String& exportMessage() const noexcept { return exportText; }

    /** Reads the meters and the history and prepares everything paint draws. [message thread] */
    void update();

    /** The plot's scale for the current settings. [message thread] */
    loudnessplot::Scale scale() const noexcept;

    Processor& proc;
    juce::ComboBox targetBox, scaleBox, historyBox;
    juce::ToggleButton resetOnPlayButton { "Reset on play" };
    juce::TextButton pauseButton { "Pause" }, resetButton { "Reset" };

private:
    void timerCallback() override;
    int windowHeight() const;   // the editor's height, for the window background under the view
    void paintStatic (juce::Graphics&, const Layout&, const loudnessplot::Scale&);
    void paintReadouts (juce::Graphics&, const Layout&);
    void buildColumns (int width);
    void updateHoverText();

    struct Row
    {
        const char* caption;
        juce::String value;
        juce::Colour colour;
    };

    StaticLayer staticLayer { StaticLayer::Coverage::whole };   // window background, plot body, grids, axis
    std::vector<float> momentaryHistory, shortTermHistory;  // newest hour, oldest first
    int historyCount = 0;
    std::vector<float> momentaryColumns, shortTermColumns;  // per pixel column, -inf when empty
    juce::Path momentaryPath, shortTermPath;
    std::vector<Row> rows;
    juce::String integratedText, hoverText;
    juce::Colour integratedColour;
    float hoverX = -1.0f;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String exportText;
    bool exportFailed = false;
    juce::uint32 exportShownAt = 0;
    juce::Font captionFont, valueFont, bigFont, labelFont;
};

} // namespace vt
