#pragma once

#include "files/FileAnalysis.h"
#include "files/Targets.h"
#include "files/Walk.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt::files
{

/** What the command line asks for. */
struct CommandLine
{
    enum class Format { text, json, csv, jsonl };

    std::vector<std::string> files;
    Format format = Format::text;
    std::optional<Target> target;
    AnalysisOptions analysis;
    std::string reportDir;  // not empty: write a loudness report per file into this folder
    std::string reference;  // not empty: compare every file with this one
    bool replayGain = false;  // add each file's ReplayGain 2.0 gain and peak to the output
    bool writeTags = false;   // also write them into the files (implies replayGain)
    int jobs = 0;        // files analysed at once; 0: one per core
    bool quiet = false;  // no progress lines
    bool help = false;
    bool album = false;         // also one result over all the files (per folder with recursive)
    bool recursive = false;     // walk folder arguments
    std::vector<std::string> extensions;  // what a walk takes (lower case, no dot); empty: the default
    std::string resumeFile;     // not empty: append each result to it, skip the files it holds
    Shard shard;
};

/** A command line that makes no sense; the command exits with status 64. */
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Reads the arguments after the program's name. Throws UsageError. [any thread] */
CommandLine parseCommandLine (const std::vector<std::string>& args);

/** The text --help prints. [any thread] */
std::string helpText();

/** Exit statuses, as documented. */
enum ExitStatus : int
{
    allPassed = 0,           // every file analysed (and, with a target, passed)
    someFailedTarget = 1,    // every file analysed, at least one failed its target
    someNotAnalysed = 2,     // at least one file could not be analysed, or its report or tags not written
    usageError = 64,         // sysexits' EX_USAGE
    writeError = 74,         // sysexits' EX_IOERR: the results could not be written to stdout;
                             // comes before 1 and 2, which the results no longer show
};

} // namespace vt::files
