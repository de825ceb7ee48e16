#pragma once

#include "files/CommandLine.h"
#include "files/Report.h"

#include <cstdio>
#include <functional>
#include <string>

namespace vt::files
{

/** Writes the report of the file with that index in the command line; returns an empty
    string, or why it could not. Called from the batch's worker threads, one call at a time. */
using ReportWriter = std::function<std::string (size_t index, const Result& result)>;

/** Analyses the command line's files, up to `jobs` at once, writes the results to `out` in
    argument order whatever the number of jobs, a line per unreadable file to `err`, and, when
    `showProgress`, a progress line per running file to `err`, redrawn in place and cleared at
    the end. With --report, writeReport gets each analysed file (with its loudness history)
    and a failure counts as a file not analysed. Returns the exit status. [the main thread] */
int runBatch (const CommandLine& line, std::FILE* out, std::FILE* err, bool showProgress,
              const ReportWriter& writeReport = {});

} // namespace vt::files
