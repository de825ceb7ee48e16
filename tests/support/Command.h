#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs a command-line program as a child process and collects what it wrote and its status.

namespace vt::test
{

struct CommandResult
{
    int status = -1;   // the exit status; -1 when it did not exit normally (a crash)
    std::string out;   // stdout
    std::string err;   // stderr
};

/** A folder of the test run's own under the system's temporary folder, made on first use and
    removed with everything in it when the test process ends. */
inline std::filesystem::path scratchFolder()
{
    struct Folder
    {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("vantrel-tests-" + std::to_string (::getpid()));
        Folder() { std::filesystem::create_directories (path); }
        ~Folder() { std::error_code ec; std::filesystem::remove_all (path, ec); }
    };

    static const Folder folder;
    return folder.path;
}

inline std::string shellQuoted (const std::string& s)
{
    std::string out = "'";
    for (const auto c : s)
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return out + "'";
}

inline std::string readWhole (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/** Where a command's stdout or stderr goes. */
enum class Stdout
{
    captured,    // into CommandResult::out or err
    full,        // /dev/full: every write fails with ENOSPC
    closedPipe,  // a pipe whose read end is closed before the command starts: EPIPE or SIGPIPE
};

/** Runs the program with the arguments through /bin/sh, stdin from /dev/null; `environment`
    (e.g. "LC_ALL=de_DE.UTF-8") goes before it. */
inline CommandResult runCommand (const std::string& program, const std::vector<std::string>& args,
                                 const std::string& environment = {}, Stdout stdoutTo = Stdout::captured,
                                 Stdout stderrTo = Stdout::captured)
{
    static int serial = 0;
    const auto base = scratchFolder() / ("command-" + std::to_string (++serial));
    const auto outPath = base.string() + ".out", errPath = base.string() + ".err";

    // The shell inherits the pipe's write end (pipe() makes no close-on-exec descriptors); with
    // the read end closed here, no process can ever read it.
    int pipeEnds[2] = { -1, -1 };
    if ((stdoutTo == Stdout::closedPipe || stderrTo == Stdout::closedPipe) && ::pipe (pipeEnds) == 0)
        ::close (pipeEnds[0]);

    const auto redirect = [&] (int fd, Stdout to, const std::string& path)
    {
        const auto n = std::to_string (fd);
        switch (to)
        {
            case Stdout::captured:   return " " + n + ">" + shellQuoted (path);
            case Stdout::full:       return " " + n + ">/dev/full";
            case Stdout::closedPipe: return " " + n + ">&" + std::to_string (pipeEnds[1]);
        }
        return std::string();
    };

    std::string line = environment.empty() ? "" : "env " + environment + " ";
    line += shellQuoted (program);
    for (const auto& a : args)
        line += " " + shellQuoted (a);
    line += " </dev/null" + redirect (1, stdoutTo, outPath) + redirect (2, stderrTo, errPath);
    if (pipeEnds[1] >= 0)
        line += " " + std::to_string (pipeEnds[1]) + ">&-";

    const auto raw = std::system (line.c_str());

    if (pipeEnds[1] >= 0)
        ::close (pipeEnds[1]);

    CommandResult result;
    result.status = WIFEXITED (raw) && WEXITSTATUS (raw) < 128 ? WEXITSTATUS (raw) : -1;
    result.out = stdoutTo == Stdout::captured ? readWhole (outPath) : std::string();
    result.err = stderrTo == Stdout::captured ? readWhole (errPath) : std::string();
    return result;
}

} // namespace vt::test
