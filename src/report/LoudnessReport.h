#pragma once

#include "core/LoudnessSettings.h"
#include "files/Report.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <vector>

namespace vt::report
{

/** Everything a loudness report shows: a file's figures and history, or the live meter's. */
struct ReportContent
{
    std::string title;                  // the file's name, or "Live"
    juce::Time date;                    // when the measurement was taken
    files::Result result;               // the figures, the history and, with a target, the verdict
    std::optional<files::Target> target;
    LoudnessScale scale = LoudnessScale::plus9;
    bool live = false;                  // the history ends now rather than at a file's end
};

/** Where the report picture puts things, for its size: pure arithmetic for tests. */
struct ReportLayout
{
    juce::Rectangle<int> header, plot, figures;
    juce::Rectangle<int> difference;   // the spectrum difference from a reference; empty without one

    static constexpr int margin = 24;
    static constexpr int headerHeight = 72;
    static constexpr int figuresWidth = 380;
    static constexpr int labelWidth = 40;   // loudness labels left of the plot
    static constexpr int axisHeight = 20;   // time labels under the plot

    static constexpr int differenceGap = 16;      // between the history and the spectrum difference
    static constexpr float differenceRangeDb = 12.0f;  // the difference's scale, either side of 0

    /** The layout of a width x height picture; withReference takes the lower part of the plot
        for the spectrum difference from the reference. [any thread] */
    static ReportLayout forSize (int width, int height, bool withReference = false) noexcept;

    /** The bars' area inside difference, clear of its labels. [any thread] */
    juce::Rectangle<int> differenceArea() const noexcept;

    /** The plotting area inside plot, clear of the axis labels. [any thread] */
    juce::Rectangle<int> plotArea() const noexcept;
};

/** The target the plot draws for the report: its line and band, or none. [any thread] */
LoudnessTarget plotTargetFor (const ReportContent& content) noexcept;

/** A figure's pass or fail against the target, where the target judges it. */
enum class Mark { none, pass, fail };

/** One row of the picture's column of figures. */
struct FigureRow
{
    juce::String caption, value, note;
    Mark mark = Mark::none;
};

/** The picture's column of figures and their marks, judged with the comparisons of
    core/LoudnessTargets.h as the verdict is: pure arithmetic for tests. [any thread] */
std::vector<FigureRow> figureRows (const ReportContent& content);

/** The report picture, drawn off screen with the Loudness view's plot code; needs no display.
    [any thread] */
juce::Image renderReportPicture (const ReportContent& content, int width = 1600, int height = 1000);

/** The summary as vantrel-analyse --json writes it (an array of one object), with the history
    added to the object as "history": {"hop_s", "time_s", "momentary_lufs", "short_term_lufs"},
    null where there is no value. [any thread] */
std::string reportJson (const ReportContent& content);

/** The history as CSV: a header row, then time (s), momentary and short-term loudness (LUFS,
    empty where there is none), one row per 100 ms. [any thread] */
std::string reportCsv (const files::LoudnessCurve& history);

/** Writes NAME.png, NAME.json and NAME.csv into folder, replacing a report of that name as a
    whole: each new file is written under a short unique temporary name in the folder and made
    durable; then, one writer at a time, the old files are kept under backup names (hard
    links), the new ones renamed into place and the folder synced; only then do the backups go.
    A failure at any step (or an exception, such as running out of memory) puts the old files
    back, so the folder holds the complete old report or the complete new one. Returns an empty
    string, or a one-line error. [any thread but the audio thread] */
std::string writeReport (const ReportContent& content, const std::string& folder, const std::string& name,
                         int width = 1600, int height = 1000);

/** For tests: makes the step-th of writeReport's file-system steps from now on fail, with EIO or
    by throwing std::bad_alloc, counting across calls; 0 makes none fail. [any thread] */
void injectReportWriteFailure (int step, bool throwBadAlloc = false) noexcept;

} // namespace vt::report
