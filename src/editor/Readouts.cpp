/*
 * Turns the editor's state into the texts and figures it shows, keeping no state of its own. For
 * the mouse read-out, hoverPoint first snaps a position to a display point, and the frequency,
 * cursor and level all follow from that one index; hoverText then words the point, and
 * comparisonText yields a tail that can be appended to it. The loudness rows are read from values
 * shared with the audio thread, which is why loudnessReadings looks at a pending reset before it
 * loads anything.
 */
#include "editor/Readouts.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"

#include "editor/Editor.h"
#include "editor/spectrum/GraphMaths.h"
#include "editor/spectrum/Refresh.h"

#include <cmath>

namespace vt::readouts
{

// A const at namespace scope is local to its source file by default; the extern declarations in
// the header give these texts external linkage, so other files can link to them.
const char* const footerHint = "Hover the display for frequency, note and level. Double-click clears peak hold. "
                               "Audio passes through unchanged.";
const char* const appFooterHintPlayed = "Hover the display for frequency, note and level. Double-click clears peak hold. "
                                        "Input passed through to the output.";
const char* const appFooterHintSilent = "Hover the display for frequency, note and level. Double-click clears peak hold. "
                                        "Input analysed, not played.";

const char* const noInputTitle = "No audio input is open";
const char* const noInputText = "Choose an input device in the audio settings to analyse it.";
const char* const audioSettingsButton = "Audio/MIDI Settings...";

const char* const loudnessFooterHint = "Hover the history for time and loudness. Pause holds the measurement; "
                                       "Reset starts it afresh.";

const char* const stereoFooterHint = "Hover the vectorscope or a band to read it. Double-click the vectorscope to clear it.";

const char* const spectrogramFooterHint = "Hover the spectrogram for time, frequency, note and level. Freeze holds "
                                          "the picture; Reset or a double-click clears it.";

const char* const stereoFileFooterHint = "Hover the strip for the time from the file's start and its readings there, or a band to read it.";

const char* const spectrogramFileFooterHint = "Hover the spectrogram for the time from the file's start, frequency, note and level.";

const char* const loudnessFileFooterHint = "Hover the history for the time from the file's start and its loudness. "
                                           "Live returns to the live input, measured all along.";

FileBanner fileBanner (bool viewShowsFile, const juce::String& fileViews, const juce::String& shownName,
                       const juce::String& analysingName, const juce::String& error)
{
    using Kind = FileBanner::Kind;

    // The order of these tests is the priority: an error hides a file that is still shown, and a
    // shown file hides the analysis of another one.
    if (error.isNotEmpty())
        return { Kind::error, "CANNOT READ", error, {} };

    // The meter panel beside every view measures the live input, whatever the view shows.
    if (shownName.isNotEmpty())
        return viewShowsFile ? FileBanner { Kind::file, "FILE", shownName, "meters: live input" }
                             : FileBanner { Kind::live, "LIVE INPUT", "file in " + fileViews + ": " + shownName, {} };

    if (analysingName.isNotEmpty())
        return { Kind::analysing, "ANALYSING", analysingName, {} };

    return {};
}

HoverPoint hoverPoint (float x, float graphWidth, const std::vector<float>& levels, const View& view) noexcept
{
    HoverPoint point;
    // Two levels are the least that make an axis: lastIndex is then at least 1, and the point grid
    // used otherwise has at least 64 points, so the division for cursorX cannot be by zero.
    point.hasLevel = levels.size() >= 2;
    point.lastIndex = point.hasLevel ? (int) levels.size() - 1
                                     : spectrumPointCount ((int) graphWidth) - 1;
    point.index = graph::hoverPointIndex (x, graphWidth, point.lastIndex);
    point.hz = graph::pointFrequency (point.index, point.lastIndex, view.minHz, view.maxHz);
    // Taken from the snapped index and not from x, so the cursor stands exactly on the point being
    // read: with 401 levels on a graph 800 wide, index 100 puts it at 800 * 100 / 400 = 200.
    point.cursorX = graphWidth * ((float) point.index / (float) point.lastIndex);

    if (point.hasLevel)
        point.level = levels[(size_t) point.index];

    return point;
}

juce::String hoverText (const HoverPoint& point, float rangeDb)
{
    if (point.hasLevel)
        return graph::hoverReadout (point.hz, point.level, rangeDb);

    // The middle dot is two UTF-8 bytes, so it goes through CharPointer_UTF8; a plain char literal
    // given to juce::String is expected to be ASCII.
    return graph::frequencyReadout (point.hz) + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "))
         + noteName (point.hz);
}

// Each part brings its own leading dot, so any of them can be missing without leaving a stray
// separator, and the result is empty when all three values are NaN.
juce::String comparisonText (float longTermDb, float referenceDb, float differenceDb, float rangeDb)
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    juce::String text;

    // Only NaN means "no value" here; minus infinity passes the test and is handed to
    // levelReadout.
    if (! std::isnan (longTermDb))
        text << dot << "long-term " << graph::levelReadout (longTermDb, rangeDb);

    if (! std::isnan (referenceDb))
        text << dot << "ref " << graph::levelReadout (referenceDb, rangeDb);

    if (! std::isnan (differenceDb))
        text << dot << "diff " << graph::differenceReadout (differenceDb);

    return text;
}

juce::String statusText (double sampleRate, int fftOrder)
{
    // Orders come from the parameter (11..15); the limit only keeps the shift defined.
    const int fftSize = 1 << juce::jlimit (0, 30, fftOrder);
    // For example, 48000 Hz and order 13 give "48.0 kHz" and 1 << 13 = 8192 points.
    return juce::String (sampleRate / 1000.0, 1) + juce::String (juce::CharPointer_UTF8 (" kHz  \xc2\xb7  "))
         + juce::String (fftSize) + "-point FFT";
}

LoudnessReadings loudnessReadings (const Loudness& loudness)
{
    constexpr auto none = Loudness::minusInfinity;

    // Checked first: once the reset is done, the reads below see the cleared values or newer.
    if (loudness.resetPending())
        return { none, none, none };

    // Relaxed loads keep each value whole but set no order between them, so the momentary and
    // short-term figures may come from different updates of the meter.
    return { loudness.momentary.load (std::memory_order_relaxed),
             loudness.shortTerm.load (std::memory_order_relaxed),
             integratedLoudness (loudness) };
}

} // namespace vt::readouts
