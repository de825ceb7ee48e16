/*
 * Shows loudness as a history plot beside a column of figures, taken either live from the
 * processor or from a finished file report, with an optional reference measurement compared next
 * to them. The shared state is fileShown, where null means live: it decides the source of the
 * history, the time span, the rows and the report that is exported. Changes of settings, size,
 * file or reference, and the timer's ticks while live, go through update(), which reduces the
 * history to one value per pixel column, picks the scale and prepares the paths and texts that
 * paint() then draws. Its steps depend on their order, because the scale follows the highest value
 * found in the columns. The grid, axes and captions sit in a cached static layer, which is rebuilt
 * when its key changes or after it is invalidated.
 */
#include "editor/loudness/LoudnessView.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/LoudnessRange.h"
#include "core/LoudnessTargets.h"
#include "editor/Colours.h"
#include "editor/FontCompat.h"
#include "editor/Layout.h"
#include "editor/LoudnessExport.h"
#include "editor/loudness/LoudnessPlot.h"
#include "files/Targets.h"

#include <cmath>

namespace vt
{

namespace
{
    // Ten entries a second: update() relies on the same rate when it turns minutes into a number
    // of entries with minutes * 600, so the two must change together.
    constexpr double secondsPerEntry = 0.1;
    const char* const scaleNames[] { "EBU +9", "EBU +18", "EBU +9 LU", "EBU +18 LU" };

    // Positions in rows while live. They must keep the order of liveRows(), and the two true peak
    // rows must stay next to each other, because the right one is reached as the left one plus 1.
    // A file's rows are laid out differently, so these indices do not hold for them.
    enum RowIndex { lraRow, maxMomentaryRow, maxShortTermRow, truePeakLeftRow, truePeakRightRow, plrRow, timeRow, rowCount };

    juce::String decibelText (float db)
    {
        // Both -inf (nothing measured yet) and NaN fail isfinite, so either shows as dashes.
        return std::isfinite (db) ? juce::String (db, 1) : juce::String ("--");
    }

    float valueOf (const files::Reading& reading) noexcept
    {
        // A missing reading becomes -inf, so that it loses against any real reading in a
        // comparison and decibelText() shows it as dashes.
        return reading.value ? (float) *reading.value : -std::numeric_limits<float>::infinity();
    }

    /** A channel's name as the read-outs show it: the layout's, else its number from 1. */
    juce::String channelName (const files::FileReport& report, size_t channel)
    {
        // The list of names may be shorter than the number of channels, so the index is checked
        // first: channel 2 without a name shows as "3".
        return channel < report.stream.channelNames.size() ? juce::String (report.stream.channelNames[channel])
                                                           : juce::String ((int) channel + 1);
    }

    /** Where a file's history ends before the plot's right edge: at the edge, unless the history
        stops short of the file (a file longer than the history keeps). */
    double fileEndAge (const files::FileReport& report, double span) noexcept
    {
        // For example, a history that covers 3600 s of a 4000 s file ends 400 s before the right
        // edge, so its trace stops there instead of being shifted to the end of the file.
        return juce::jmax (0.0, span - (double) report.history.momentary.size() * files::LoudnessCurve::hopSeconds);
    }
}

//==============================================================================
LoudnessView::Layout LoudnessView::Layout::forBounds (juce::Rectangle<int> bounds, bool withReference) noexcept
{
    if (! withReference)
    {
        // The reference rectangle stays empty here, which is how paintReference() knows that there
        // is nothing to draw.
        const auto split = loudnessplot::splitPage (bounds, controlsHeight, 6, readoutsWidth, 10);
        return { split.top, split.plot, split.figures, {} };
    }

    // Ours stay where they are; the reference's take their width from the plot, narrower (and
    // more tersely put) where the plot would otherwise keep too little.
    const auto room = bounds.getWidth() - readoutsWidth - 10 - 8 - minPlotWidth;
    // Between the two limits the plot keeps exactly minPlotWidth and the reference gives way.
    // Below the narrow limit the reference shrinks no further, and the plot gets less than its
    // minimum instead.
    const auto width = juce::jlimit (narrowReferenceWidth, referenceWidth, room);
    const auto split = loudnessplot::splitPage (bounds, controlsHeight, 6, readoutsWidth + 8 + width, 10);
    auto figures = split.figures;
    // removeFromRight() cuts from figures itself, so the order sets the layout: our read-outs at
    // the far right, then the 8 pixel gap, and what is left, exactly width wide, is the
    // reference's.
    const auto ours = figures.removeFromRight (readoutsWidth);
    figures.removeFromRight (8);
    return { split.top, split.plot, ours, figures };
}

juce::Rectangle<int> LoudnessView::Layout::plotArea() const noexcept
{
    // The strips trimmed off at the left and at the bottom are where drawPlotBody() puts its
    // labels, so this is the rectangle that the traces, the hover line and the columns refer to.
    return plot.withTrimmedLeft (labelWidth).withTrimmedBottom (axisHeight);
}

//==============================================================================
LoudnessView::LoudnessView (Processor& p)
    : proc (p),
      momentaryHistory ((size_t) LoudnessHistory::capacity),
      shortTermHistory ((size_t) LoudnessHistory::capacity),
      momentaryColumns ((size_t) EditorLayout::maxWidth, 0.0f),
      shortTermColumns ((size_t) EditorLayout::maxWidth, 0.0f),
      captionFont (makeFont (11.0f)), valueFont (makeFont (15.0f, juce::Font::bold)),
      bigFont (makeFont (30.0f, juce::Font::bold)), labelFont (makeFont (10.0f))
{
    // An opaque component has to cover all its pixels. paintStatic() does so by filling the
    // background first, and that fill must stay as long as this is set.
    setOpaque (true);
    auto& settings = proc.loudnessSettings;

    // A ComboBox keeps id 0 for "nothing selected", so ids are the index plus 1 in all three
    // boxes, and the settings store the index.
    for (int i = 0; i < (int) loudnessTargets.size(); ++i)
        targetBox.addItem (loudnessTargets[(size_t) i].name, i + 1);
    for (int i = 0; i < loudnessScaleCount; ++i)
        scaleBox.addItem (scaleNames[i], i + 1);
    for (int i = 0; i < (int) historyMinutes.size(); ++i)
        historyBox.addItem (juce::String (historyMinutes[(size_t) i]) + " min", i + 1);

    // The controls take their state from the processor's settings, which outlive the view. No
    // notification is sent, so that opening the view does not count as a change by the user.
    targetBox.setSelectedId (settings.target.load() + 1, juce::dontSendNotification);
    scaleBox.setSelectedId (settings.scale.load() + 1, juce::dontSendNotification);
    historyBox.setSelectedId (settings.historyLength.load() + 1, juce::dontSendNotification);
    resetOnPlayButton.setToggleState (settings.resetOnTransportStart.load(), juce::dontSendNotification);

    targetBox.setTooltip ("Loudness target");
    scaleBox.setTooltip ("History scale");
    historyBox.setTooltip ("History length");
    resetOnPlayButton.setTooltip ("Reset the measurement when the host starts playing");
    pauseButton.setTooltip ("Pause or continue integrated loudness, range, maxima and history");
    resetButton.setTooltip ("Clear integrated loudness, range, maxima, true peak and history");

    // Takes the setting by reference and stores the index, so picking the third item (id 3) stores
    // 2. The static layer goes because the grid, target line and labels depend on these settings,
    // and update() then rebuilds the columns for the new span or scale. The lambda holds only
    // this, so each of the three callbacks can keep its own copy.
    const auto changed = [this] (std::atomic<int>& setting, const juce::ComboBox& box)
    {
        setting = box.getSelectedId() - 1;
        staticLayer.invalidate();
        update();
    };

    targetBox.onChange = [this, changed] { changed (proc.loudnessSettings.target, targetBox); };
    scaleBox.onChange = [this, changed] { changed (proc.loudnessSettings.scale, scaleBox); };
    historyBox.onChange = [this, changed] { changed (proc.loudnessSettings.historyLength, historyBox); };
    resetOnPlayButton.onClick = [this] { proc.loudnessSettings.resetOnTransportStart = resetOnPlayButton.getToggleState(); };

    // Toggles from the processor's flag and not from the button's text, so the two cannot drift
    // apart if the flag was already set when the view was made.
    pauseButton.onClick = [this]
    {
        const auto nowPaused = ! proc.loudness.paused.load();
        proc.loudness.paused = nowPaused;
        pauseButton.setButtonText (nowPaused ? "Continue" : "Pause");
    };

    // update() shows at once whatever the processor holds at this moment. If the reset takes
    // effect later, a later tick of the timer shows it.
    resetButton.onClick = [this]
    {
        proc.requestReset();
        update();
    };

    // The measurement may have been paused before this view existed, so the caption has to start
    // from the flag.
    pauseButton.setButtonText (proc.loudness.paused.load() ? "Continue" : "Pause");

    // The rows must exist before the first update(), because updateLiveReadouts() writes to them
    // by index and adds none.
    rows = liveRows();
}

LoudnessView::~LoudnessView()
{
    // Stopped first, so that no tick can reach the members while they are being destroyed.
    stopTimer();
}

LoudnessScale LoudnessView::chosenScale() const noexcept
{
    // The stored number is limited before the cast, because the result also serves as an index
    // into scaleNames.
    return (LoudnessScale) juce::jlimit (0, loudnessScaleCount - 1, proc.loudnessSettings.scale.load());
}

// Depends on shownHighest, which buildColumns() sets, so the answer describes the history as of
// the last time the columns were built.
LoudnessScale LoudnessView::drawnScale() const noexcept
{
    // Widened as the report picture is, so that no reading of the history shown is pinned to
    // the top edge. It follows what the history holds, not each tick's reading, so it cannot
    // flicker: a reading that widened it stays in the history for the history's length.
    return loudnessplot::scaleToFit (chosenScale(), proc.loudnessSettings.currentTarget(), shownHighest);
}

// The one source of the scale for the traces, the grid and the texts. Anything that used
// chosenScale() for drawing would disagree with the plot whenever the scale has been widened.
loudnessplot::Scale LoudnessView::scale() const noexcept
{
    return loudnessplot::scaleFor (drawnScale(), proc.loudnessSettings.currentTarget());
}

// Empty unless the scale was widened, and paint() leaves out the box for an empty text. With a
// chosen scale whose reference is -23 LUFS and whose top is 9 LU above it, the text ends in "top
// (-14.0 LUFS)".
juce::String LoudnessView::captionForScale() const
{
    const auto chosen = chosenScale();
    const auto drawn = drawnScale();

    if (drawn == chosen)
        return {};

    const auto top = loudnessplot::scaleFor (chosen, proc.loudnessSettings.currentTarget());
    // In LUFS on either kind of scale: a relative scale's name already says its top in LU.
    return juce::String (scaleNames[(int) drawn]) + " scale: readings above the " + scaleNames[(int) chosen]
         + " top (" + juce::String (top.reference + top.topLu, 1) + " LUFS)";
}

// The order is that of RowIndex. Only the captions are final here: the values stay empty until
// updateLiveReadouts() fills them in.
std::vector<LoudnessView::Row> LoudnessView::liveRows()
{
    return { { "LRA", {}, colours::text }, { "Max momentary", {}, colours::text },
             { "Max short-term", {}, colours::text }, { "True peak L", {}, colours::text },
             { "True peak R", {}, colours::text }, { "PLR", {}, colours::text },
             { "Time", {}, colours::text } };
}

double LoudnessView::spanSeconds() const noexcept
{
    if (fileShown != nullptr)
    {
        // The whole file, whatever its length; the history's entries end at its end.
        const auto hop = files::LoudnessCurve::hopSeconds;
        // The longest of the three is taken, so the axis never ends before the history does. The
        // hop as the least value keeps the span above zero for an empty file, since buildColumns()
        // divides by it.
        return juce::jmax (fileShown->seconds, (double) fileShown->history.momentary.size() * hop, hop);
    }

    // The index is limited because it comes from a stored setting. A history of 5 minutes gives a
    // span of 300 s, even while less than that has been measured.
    const auto index = juce::jlimit (0, (int) historyMinutes.size() - 1, proc.loudnessSettings.historyLength.load());
    return historyMinutes[(size_t) index] * 60.0;
}

// A null report returns the view to the live measurement. The view shares ownership of the report,
// so its history and readings stay valid for as long as they are shown.
void LoudnessView::showFile (std::shared_ptr<const files::FileReport> report, juce::Time analysedAt)
{
    fileShown = std::move (report);
    fileAnalysedAt = analysedAt;

    // A file has no live measurement to pause, reset or lengthen.
    for (auto* control : std::initializer_list<juce::Component*> { &historyBox, &resetOnPlayButton, &pauseButton, &resetButton })
        control->setEnabled (fileShown == nullptr);

    // The file's rows differ in number and order from the live ones, so the live set has to be
    // back before update() writes to it by index. For a file nothing is needed here, as
    // updateFileReadouts() builds its own rows.
    if (fileShown == nullptr)
        rows = liveRows();

    // The hover position belonged to the former time axis, and an export message to the former
    // report, so neither is carried over.
    hoverX = -1.0f;
    exportText.clear();
    staticLayer.invalidate();   // the captions follow the rows

    update();
}

void LoudnessView::resized()
{
    // There is one column per pixel of the plot's width, so a new size needs new columns and
    // paths. The static layer needs no call here, since paint() checks it against the current
    // bounds.
    update();
}

void LoudnessView::visibilityChanged()
{
    // Updates at once instead of waiting for the first tick, because the figures stood still while
    // the view was hidden. Ten ticks a second match the rate of the history's entries.
    if (isVisible())
    {
        update();
        startTimerHz (10);
    }
    else
    {
        stopTimer();
    }
}

// The 8000 ms here and in update() must agree: with a shorter time here, each tick would redo the
// whole update without the message going away. The unsigned subtraction stays right when the
// millisecond counter wraps round to 0.
void LoudnessView::timerCallback()
{
    // A file's figures stay as they are: only an export's message may have to go.
    if (fileShown == nullptr)
        update();
    else if (exportText.isNotEmpty() && ! exportFailed && juce::Time::getMillisecondCounter() - exportShownAt > 8000)
        update();
}

void LoudnessView::mouseMove (const juce::MouseEvent& e)
{
    // Outside the plot hoverX becomes -1, the value that updateHoverText() and paint() take as "no
    // hover".
    const auto area = currentLayout().plotArea().toFloat();
    hoverX = area.contains (e.position) ? e.position.x : -1.0f;
    updateHoverText();
    repaint();
}

// Brings a file's readings and the live ones into the same five optional figures, so that the
// comparison with a reference need not know the source. An empty optional means that there is no
// reading, which is different from 0.
loudnessplot::ComparedFigures LoudnessView::ourFigures() const
{
    if (fileShown != nullptr)
        return { fileShown->integrated.value, fileShown->loudnessRange.value, fileShown->maxShortTerm.value,
                 fileShown->truePeak.value, fileShown->peakToLoudness.value };

    const auto& loudness = proc.loudness;
    // Live readings use -inf for "none yet". It is turned into an empty optional here, so that it
    // cannot enter a difference.
    const auto finite = [] (double v) { return std::isfinite (v) ? std::optional<double> (v) : std::nullopt; };
    const auto integrated = finite (integratedLoudness (loudness));
    const auto peak = finite (juce::jmax (proc.truePeak.maxDb[0].load(), proc.truePeak.maxDb[1].load()));
    // The maximum short-term value becomes finite with the first short-term reading, so it tells a
    // real range of 0 LU from one that has no data behind it.
    const auto anyShortTerm = std::isfinite (loudness.maxShortTerm.load());

    // The peak to loudness ratio needs both readings and is held at 0 or above: a peak of -1.0
    // dBTP with an integrated loudness of -14.2 LUFS gives 13.2.
    return { integrated, anyShortTerm ? std::optional<double> (loudnessRange (loudness)) : std::nullopt,
             finite (loudness.maxShortTerm.load()), peak,
             integrated && peak ? std::optional<double> (juce::jmax (0.0, *peak - *integrated)) : std::nullopt };
}

// Prepares the texts that paintReference() draws. Without a reference both the lines and the gain
// text are left empty, so nothing of an earlier one remains.
void LoudnessView::updateReferenceLines()
{
    referenceLines.clear();
    matchGainText.clear();

    if (reference == nullptr)
        return;

    const auto& r = reference->report;
    // The order of the values must match the one in ourFigures(), because both fill the same
    // struct by position.
    const loudnessplot::ComparedFigures theirs { r.integrated.value, r.loudnessRange.value, r.maxShortTerm.value,
                                                 r.truePeak.value, r.peakToLoudness.value };
    const auto ours = ourFigures();

    // A narrow block has short captions and no units.
    const auto narrow = currentLayout().reference.getWidth() < Layout::referenceWidth;
    // Used by position: these captions must follow the order of the lines from compareFigures(),
    // with one entry for each line it returns.
    const char* const shortCaptions[] { "Int.", "LRA", "Max ST", "TP", "PLR" };
    size_t i = 0;

    for (const auto& line : loudnessplot::compareFigures (ours, theirs))
    {
        // A figure that the reference lacks shows as dashes, but its line stays, so the rows keep
        // their places.
        const auto figure = line.reference ? juce::String (*line.reference, 1) + (narrow ? juce::String() : " " + juce::String (line.unit))
                                           : juce::String ("--");
        referenceLines.push_back ({ narrow ? shortCaptions[i] : line.caption, figure, loudnessplot::signedText (line.difference) });
        ++i;
    }

    // The gain comes from both sets of figures, and where it cannot be worked out the optional is
    // empty and dashes are shown.
    const auto gain = loudnessplot::matchGainDb (ours, theirs);
    matchGainText = gain ? loudnessplot::signedText (gain) + " dB" : juce::String ("--");
    // For a file only the last part of the path is shown, as the block is narrow. A side-chain
    // measurement gets a fixed text in place of a file name.
    referenceName = reference->origin == ReferenceMeasurement::Origin::sideChain
                        ? juce::String ("side-chain input")
                        : juce::File (juce::String (reference->name)).getFileName();
}

void LoudnessView::paintReference (juce::Graphics& g, const Layout& layout)
{
    // Either test alone would do for a view without a reference, but the layout and the lines are
    // made at different times, so both are checked.
    if (layout.reference.isEmpty() || referenceLines.empty())
        return;

    const auto block = layout.reference.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (block);
    g.setColour (colours::reference.withAlpha (0.5f));
    g.drawRect (block, 1.0f);

    // The block is laid out by cutting strips off the top of area, so each call moves everything
    // below it. Adding or dropping a strip shifts the rows that follow.
    auto area = block.reduced (12.0f, 8.0f);
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText ("REFERENCE", area.removeFromTop (14.0f), juce::Justification::centredLeft, false);
    g.setColour (colours::reference);
    g.drawText (referenceName, area.removeFromTop (16.0f), juce::Justification::centredLeft, true);
    area.removeFromTop (6.0f);

    // Column heads: the reference's figure, then ours minus it.
    const auto narrow = layout.reference.getWidth() < Layout::referenceWidth;
    // Takes the line by value, so the caller's rectangle stays whole. The difference gets the
    // right 46 pixels and the reference's figure the 80 before it, or 56 in a narrow block, where
    // the figures carry no units.
    const auto columns = [narrow] (juce::Rectangle<float> line)
    {
        auto difference = line.removeFromRight (46.0f);
        auto theirs = line.removeFromRight (narrow ? 56.0f : 80.0f);
        return std::pair { theirs, difference };
    };

    auto heads = area.removeFromTop (14.0f);
    const auto [theirsHead, differenceHead] = columns (heads);
    g.setColour (colours::dim);
    g.drawText ("REF", theirsHead, juce::Justification::centredRight, false);
    g.drawText ("DIFF", differenceHead, juce::Justification::centredRight, false);

    for (const auto& line : referenceLines)
    {
        auto row = area.removeFromTop (22.0f);
        const auto [theirs, difference] = columns (row);
        g.setFont (captionFont);
        g.setColour (colours::dim);
        // The caption is given the full row and shares it with the two right-aligned figures, so a
        // caption has to be short enough to end before them.
        g.drawText (line.caption, row, juce::Justification::centredLeft, true);
        g.setFont (valueFont);
        g.setColour (colours::reference);
        g.drawText (line.reference, theirs, juce::Justification::centredRight, false);
        g.setColour (colours::text);
        g.drawText (line.difference, difference, juce::Justification::centredRight, false);
    }

    area.removeFromTop (6.0f);
    auto gain = area.removeFromTop (24.0f);
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText ("Match gain", gain, juce::Justification::centredLeft, false);
    g.setFont (valueFont);
    g.setColour (colours::amber);
    g.drawText (matchGainText, gain, juce::Justification::centredRight, false);
}

void LoudnessView::mouseExit (const juce::MouseEvent&)
{
    // Both are cleared because the view repaints before the next update(), and the old text must
    // not come back with a later position.
    hoverX = -1.0f;
    hoverText.clear();
    repaint();
}

void LoudnessView::mouseDown (const juce::MouseEvent& e)
{
    // An ordinary click dismisses any message, including an error, which has no time limit of its
    // own.
    if (! e.mods.isPopupMenu())
    {
        exportText.clear();   // a click dismisses the last export's message
        repaint();
        return;
    }

    juce::PopupMenu menu;
    // The menu runs asynchronously, so the view may be gone by the time an item is chosen. The
    // SafePointer then reads as null and nothing happens.
    menu.addItem ("Export report...", [safe = juce::Component::SafePointer<LoudnessView> (this)]
    {
        if (safe != nullptr)
            safe->exportReport();
    });

    // Lets the owner of the view add items of its own. The separator is added only in that case,
    // so the menu does not end in an empty section.
    if (onMenu != nullptr)
    {
        menu.addSeparator();
        onMenu (menu);
    }

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition());
}

void LoudnessView::exportReport()
{
    // A file's report is named after the file, beside it, as vantrel-analyse --report names it.
    const auto start = fileShown != nullptr
        ? juce::File (juce::String (fileShown->file)).withFileExtension ("")
        : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
              .getChildFile ("Vantrel loudness " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M"));
    // Kept in a member because the chooser has to live until its dialog closes: a local one would
    // be destroyed as soon as this method returned. Opening another dialog replaces the earlier
    // chooser.
    chooser = std::make_unique<juce::FileChooser> ("Export report", start, "*.png;*.json;*.csv");

    // Asynchronous, so that no host's message loop is blocked; the audio thread never sees it.
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<LoudnessView> (this)] (const juce::FileChooser& fc)
                          {
                              // A cancelled dialog yields an empty File, so nothing is written
                              // then. The view may also have been closed while the dialog was
                              // open.
                              const auto file = fc.getResult();
                              if (safe != nullptr && file != juce::File())
                                  safe->exportReportTo (file);
                          });
}

// Writes the report without asking and returns the error, empty on success. The chosen extension
// does not select a format: picking "mix.json" gives the base name "mix", from which all the
// report's files are named.
juce::String LoudnessView::exportReportTo (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto folder = file.getParentDirectory().getFullPathName();
    // Live content is read from the processor now, while a file's report carries the time at which
    // the file was analysed.
    const auto content = fileShown != nullptr ? fileReportContent (*fileShown, proc.loudnessSettings, fileAnalysedAt)
                                         : liveReportContent (proc);
    const auto error = juce::String (report::writeReport (content, folder.toStdString(), name.toStdString()));

    // This flag sets the message's colour and also whether it expires, so it has to be set along
    // with the text.
    exportFailed = error.isNotEmpty();
    exportText = exportFailed ? "Report not written: " + error
                              : "Report written: " + file.getParentDirectory().getChildFile (name).getFullPathName() + ".png, .json, .csv";
    exportShownAt = juce::Time::getMillisecondCounter();
    repaint();
    return error;
}

//==============================================================================
void LoudnessView::update()
{
    if (fileShown == nullptr)
    {
        // At ten entries a second 5 minutes ask for 3000. historyCount is what was actually read,
        // and the rest of the buffers may hold older data, so only that many entries may be used.
        const auto minutes = historyMinutes[(size_t) juce::jlimit (0, (int) historyMinutes.size() - 1, proc.loudnessSettings.historyLength.load())];
        historyCount = proc.loudness.history.readNewest (momentaryHistory.data(), shortTermHistory.data(), minutes * 600);
    }

    const auto layout = currentLayout();
    // Has to come after the history is read and before scale() is asked: it sets shownHighest, on
    // which the scale depends. With the order reversed, the texts would use the scale of the
    // previous update.
    buildColumns (layout.plotArea().getWidth());
    const auto s = scale();

    widenedText = captionForScale();   // made here, so that paint makes no string

    // The two branches also differ in how they treat rows: the file's replaces them all, the live
    // one writes into the existing seven.
    if (fileShown != nullptr)
        updateFileReadouts (s);
    else
        updateLiveReadouts (s);

    // An export's message stays for a while; an error stays until the next export.
    if (exportText.isNotEmpty() && ! exportFailed && juce::Time::getMillisecondCounter() - exportShownAt > 8000)
        exportText.clear();

    // Both come last. The hover text reads the columns just built, so that it follows the history
    // as it moves under a mouse that is standing still.
    updateReferenceLines();
    updateHoverText();
    repaint();
}

void LoudnessView::updateLiveReadouts (const loudnessplot::Scale& s)
{
    const auto& loudness = proc.loudness;
    const auto& target = proc.loudnessSettings.currentTarget();

    const auto integrated = integratedLoudness (loudness);
    integratedText = loudnessplot::loudnessText (integrated, s);
    // Plain while there is no reading or no active target, as there is nothing to judge. Otherwise
    // teal within the target's tolerance and amber outside it.
    integratedColour = ! std::isfinite (integrated) || ! target.active ? colours::text
                     : (withinTolerance (integrated, target.lufs, target.toleranceLu) ? colours::teal : colours::amber);

    // Until enough time has been measured the range is still unsettled: it is shown dimmed and
    // with an asterisk, for example "4.2 LU *".
    const auto seconds = loudness.measuredSeconds.load();
    const auto settled = seconds >= loudnessRangeSettlingSeconds;
    // Before the first short-term value there is no range to show, not a range of 0 LU.
    const auto anyShortTerm = std::isfinite (loudness.maxShortTerm.load());
    rows[lraRow].value = ! anyShortTerm ? juce::String ("--")
                                        : juce::String (loudnessRange (loudness), 1) + (settled ? " LU" : " LU *");
    rows[lraRow].colour = settled ? colours::text : colours::dim;

    const auto maxMomentary = loudness.maxMomentary.load();
    const auto maxShortTerm = loudness.maxShortTerm.load();
    rows[maxMomentaryRow].value = loudnessplot::loudnessText (maxMomentary, s);
    rows[maxShortTermRow].value = loudnessplot::loudnessText (maxShortTerm, s);

    // Starts at -inf, so that without any peak the ratio below is not finite and shows as dashes.
    float highestPeak = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < 2; ++c)
    {
        const auto peak = proc.truePeak.maxDb[c].load();
        highestPeak = juce::jmax (highestPeak, peak);
        // Channel 0 lands in the left row and channel 1 in the one after it.
        auto& row = rows[(size_t) (truePeakLeftRow + c)];
        row.value = decibelText (peak) + " dBTP";
        row.colour = target.active && ! withinCeiling (peak, target.ceilingDbtp) ? colours::red : colours::text;
    }

    // A finite peak minus an integrated loudness of -inf is +inf, and -inf minus -inf is NaN. Both
    // fail isfinite, so no separate test of the two readings is needed.
    const auto plr = highestPeak - integrated;
    rows[plrRow].value = std::isfinite (plr) ? juce::String (juce::jmax (0.0f, plr), 1) + " LU"  // no "-0.0" for a sine
                                             : juce::String ("--");
    rows[timeRow].value = loudnessplot::durationText (seconds) + (loudness.paused.load() ? "  paused" : "");
}

void LoudnessView::updateFileReadouts (const loudnessplot::Scale& s)
{
    const auto& r = *fileShown;
    const auto& target = proc.loudnessSettings.currentTarget();
    // The file's readings at full precision, as the verdict below judges them.
    const auto overCeiling = [&] (const files::Reading& peak)
    {
        // A channel without a reading does not count as over the ceiling, and without an active
        // target no channel does.
        return target.active && peak.value && ! withinCeiling (*peak.value, target.ceilingDbtp);
    };

    const auto integrated = valueOf (r.integrated);
    integratedText = loudnessplot::loudnessText (integrated, s);
    integratedColour = ! r.integrated.value || ! target.active ? colours::text
                     : (withinTolerance (*r.integrated.value, target.lufs, target.toleranceLu) ? colours::teal : colours::amber);

    // Built anew each time, because the number of rows depends on the file's channels. The static
    // layer draws the captions from these rows, which is why showFile() invalidates it.
    rows.clear();
    rows.push_back ({ "LRA", r.loudnessRange.value ? juce::String (*r.loudnessRange.value, 1) + " LU" : juce::String ("--"), colours::text });
    rows.push_back ({ "Max momentary", loudnessplot::loudnessText (valueOf (r.maxMomentary), s), colours::text });
    rows.push_back ({ "Max short-term", loudnessplot::loudnessText (valueOf (r.maxShortTerm), s), colours::text });

    // One or two channels: a row each, as live. More: the highest with its channel, then every
    // channel two to a line in the small font.
    const auto& peaks = r.truePeakPerChannel;

    // This branch also takes a file without any peaks, which gets no peak row. The search for the
    // loudest channel below can therefore count on at least three entries.
    if (peaks.size() <= 2)
    {
        for (size_t c = 0; c < peaks.size(); ++c)
        {
            const auto peak = valueOf (peaks[c]);
            const auto caption = peaks.size() == 1 ? juce::String ("True peak")
                               : "True peak " + juce::String (c == 0 ? "L" : "R");
            rows.push_back ({ caption, decibelText (peak) + " dBTP", overCeiling (peaks[c]) ? colours::red : colours::text });
        }
    }
    else
    {
        // The strict comparison keeps the first of several equally loud channels. If no channel
        // has a reading, all are -inf and channel 0 stays.
        size_t loudest = 0;
        for (size_t c = 1; c < peaks.size(); ++c)
            if (valueOf (peaks[c]) > valueOf (peaks[loudest]))
                loudest = c;

        const auto highest = valueOf (peaks[loudest]);
        rows.push_back ({ "True peak " + channelName (r, loudest), decibelText (highest) + " dBTP",
                          overCeiling (peaks[loudest]) ? colours::red : colours::text });

        // Six channels make three lines. With five, the last line has an empty right half, since
        // there is no sixth reading to put there.
        for (size_t c = 0; c < peaks.size(); c += 2)
        {
            // A compact row holds two readings: the caption is the left channel's and the value
            // the right one's. So paintStatic() must not treat its caption as fixed text.
            Row line { channelName (r, c) + "  " + decibelText (valueOf (peaks[c])), {}, colours::muted, true };
            if (c + 1 < peaks.size())
                line.value = channelName (r, c + 1) + "  " + decibelText (valueOf (peaks[c + 1]));
            rows.push_back (line);
        }
    }

    // Only values that would round to zero are changed, so that -0.04 shows as "0.0" and not as
    // "-0.0". A clearly negative ratio stays visible, unlike in the live row, which stops at 0.
    const auto plr = valueOf (r.peakToLoudness);
    rows.push_back ({ "PLR", std::isfinite (plr) ? juce::String (std::abs (plr) < 0.05f ? 0.0f : plr, 1) + " LU" : juce::String ("--"),
                      colours::text });
    rows.push_back ({ "Duration", loudnessplot::durationText (r.seconds), colours::text });

    // Pass or fail against the chosen target, as vantrel-analyse --target judges it.
    if (const auto checked = files::targetNamed (target.key))
    {
        // The verdict is worked out from the report's own readings, not from the rounded texts in
        // the rows.
        const auto verdict = files::check (*checked, r);
        rows.push_back ({ target.name, verdict.pass ? "PASS" : "FAIL", verdict.pass ? colours::teal : colours::red });
    }
    else
    {
        rows.push_back ({ "Target", "none", colours::dim });
    }
}

// Reduces the history to one value per pixel and traces the two curves from that. For a file of 10
// s on 600 columns the entries lie 600 * 0.1 / 10 = 6 columns apart, so gaps of up to 6 are
// bridged. Live the limit is 0 and an empty column breaks the line.
void LoudnessView::buildColumns (int width)
{
    // The column buffers have a fixed size from the constructor, so a wider plot is cut to that
    // size and a negative width becomes 0.
    width = juce::jlimit (0, (int) momentaryColumns.size(), width);
    const auto span = spanSeconds();
    // Points straight into the report's history or the view's own buffers, without copying. The
    // count and the end age below must come from the same source.
    const auto* momentary = fileShown != nullptr ? fileShown->history.momentary.data() : momentaryHistory.data();
    const auto* shortTerm = fileShown != nullptr ? fileShown->history.shortTerm.data() : shortTermHistory.data();
    const auto count = fileShown != nullptr ? (int) fileShown->history.momentary.size() : historyCount;
    const auto endAge = fileShown != nullptr ? fileEndAge (*fileShown, span) : 0.0;
    loudnessplot::fillColumns (momentary, count, secondsPerEntry, endAge, span, momentaryColumns.data(), width);
    loudnessplot::fillColumns (shortTerm, count, secondsPerEntry, endAge, span, shortTermColumns.data(), width);

    // Every entry shown lands in some column, so the columns' highest is the history's.
    shownHighest = -std::numeric_limits<float>::infinity();
    // Empty columns hold -inf and so never raise the result. With no history at all it stays -inf.
    for (int x = 0; x < width; ++x)
        shownHighest = juce::jmax (shownHighest, momentaryColumns[(size_t) x], shortTermColumns[(size_t) x]);

    // A short file's entries lie more than a pixel apart: the columns between them are no gaps.
    const auto maxGap = fileShown != nullptr ? (int) std::ceil (width * secondsPerEntry / span) : 0;
    const auto area = currentLayout().plotArea().toFloat();
    // Asked for only now, after shownHighest has been renewed, so that the curves are drawn on the
    // scale that fits them.
    const auto s = scale();
    loudnessplot::traceColumns (momentaryPath, momentaryColumns.data(), width, area, s, maxGap);
    loudnessplot::traceColumns (shortTermPath, shortTermColumns.data(), width, area, s, maxGap);
}

void LoudnessView::updateHoverText()
{
    hoverText.clear();

    if (hoverX < 0.0f)
        return;

    const auto area = currentLayout().plotArea();
    // hoverX is in the view's coordinates and the columns count from the plot's left edge: 150.6
    // with the plot starting at 50 gives column 100.
    const auto column = (int) hoverX - area.getX();

    // The plot may have become narrower since the mouse last moved, and the buffers may be shorter
    // than the plot, so the stored position is checked against both.
    if (column < 0 || column >= juce::jmin (area.getWidth(), (int) momentaryColumns.size()))
        return;

    const auto span = spanSeconds();
    // The age is measured back from the right edge. For a file it is taken off the span, so 20 s
    // before the end of a 60 s file reads as 40 s from its start.
    const auto age = loudnessplot::ageForX (hoverX, span, (float) area.getX(), (float) area.getWidth());
    const auto s = scale();
    // Live: the age before now; a file: the time from its start.
    hoverText = (fileShown != nullptr ? loudnessplot::durationText (span - age) : "-" + loudnessplot::durationText (age)) + "   M " + loudnessplot::loudnessText (momentaryColumns[(size_t) column], s)
              + "   S " + loudnessplot::loudnessText (shortTermColumns[(size_t) column], s);
}

//==============================================================================
int LoudnessView::windowHeight() const
{
    // The background gradient spans the whole window, so its height comes from the parent. Without
    // a parent the view's own height stands in.
    const auto* parent = getParentComponent();
    return parent != nullptr ? parent->getHeight() : getHeight();
}

// Draws only what stays the same between readings. Anything new that is drawn here has to be
// covered by the key in paint() or by a call to staticLayer.invalidate(), or else it goes stale.
void LoudnessView::paintStatic (juce::Graphics& g, const Layout& layout, const loudnessplot::Scale& s)
{
    const auto area = layout.plotArea().toFloat();
    const auto& target = proc.loudnessSettings.currentTarget();

    // The window's background under everything, so that the view is opaque and the editor
    // never paints underneath it.
    g.setGradientFill (windowBackground (windowHeight(), getY()));
    g.fillAll();

    loudnessplot::drawPlotBody (g, area, (float) Layout::labelWidth, s, target, spanSeconds(),
                                fileShown != nullptr ? loudnessplot::TimeAxis::fromStart : loudnessplot::TimeAxis::beforeNow, labelFont);

    // Read-out captions.
    const auto block = layout.readouts.toFloat();
    g.setColour (colours::panel2);
    g.fillRect (block);
    g.setColour (colours::line);
    g.drawRect (block, 1.0f);
    g.setFont (captionFont);
    g.setColour (colours::dim);
    g.drawText (s.relative ? "INTEGRATED  LU" : "INTEGRATED  LUFS", block.reduced (12.0f, 8.0f).withHeight (14.0f),
                juce::Justification::centredLeft, false);

    // The 58 pixels leave room for the heading and the large figure. paintReadouts() skips the
    // same amount and steps by the same row heights, and the two must stay equal for captions and
    // values to line up.
    auto rowArea = block.reduced (12.0f, 8.0f).withTrimmedTop (58.0f);
    for (const auto& row : rows)
    {
        const auto line = rowArea.removeFromTop (row.height());
        // The strip is cut off for a compact row too, so the rows below keep their places, but its
        // text changes with the readings and is left to paintReadouts().
        if (! row.compact)
            g.drawText (row.caption, line, juce::Justification::centredLeft, false);
    }
}

void LoudnessView::paintReadouts (juce::Graphics& g, const Layout& layout)
{
    const auto block = layout.readouts.toFloat().reduced (12.0f, 8.0f);

    g.setFont (bigFont);
    g.setColour (integratedColour);
    // Ends 54 pixels below the top of the block, just clear of the rows, which start at 58.
    g.drawText (integratedText, block.withTrimmedTop (16.0f).withHeight (38.0f), juce::Justification::centredLeft, false);

    auto rowArea = block.withTrimmedTop (58.0f);

    for (const auto& row : rows)
    {
        const auto line = rowArea.removeFromTop (row.height());
        g.setColour (row.colour);

        // Each half holds a channel's name and its peak, the first aligned left and the second
        // right, in the small label font.
        if (row.compact)
        {
            g.setFont (labelFont);
            g.drawText (row.caption, line.withWidth (line.getWidth() * 0.5f), juce::Justification::centredLeft, false);
            g.drawText (row.value, line.withTrimmedLeft (line.getWidth() * 0.5f), juce::Justification::centredRight, false);
        }
        else
        {
            g.setFont (valueFont);
            g.drawText (row.value, line, juce::Justification::centredRight, false);
        }
    }
}

void LoudnessView::paint (juce::Graphics& g)
{
    const auto layout = currentLayout();
    const auto s = scale();
    const auto grid = pixelGridFor (g, *this);
    const auto& settings = proc.loudnessSettings;
    // Packs what the static layer depends on into separate bits, so that a change in one field
    // changes the key. Target 2, drawn scale 1 and history 3 give 2 + 256 + 196608 = 196866 before
    // the window's height and the rest are added. The drawn scale is used, not the chosen one, so
    // widening redraws the grid. The reference's bit is there because its block takes width from
    // the plot.
    const auto key = (juce::int64) settings.target.load() | ((juce::int64) drawnScale() << 8)
                   | ((juce::int64) settings.historyLength.load() << 16) | ((juce::int64) windowHeight() << 24)
                   | ((juce::int64) getY() << 40) | ((juce::int64) (fileShown != nullptr) << 62)
                   | ((juce::int64) (reference != nullptr) << 61);

    if (! staticLayer.isCurrent (grid, getLocalBounds(), key))
        staticLayer.rebuild (grid, getLocalBounds(), key, [&] (juce::Graphics& sg) { paintStatic (sg, layout, s); });

    staticLayer.drawInto (g);

    // The order sets what lies on top: the traces over the grid, then the figures, and last the
    // messages and the hover box over the traces.
    loudnessplot::drawTraces (g, layout.plotArea(), momentaryPath, shortTermPath);

    paintReadouts (g, layout);
    paintReference (g, layout);

    // Over the traces, at the plot's quiet bottom left, so that it stays legible; an export's
    // message takes the same place for its few seconds.
    if (widenedText.isNotEmpty())
    {
        // The box is as wide as its text plus 8 pixels on either side, but never wider than the
        // plot less its margins, where the text is shortened to fit.
        const auto area = layout.plotArea().toFloat();
        const auto box = juce::Rectangle<float> (area.getX() + 6.0f, area.getBottom() - 24.0f,
                                                 juce::jmin (area.getWidth() - 12.0f, textWidth (captionFont, widenedText) + 16.0f), 18.0f);
        g.setColour (colours::panel);
        g.fillRect (box);
        g.setColour (colours::muted);
        g.setFont (captionFont);
        g.drawText (widenedText, box.reduced (8.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    if (exportText.isNotEmpty())
    {
        // Starts 2 pixels higher than the box above, ends at the same line and spans the plot's
        // width, so it hides that box completely.
        const auto area = layout.plotArea().toFloat();
        const auto box = juce::Rectangle<float> (area.getX() + 6.0f, area.getBottom() - 26.0f, area.getWidth() - 12.0f, 20.0f);
        g.setColour (colours::panel);
        g.fillRect (box);
        g.setColour (exportFailed ? colours::red : colours::text);
        g.setFont (captionFont);
        g.drawText (exportText, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, true);
    }

    // Both are needed: the position may be set while updateHoverText() found no column for it and
    // left the text empty.
    if (hoverX >= 0.0f && hoverText.isNotEmpty())
    {
        const auto area = layout.plotArea().toFloat();
        g.setColour (colours::muted);
        // Rounded down to a whole coordinate, so that the line fills one column instead of being
        // smeared over two.
        g.fillRect (std::floor (hoverX), area.getY(), 1.0f, area.getHeight());

        // Near the right edge the box stops moving and stays 8 pixels inside the plot: with the
        // edge at 800 and the mouse at 790 it starts at 570, not at 798.
        const auto box = juce::Rectangle<float> (juce::jmin (hoverX + 8.0f, area.getRight() - 230.0f), area.getY() + 6.0f, 222.0f, 18.0f);
        g.setColour (colours::panel);
        g.fillRect (box);
        g.setColour (colours::text);
        g.setFont (captionFont);
        g.drawText (hoverText, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, false);
    }
}

// Null takes the comparison away. The static layer needs no call here: a reference that comes or
// goes changes the key in paint(), and one that replaces another alters only what paintReference()
// draws afresh each time.
void LoudnessView::showReference (std::shared_ptr<const ReferenceMeasurement> measurement)
{
    reference = std::move (measurement);
    update();   // the plot's width and the figures change with it
}

} // namespace vt
