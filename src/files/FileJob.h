#pragma once

#include "files/FileAnalysis.h"

#include <memory>
#include <string>
#include <thread>

namespace vt::files
{

/** One file analysed on a thread of its own, for a window that shows its progress and may
    cancel it: the owner polls progress() and finished() (from a timer, say) and then takes the
    report. Destroying the job cancels it and returns at once, whatever the decoder is waiting
    for: the thread and the state it writes live on until it notices, and it is joined later,
    off the owner's thread (when a later job starts, or at the latest when the process exits). */
class FileJob
{
public:
    /** Starts analysing path, decoded by what `open` makes, with options (their cancel flag is
        the job's own). [one owning thread] */
    FileJob (std::string path, AnalysisOptions options, DecoderOpener open);
    /** Cancels the analysis and hands its thread over to be joined later; never waits for it.
        [the owning thread] */
    ~FileJob();

    FileJob (const FileJob&) = delete;
    FileJob& operator= (const FileJob&) = delete;

    /** Asks the analysis to stop; it comes back with error cancelledError. [any thread] */
    void cancel() noexcept;

    /** Whether the report is ready (complete, failed or cancelled). [any thread] */
    bool finished() const noexcept;

    /** The share of the file decoded, 0 ... 1, or -1 while the length is unknown. [any thread] */
    double progress() const noexcept;

    /** Seconds of audio decoded so far. [any thread] */
    double decodedSeconds() const noexcept;

    /** The report, once finished() (null before); the job keeps no copy. [the owning thread] */
    std::shared_ptr<const FileReport> takeReport();

    /** The file's path as given. [any thread] */
    const std::string& path() const noexcept { return filePath; }

    /** Joins every thread of a destroyed job that has finished since; the next job's start
        does this too. [any thread] */
    static void joinFinishedThreads();

private:
    struct State;

    std::string filePath;
    std::shared_ptr<State> state;   // shared with the thread, which may outlive the job
    std::thread worker;
};

} // namespace vt::files
