#pragma once

#include "files/CommandLine.h"

#include <cstdio>

namespace vt::files
{

/** Analyses the command line's files, up to `jobs` at once, writes the results to `out` in
    argument order whatever the number of jobs, a line per unreadable file to `err`, and, when
    `showProgress`, a progress line per running file to `err`, redrawn in place and cleared at
    the end. Returns the exit status. [the main thread] */
int runBatch (const CommandLine& line, std::FILE* out, std::FILE* err, bool showProgress);

} // namespace vt::files
