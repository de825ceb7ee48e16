#pragma once

#include "files/FileAnalysis.h"
#include "files/Targets.h"

#include <optional>
#include <string>

namespace vt::files
{

/** One file's report and, when a target was given, its verdict. */
struct Result
{
    FileReport report;
    std::optional<Verdict> verdict;
};

/** What the table says about how a mono file was counted; empty for other files. [any thread] */
const char* monoCounting (const FileReport& report) noexcept;

/** One file as a JSON object (no trailing newline); the target's name goes beside the
    verdict. Numbers at full precision, a missing figure as null with its reason in
    "null_reasons". [any thread] */
std::string toJson (const Result& result, const Target* target);

/** The CSV header row, with its line end. [any thread] */
std::string csvHeader();

/** One file as a CSV row after RFC 4180, with its line end; a missing figure is empty.
    [any thread] */
std::string toCsv (const Result& result, const Target* target);

/** The header of the readable table, with its line ends. [any thread] */
std::string textHeader();

/** One file as a row of the readable table (0.1 resolution, "--" for a missing figure),
    followed by indented notes: reasons, the target's verdict, layout, per-channel true
    peaks, warnings or the error. [any thread] */
std::string toText (const Result& result, const Target* target);

/** The shortest text that reads back as the same float, in the C locale. [any thread] */
std::string number (double value);

} // namespace vt::files
