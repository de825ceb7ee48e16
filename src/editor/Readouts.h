#pragma once

#include "core/View.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vt
{

class Loudness;

/** The footer's texts, as pure functions of their inputs. */
namespace readouts
{
    /** The footer's text while the mouse is not over the graph: the plug-ins' (whose host
        plays what they are given) and the app's, whose output plays the input or nothing. */
    extern const char* const footerHint;
    extern const char* const appFooterHintPlayed, * const appFooterHintSilent;

    /** What the app says when no audio input is open, and its button's text. */
    extern const char* const noInputTitle, * const noInputText, * const audioSettingsButton;
    extern const char* const loudnessFooterHint;   // in place of footerHint while the Loudness view is shown
    extern const char* const stereoFooterHint;     // in place of footerHint while the Stereo view is shown
    extern const char* const spectrogramFooterHint;   // while the Spectrogram view is shown
    extern const char* const stereoFileFooterHint;        // the Stereo view showing a file
    extern const char* const spectrogramFileFooterHint;   // the Spectrogram view showing a file
    extern const char* const loudnessFileFooterHint;  // while the Loudness view shows a file

    /** The exact frequency in Hz under x on a graph of the given width, on the view's log axis.
        Uses the same point grid as the spectrum, so x = 0 is View::minHz. [any thread] */
    double hoverFrequency (float x, int graphWidth, const View& view) noexcept;

    /** The display point under the mouse: what the graph's read-out box and the footer show. */
    struct HoverPoint
    {
        int index = 0;          // display point under the mouse, 0 .. lastIndex
        int lastIndex = 1;
        double hz = 0.0;        // that point's frequency
        float cursorX = 0.0f;   // that point's x on the graph
        bool hasLevel = false;  // false before the spectrum has any points
        float level = 0.0f;     // that point's level in dB, tilt included, when hasLevel
    };

    /** Snaps a mouse x on a graph of the given width to the nearest display point of levels
        (curve 0); without levels, to the point grid the next refresh will give the spectrum.
        The box and the footer both call this, so they never disagree. [any thread] */
    HoverPoint hoverPoint (float x, float graphWidth, const std::vector<float>& levels, const View& view) noexcept;

    /** The read-out of a point: frequency, note and level (when there is one) joined by
        middle dots, e.g. "638 Hz  ·  D#5 +44 ct  ·  -23.4 dB". [message thread] */
    juce::String hoverText (const HoverPoint& point, float rangeDb);

    /** What the read-out adds while a reference is shown, each part left out where its value
        is NaN: our long-term level (live only), the reference's, and the difference, e.g.
        "  ·  long-term -20.1 dB  ·  ref -22.0 dB  ·  diff +1.9 dB". [message thread] */
    juce::String comparisonText (float longTermDb, float referenceDb, float differenceDb, float rangeDb);

    /** The loudness rows' values in LUFS, -inf for "no value". */
    struct LoudnessReadings
    {
        float momentary, shortTerm, integrated;
    };

    /** What the loudness rows show: the published values, or all three without a value from
        Reset until the audio thread has cleared the measurement, so that a stopped host never
        leaves the old values on screen. [message thread] */
    LoudnessReadings loudnessReadings (const Loudness& loudness);

    /** What the header's second line says about the app's files in place of the subtitle. */
    struct FileBanner
    {
        enum class Kind { none, file, live, analysing, error, reference };

        Kind kind = Kind::none;   // none: the subtitle
        juce::String tag;         // "FILE", "LIVE INPUT", "ANALYSING", "CANNOT READ" or "REFERENCE"
        juce::String text;        // the file and where it is shown, or why it could not be read
        juce::String note;        // at the line's right end: what beside the view is live

        bool operator== (const FileBanner& o) const noexcept { return kind == o.kind && tag == o.tag && text == o.text && note == o.note; }
        bool operator!= (const FileBanner& o) const noexcept { return ! (*this == o); }
    };

    /** The banner for the view shown: a file that could not be read first (error, with its
        name), then the file shown (shownName), saying whether this view shows it (viewShowsFile)
        or the live input while fileViews ("Loudness and Spectrum", say) show the file, then a
        file being analysed. The file's name comes last, where a text too long is cut. [message thread] */
    FileBanner fileBanner (bool viewShowsFile, const juce::String& fileViews, const juce::String& shownName,
                           const juce::String& analysingName, const juce::String& error);

    /** Sample rate and FFT size, e.g. "48.0 kHz  ·  8192-point FFT". [any thread] */
    juce::String statusText (double sampleRate, int fftOrder);
}

} // namespace vt
