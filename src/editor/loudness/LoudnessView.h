#pragma once

#include "core/Reference.h"

#include "core/Processor.h"
#include "editor/paint/Layers.h"
#include "editor/loudness/LoudnessMaths.h"
#include "files/FileAnalysis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <functional>
#include <memory>
#include <vector>

namespace vt
{

/** The Loudness view: a history plot of momentary and short-term loudness with the target line
    and tolerance band, a block of read-outs (integrated, range, maxima, true peak, PLR,
    measured time) and the controls of the measurement, which the editor places in its row of
    controls while the view is shown. Reads the processor's meters on its own
    10 Hz timer while shown; paint only draws what the timer prepared. It may show a file's
    analysis instead (the app's files): its whole history from start to end and its figures,
    while the processor's measurement goes on untouched. [message thread] */
class LoudnessView : public juce::Component,
                     private juce::Timer
{
public:
    /** Geometry of the view for its size: pure arithmetic, testable without a window. */
    struct Layout
    {
        juce::Rectangle<int> controls, plot, readouts;   // controls: the gap above the plot
        juce::Rectangle<int> reference;                  // the reference's figures, left of ours; empty without one

        static constexpr int controlsHeight = 0;   // the controls sit in the editor's row
        static constexpr int readoutsWidth = 190;
        static constexpr int axisHeight = 18;   // time labels under the plot
        static constexpr int labelWidth = 34;   // loudness labels left of the plot
        static constexpr int referenceWidth = 240;   // the reference's figures, while one is shown
        static constexpr int narrowReferenceWidth = 150;   // ... in a narrow window, where the plot keeps
        static constexpr int minPlotWidth = 200;           // at least this much of the width, if it can

        /** The layout for the view's local bounds, with room for a reference's figures beside
            ours while one is shown. [any thread] */
        static Layout forBounds (juce::Rectangle<int> bounds, bool withReference = false) noexcept;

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
    /** Adds the window's reference items to the right-click menu. [message thread] */
    std::function<void (juce::PopupMenu&)> onMenu;

    /** Asks for a name with an asynchronous file chooser, then writes the report of what the
        view shows, the live measurement or the file (NAME.png, NAME.json, NAME.csv), beside
        it; the right-click menu's "Export report...". [message thread] */
    void exportReport();

    /** Writes the report of what the view shows named after file (its extension dropped) into
        file's folder, and shows in the view what became of it. Returns the error, or an empty
        string. [message thread] */
    juce::String exportReportTo (const juce::File& file);

    /** Shows the reference's figures beside ours, with the differences and the match gain
        (null: none). [message thread] */
    void showReference (std::shared_ptr<const ReferenceMeasurement>);
    /** The reference shown, or null. [message thread] */
    const std::shared_ptr<const ReferenceMeasurement>& shownReference() const noexcept { return reference; }
    /** Shows a file's analysis (analysed at the time given) instead of the live measurement,
        with the controls that only the live measurement has disabled; null shows the live
        measurement again. [message thread] */
    void showFile (std::shared_ptr<const files::FileReport> report, juce::Time analysedAt = juce::Time::getCurrentTime());

    /** The file's analysis shown, or null while the view shows the live measurement. [message thread] */
    const files::FileReport* shownFile() const noexcept { return fileShown.get(); }

    /** Seconds across the plot: the history length chosen, or the file's length. [message thread] */
    double spanSeconds() const noexcept;

    /** The text of the hover read-out, empty while the mouse is away from the plot. [message thread] */
    const juce::String& hoverReadout() const noexcept { return hoverText; }

    /** What the last export said, shown over the plot for a few seconds. [message thread] */
    const juce::String& exportMessage() const noexcept { return exportText; }

    /** A read-out under the integrated loudness, as paint draws it. */
    struct Row
    {
        juce::String caption;
        juce::String value;
        juce::Colour colour;
        // A line of the compact list of a file's channels: caption and value are two channels'
        // peaks side by side in the small font, drawn with the values.
        bool compact = false;

        float height() const noexcept { return compact ? 13.0f : 24.0f; }
    };

    /** The read-outs prepared by the last update(), top to bottom. [message thread] */
    const std::vector<Row>& readouts() const noexcept { return rows; }

    /** The integrated read-out's colour from the last update(): on target, off it, or plain.
        [message thread] */
    juce::Colour integratedReadoutColour() const noexcept { return integratedColour; }

    /** Reads the meters and the history and prepares everything paint draws. [message thread] */
    void update();

    /** The scale the plot is drawn at: the one chosen, or its +18 form while the history shown
        holds a reading above the chosen scale's top. The choice itself stays as saved; the plot
        returns to it once those readings have left the history shown (Reset, or they aged out
        of it, or a shorter history or a quieter file is shown). [message thread] */
    LoudnessScale drawnScale() const noexcept;

    /** The plot's scale as drawn (drawnScale() around the current target). [message thread] */
    loudnessplot::Scale scale() const noexcept;

    /** The caption the plot shows while drawnScale() is wider than the scale chosen, else empty;
        as the last update() made it. [message thread] */
    const juce::String& widenedCaption() const noexcept { return widenedText; }

    Processor& proc;
    juce::ComboBox targetBox, scaleBox, historyBox;
    juce::ToggleButton resetOnPlayButton { "Reset on play" };
    juce::TextButton pauseButton { "Pause" }, resetButton { "Reset" };

private:
    void timerCallback() override;
    int windowHeight() const;   // the editor's height, for the window background under the view
    void paintStatic (juce::Graphics&, const Layout&, const loudnessplot::Scale&);
    void paintReadouts (juce::Graphics&, const Layout&);
    void paintReference (juce::Graphics&, const Layout&);
    /** Our figures as the comparison with the reference takes them: the file's or the live ones. */
    loudnessplot::ComparedFigures ourFigures() const;
    void updateReferenceLines();
    Layout currentLayout() const noexcept { return Layout::forBounds (getLocalBounds(), reference != nullptr); }
    void buildColumns (int width);
    void updateHoverText();
    void updateLiveReadouts (const loudnessplot::Scale&);
    void updateFileReadouts (const loudnessplot::Scale&);
    LoudnessScale chosenScale() const noexcept;
    juce::String captionForScale() const;

    /** The live measurement's rows, in the order of their indices. */
    static std::vector<Row> liveRows();

    StaticLayer staticLayer { StaticLayer::Coverage::whole };   // window background, plot body, grids, axis
    std::vector<float> momentaryHistory, shortTermHistory;  // newest hour, oldest first
    int historyCount = 0;
    std::vector<float> momentaryColumns, shortTermColumns;  // per pixel column, -inf when empty
    // The highest reading of the history shown, from the columns (which keep the loudest entry
    // of each): width values to look at per tick, not an hour's entries.
    float shownHighest = -std::numeric_limits<float>::infinity();
    juce::Path momentaryPath, shortTermPath;
    std::vector<Row> rows;
    juce::String integratedText, hoverText, widenedText;
    juce::Colour integratedColour;
    float hoverX = -1.0f;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String exportText;
    bool exportFailed = false;
    juce::uint32 exportShownAt = 0;
    std::shared_ptr<const files::FileReport> fileShown;   // the file shown, or null
    juce::Time fileAnalysedAt;
    juce::Font captionFont, valueFont, bigFont, labelFont;
    std::shared_ptr<const ReferenceMeasurement> reference;
    // The reference's lines as the last update() wrote them: caption, its figure, the difference.
    struct ReferenceLine
    {
        juce::String caption, reference, difference;
    };
    std::vector<ReferenceLine> referenceLines;
    juce::String referenceName, matchGainText;
};

} // namespace vt
