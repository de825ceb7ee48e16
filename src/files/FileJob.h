#pragma once

#include "files/FileAnalysis.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace vt::files
{

/** One file analysed on a thread of its own, for a window that shows its progress and may
    cancel it: the owner polls progress() and finished() (from a timer, say) and then takes the
    report. Destroying the job cancels it and waits for its thread, which stops at the next
    packet decoded. */
class FileJob
{
public:
    /** Starts analysing path with options (their cancel flag is the job's own). [one owning thread] */
    FileJob (std::string path, AnalysisOptions options);
    /** Cancels the analysis and waits for its thread. [the owning thread] */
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

private:
    std::string filePath;
    std::atomic<bool> cancelled { false }, done { false };
    std::atomic<double> decoded { 0.0 }, expected { 0.0 };
    std::shared_ptr<const FileReport> report;
    std::thread worker;
};

} // namespace vt::files
