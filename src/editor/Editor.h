#pragma once

#include "analysis/Meters.h"
#include "analysis/Spectrum.h"
#include "analysis/StereoBands.h"
#include "core/AppAudio.h"
#include "core/FileAnalyser.h"
#include "core/Processor.h"
#include "core/View.h"
#include "editor/paint/CurveRaster.h"
#include "editor/FontCompat.h"
#include "editor/paint/Layers.h"
#include "editor/sources/Shown.h"
#include "editor/Readouts.h"
#include "editor/Look.h"
#include "editor/NoInputHint.h"
#include "editor/loudness/LoudnessView.h"
#include "editor/meters/LiveBroadcastMeter.h"
#include "editor/meters/MeterPanel.h"
#include "editor/meters/MeterMaths.h"
#include "editor/spectrogram/SpectrogramView.h"
#include "editor/spectrum/SpectrumGraph.h"
#include "editor/stereo/StereoView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace vt
{

namespace files { struct FileReport; }

/** The plug-in's window: lays out the controls, the views (spectrum graph, Loudness, Stereo,
    Spectrogram) and the meter panel, switches the views, and runs the 30 Hz refresh cycle that
    drains the processor's FIFO into the live input's measurements and ticks the view shown.
    The views draw from what `shown` holds: the live input, or in the app, which registers a
    file analyser, a file dropped on the window or chosen from the app's menu.
    Everything here runs on the message thread. */
class Editor : public juce::AudioProcessorEditor,
               public juce::Timer,
               public juce::FileDragAndDropTarget
{
public:
    using Look = vt::Look;
    using Graph = SpectrumGraph;
    using NoInputHint = vt::NoInputHint;
    using MeterPanel = vt::MeterPanel;

    /** Builds the window for the given processor, which outlives it. [message thread] */
    explicit Editor (Processor&);
    /** Stops the timer first and detaches the look before the children go. [message thread] */
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** One refresh: drain the FIFO, update meters and spectrum, repaint. dt in seconds. [message thread] */
    void refresh (float dt);

    /** Rebuilds the footer's read-out and repaints it so that it follows the mouse over the
        graph; the graph calls it whenever the display point under Graph::hover changes, with
        true when the mouse entered or left. [message thread] */
    void hoverChanged (bool enteredOrLeft = true);

    /** The part of the footer that holds the hover read-out, clear of the status. [message thread] */
    juce::Rectangle<int> footerReadoutArea() const;

    /** The footer's left text: the hint, or while the mouse is over the graph the same read-out
        as the graph's box (frequency, note and level of the snapped display point). [message thread] */
    juce::String footerText() const;

    /** The levels the hover read-outs read: the first curve's, or none while the graph waits
        for audio. [message thread] */
    const std::vector<float>& shownLevels() const noexcept;

    /** The Range in dB as the parameter holds it now. [message thread] */
    float currentRangeDb() const;

    /** Shows the long-term spectrum of an analysed file in the spectrum graph in place of the
        live one, with the file's highest level per point as the peak-hold line, through the
        same settings. The live spectrum goes on being analysed underneath, unchanged. A null
        report, or one whose error is set, shows the live spectrum. [message thread] */
    void showFileSpectrum (std::shared_ptr<const files::FileReport> report);

    /** Returns the spectrum graph to the live input and lets the file's report go. [message thread] */
    void showLiveSpectrum();

    /** Whether the spectrum graph shows a file's spectrum. [message thread] */
    bool showingFile() const noexcept { return shown.showingFileSpectrum(); }

    /** The spectrum the graph, its read-out and the footer show: the live one or the file's. [message thread] */
    const Spectrum& shownSpectrum() const noexcept;

    /** The settings the graph is drawn with: the live view, or while a file is shown the same
        with the file's rate, the FFT order its curves come from and an axis that ends at its
        Nyquist frequency or 20 kHz. [message thread] */
    const View& graphView() const noexcept;

    Processor& proc;
    Look look;
    // What the views show: the live input's measurements, the file analysis and the file shown.
    Shown shown;
    // The live input's measurements under the names the refresh cycle and the tests use.
    Spectrum& spectrum = shown.live().spectrum;
    Meters& meters = shown.live().meters;
    View& view = shown.live().view;
    float (&heldPeak)[2] = shown.live().heldPeak;
    StereoBands& stereoBands = shown.live().stereoBands;
    meter::LiveBroadcastMeter& broadcastMeter = shown.live().broadcastMeter;
    std::vector<float> scratchL = std::vector<float> (StereoFifo::capacity, 0.0f);
    std::vector<float> scratchR = std::vector<float> (StereoFifo::capacity, 0.0f);
    std::unique_ptr<juce::Drawable> logo;
    Graph graph { shown, proc, peakHoldButton };
    MeterPanel meterPanel { shown.live(), proc };
    juce::ComboBox modeBox, resolutionBox, smoothingBox, slopeBox, speedBox, rangeBox;
    LoudnessView loudnessView { proc };
    StereoView stereoView { proc, shown.live() };
    juce::ComboBox scopeBox, autoGainBox, stripBox;   // the Stereo view's controls, in the spectrum boxes' place
    SpectrogramView spectrogramView { proc };
    juce::ComboBox viewBox;                     // "Spectrum", "Loudness", "Stereo" or "Spectrogram" in the graph's place
    juce::TextButton peakHoldButton { "Peak hold" }, freezeButton { "Freeze" }, resetButton { "Reset" };
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>> boxAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> peakHoldAttachment;
    juce::Rectangle<int> headerArea, controlsArea, footerArea;
    double lastTickMs = 0.0;
    // The footer's controls of the app's file analysis.
    double& fileProgress = shown.progress;   // the bar's value: 0 ... 1, -1 while the length is unknown
    juce::ProgressBar progressBar { fileProgress };
    juce::TextButton cancelButton { "Cancel" }, liveButton { "Live" }, dismissButton { "Dismiss" };
    // A plug-in has no application-wide tooltip window, so the editor brings its own, as its
    // topmost child. Declared after the controls so that it goes before the controls it shows tips of.
    juce::TooltipWindow tooltipWindow;

    /** Shows the spectrum graph, the Loudness, the Stereo or the Spectrogram view, as the saved
        setting says, with the controls of the view shown. [message thread] */
    void showChosenView();

    /** The view shown: the saved one when this window offers it, else the spectrum. [message thread] */
    int shownView() const noexcept;

    //==============================================================================
    // Files, in the app. A plug-in's window has no file analyser, and none of this shows.

    /** Starts analysing file in the background, in place of any analysis running; the live
        input goes on being analysed meanwhile. Nothing without a file analyser. [message thread] */
    void analyseFile (const juce::File& file);

    /** Asks for a file with an asynchronous chooser, then analyses it: the app's "Analyse a
        file...". [message thread] */
    void chooseFileToAnalyse();

    /** Follows the analysis running: its progress, then its file shown or its error reported.
        The timer calls it. [message thread] */
    void pollFileAnalysis();

    /** Stops the analysis running and frees it: the "Cancel" button. [message thread] */
    void cancelFileAnalysis();

    /** Returns the views showing a file to the live input, whose measurement went on all the
        while: the "Live" button. [message thread] */
    void showLive();

    /** What the app's output plays, as the footer says it: the plug-ins' host plays the input. */
    enum class Output { plugIn, inputPlayed, inputSilent };

    /** Follows the app's devices: the notice while no input is open and the footer's word on
        the output. Nothing in the plug-ins. [message thread] */
    void followAppAudio();

    // The app's devices (null in the plug-ins) and what the window last showed of them.
    AppAudio* const app = appAudio();
    Output output = Output::plugIn;
    NoInputHint noInputHint { app };

    /** Whether the view shows the file rather than the live input. [message thread] */
    bool viewShowsFile (int viewIndex) const noexcept;

    /** What the header says about files for the view shown. [message thread] */
    const readouts::FileBanner& fileBanner() const noexcept { return banner; }

    /** Takes files in a window that can analyse them, and in every window with Shift held, as
        the reference. [message thread] */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    /** Analyses the first file dropped; with Shift held, measures it as the reference. [message thread] */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // The reference, in every window.

    /** Starts measuring file as the reference, in place of any other file reference. [message thread] */
    void loadReference (const juce::File& file);
    /** Asks for a reference file with an asynchronous chooser, then measures it: "Load reference...". [message thread] */
    void chooseReference();
    /** Forgets the file reference and every trace of it on screen: "Clear reference". [message thread] */
    void clearReference();
    /** Adds "Load reference...", "Clear reference" and "Match loudness" to a menu; the items act
        on this window while it exists. [message thread] */
    void addReferenceItems (juce::PopupMenu& menu);
    /** Follows the processor's reference: its measurement into the views, its progress and
        messages into the header and footer. The refresh calls it. [message thread] */
    void followReference();
    /** What the header says about the reference while no file is shown. [message thread] */
    const juce::String& referenceStatus() const noexcept { return referenceText; }


private:
    /** Opens an asynchronous chooser of audio and video files in last's folder (the music
        folder when there is none) and hands the file chosen to onChosen, if the window is still
        open; the chooser is kept in `chooser` while it is shown. [message thread] */
    void chooseMediaFile (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                          const juce::File& last, void (Editor::*onChosen) (const juce::File&));
    /** What updateFooterTexts found changed. */
    struct FooterChanges
    {
        bool readout = false, status = false;
    };

    /** What the footer's read-out shows; the text is rebuilt only when this changes. */
    struct FooterKey
    {
        int index = -2;   // -1: the hint; -3: the Loudness view's hint (-6 for a file); -4: the Spectrogram view's text; -5: the Stereo view's
        int lastIndex = 0;
        bool hasLevel = false;
        float level = 0.0f, rangeDb = 0.0f, minHz = 0.0f, maxHz = 0.0f;
        // The reference's comparison at the point, NaN without one: compared bit for bit.
        std::array<float, 3> comparison { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::quiet_NaN() };

        bool operator== (const FooterKey& o) const noexcept
        {
            return index == o.index && lastIndex == o.lastIndex && hasLevel == o.hasLevel && level == o.level
                && rangeDb == o.rangeDb && minHz == o.minHz && maxHz == o.maxHz
                && std::memcmp (comparison.data(), o.comparison.data(), sizeof (comparison)) == 0;
        }
    };

    /** Marks the footer's read-out for building again when the point under the mouse or its
        level changed (the paint builds it, so that a refresh tick allocates nothing), and
        rebuilds its status when the rate or FFT size changed. [message thread] */
    FooterChanges updateFooterTexts();
    /** Background, header, logo, titles and captions: what the chrome layer holds. */
    void paintChrome (juce::Graphics&, const PixelGrid&);
    /** The file banner in the subtitle's place. */
    void paintBanner (juce::Graphics&) const;

    /** Shows a file's analysis in the views that can show one. */
    void showFileReport (std::shared_ptr<const files::FileReport> report);
    /** Brings the banner, the footer's file controls and their places up to date after the
        analysis, the file shown, its error or the view changed. */
    void fileStateChanged();
    /** Places the footer's file controls for the status text's width. */
    void placeFileStrip();
    /** The chrome layer's key: it changes with the captions and the banner. */
    juce::int64 chromeKey() const noexcept;

    std::unique_ptr<juce::FileChooser> fileChooser, referenceChooser;
    // The reference as the window last showed it, to tell when its texts must change.
    juce::String referenceText;
    std::string referenceMessage;
    bool referenceLoading = false, referenceFromSideChain = false, referenceTextsStale = true;
    int referencePollCountdown = 0;
    static constexpr int ticksPerComparison = 10;   // 3 Hz: how often our long-term curve and the difference move
    int referenceTick = 0;                          // counts to ticksPerComparison
    readouts::FileBanner banner;
    int bannerSerial = 0;              // counts the banner's changes, for the chrome layer's key
    int fileStripLeft = 0;             // where the footer's file controls begin; 0: none shown

    StaticLayer chrome { StaticLayer::Coverage::whole };
    // The footer's background and texts, drawn again only when a text changes: text drawn glyph
    // by glyph costs the renderer a clip per glyph in every paint, a copied layer none.
    StaticLayer footerLayer { StaticLayer::Coverage::whole };
    juce::String footerLayerReadout, footerLayerStatus;   // the texts footerLayer shows
    int footerLayerStripLeft = 0;                         // and where its read-out was cut for the file controls
    juce::Font footerFont { makeFont (11.5f) };
    juce::String footerReadout, statusLine;
    FooterKey footerKey;
    bool footerReadoutStale = true;
    double statusRate = 0.0;
    int statusOrder = 0, statusWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

/** The nearest equal-tempered note of a frequency, with octave and cents, e.g. "B5 +21 ct";
    empty for 0 or less. [any thread] */
juce::String noteName (double hz);

} // namespace vt
