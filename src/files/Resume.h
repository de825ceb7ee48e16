#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::files
{

/** What tells a file measured before from one that changed since. */
struct FileStamp
{
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970
};

/** The stamp of a file (through links), or nothing for standard input ("-") or a file that
    cannot be looked at. [any thread] */
std::optional<FileStamp> stampOf (const std::string& path);

/** One JSON object of the pretty-printed output on one line: the line breaks and indents
    between its members dropped, nothing else changed (no string holds a raw line break).
    [any thread] */
std::string oneLine (const std::string& prettyJson);

/** A file's object as a JSON line (no line end): "index" first, then the members of its JSON
    object, and with a stamp "size_bytes" and "mtime_ns" last. [any thread] */
std::string jsonLine (const std::string& prettyJson, std::size_t index, const std::optional<FileStamp>& stamp);

/** The file --resume appends to: the results of earlier runs, read when opened, and each new
    result appended as one line, written whole, flushed and synced before the next. A run
    killed at any moment leaves complete lines and at most a partial last one, which opening
    drops. [one thread at a time] */
class ResumeLog
{
public:
    /** A result read back. */
    struct Done
    {
        FileStamp stamp;
        bool failedTarget = false;  // its line has "pass": false
        bool tagged = false;        // its line has "tags": "written" or "skipped" (a format with no tags)
    };

    /** Opens the file, creating it when missing, and reads its lines. When some must go (a last
        line cut off, the line of a file that could not be analysed, which is tried again, or a
        line of a file measured again later, which the later one replaces), the kept lines are
        written to FILE.rewrite beside it, synced and renamed over it, so that a kill leaves one
        or the other whole. Throws std::runtime_error with the cause. */
    explicit ResumeLog (const std::string& path);
    ~ResumeLog();

    ResumeLog (const ResumeLog&) = delete;
    ResumeLog& operator= (const ResumeLog&) = delete;

    /** The earlier result of the file, when its stamp is the same; null otherwise. */
    const Done* find (const std::string& file, const FileStamp& stamp) const;

    /** Appends a line (given without its line end) and syncs it to the disk; returns 0 or the
        errno of the failure. */
    int append (const std::string& line);

private:
    std::string path;
    int fd = -1;
    std::unordered_map<std::string, Done> done;  // by the file's name as the line shows it
};

} // namespace vt::files
