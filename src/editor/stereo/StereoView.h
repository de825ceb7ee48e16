#pragma once

#include "core/Reference.h"

#include "analysis/Meters.h"
#include "analysis/StereoBands.h"
#include "core/Processor.h"
#include "editor/paint/Layers.h"
#include "editor/sources/LiveInput.h"
#include "editor/stereo/StereoMaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vt
{

namespace files { struct FileReport; }

/** The Stereo view: a vectorscope with persistence, the correlation and mono loss over time,
    the balance, and correlation and width per third-octave band. The editor's refresh feeds
    it the samples of each tick and calls tick(); everything paint draws is prepared there or
    kept in cached layers. [message thread] */
class StereoView : public juce::Component
{
public:
    /** Geometry of the view for its size: pure arithmetic, testable without a window. */
    struct Layout
    {
        juce::Rectangle<int> scope, readouts, strip, bands;

        static constexpr int gap = 10;
        static constexpr int minReadoutsHeight = 116;   // balance and three rows of values
        static constexpr int captionHeight = 18;   // caption strip at the top of strip and bands
        static constexpr int axisWidth = 30;       // labels left (and right) of the plots
        static constexpr int axisHeight = 14;      // frequency labels under the bands

        /** The layout for the view's local bounds. [any thread] */
        static Layout forBounds (juce::Rectangle<int> bounds) noexcept;

        /** The plotting area of the correlation strip. [any thread] */
        juce::Rectangle<int> stripPlot() const noexcept;
        /** The plotting area of the bands: correlation bars above, width bars below. [any thread] */
        juce::Rectangle<int> bandsPlot() const noexcept;
        /** The correlation row and the width row of the bands' plot. [any thread] */
        juce::Rectangle<int> correlationRow() const noexcept;
        juce::Rectangle<int> widthRow() const noexcept;
        /** The balance scale inside the read-outs. [any thread] */
        juce::Rectangle<int> balanceBar() const noexcept;
    };

    /** Reads the processor's settings and stereo readings, and the live input's meters and
        bands (both outlive it). [message thread] */
    StereoView (Processor&, const LiveInput&);
    ~StereoView() override;

    /** Plots n sample pairs into the vectorscope at the current display gain. Allocates
        nothing. [message thread] */
    void addSamples (const float* left, const float* right, int n) noexcept;

    /** One refresh tick, dt seconds after the last: fades the vectorscope, records correlation
        and mono loss in the strip, reads balance and bands, and repaints what changed.
        Allocates nothing once painted. [message thread] */
    void tick (float dt) noexcept;

    /** Shows a file's stereo picture over its whole length in place of the live input's: its
        correlation and mono loss from 0:00 to its end, its balance, its bands from the long-term
        spectrum and its vectorscope as a density picture. A report without them, or null, shows
        the live input again, whose measurement goes on meanwhile. [message thread] */
    void showFile (std::shared_ptr<const files::FileReport>);

    /** Shows the reference's correlation and width as a marker on each band bar, and its overall
        correlation and mono loss beside ours (null: none). [message thread] */
    void showReference (std::shared_ptr<const ReferenceMeasurement>);
    /** The reference shown, or null. [message thread] */
    const std::shared_ptr<const ReferenceMeasurement>& shownReference() const noexcept { return reference; }

    /** The file shown, or null while the live input is. [message thread] */
    const files::FileReport* shownFile() const noexcept { return file.get(); }

    /** Forgets the strip's history and the minimum correlation. [message thread] */
    void reset() noexcept;

    /** Clears the vectorscope's points and traces. [message thread] */
    void clearScope() noexcept;

    /** Rebuilds the layers after a setting changed. [message thread] */
    void settingsChanged();

    /** What the mouse points at, as the footer shows it: angle and level over the vectorscope,
        range, correlation and width over a band, for a file its time, correlation and mono
        loss over the strip; empty elsewhere. [message thread] */
    juce::String hoverText() const;

    /** Changes whenever hoverText() would. [message thread] */
    std::uint32_t hoverSerial() const noexcept { return hoverCount; }

    /** The display gain the vectorscope draws with (1 while auto-gain is off). [message thread] */
    float displayGain() const noexcept;

    /** Lowest valid correlation since the last reset, NaN when none. [message thread] */
    float minimumCorrelation() const noexcept { return minCorrelation; }

    /** Moves the hover read-out to a position in the view; outside the vectorscope and the
        bands there is none. [message thread] */
    void setHover (juce::Point<float> position);

    /** Called when the hover read-out changed. [message thread] */
    std::function<void()> onHoverChanged;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    /** Clears the vectorscope. [message thread] */
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** Starts the strip and the vectorscope afresh when the view is shown again: what they
        held is from before the time it was hidden. [message thread] */
    void visibilityChanged() override;

private:
    struct StripEntry
    {
        double time = 0.0;
        float correlation = 0.0f;   // NaN while the meters have no valid correlation
        float monoLoss = 0.0f;      // NaN while the loudness meter has none
    };

    /** A value's text, built again only when the value changes (in paint). */
    struct CachedText
    {
        const juce::String& textFor (float value, juce::String (*make) (float));

        float shownValue = 0.0f;
        bool built = false;
        juce::String text;
    };

    enum class HoverKind { none, scope, band, strip };

    int windowHeight() const;
    juce::int64 layerKey() const noexcept;
    stereo::ScopeGeometry geometry() const noexcept;
    void paintStatic (juce::Graphics&, const Layout&);
    void paintScopeBase (juce::Graphics&, const Layout&);
    void paintReadouts (juce::Graphics&, const Layout&);
    PixelGrid expectedGrid() const noexcept;
    void prepareScope (const PixelGrid&, const Layout&);
    /** Fades the lit spans by one tick, composes them into the frame and narrows them to
        what is still lit. */
    void fadeScope (stereo::ScopeFade) noexcept;
    void buildStripPaths (const Layout&) noexcept;
    void buildBandBars (const Layout&) noexcept;
    double stripSpan() const noexcept;
    /** The bands shown: the live ones or the file's. */
    const StereoBands& shownBands() const noexcept;
    /** Builds the file's density picture for the scope mode, and the paths over its length. */
    void buildFilePicture();
    void buildFileStripPaths (const Layout&) noexcept;
    /** The file's column under x in the strip's plot, -1 outside. */
    int fileColumnAt (float x) const noexcept;

    Processor& proc;
    const Meters& meters;
    const StereoBands& stereoBands;

    // The window's background, panels, grids and captions; the vectorscope's empty picture;
    // the vectorscope with its points, composed from the two at every tick.
    StaticLayer staticLayer { StaticLayer::Coverage::whole }, scopeBase { StaticLayer::Coverage::whole },
                scopeFrame { StaticLayer::Coverage::whole };

    // The scope's frame byte for byte, as its image lays out a row: the brightness of each
    // byte's pixel (the same for all of a pixel's bytes, 0: nothing), faded at every tick, and
    // the points' colour along a row. Bytes rather than pixels, so that the fade and the
    // composition run as one plain loop over a row.
    std::vector<std::uint8_t> brightness, colourRow;
    int scopeWidth = 0, scopeHeight = 0, scopeStride = 0;   // pixels, pixels, bytes per pixel
    // For each row, the pixels [litFrom, litTo) that may be lit, and the rows [litTop,
    // litBottom) that have any: the fade and the composition touch only these, and the frame
    // is the base everywhere else.
    std::vector<int> litFrom, litTo;
    int litTop = 0, litBottom = 0;
    float traceCarry = 0.0f;   // part of a step of the trace's fade, for the next tick
    stereo::ScopeGeometry deviceGeometry;  // in the scope layers' device pixels
    stereo::AutoGain autoGain;
    PixelGrid paintedGrid { 0.0f, {} };    // the grid of the last paint; scale 0 before the first

    std::vector<StripEntry> strip;         // ring of the newest entries
    size_t stripHead = 0, stripCount = 0;
    double clock = 0.0;
    float minCorrelation = std::numeric_limits<float>::quiet_NaN();
    juce::Path correlationPath, monoLossPath;

    struct BandBar
    {
        juce::Rectangle<float> correlation, width;
        juce::Colour colour;
        bool shown = false;
    };
    std::array<BandBar, StereoBands::bandCount> bandBars;

    float balance = std::numeric_limits<float>::quiet_NaN();
    float monoLoss = std::numeric_limits<float>::quiet_NaN();
    float shownGain = 1.0f;
    CachedText balanceText, monoLossText, minimumText, gainText, hoverLabel;

    // The file shown (null: the live input), its bands and its vectorscope's density picture
    // (the grid folded for the polar display), with the scope mode it was made for.
    std::shared_ptr<const files::FileReport> file;
    StereoBands fileBands;
    juce::Image fileScope;
    int fileScopeMode = -1;
    float fileMinCorrelation = std::numeric_limits<float>::quiet_NaN();

    HoverKind hoverKind = HoverKind::none;
    juce::Point<float> hoverAt;
    int hoverBand = -1;
    std::uint32_t hoverCount = 0;

    juce::Font captionFont, labelFont, valueFont;
    std::shared_ptr<const ReferenceMeasurement> reference;
    // The reference's marks on the band bars (its correlation and width), placed with the bars,
    // and its overall figures as the bands' caption line shows them.
    struct ReferenceMark
    {
        bool shown = false;
        juce::Rectangle<float> correlation, width;
    };
    std::array<ReferenceMark, StereoBands::bandCount> referenceMarks;
    juce::String referenceSummary;
    void paintReference (juce::Graphics&, const Layout&);
};

} // namespace vt
