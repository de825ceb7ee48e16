/*
 * Keeps a log of per-file results as JSON lines, so that a later run can recognise files already
 * measured. stampOf takes a file's size and modification time, and jsonLine puts them at the end
 * of the result's line. Opening a ResumeLog reads each line back through parseLine, fills the map
 * that find searches, and rewrites the log when some lines must go. find then accepts a result
 * only if the stamp is unchanged, and append adds new lines to the log but not to the map.
 */
#include "files/Resume.h"

#include "files/Utf8Text.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vt::files
{

namespace
{
    // The members of one line this file wrote, read back: enough JSON for our own lines (an
    // object of strings, numbers, literals, arrays and objects), strict enough to reject a
    // line cut off anywhere.
    struct LineReader
    {
        const std::string& text;
        size_t at = 0;
        // Once false it stays false, so callers can read several pieces and check once at the end.
        bool ok = true;

        void space() { while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at; }
        // Moves past the character only on a match and leaves ok alone, so it can also probe for
        // an optional comma or closing brace.
        bool take (char c) { space(); if (at < text.size() && text[at] == c) { ++at; return true; } return false; }

        std::string string()
        {
            std::string out;
            if (! take ('"')) { ok = false; return out; }

            while (at < text.size() && text[at] != '"')
            {
                auto c = text[at++];

                if (c == '\\')
                {
                    // A backslash as the last character leaves `at` at the end, which the check
                    // after the loop turns into a failure.
                    if (at >= text.size()) break;
                    c = text[at++];

                    if (c == 'u')
                    {
                        unsigned code = 0;
                        // All four digits must be there and be hexadecimal: from_chars stops early
                        // at anything else, and its end pointer then falls short.
                        if (at + 4 > text.size() || std::from_chars (text.data() + at, text.data() + at + 4, code, 16).ptr != text.data() + at + 4)
                        {
                            ok = false;
                            return out;
                        }
                        at += 4;
                        out += (char) code;  // we escape only control characters so
                        continue;
                    }

                    c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }

                out += c;
            }

            if (at >= text.size()) ok = false;
            else ++at;
            return out;
        }

        // Skips a value; returns its text when it is a scalar.
        std::string value()
        {
            space();
            if (at >= text.size()) { ok = false; return {}; }

            const auto c = text[at];

            if (c == '"')
                return string();

            if (c == '{' || c == '[')
            {
                const auto close = c == '{' ? '}' : ']';
                ++at;
                // An empty container returns here because the loop below expects at least one
                // member.
                if (take (close)) return {};

                do
                {
                    // Nested keys are read only to get past them, so a "file" or "pass" inside an
                    // inner object is not taken for the line's own.
                    if (c == '{') { string(); if (! take (':')) ok = false; }
                    value();
                } while (ok && take (','));

                if (! take (close)) ok = false;
                return {};
            }

            const auto start = at;
            while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && text[at] != ' ')
                ++at;
            // Nothing before the delimiter, as in `"a": ,`, is not a value.
            if (at == start) ok = false;
            return text.substr (start, at - start);
        }
    };

    struct Line
    {
        std::string file;
        bool hasFile = false, error = false, failedTarget = false, hasSize = false, hasTime = false, tagged = false;
        FileStamp stamp;
    };

    // The whole text must be the number: for an integer, "12" passes, while "1.5" stops at the
    // point and is refused, as is an empty text.
    template <typename Number>
    bool numberOf (const std::string& text, Number& n)
    {
        const auto [p, ec] = std::from_chars (text.data(), text.data() + text.size(), n);
        return ec == std::errc() && p == text.data() + text.size();
    }

    // A line of a file's result, or nothing when it is not one whole (cut off, or not ours).
    std::optional<Line> parseLine (const std::string& text)
    {
        LineReader r { text };
        Line line;

        if (! r.take ('{'))
            return std::nullopt;

        if (! r.take ('}'))
        {
            do
            {
                const auto key = r.string();
                if (! r.ok || ! r.take (':'))
                    return std::nullopt;
                const auto v = r.value();

                // "error" counts by its presence, whatever its value. The two stamp flags are set
                // only when the number parses, so a zero in the stamp is not mistaken for one that
                // was read.
                if (key == "file") { line.file = v; line.hasFile = true; }
                else if (key == "error") line.error = true;
                else if (key == "pass") line.failedTarget = v == "false";
                else if (key == "tags") line.tagged = v == "written" || v == "skipped";
                else if (key == "size_bytes") line.hasSize = numberOf (v, line.stamp.size);
                else if (key == "mtime_ns") line.hasTime = numberOf (v, line.stamp.mtimeNs);
            } while (r.ok && r.take (','));

            if (! r.ok || ! r.take ('}'))
                return std::nullopt;
        }

        r.space();
        // Anything but blanks after the closing brace rejects the line, as does a missing "file",
        // the key results are stored under.
        if (r.at != text.size() || ! line.hasFile)
            return std::nullopt;
        return line;
    }

    std::runtime_error failure (const std::string& what, const std::string& path, int errorNumber)
    {
        return std::runtime_error ("cannot " + what + " " + path + ": " + std::strerror (errorNumber));
    }

    // Writes all the bytes, through short writes and signals.
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes counts as failure, or the loop could spin without progress.
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }
}

std::optional<FileStamp> stampOf (const std::string& path)
{
    struct stat info {};

    // Directories, pipes and devices get no stamp either, only regular files.
    if (path == "-" || ::stat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;

    // The seconds are widened to 64 bits before multiplying: 5 s and 7 ns give 5000000007.
    return FileStamp { (std::uint64_t) info.st_size, (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec };
}

std::string oneLine (const std::string& prettyJson)
{
    std::string out;
    out.reserve (prettyJson.size());

    for (size_t i = 0; i < prettyJson.size(); ++i)
    {
        if (prettyJson[i] != '\n')
        {
            out += prettyJson[i];
            continue;
        }

        // The indent goes with its line break, and a break after a comma becomes one space: `{`, `
        // "a": 1,`, `  "b": 2`, `}` on four lines become `{"a": 1, "b": 2}`.
        while (i + 1 < prettyJson.size() && prettyJson[i + 1] == ' ')
            ++i;

        if (! out.empty() && out.back() == ',')
            out += ' ';
    }

    // The pretty form's own indent before its first brace.
    const auto first = out.find_first_not_of (' ');
    return first == std::string::npos ? std::string() : out.substr (first);
}

std::string jsonLine (const std::string& prettyJson, std::size_t index, const std::optional<FileStamp>& stamp)
{
    auto object = oneLine (prettyJson);

    if (object.size() < 2 || object.front() != '{' || object.back() != '}')
        return object;

    // The outer braces are taken off and put back around the longer list: index 3 with `{"file":
    // "a"}` gives `{"index": 3, "file": "a"}`.
    std::string out = "{\"index\": " + std::to_string (index) + ", " + object.substr (1, object.size() - 2);

    if (stamp)
        out += ", \"size_bytes\": " + std::to_string (stamp->size) + ", \"mtime_ns\": " + std::to_string (stamp->mtimeNs);

    return out + "}";
}

ResumeLog::ResumeLog (const std::string& file) : path (file)
{
    // Reading starts at the beginning, while O_APPEND sends each write to the end wherever reading
    // stopped.
    fd = ::open (path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);

    if (fd < 0)
        throw failure ("open", path, errno);

    std::string text;
    char buffer[65536];

    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            // Saved first, since close may change errno. The descriptor is closed by hand because
            // a constructor that throws does not run the destructor.
            const auto e = errno;
            ::close (fd);
            throw failure ("read", path, e);
        }
        if (n == 0)
            break;
        text.append (buffer, (size_t) n);
    }

    // Every whole line, the last one of each file winning; a line with no end was cut off.
    std::vector<std::pair<std::string, std::optional<Line>>> lines;
    std::unordered_map<std::string, size_t> lastOf;
    bool drop = false;

    for (size_t start = 0; start < text.size();)
    {
        const auto end = text.find ('\n', start);

        if (end == std::string::npos)
        {
            drop = true;
            break;
        }

        auto content = text.substr (start, end - start);
        auto parsed = parseLine (content);
        start = end + 1;

        // A line without a full stamp goes too, as find would have nothing to compare.
        if (! parsed || parsed->error || ! parsed->hasSize || ! parsed->hasTime)
        {
            drop = true;  // cut off and followed by more, or a file to try again
            continue;
        }

        if (const auto seen = lastOf.find (parsed->file); seen != lastOf.end())
        {
            // The older entry is emptied, not erased, so the indices in lastOf stay right: for
            // files A, B, A, slot 0 is emptied and B and the second A are kept.
            lines[seen->second].second.reset();
            drop = true;
        }

        // The size is taken before emplace_back, so it is the new entry's index, and the name is
        // used before `parsed` is moved from.
        lastOf[parsed->file] = lines.size();
        lines.emplace_back (std::move (content), std::move (parsed));
    }

    for (const auto& [content, line] : lines)
        if (line)
            done[line->file] = Done { line->stamp, line->failedTarget, line->tagged };

    if (! drop)
        return;

    // In the same directory, so that rename can replace the log in one step; O_TRUNC clears what
    // an interrupted rewrite left behind.
    const auto temporary = path + ".rewrite";
    const auto out = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    bool written = out >= 0;

    for (const auto& [content, line] : lines)
        if (written && line)
            written = writeAll (out, content.data(), content.size()) && writeAll (out, "\n", 1);

    const auto e = errno;

    if (out >= 0 && (::fsync (out) != 0 || ::close (out) != 0))
        written = false;

    if (! written || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        const auto renameError = written ? errno : e;
        ::unlink (temporary.c_str());
        ::close (fd);
        throw failure ("rewrite", path, renameError);
    }

    ::close (fd);
    // The old descriptor still refers to the replaced file, so appending through it would lose the
    // lines; the path is opened again, for writing only.
    fd = ::open (path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);

    if (fd < 0)
        throw failure ("open", path, errno);
}

ResumeLog::~ResumeLog()
{
    if (fd >= 0)
        ::close (fd);
}

// The pointer leads into the map, which only the constructor fills, so it holds as long as the log
// does.
const ResumeLog::Done* ResumeLog::find (const std::string& file, const FileStamp& stamp) const
{
    // The lines hold names as JSON shows them: valid UTF-8, U+FFFD in place of a bad sequence.
    const auto it = done.find (validUtf8 (file));

    // Any difference counts as a change, an older modification time included.
    if (it == done.end() || it->second.stamp.size != stamp.size || it->second.stamp.mtimeNs != stamp.mtimeNs)
        return nullptr;

    return &it->second;
}

int ResumeLog::append (const std::string& line)
{
    // One write of the whole line: a kill leaves it whole or cut off at the end, never mixed.
    const auto whole = line + "\n";

    if (! writeAll (fd, whole.data(), whole.size()))
        return errno != 0 ? errno : EIO;

    // Syncs the data and the new file size, which reading the line back needs, but may leave out
    // metadata such as times.
    if (::fdatasync (fd) != 0)
        return errno;

    return 0;
}

} // namespace vt::files
