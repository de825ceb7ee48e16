#pragma once

#include "core/LoudnessTargets.h"
#include "editor/loudness/LoudnessMaths.h"

#include <juce_graphics/juce_graphics.h>

namespace vt::loudnessplot
{

/** How the time axis is labelled: live, as ages before "now" at the right edge; for a file,
    as the time from its start, the file's end at the right edge. */
enum class TimeAxis { beforeNow, fromStart };

/** The least distance in pixels between two labels of a file's time axis. */
inline constexpr float timeLabelSpacing = 80.0f;

/** Draws the history plot's body into area: the target's tolerance band, the loudness grid
    with its labels right-aligned in the labelWidth pixels left of area, the time axis with
    its labels under area, the target line and the border. Shared by the Loudness view and the
    report picture. [message thread, or any thread drawing into its own image] */
void drawPlotBody (juce::Graphics& g, juce::Rectangle<float> area, float labelWidth, const Scale& scale,
                   const LoudnessTarget& target, double spanSeconds, TimeAxis axis, const juce::Font& labelFont);

/** Fills columns[0 .. width) with the loudest of count values (one every secondsPerEntry, the
    last one endAgeSeconds before the right edge) that falls in each pixel column of a plot
    spanSeconds wide, -inf where none falls. [any thread] */
void fillColumns (const float* values, int count, double secondsPerEntry, double endAgeSeconds,
                  double spanSeconds, float* columns, int width) noexcept;

/** Replaces path with the line through the finite columns of area, broken where more than
    maxGap columns in a row are empty (where entries lie further apart than pixels, the gaps
    between them are not silences). [any thread] */
void traceColumns (juce::Path& path, const float* columns, int width, juce::Rectangle<float> area, const Scale& scale,
                   int maxGap = 0);

/** Strokes the momentary and short-term traces as the view shows them, clipped to area.
    [message thread, or any thread drawing into its own image] */
void drawTraces (juce::Graphics& g, juce::Rectangle<int> area, const juce::Path& momentary, const juce::Path& shortTerm);

/** The parts of a loudness page: a band along the top, the figures down the right and the
    plot in the rest, with a gap under the band and one left of the figures. */
struct PageSplit
{
    juce::Rectangle<int> top, plot, figures;
};

/** Splits area into a PageSplit: the Loudness view and the report picture lay out the same way
    at their own sizes. [any thread] */
PageSplit splitPage (juce::Rectangle<int> area, int topHeight, int topGap, int figuresWidth, int figuresGap) noexcept;

} // namespace vt::loudnessplot
