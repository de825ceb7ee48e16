#pragma once

#include "analysis/Spectrum.h"
#include "core/View.h"
#include "editor/FontCompat.h"
#include "editor/paint/CurveRaster.h"
#include "editor/paint/Layers.h"
#include "editor/sources/ReferenceCurves.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace vt
{

class Processor;
class Shown;

/** The spectrum display: grid, curves, peak hold and the hover read-out. */
class SpectrumGraph : public juce::Component
{
public:
    /** Draws the spectrum that source shows (the live input's or a file's), with the processor's
        Range and the peak-hold button's state; all three outlive it. [message thread] */
    SpectrumGraph (Shown& source, Processor&, const juce::Button& peakHoldButton);
    ~SpectrumGraph() override;

    /** Moves the hover read-out to the mouse and tells onHoverChanged. [message thread] */
    void mouseMove (const juce::MouseEvent&) override;
    /** Removes the hover read-out and tells onHoverChanged. [message thread] */
    void mouseExit (const juce::MouseEvent&) override;
    /** Opens the reference menu (onMenu) on a right-click. [message thread] */
    void mouseDown (const juce::MouseEvent&) override;
    /** Drops every held peak of both live curves to the floor; a file's stay. [message thread] */
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** Repaints what the source's new spectrum changes: the strips its curves and the
        shown ones touch, or the whole graph when more than the levels changed or the
        read-out is shown. Nothing when nothing did. Allocates nothing. [message thread] */
    void spectrumChanged();
    /** Grid, curves with peak hold, legend and hover read-out, from the source. [message thread] */
    void paint (juce::Graphics&) override;

    /** x position of a frequency, on the log axis from View::minHz to View::maxHz. [message thread] */
    float xFor (double hz) const;
    /** y position of a level in dB, for the current Range. [message thread] */
    float yFor (float dB) const;

    /** Device pixels per logical pixel of the last paint (before the first, the scale of the
        component's transforms). [message thread] */
    float deviceScale() const noexcept;

    /** Geometry of one paint, fixed before anything is drawn. */
    struct Frame
    {
        float width, height, rangeDb, zeroY, floorY;
        // The difference strip while a reference is shown (then height is the spectrum's part
        // of the graph); top == bottom without one.
        float stripTop = 0.0f, stripBottom = 0.0f;

        bool comparing() const noexcept { return stripBottom > stripTop; }

        float yFor (float dB) const noexcept;
    };

    /** Called whenever the display point under hover changes, with true when the mouse entered
        or left: the footer shows the same read-out. [message thread] */
    std::function<void (bool enteredOrLeft)> onHoverChanged;

    /** What the read-out adds at a display point while a reference is shown: our long-term
        level (live only), the reference's and the difference, NaN where there is none (all
        three without a reference). [message thread] */
    std::array<float, 3> comparisonAt (int index) const noexcept;

    /** The hover read-out's text as last painted; empty before any. [message thread] */
    const juce::String& hoverReadoutText() const noexcept { return label.text; }

    /** Fills the right-click menu: the reference's items. [message thread] */
    std::function<void (juce::PopupMenu&)> onMenu;

    juce::Point<float> hover { -1.0f, -1.0f };  // (-1, -1) while the mouse is elsewhere

private:
    /** Where the hover read-out of one display point is drawn, and what it covers. */
    struct HoverGeometry
    {
        int index = -1;                         // -1: no read-out
        float cursorX = 0.0f, dotY = 0.0f;
        juce::Rectangle<float> box;
        juce::Rectangle<int> column, marks;     // cursor column; dot and box
    };

    /** The read-out's text, kept while its point, level and range stay the same. */
    struct HoverLabel
    {
        int index = -1;
        float level = 0.0f, rangeDb = 0.0f;
        std::array<float, 3> comparison {};   // ours, the reference's and the difference, as shown
        juce::String text;
        float boxWidth = 0.0f;
    };

    struct Fonts
    {
        juce::Font label, legend, readout, waiting;
    };

    void moveHover (juce::Point<float> position);
    Frame frameFor (int rangeIndex) const noexcept;
    juce::int64 layerKeyFor (int rangeIndex) const noexcept;
    HoverGeometry hoverGeometry (juce::Point<float> at, const Frame&);
    void paintStaticLayer (juce::Graphics&, const PixelGrid&, int rangeIndex);
    /** One curve into the frame layer's pixels, in the strips of redrawn. */
    void paintCurve (const Spectrum::Curve&, int index, bool showPeaks, bool overGrid, const Frame&);
    void paintLegend (juce::Graphics&, Mode mode, float right);
    /** The reference's legend (and our long-term curve's, live), ending at right. */
    void paintComparisonLegend (juce::Graphics&, bool withLongTerm, float right);
    void paintHoverReadout (juce::Graphics&, const HoverGeometry&, const PixelGrid&, juce::Rectangle<float> bounds);

    /** The reference's curves the graph draws over ours: empty vectors without a reference. */
    struct Overlay
    {
        const std::vector<float>& reference;    // the reference, shifted by the match gain
        const std::vector<float>& longTerm;     // our long-term spectrum, live only
        const std::vector<float>& difference;   // ours minus the reference, NaN where none
        bool comparing() const noexcept { return ! reference.empty(); }
    };
    Overlay overlay() const noexcept;

    /** What the frame layer shows, kept to tell whether it must be drawn again. */
    struct ShownCurves
    {
        bool matches (const Spectrum&, const Overlay&, bool showPeaks, Mode) const noexcept;
        /** The same curves, mode and peak lines are shown, with audio: only levels differ. */
        bool sameShape (const Spectrum&, const Overlay&, bool showPeaks, Mode) const noexcept;
        void take (const Spectrum&, const Overlay&, bool showPeaks, Mode);

        bool waiting = true, showPeaks = false, comparing = false;
        int curveCount = -1;
        Mode mode {};
        std::array<std::vector<float>, 2> levels, peaks;
        std::vector<float> reference, longTerm, difference;
    };

    /** The reference, our long-term curve and the difference into the frame layer's strips. */
    void paintOverlay (const Overlay&, const Frame&);
    /** One polyline of values (vertex y from yOf) stroked into the strips being drawn; with
        hairline, one device pixel thick (strokeHairline) instead. */
    template <typename YOf>
    void strokeValues (const std::vector<float>& values, const Frame&, YOf&& yOf, float glow, juce::Colour glowColour,
                       float line, juce::Colour lineColour, bool hairline = false);

    void paintCurves (juce::Graphics&, const Frame&, bool showPeaks);
    /** Sets redrawn to the frame layer's strips with the rows that the shown curves or the
        spectrum's can touch, or (whole) every row, within the graph's border. The layer's
        size and transform must be those of the frame drawn next. */
    void findChangedPixels (const Frame&, bool showPeaks, bool whole);
    /** Sets redrawn to the difference strip's rows in every strip of the frame layer. */
    void findDifferencePixels (const Frame&);
    /** The difference strip of the frame layer drawn again, in the strips of redrawn. */
    void paintDifference (const Frame&);

    Shown& data;   // the spectrum shown: the live input's or a file's
    Processor& proc;
    const juce::Button& peakHold;
    Fonts fonts;
    // Grids; grids under the area fill's gradient; grids with curves and legend. All
    // cover the whole graph.
    StaticLayer staticLayer { StaticLayer::Coverage::whole }, filledLayer { StaticLayer::Coverage::whole },
                frameLayer { StaticLayer::Coverage::whole };
    ShownCurves shown;
    // The glow and the line are stroked with round joints and ends straight into the frame
    // layer's pixels. Device coordinates of the curve's and the peaks' vertices, and the
    // path of one strip's part of them, are kept for their storage.
    CurveRaster raster;
    std::vector<float> deviceXs, deviceYs, peakXs, peakYs;
    juce::Path areaPath, peakPath, peakOutline;
    // The frame layer's pixels that the frame being drawn covers, as strips and as the
    // renderer's clip (kept for their storage).
    StripRegion redrawn;
    juce::RectangleList<int> redrawnRectangles;
    std::vector<juce::Range<float>> stripRows, overlayRows;
    static constexpr float glowWidth = 4.0f, lineWidth = 1.5f, peakWidth = 1.0f;
    HoverGeometry drawnHover;                   // as last painted or invalidated
    HoverLabel label;
    int hoverPoint = -1;                        // display point under the mouse, -1 outside
    float paintedScale = 0.0f;
};

} // namespace vt
