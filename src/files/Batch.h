#pragma once

#include "files/CommandLine.h"
#include "files/Report.h"
#include "files/Walk.h"

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace vt::files
{

/** Writes the report of the file with that index in the command line; returns an empty
    string, or why it could not (an exception thrown counts as that). Called from the batch's
    worker threads, one call at a time. */
using ReportWriter = std::function<std::string (size_t index, const Result& result)>;

/** Starts a thread running the function; throws (std::system_error, as std::thread does) when
    it cannot. Tests put one in that fails. */
using ThreadStarter = std::function<std::thread (std::function<void()>)>;

/** Analyses the command line's files, up to `jobs` at once, writes the results to `out` in
    argument order whatever the number of jobs, a line per unreadable file to `err`, and, when
    `showProgress`, a progress line per running file to `err`, redrawn in place and cleared at
    the end. With --report, writeReport gets each analysed file (with its loudness history)
    and a failure counts as a file not analysed. As many workers start as startThread allows
    (all the files run on the calling thread when none does); anything a worker throws becomes
    the error of the file in hand. When a write or flush of `out` fails, nothing more is
    written, the files still running are cancelled, one line says so on `err` and the status is
    writeError. Writes to `err` are not checked. Returns the exit status. [the main thread] */
int runBatch (const CommandLine& line, std::FILE* out, std::FILE* err, bool showProgress,
              const ReportWriter& writeReport = {}, const ThreadStarter& startThread = {});

/** The same over inputs already gathered from the command line (gatherInputs), whose index in
    `inputs.files` writeReport gets. With --jsonl the results are written as they finish; with
    --resume each goes to the resume file too, and the files it holds are skipped; with
    --album the albums follow the files. [the main thread] */
int runBatch (const CommandLine& line, const Inputs& inputs, std::FILE* out, std::FILE* err, bool showProgress,
              const ReportWriter& writeReport = {}, const ThreadStarter& startThread = {});

/** Closes the results' stream at the end of the command. When that fails, or a write to it
    failed before, and `status` is not already writeError, says so on `err` in one line and
    returns writeError; otherwise returns `status`. [the main thread] */
int closeResults (std::FILE* out, std::FILE* err, int status);

/** Writes the whole text to `out` (the --help text) and closes it; a failed write is one line
    on `err` naming its cause and the status writeError, as for the results. [the main thread] */
int writeAll (std::FILE* out, std::FILE* err, const std::string& text);

} // namespace vt::files
