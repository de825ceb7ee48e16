#pragma once

#include "analysis/Spectrum.h"
#include "core/Processor.h"
#include "core/View.h"
#include "editor/paint/Layers.h"
#include "editor/spectrogram/SpectrogramRing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace vt
{

namespace files { struct FileReport; }

/** The Spectrogram view: the spectrum's levels over time, newest at the right, on the graph's
    log frequency axis turned upright, coloured from its own floor to its own top (the Top and
    Span boxes, apart from the spectrum's Range). The editor
    feeds it each refresh tick's frame; paint copies the ring picture in two parts and draws
    grid and read-out over it. [message thread] */
class SpectrogramView : public juce::Component
{
public:
    /** Geometry of the view for its size: pure arithmetic, testable without a window. */
    struct Layout
    {
        juce::Rectangle<int> controls, body, picture;
        juce::Rectangle<int> history, curve, colours, top, span;

        static constexpr int controlsHeight = 30;
        static constexpr int labelWidth = 40;    // frequency labels left of the picture
        static constexpr int axisHeight = 20;    // time labels under the picture
        static constexpr int inset = 6;          // picture to the body's top and right edges

        /** The layout for the view's local bounds. [any thread] */
        static Layout forBounds (juce::Rectangle<int> bounds) noexcept;
    };

    /** Builds the controls for the processor's spectrogram settings. [message thread] */
    explicit SpectrogramView (Processor&);
    ~SpectrogramView() override;

    /** Takes one refresh tick: `samples` new samples reached the spectrum, whose curves (when
        frame is true) were computed from the newest of them without a splice. Writes only the
        new columns and repaints only the picture. Allocates nothing unless the size, the
        format or the point count changed. [message thread] */
    void spectrumAnalysed (const Spectrum&, const View&, std::int64_t samples, bool frame);

    /** Records that `samples` samples arrived while the picture was frozen: the next frame
        leaves a gap for them, so that every column keeps its true age. [message thread] */
    void audioSkipped (std::int64_t samples) noexcept { skipped += samples; }

    /** Follows the colour map, top and span while no frames come (Freeze): recolours the
        picture and repaints it when either changed. Allocates nothing. [message thread] */
    void followColours();

    /** Shows a file's spectrogram from 0:00 at the left to its end at the right, in the
        file's columns, in place of the live picture; a report without one, or null, shows the
        live picture again (which goes on recording meanwhile). [message thread] */
    void showFile (std::shared_ptr<const files::FileReport>);

    /** The file shown, or null while the live input is. [message thread] */
    const files::FileReport* shownFile() const noexcept { return file.get(); }

    /** Empties the picture (Reset, a double-click). [message thread] */
    void clear();

    /** The read-out of the point under the mouse (time ago, frequency, note, level), empty
        while the mouse is elsewhere. [message thread] */
    const juce::String& readout() const noexcept { return hoverText; }

    /** Counts changes of readout(), so that the footer can tell when to redraw. [message thread] */
    int readoutSerial() const noexcept { return hoverSerial; }

    /** Called whenever readout() changed, with true when the mouse entered or left. [message thread] */
    std::function<void (bool)> onReadoutChanged;

    /** Background, labels and body from the static layer, the ring in two parts, the grid over
        it and the hover read-out. [message thread] */
    void paint (juce::Graphics&) override;
    /** Places the controls; a new picture size starts the picture over. [message thread] */
    void resized() override;
    /** A view shown again starts from an empty picture: it recorded nothing while hidden. [message thread] */
    void visibilityChanged() override;
    /** Moves the hover read-out to the mouse. [message thread] */
    void mouseMove (const juce::MouseEvent&) override;
    /** Removes the hover read-out. [message thread] */
    void mouseExit (const juce::MouseEvent&) override;
    /** Clears the picture. [message thread] */
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** Moves the hover read-out to a point in the view's coordinates; outside the picture, or
        (-1, -1), removes it. Tells onReadoutChanged when the read-out changed. [message thread] */
    void setHover (juce::Point<float>);

    /** Device pixels per logical pixel of the last paint (before the first, the component's
        transforms'). [message thread] */
    float deviceScale() const noexcept;

    Processor& proc;
    SpectrogramRing ring;
    juce::ComboBox historyBox, curveBox, coloursBox, topBox, spanBox;
    juce::Point<float> hover { -1.0f, -1.0f };   // (-1, -1) while the mouse is elsewhere

private:
    void paintStatic (juce::Graphics&, const Layout&);
    void paintGrid (juce::Graphics&, const Layout&, const PixelGrid&);
    void drawPicture (juce::Graphics&, juce::Rectangle<int> picture);
    void updateFormat();
    /** The frequency axis shown: the live frames' or the file's. */
    const View& axis() const noexcept;
    /** Colours the file's picture again when the colour map, top or span changed. */
    void updateFilePicture();
    void drawFilePicture (juce::Graphics&, juce::Rectangle<int> picture);
    void updateFileReadout (juce::Rectangle<float> picture);
    void updateReadout();
    int windowHeight() const;

    StaticLayer staticLayer { StaticLayer::Coverage::whole };   // background, body, labels, controls' backing
    View shownView;                                             // the view of the last frame
    Mode shownMode = Mode::stereo;
    float paintedScale = 0.0f;
    std::int64_t skipped = 0;                                   // samples that went by frozen
    juce::String hoverText;
    int hoverSerial = 0;
    struct HoverKey
    {
        int x = -1, y = -1;
        spectrogram::LevelCode code = spectrogram::noLevel;
        float floorDb = 0.0f;
        bool operator== (const HoverKey& o) const noexcept
        {
            return x == o.x && y == o.y && code == o.code && floorDb == o.floorDb;
        }
    } hoverKey;
    // The file shown (null: the live picture), its picture (a pixel per column and row, the
    // highest row at the top), the colours it was made with and its frequency axis.
    std::shared_ptr<const files::FileReport> file;
    juce::Image fileImage;
    struct FileColours
    {
        int map = -1;
        float floorDb = 0.0f, topDb = 0.0f;
        bool operator== (const FileColours& o) const noexcept { return map == o.map && floorDb == o.floorDb && topDb == o.topDb; }
    } fileColours;
    View fileAxis;
    juce::Font labelFont, readoutFont;
};

} // namespace vt
