#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

/** A command started and left running: its process and the read end of its stdout. */
struct RunningCommand
{
    pid_t pid = -1;
    int out = -1;  // -1 when stdout went to /dev/null
};

/** Starts the program with the arguments (no shell), stdin and stderr on /dev/null, stdout on
    a pipe when `readOutput`, else /dev/null; it runs until waitFor or a kill. */
inline RunningCommand startCommand (const std::string& program, const std::vector<std::string>& args, bool readOutput)
{
    int ends[2] = { -1, -1 };
    if (readOutput && ::pipe (ends) != 0)
        return {};

    std::vector<std::string> all { program };
    all.insert (all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const auto pid = ::fork();

    if (pid == 0)
    {
        const auto null = ::open ("/dev/null", O_RDWR);
        ::dup2 (null, 0);
        ::dup2 (readOutput ? ends[1] : null, 1);
        ::dup2 (null, 2);
        ::execv (program.c_str(), argv.data());
        ::_exit (127);
    }

    if (readOutput)
        ::close (ends[1]);

    return { pid, readOutput ? ends[0] : -1 };
}

/** Waits for a started command; its exit status, or -1 when a signal ended it. */
inline int waitFor (RunningCommand& command)
{
    int raw = 0;
    while (::waitpid (command.pid, &raw, 0) < 0 && errno == EINTR) {}
    if (command.out >= 0)
        ::close (command.out);
    command.out = -1;
    return WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
}

} // namespace vt::test
