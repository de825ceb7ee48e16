#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vt::files
{

struct CommandLine;

/** One part of N of the input, for running a batch on N machines or jobs. */
struct Shard
{
    int index = 0;  // 0 to count - 1
    int count = 1;
};

/** One file the run takes, or a folder that could not be walked. */
struct Input
{
    std::string file;   // as shown in the output: a folder argument joined with the path below it
    std::size_t index = 0;  // its place among all the inputs walked, before sharding
    std::string error;  // not empty: a folder that could not be read, nothing to analyse
};

/** What the run takes, in argument order, and notes for stderr (folders met twice). */
struct Inputs
{
    std::vector<Input> files;
    std::vector<std::string> notes;
};

/** The extensions (lower case, no dot) a walk takes by default: the audio and video
    containers the decoder reads. [any thread] */
const std::vector<std::string>& defaultExtensions();

/** Whether a file's name ends in one of the extensions (lower case, no dot), whatever the
    case of its own. [any thread] */
bool hasExtension (const std::string& name, const std::vector<std::string>& extensions);

/** Whether a path falls into the shard: FNV-1a (64 bit) of the path's bytes, modulo the shard
    count, so that each path's part depends on nothing but the path. [any thread] */
bool inShard (const std::string& path, const Shard& shard) noexcept;

/** The command line's files: with recursive, each folder argument walked (sorted by name,
    hidden entries skipped, a folder reached twice, as through a symbolic-link loop, walked
    once, only files with the extensions taken), then the shard's part kept. Never throws for a
    folder that cannot be read: it becomes an Input with its error. [any thread] */
Inputs gatherInputs (const CommandLine& line);

} // namespace vt::files
