#include "editor/Editor.h"

#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/paint/Layers.h"
#include "editor/Layout.h"
#include "editor/Readouts.h"
#include "editor/spectrum/Refresh.h"
#include "files/FileAnalysis.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vt
{

namespace
{
    /** What the live curves mean: a change of any of it starts the live average over. */
    std::int64_t liveAverageKey (const View& v) noexcept
    {
        return (std::int64_t) v.mode | ((std::int64_t) v.order << 4) | ((std::int64_t) juce::roundToInt (v.smoothing * 64.0f) << 12)
             | ((std::int64_t) juce::roundToInt (v.slope * 16.0f + 512.0f) << 24) | ((std::int64_t) juce::roundToInt (v.sampleRate) << 36);
    }

    /** The view whose controls the row under the header holds while the given view is shown:
        the spectrum's settings also make the spectrogram, so that view keeps the spectrum's row. */
    int rowView (int shown) noexcept
    {
        return shown == views::spectrogram ? views::spectrum : shown;
    }

    struct BoxBinding
    {
        juce::ComboBox Editor::* box;
        const char* parameterId;
        const juce::StringArray& items;
        const char* title;
        const char* caption;
    };

    /** The six boxes in layout order, with their parameters, items, titles and captions. */
    const std::array<BoxBinding, 6>& boxBindings()
    {
        static const std::array<BoxBinding, 6> bindings {{
            { &Editor::modeBox,       ids::mode,        Processor::modeNames,       "Mode",           "MODE" },
            { &Editor::resolutionBox, ids::resolution,  Processor::resolutionNames, "FFT resolution", "RESOLUTION" },
            { &Editor::smoothingBox,  ids::smoothing,   Processor::smoothingNames,  "Smoothing",      "SMOOTHING" },
            { &Editor::slopeBox,      ids::slope,       Processor::slopeNames,      "Slope",          "SLOPE" },
            { &Editor::speedBox,      ids::speed,       Processor::speedNames,      "Speed",          "SPEED" },
            { &Editor::rangeBox,      ids::range,       Processor::rangeNames,      "Range",          "RANGE" },
        }};
        return bindings;
    }

    constexpr int refreshRateHz = 30;

    struct StereoBoxBinding
    {
        juce::ComboBox Editor::* box;
        const char* title;
        const char* caption;
    };

    /** The Loudness view's controls in layout order, in the columns of the spectrum's grid, with
        their captions. */
    std::array<std::pair<juce::Component*, const char*>, 6> loudnessControls (LoudnessView& view)
    {
        return {{ { &view.targetBox, "TARGET" }, { &view.scaleBox, "SCALE" }, { &view.historyBox, "HISTORY" },
                  { &view.resetOnPlayButton, "TRANSPORT" }, { &view.pauseButton, "MEASUREMENT" }, { &view.resetButton, "" } }};
    }

    /** What "Analyse a file..." offers: the audio and video files FFmpeg commonly reads. */
    const char* const mediaFilePatterns = "*.wav;*.wave;*.bwf;*.w64;*.rf64;*.aif;*.aiff;*.aifc;*.caf;*.flac;*.alac;*.ape;*.wv;"
                                          "*.mp3;*.mp2;*.m4a;*.m4b;*.aac;*.ogg;*.oga;*.opus;*.wma;*.ac3;*.eac3;*.dts;*.mka;*.dsf;"
                                          "*.mp4;*.m4v;*.mov;*.mkv;*.webm;*.avi;*.mxf;*.ts;*.mts;*.m2ts;*.mpg;*.mpeg;*.wmv;*.flv";

    /** The Stereo view's boxes in layout order, in the first columns of the spectrum's grid. */
    constexpr std::array<StereoBoxBinding, 3> stereoBoxBindings {{
        { &Editor::scopeBox,    "Vectorscope",        "VECTORSCOPE" },
        { &Editor::autoGainBox, "Vectorscope auto-gain (display only)", "AUTO-GAIN" },
        { &Editor::stripBox,    "Correlation strip length", "STRIP" },
    }};
}

Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p), proc (p)
{
    // The editor is the FIFO's only reader. What piled up while no window was open is long gone
    // from the speakers; a new window starts from empty rings and silent meters instead.
    proc.fifo.discardWaiting();
    markSplice (spectrum);
    view = proc.view();

    graph.onHoverChanged = [this] (bool enteredOrLeft) { hoverChanged (enteredOrLeft); };
    meterPanel.setTitle ("Level, loudness and correlation meters");

    // Installed once every child exists, so they all pick it up before they are configured.
    setLookAndFeel (&look);

    logo = juce::Drawable::createFromImageData (VantrelAssets::orlennlogo_svg,
                                                (size_t) VantrelAssets::orlennlogo_svgSize);

    addAndMakeVisible (graph);
    addChildComponent (loudnessView);
    addChildComponent (stereoView);
    addChildComponent (spectrogramView);
    addAndMakeVisible (meterPanel);

    // Item ids are the saved view indices plus one.
    viewBox.addItem ("Spectrum", views::spectrum + 1);
    viewBox.addItem ("Loudness", views::loudness + 1);
    viewBox.addItem ("Stereo", views::stereo + 1);
    viewBox.addItem ("Spectrogram", views::spectrogram + 1);
    viewBox.setTitle ("View");
    viewBox.setTooltip ("Main display");
    viewBox.setSelectedId (shownView() + 1, juce::dontSendNotification);
    viewBox.onChange = [this]
    {
        proc.loudnessSettings.view = viewBox.getSelectedId() - 1;
        showChosenView();
    };
    spectrogramView.onReadoutChanged = [this] (bool enteredOrLeft) { hoverChanged (enteredOrLeft); };
    addAndMakeVisible (viewBox);
    stereoView.onHoverChanged = [this] { hoverChanged(); };

    for (const auto& binding : boxBindings())
    {
        auto& box = this->*binding.box;
        box.addItemList (binding.items, 1);
        box.setTitle (binding.title);
        box.setTooltip (binding.title);
        addAndMakeVisible (box);
        boxAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
            proc.apvts, binding.parameterId, box));
    }

    auto& stereo = proc.stereoSettings;
    scopeBox.addItemList ({ "Lissajous", "Polar" }, 1);
    autoGainBox.addItemList ({ "Off", "On" }, 1);
    for (const auto seconds : stripSeconds)
        stripBox.addItem (juce::String (seconds) + " s", stripBox.getNumItems() + 1);

    scopeBox.setSelectedId (juce::jlimit (0, scopeModeCount - 1, stereo.scopeMode.load()) + 1, juce::dontSendNotification);
    autoGainBox.setSelectedId (stereo.autoGain.load() ? 2 : 1, juce::dontSendNotification);
    stripBox.setSelectedId (juce::jlimit (0, (int) stripSeconds.size() - 1, stereo.stripLength.load()) + 1, juce::dontSendNotification);

    for (const auto& binding : stereoBoxBindings)
    {
        auto& box = this->*binding.box;
        box.setTitle (binding.title);
        box.setTooltip (binding.title);
        addChildComponent (box);
        box.setBufferedToImage (true);
    }

    for (const auto& control : loudnessControls (loudnessView))
    {
        addChildComponent (control.first);
        control.first->setBufferedToImage (true);
    }

    scopeBox.onChange = [this] { proc.stereoSettings.scopeMode = scopeBox.getSelectedId() - 1; stereoView.settingsChanged(); };
    autoGainBox.onChange = [this] { proc.stereoSettings.autoGain = autoGainBox.getSelectedId() == 2; stereoView.settingsChanged(); };
    stripBox.onChange = [this] { proc.stereoSettings.stripLength = stripBox.getSelectedId() - 1; stereoView.settingsChanged(); };

    // Assigned after the attachments so that their initial selection runs no handler. The
    // attachments select with synchronous notification, so a restored state restarts too.
    modeBox.onChange = [this] { restartSpectrum (spectrum); };
    resolutionBox.onChange = [this] { restartSpectrum (spectrum); };

    peakHoldButton.setClickingTogglesState (true);
    freezeButton.setClickingTogglesState (true);
    addAndMakeVisible (peakHoldButton);
    addAndMakeVisible (freezeButton);
    addAndMakeVisible (resetButton);

    // The controls change only when used; between uses each tick's paint copies their last
    // picture (kept at the display's scale) instead of drawing them again.
    for (auto& binding : boxBindings())
        (this->*binding.box).setBufferedToImage (true);

    for (auto* button : { &peakHoldButton, &freezeButton, &resetButton })
        button->setBufferedToImage (true);

    peakHoldAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        proc.apvts, ids::peakHold, peakHoldButton);

    peakHoldButton.setTooltip ("Show the highest level reached at each frequency. Double-click the display to clear it.");
    freezeButton.setTooltip ("Hold the current picture");
    resetButton.setTooltip ("Clear peak hold, level peaks and integrated loudness");

    peakHoldButton.onClick = [this]
    {
        // While a file is shown the button only shows or hides the file's peak line; the live
        // peaks, out of sight, go on being held.
        if (! showingFile())
            clearSpectrumPeaks (spectrum);

        graph.repaint();
    };

    resetButton.onClick = [this]
    {
        clearSpectrumPeaks (spectrum);
        heldPeak[0] = heldPeak[1] = Meters::minusInfinity;
        proc.requestReset();
        stereoView.reset();
        spectrogramView.clear();
        shown.liveAverage().restart();
        repaint();
    };

    // The app's file analysis, with its controls in the footer, shown only while in use.
    progressBar.setColour (juce::ProgressBar::backgroundColourId, colours::panel);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, colours::teal);
    cancelButton.setTooltip ("Stop analysing the file");
    liveButton.setTooltip ("Show the live input again; its measurement went on all the while");
    dismissButton.setTooltip ("Clear the message");
    graph.onMenu = [this] (juce::PopupMenu& menu) { addReferenceItems (menu); };
    loudnessView.onMenu = [this] (juce::PopupMenu& menu) { addReferenceItems (menu); };

    cancelButton.onClick = [this]
    {
        if (shown.analysing())
            cancelFileAnalysis();
        else
            proc.reference.cancel();

        referenceTextsStale = true;
        followReference();
    };
    liveButton.onClick = [this] { showLive(); };
    dismissButton.onClick = [this]
    {
        shown.dismissError();
        fileStateChanged();
    };

    // The plug-ins, which have no file analyser, have none of these controls.
    if (shown.canAnalyse())
        for (auto* control : std::initializer_list<juce::Component*> { &progressBar, &cancelButton, &dismissButton, &liveButton })
            addChildComponent (control);

    // The app's notice while no audio input is open; the plug-ins' host always feeds them.
    if (app != nullptr)
    {
        addChildComponent (noInputHint);
        followAppAudio();
    }

    // The chrome and both displays cover every pixel.
    setOpaque (true);
    showChosenView();
    updateFooterTexts();

    setResizable (true, true);
    setResizeLimits (EditorLayout::minWidth, EditorLayout::minHeight, EditorLayout::maxWidth, EditorLayout::maxHeight);
    setSize (EditorLayout::defaultWidth, EditorLayout::defaultHeight);
    addChildComponent (tooltipWindow);

    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimerHz (refreshRateHz);
}

Editor::~Editor()
{
    // No tick may run while members are torn down, and no child may outlive the look it uses.
    stopTimer();
    setLookAndFeel (nullptr);
}

void Editor::resized()
{
    const auto layout = EditorLayout::forBounds (getLocalBounds());

    headerArea = layout.header;
    controlsArea = layout.controls;
    footerArea = layout.footer;

    meterPanel.setBounds (layout.meterPanel);
    graph.setBounds (layout.graph);
    loudnessView.setBounds (layout.graph);
    stereoView.setBounds (layout.graph);
    spectrogramView.setBounds (layout.graph);
    viewBox.setBounds (layout.viewSwitch);
    noInputHint.setBounds (layout.graph.withSizeKeepingCentre (juce::jmin (NoInputHint::width, layout.graph.getWidth()),
                                                               juce::jmin (NoInputHint::height, layout.graph.getHeight())));

    resetButton.setBounds (layout.reset);
    freezeButton.setBounds (layout.freeze);
    peakHoldButton.setBounds (layout.peakHold);

    for (size_t i = 0; i < layout.boxes.size(); ++i)
        (this->*boxBindings()[i].box).setBounds (layout.boxes[i]);

    for (size_t i = 0; i < stereoBoxBindings.size(); ++i)
        (this->*stereoBoxBindings[i].box).setBounds (layout.boxes[i]);

    const auto loudnessRow = loudnessControls (loudnessView);
    for (size_t i = 0; i < loudnessRow.size(); ++i)
        loudnessRow[i].first->setBounds (layout.boxes[i]);

    placeFileStrip();
}

int Editor::shownView() const noexcept
{
    const auto chosen = proc.loudnessSettings.view.load();
    return chosen >= 0 && chosen < views::count ? chosen : views::spectrum;
}

void Editor::showChosenView()
{
    const auto chosen = shownView();
    graph.setVisible (chosen == views::spectrum);
    loudnessView.setVisible (chosen == views::loudness);
    stereoView.setVisible (chosen == views::stereo);
    spectrogramView.setVisible (chosen == views::spectrogram);

    // The row under the header holds the controls of the view chosen; the spectrum's settings
    // also make the spectrogram, so that view keeps them.
    const auto row = rowView (chosen);

    for (const auto& binding : boxBindings())
        (this->*binding.box).setVisible (row == views::spectrum);

    for (const auto& binding : stereoBoxBindings)
        (this->*binding.box).setVisible (row == views::stereo);

    for (const auto& control : loudnessControls (loudnessView))
        control.first->setVisible (row == views::loudness);

    fileStateChanged();   // the banner says what the view chosen shows
    repaint();   // captions and the footer's hint belong to the view
}

void Editor::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto dt = limitTickSeconds ((now - lastTickMs) / 1000.0);
    lastTickMs = now;
    followAppAudio();
    pollFileAnalysis();
    refresh ((float) dt);
}

void Editor::refresh (float dt)
{
    const auto previous = view;
    view = proc.view();

    // Samples of the old rate would show every partial at f x new / old, and peak hold would
    // keep it: the picture starts over.
    if (view.sampleRate != previous.sampleRate)
        restartRings (spectrum);

    const bool frozen = freezeButton.getToggleState();
    const auto contiguousBefore = spectrum.contiguous;
    std::int64_t appended = 0;

    broadcastMeter.follow (proc.meterSettings, view.sampleRate);

    // One read normally empties the FIFO; a full scratch buffer means more may be waiting.
    const int capacity = (int) scratchL.size();

    const auto stereoShown = stereoView.isVisible();

    for (;;)
    {
        const int n = proc.fifo.read (scratchL.data(), scratchR.data(), capacity);

        if (n <= 0)
            break;

        // The meters follow the audio even while the picture is frozen.
        meters.update (scratchL.data(), scratchR.data(), n, view.sampleRate);
        broadcastMeter.update (scratchL.data(), scratchR.data(), n);

        if (stereoShown && ! frozen)
            stereoView.addSamples (scratchL.data(), scratchR.data(), n);

        if (frozen)
        {
            markSplice (spectrum);

            if (spectrogramView.isVisible())
                spectrogramView.audioSkipped (n);
        }
        else
        {
            appendToRings (spectrum, scratchL.data(), scratchR.data(), n);
            appended += n;
        }

        // A full FIFO dropped whatever the audio thread wrote next.
        if (n >= StereoFifo::capacity - 1)
            markSplice (spectrum);

        if (n < capacity)
            break;
    }

    // prepareToPlay empties the FIFO before it publishes a new rate, so a rate that changed
    // while we read means this tick's audio may be of either rate: drop it.
    if (proc.sampleRate.load() != view.sampleRate)
        restartRings (spectrum);

    for (int c = 0; c < 2; ++c)
        heldPeak[c] = std::max (meters.peak[c], heldPeak[c]);

    if (! frozen)
    {
        const auto points = spectrumPointCount (graph.getWidth(), graph.deviceScale());
        spectrum.ensure (view, points);
        startAveragesAfterSplice (spectrum, contiguousBefore);
        spectrum.compute (view, points, dt);

        // Our long-term spectrum, which a reference is compared with while the graph is live.
        if (shown.reference().shown() && spectrum.filled > 0 && spectrum.curveCount > 0)
            shown.liveAverage().add (spectrum.curves[0].levels, spectrum.curves[0].averages, liveAverageKey (view),
                                    referenceTick == 0);

        if (stereoShown)
        {
            stereoBands.update (spectrum, view, dt);
            stereoView.tick (dt);
        }

        // The spectrogram records while it is previous; a frame that holds a splice only moves
        // its clock on, so that the join's splatter never reaches the picture.
        if (spectrogramView.isVisible())
            spectrogramView.spectrumAnalysed (spectrum, view, appended, spectrum.contiguous >= (std::int64_t) 1 << spectrum.order);
    }
    else if (spectrogramView.isVisible())
    {
        spectrogramView.followColours();   // a frozen picture still takes new colours
    }

    // A file's curves follow the settings; the live spectrum above went on regardless.
    shown.updateFileSpectrum (spectrumPointCount (graph.getWidth(), graph.deviceScale()));
    followReference();

    const auto footerChanges = updateFooterTexts();

    // The file controls sit left of the status text, which may have changed width.
    if (footerChanges.status && fileStripLeft > 0)
        placeFileStrip();

    if (footerChanges.status)
        repaint (footerArea);
    else if (footerChanges.readout)
        repaint (footerReadoutArea());

    graph.spectrumChanged();
    meterPanel.repaint();
}

void Editor::hoverChanged (bool enteredOrLeft)
{
    // Entering or leaving swaps the hint, which may run under the status, for a short read-out.
    repaint (enteredOrLeft ? footerArea : footerReadoutArea());
}

float Editor::currentRangeDb() const
{
    const auto* raw = proc.apvts.getRawParameterValue (ids::range);
    const auto index = graph::rangeIndexFromRaw (raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f);
    return Processor::ranges[(size_t) index];
}

void Editor::followAppAudio()
{
    if (app == nullptr)
        return;

    // A file shown in the view is what the window is about; the notice would cover it.
    const auto noInput = ! app->inputOpen() && banner.kind != readouts::FileBanner::Kind::file;

    if (noInputHint.isVisible() != noInput)
        noInputHint.setVisible (noInput);

    const auto now = app->passesThrough() ? Output::inputPlayed : Output::inputSilent;

    if (now != output)
    {
        output = now;
        updateFooterTexts();
        repaint (footerArea);
    }
}

juce::String Editor::footerText() const
{
    if (shownView() == views::loudness)
        return loudnessView.shownFile() != nullptr ? readouts::loudnessFileFooterHint : readouts::loudnessFooterHint;

    if (shownView() == views::stereo)
    {
        const auto text = stereoView.hoverText();
        return text.isNotEmpty() ? text : juce::String (stereoView.shownFile() != nullptr ? readouts::stereoFileFooterHint
                                                                                           : readouts::stereoFooterHint);
    }

    if (shownView() == views::spectrogram)
        return spectrogramView.readout().isNotEmpty() ? spectrogramView.readout()
                                                       : juce::String (spectrogramView.shownFile() != nullptr ? readouts::spectrogramFileFooterHint
                                                                                                              : readouts::spectrogramFooterHint);

    if (graph.hover.x < 0.0f)
        return output == Output::inputPlayed ? readouts::appFooterHintPlayed
             : output == Output::inputSilent ? readouts::appFooterHintSilent : readouts::footerHint;

    const auto point = readouts::hoverPoint (graph.hover.x, (float) graph.getWidth(), shownLevels(), graphView());
    auto text = readouts::hoverText (point, currentRangeDb());

    // The same comparison as the graph's box.
    if (shown.comparing())
    {
        const auto comparison = graph.comparisonAt (point.index);
        text << readouts::comparisonText (comparison[0], comparison[1], comparison[2], currentRangeDb());
    }

    return text;
}

const std::vector<float>& Editor::shownLevels() const noexcept
{
    // While the graph waits for audio there is no level to read, only frequency and note.
    static const std::vector<float> none;
    const auto& curves = shownSpectrum();
    return curves.filled > 0 ? curves.curves[0].levels : none;
}

const Spectrum& Editor::shownSpectrum() const noexcept
{
    return shown.spectrum();
}

const View& Editor::graphView() const noexcept
{
    return shown.spectrumView();
}

void Editor::showFileSpectrum (std::shared_ptr<const files::FileReport> report)
{
    if (shown.showFileSpectrum (std::move (report), spectrumPointCount (graph.getWidth(), graph.deviceScale())))
    {
        graph.repaint();
        repaint (footerArea);   // the read-out and the status name the file's rate
    }
}

void Editor::showLiveSpectrum()
{
    if (shown.showLiveSpectrum())
    {
        graph.repaint();
        repaint (footerArea);
    }
}

juce::Rectangle<int> Editor::footerReadoutArea() const
{
    auto area = footerArea.reduced (16, 0);
    area.removeFromRight (statusWidth + 8);

    if (fileStripLeft > 0)
        area.setRight (juce::jmin (area.getRight(), fileStripLeft - 8));

    return area;
}

Editor::FooterChanges Editor::updateFooterTexts()
{
    FooterChanges changes;

    // Each text is built again only when what it shows has changed, so a paint that finds them
    // current allocates nothing. The read-out follows the snapped point's level, which moves
    // with every tick while the mouse rests; it is built by the paint that shows it.
    const auto point = readouts::hoverPoint (graph.hover.x, (float) graph.getWidth(), shownLevels(), graphView());
    const auto hovering = graph.hover.x >= 0.0f;
    const auto chosenView = shownView();
    auto key = chosenView == views::loudness ? FooterKey { loudnessView.shownFile() != nullptr ? -6 : -3 }   // the Loudness view's hint
                   : chosenView == views::stereo ? FooterKey { -5, (int) stereoView.hoverSerial() }
                   : chosenView == views::spectrogram ? FooterKey { -4, spectrogramView.readoutSerial() }
                   : hovering ? FooterKey { point.index, point.lastIndex, point.hasLevel, point.level,
                                            currentRangeDb(), graphView().minHz, graphView().maxHz }
                              : FooterKey { -1, (int) output };   // the hint, whatever the spectrum does

    if (hovering && chosenView == views::spectrum)
        key.comparison = graph.comparisonAt (point.index);

    if (! (key == footerKey))
    {
        footerKey = key;
        footerReadoutStale = true;
        changes.readout = true;
    }

    // The spectrum view of a file names the file's rate and the FFT size its curves come from.
    const auto fileStatus = showingFile() && chosenView == views::spectrum;
    const auto rate = fileStatus ? graphView().sampleRate : proc.view().sampleRate;
    const auto order = fileStatus ? graphView().order : view.order;

    if (rate == statusRate && order == statusOrder && statusLine.isNotEmpty())
        return changes;

    statusRate = rate;
    statusOrder = order;
    statusLine = readouts::statusText (rate, order);
    statusWidth = (int) std::ceil (textWidth (footerFont, statusLine));
    changes.status = true;
    return changes;
}

void Editor::paintChrome (juce::Graphics& g, const PixelGrid& pixels)
{
    const auto width = (float) getWidth();

    g.setGradientFill (windowBackground (getHeight(), 0));
    g.fillAll();

    g.setColour (colours::ink);
    g.fillRect (headerArea);

    juce::ColourGradient accent (colours::teal, 0.0f, 0.0f, colours::violet, width, 0.0f, false);
    accent.addColour (0.5, colours::amber);
    g.setGradientFill (accent);
    g.setOpacity (0.7f);
    g.fillRect (juce::Rectangle<float> ((float) headerArea.getX(), pixels.snapY ((float) headerArea.getBottom() - 1.0f),
                                        (float) headerArea.getWidth(), pixels.pixel()));
    g.setOpacity (1.0f);

    if (logo != nullptr)
        logo->drawWithin (g, { 14.0f, 9.0f, 64.0f, 38.0f }, juce::RectanglePlacement::centred, 1.0f);

    g.setColour (colours::text);
    g.setFont (makeFont (20.0f, juce::Font::bold));
    g.drawText ("Vantrel", 90, 10, 260, 22, juce::Justification::centredLeft, true);

    if (banner.kind == readouts::FileBanner::Kind::none)
    {
        g.setColour (colours::muted);
        g.setFont (makeFont (11.0f));
        g.drawText ("SPECTRUM ANALYZER  /  1.0  /  FREE", 91, 32, 300, 14, juce::Justification::centredLeft, true);
    }
    else
    {
        paintBanner (g);
    }

    g.setFont (makeFont (10.0f, juce::Font::bold));

    const auto caption = [&] (const juce::Component& box, const char* text)
    {
        const auto bounds = box.getBounds();
        g.setColour (colours::dim);
        g.drawText (text, bounds.getX() + 2, bounds.getY() - EditorLayout::captionHeight, bounds.getWidth(), 12,
                    juce::Justification::centredLeft, true);
    };

    // The captions of the controls the row holds for the view shown.
    const auto row = rowView (shownView());

    if (row == views::spectrum)
        for (const auto& binding : boxBindings())
            caption (this->*binding.box, binding.caption);

    if (row == views::stereo)
        for (const auto& binding : stereoBoxBindings)
            caption (this->*binding.box, binding.caption);

    if (row == views::loudness)
        for (const auto& control : loudnessControls (loudnessView))
            caption (*control.first, control.second);
}

juce::int64 Editor::chromeKey() const noexcept
{
    // The captions follow the view shown, and the subtitle the banner; the spectrum's key
    // without a banner is the one it always had.
    return (juce::int64) reinterpret_cast<juce::pointer_sized_int> (logo.get()) + (juce::int64) rowView (shownView())
         + ((juce::int64) bannerSerial << 48);
}

void Editor::paintBanner (juce::Graphics& g) const
{
    using Kind = readouts::FileBanner::Kind;
    auto line = juce::Rectangle<float> (91.0f, 32.0f, (float) juce::jmax (0, viewBox.getX() - 8 - 91), 14.0f);

    const auto tagFont = makeFont (10.0f, juce::Font::bold);
    g.setFont (tagFont);
    g.setColour (banner.kind == Kind::error ? colours::red
               : banner.kind == Kind::file ? colours::amber
               : banner.kind == Kind::live ? colours::teal
               : banner.kind == Kind::reference ? colours::reference : colours::muted);
    g.drawText (banner.tag, line.removeFromLeft (std::ceil (textWidth (tagFont, banner.tag)) + 8.0f),
                juce::Justification::centredLeft, false);

    const auto textFont = makeFont (11.0f);
    g.setFont (textFont);

    // The note goes where the line has room for it beside a useful part of the name.
    const auto noteWidth = std::ceil (textWidth (textFont, banner.note)) + 10.0f;
    if (banner.note.isNotEmpty() && line.getWidth() > noteWidth + 120.0f)
    {
        g.setColour (colours::dim);
        g.drawText (banner.note, line.removeFromRight (noteWidth), juce::Justification::centredRight, false);
    }

    g.setColour (banner.kind == Kind::error ? colours::red : colours::text);
    g.drawText (banner.text, line, juce::Justification::centredLeft, true);
}

void Editor::paint (juce::Graphics& g)
{
    // Background, header and captions change only with the size and the display scale.
    const auto pixels = pixelGridFor (g, *this);

    const auto key = chromeKey();

    if (! chrome.isCurrent (pixels, getLocalBounds(), key))
        chrome.rebuild (pixels, getLocalBounds(), key, [&] (juce::Graphics& layer) { paintChrome (layer, pixels); });

    // The footer has a layer of its own, drawn over this one.
    chrome.drawInto (g, getLocalBounds().withBottom (footerArea.getY()));

    if (! g.clipRegionIntersects (footerArea))
        return;

    updateFooterTexts();

    if (footerReadoutStale)
    {
        footerReadout = footerText();
        footerReadoutStale = false;
    }

    // Strings compare by content; assigning them shares their text, so a paint with the same
    // texts allocates nothing here.
    if (! footerLayer.isCurrent (pixels, footerArea, key) || footerLayerReadout != footerReadout
        || footerLayerStatus != statusLine || footerLayerStripLeft != fileStripLeft)
    {
        footerLayerReadout = footerReadout;
        footerLayerStatus = statusLine;
        footerLayerStripLeft = fileStripLeft;
        footerLayer.rebuild (pixels, footerArea, key, [&] (juce::Graphics& layer)
        {
            chrome.drawInto (layer);

            const auto footerBox = footerArea.reduced (16, 0);
            layer.setFont (footerFont);
            layer.setColour (colours::muted);
            // The app's file controls, while shown, cut the read-out short.
            layer.drawText (footerReadout, fileStripLeft > 0 ? footerBox.withRight (fileStripLeft - 8) : footerBox,
                            juce::Justification::centredLeft, true);

            // The rate is the processor's current one; the FFT size is the one the last tick analysed.
            layer.setColour (colours::dim);
            layer.drawText (statusLine, footerBox, juce::Justification::centredRight, true);
        });
    }

    footerLayer.drawInto (g);
}

//==============================================================================
void Editor::analyseFile (const juce::File& file)
{
    if (! shown.canAnalyse())
        return;

    shown.analyse (file);
    progressBar.setTooltip ("Analysing " + file.getFullPathName());
    fileStateChanged();
}

void Editor::chooseFileToAnalyse()
{
    if (! shown.canAnalyse())
        return;

    chooseMediaFile (fileChooser, "Analyse a file", shown.analysedFile(), &Editor::analyseFile);
}

void Editor::chooseMediaFile (std::unique_ptr<juce::FileChooser>& chooser, const juce::String& title,
                              const juce::File& last, void (Editor::*onChosen) (const juce::File&))
{
    const auto start = last != juce::File() && last.getParentDirectory().isDirectory()
                           ? last.getParentDirectory()
                           : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    chooser = std::make_unique<juce::FileChooser> (title, start, mediaFilePatterns);

    // Asynchronous, so that the window keeps drawing the live input while the chooser is open.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<Editor> (this), onChosen] (const juce::FileChooser& c)
                          {
                              const auto chosen = c.getResult();
                              if (safe != nullptr && chosen != juce::File())
                                  (safe.getComponent()->*onChosen) (chosen);
                          });
}

void Editor::pollFileAnalysis()
{
    const auto before = shown.file();

    if (shown.poll() != Shown::Poll::finished)
        return;

    if (shown.file() != nullptr && shown.file() != before)
        showFileReport (shown.file());

    fileStateChanged();
}

void Editor::cancelFileAnalysis()
{
    shown.cancel();
    fileStateChanged();
}

void Editor::showFileReport (std::shared_ptr<const files::FileReport> report)
{
    loudnessView.showFile (report);
    stereoView.showFile (report);
    spectrogramView.showFile (report);
    showFileSpectrum (std::move (report));
}

void Editor::showLive()
{
    shown.showLive();
    loudnessView.showFile (nullptr);
    stereoView.showFile (nullptr);
    spectrogramView.showFile (nullptr);
    graph.repaint();
    repaint (footerArea);
    fileStateChanged();
}

bool Editor::viewShowsFile (int viewIndex) const noexcept
{
    return shown.sourceFor (viewIndex) == Source::file;
}

void Editor::fileStateChanged()
{
    const auto& file = shown.file();
    const auto shownName = file != nullptr ? juce::File (juce::String (file->file)).getFileName() : juce::String();
    const auto analysingName = shown.analysing() ? shown.analysedFile().getFileName() : juce::String();
    auto next = readouts::fileBanner (viewShowsFile (shownView()), showingFile() ? "Loudness and Spectrum" : "Loudness",
                                            shownName, analysingName, shown.lastError());

    // Without a file to speak of, the line says what the reference is, or why there is none.
    if (next.kind == readouts::FileBanner::Kind::none && referenceText.isNotEmpty())
        next = { referenceMessage.empty() ? readouts::FileBanner::Kind::reference : readouts::FileBanner::Kind::error,
                 "REFERENCE", referenceText, {} };

    if (next != banner)
    {
        banner = next;
        ++bannerSerial;
        repaint (headerArea);
    }

    const auto measuringReference = referenceLoading && ! shown.analysing();
    progressBar.setVisible (shown.analysing() || measuringReference);
    cancelButton.setVisible (shown.analysing() || measuringReference);
    dismissButton.setVisible (shown.lastError().isNotEmpty());
    liveButton.setVisible (shown.file() != nullptr);
    placeFileStrip();
}

void Editor::placeFileStrip()
{
    const auto strip = FileStripLayout::forFooter (footerArea, statusWidth, shown.analysing() || (referenceLoading && ! shown.analysing()),
                                                  shown.lastError().isNotEmpty(),
                                                  shown.file() != nullptr);
    progressBar.setBounds (strip.progress);
    cancelButton.setBounds (strip.cancel);
    dismissButton.setBounds (strip.dismiss);
    liveButton.setBounds (strip.live);

    const auto left = strip.any() ? strip.left : 0;

    if (left != fileStripLeft)
    {
        fileStripLeft = left;
        repaint (footerArea);
    }
}

bool Editor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // With Shift held a file is taken as the reference, in any window; without, only a window
    // that can analyse files takes one.
    return ! files.isEmpty() && (shown.canAnalyse() || juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown());
}

void Editor::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;

    // Shift makes a dropped file the reference; a window without a file analyser took it only
    // as one.
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown() || ! shown.canAnalyse())
        loadReference (juce::File (files[0]));
    else
        analyseFile (juce::File (files[0]));
}

void Editor::loadReference (const juce::File& file)
{
    proc.reference.load (file.getFullPathName().toStdString());
    referenceTextsStale = true;
    followReference();
}

void Editor::chooseReference()
{
    chooseMediaFile (referenceChooser, "Load reference", juce::File (juce::String (proc.reference.filePath())),
                     &Editor::loadReference);
}

void Editor::clearReference()
{
    proc.reference.clear();
    referenceTextsStale = true;
    followReference();
}

void Editor::addReferenceItems (juce::PopupMenu& menu)
{
    const juce::Component::SafePointer<Editor> safe (this);
    const auto hasReference = shown.reference().shown() || proc.reference.loading() || ! proc.reference.filePath().empty();

    menu.addItem ("Load reference...", [safe] { if (safe != nullptr) safe->chooseReference(); });
    menu.addItem ("Clear reference", hasReference && ! proc.reference.sideChainInUse(),
                  false, [safe] { if (safe != nullptr) safe->clearReference(); });
    menu.addItem ("Match loudness", true, proc.comparisonSettings.matchLoudness.load(), [safe]
    {
        if (safe == nullptr)
            return;

        safe->proc.comparisonSettings.matchLoudness = ! safe->proc.comparisonSettings.matchLoudness.load();
        safe->followReference();
        safe->graph.repaint();
    });
}

void Editor::followReference()
{
    auto& reference = proc.reference;
    const auto points = spectrumPointCount (graph.getWidth(), graph.deviceScale());
    const auto integrated = readouts::loudnessReadings (proc.loudness).integrated;
    const auto liveLufs = std::isfinite (integrated) ? std::optional<double> (integrated) : std::nullopt;
    auto changed = referenceTextsStale;

    // Our long-term curve, the match shift and the difference move slowly: the graph draws them
    // anew three times a second rather than at every tick.
    const auto refreshOurs = referenceTick == 0 || referenceTextsStale;
    referenceTick = (referenceTick + 1) % ticksPerComparison;

    if (shown.updateReference (reference.measurement(), points, liveLufs, proc.comparisonSettings.matchLoudness.load(), refreshOurs))
    {
        loudnessView.showReference (shown.reference().measurement());
        stereoView.showReference (shown.reference().measurement());
        graph.repaint();
        changed = true;
    }

    const auto loading = reference.loading();

    if (loading && ! shown.analysing())
        fileProgress = reference.progress();   // the footer's bar follows the reference

    const auto sideChain = reference.sideChainInUse();
    changed = changed || loading != referenceLoading || sideChain != referenceFromSideChain;

    // A saved reference restored while the window is open may be missing: its message is asked
    // for now and then. An empty message is built without touching the heap.
    if (! changed && referencePollCountdown-- > 0)
        return;

    referencePollCountdown = 15;
    auto message = reference.message();

    if (! changed && message == referenceMessage)
        return;

    referenceTextsStale = false;
    referenceLoading = loading;
    referenceFromSideChain = sideChain;
    referenceMessage = std::move (message);

    const auto name = juce::File (juce::String (reference.filePath())).getFileName();
    referenceText = ! referenceMessage.empty() ? juce::String (referenceMessage)
                  : sideChain ? juce::String ("Reference: the side-chain input")
                  : loading ? "Measuring the reference " + name
                  : shown.reference().shown() ? "Reference: " + name
                  : juce::String();
    fileStateChanged();
}

} // namespace vt
