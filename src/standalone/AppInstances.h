#pragma once

#include <string>
#include <vector>

namespace vt::instances
{

/** The running app's socket, $XDG_RUNTIME_DIR/vantrel.socket (a folder of this user's alone);
    empty when XDG_RUNTIME_DIR is unset, and then every start opens an app of its own. [any thread] */
std::string socketPath();

/** The file arguments of a command line as absolute paths, their bytes unchanged: a relative
    one is taken from the working directory; options (a leading '-') are left out. [any thread] */
std::vector<std::string> filePaths (int argc, const char* const* argv);

/** Hands paths to the app listening on socket, waiting for it to take them. Returns false when
    none listens there (no socket, or one left by an app that ended without removing it). [any thread] */
bool handOff (const std::string& socket, const std::vector<std::string>& paths);

/** The running app's end of the socket: later starts hand their files to it. Polled, so that
    the paths arrive on the thread that polls. [message thread, all of it] */
class Listener
{
public:
    /** Listens on socket, replacing one left by an app that ended without removing it; listens
        nowhere when another app already listens there or the socket cannot be made. */
    explicit Listener (const std::string& socket);
    /** Stops listening and removes the socket. */
    ~Listener();

    Listener (const Listener&) = delete;
    Listener& operator= (const Listener&) = delete;

    /** Whether this app listens. */
    bool listening() const noexcept { return fd >= 0; }

    /** Takes one waiting hand-off, if any: true with its paths (perhaps none, a start without
        files), false when none waits. Never blocks longer than a sender's write takes. */
    bool poll (std::vector<std::string>& paths);

private:
    std::string path;
    int fd = -1;
};

} // namespace vt::instances
