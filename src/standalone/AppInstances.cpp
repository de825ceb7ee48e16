// A later start of the app hands its files to the app already running, through a Unix-domain
// socket: JUCE's own hand-off (JUCEApplication::anotherInstanceStarted) goes through
// MessageManager::broadcastMessage, which does nothing on Linux.
// A hand-off is each path as a 32-bit length and its bytes, then the end of the sender's
// writing; the app answers one byte once it has them. Paths go as bytes, never as text, so
// that a name in any encoding arrives as it left.

#include "standalone/AppInstances.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vt::instances
{

namespace
{
    bool addressFor (const std::string& socket, sockaddr_un& address)
    {
        std::memset (&address, 0, sizeof (address));
        address.sun_family = AF_UNIX;

        if (socket.empty() || socket.size() >= sizeof (address.sun_path))
            return false;

        std::memcpy (address.sun_path, socket.data(), socket.size());
        return true;
    }

    bool writeAll (int fd, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::send (fd, bytes, size, MSG_NOSIGNAL);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    /** Reads until the sender ends its writing; false on an error or a time-out. */
    bool readAll (int fd, std::string& into)
    {
        char buffer[4096];

        for (;;)
        {
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
                return false;

            if (got == 0)
                return true;

            into.append (buffer, (size_t) got);

            if (into.size() > (size_t) 64 << 20)   // no sane hand-off is this long
                return false;
        }
    }

    bool parse (const std::string& message, std::vector<std::string>& paths)
    {
        size_t at = 0;

        while (at < message.size())
        {
            std::uint32_t length = 0;

            if (message.size() - at < sizeof (length))
                return false;

            std::memcpy (&length, message.data() + at, sizeof (length));
            at += sizeof (length);

            if (message.size() - at < length)
                return false;

            paths.emplace_back (message, at, length);
            at += length;
        }

        return true;
    }

    void setTimeouts (int fd, int seconds)
    {
        const timeval timeout { seconds, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }
}

std::string socketPath()
{
    const auto* folder = std::getenv ("XDG_RUNTIME_DIR");

    if (folder == nullptr || *folder == 0)
        return {};

    return std::string (folder) + "/vantrel.socket";
}

std::vector<std::string> filePaths (int argc, const char* const* argv)
{
    std::vector<std::string> paths;
    std::string folder;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument.empty() || argument[0] == '-')
            continue;

        if (argument[0] == '/')
        {
            paths.push_back (argument);
            continue;
        }

        if (folder.empty())
            if (auto* cwd = ::getcwd (nullptr, 0))
            {
                folder = cwd;
                std::free (cwd);
            }

        paths.push_back (folder + (folder.empty() || folder.back() == '/' ? "" : "/") + argument);
    }

    return paths;
}

bool handOff (const std::string& socket, const std::vector<std::string>& paths)
{
    sockaddr_un address;

    if (! addressFor (socket, address))
        return false;

    const auto fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0)
        return false;

    // An app that does not answer within this is hung; start another rather than wait on it.
    setTimeouts (fd, 10);

    auto taken = ::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    for (const auto& p : paths)
    {
        const auto length = (std::uint32_t) p.size();
        taken = taken && writeAll (fd, &length, sizeof (length)) && writeAll (fd, p.data(), p.size());
    }

    char answer = 0;
    taken = taken && ::shutdown (fd, SHUT_WR) == 0 && ::recv (fd, &answer, 1, 0) == 1;

    ::close (fd);
    return taken;
}

Listener::Listener (const std::string& socket)
    : path (socket)
{
    sockaddr_un address;

    if (! addressFor (socket, address))
        return;

    fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (fd < 0)
        return;

    // The socket is this user's alone: made with no rights for others, whatever the umask.
    ::fchmod (fd, S_IRUSR | S_IWUSR);
    const auto oldMask = ::umask (S_IXUSR | S_IRWXG | S_IRWXO);
    auto bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

    // A socket that is there but that nobody answers on was left by an app that crashed.
    if (! bound && errno == EADDRINUSE)
    {
        const auto probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto answered = probe >= 0 && ::connect (probe, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;

        if (probe >= 0)
            ::close (probe);

        if (! answered && ::unlink (socket.c_str()) == 0)
            bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }

    ::umask (oldMask);

    if (! bound || ::chmod (socket.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen (fd, 8) != 0)
    {
        if (bound)
            ::unlink (socket.c_str());

        ::close (fd);
        fd = -1;
    }
}

Listener::~Listener()
{
    if (fd < 0)
        return;

    ::close (fd);
    ::unlink (path.c_str());
}

bool Listener::poll (std::vector<std::string>& paths)
{
    paths.clear();

    if (fd < 0)
        return false;

    for (;;)
    {
        const auto client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);

        if (client < 0)
            return false;   // none waiting (EAGAIN), or nothing to be done about it here

        // The sender writes all at once and then waits; one that stalls is dropped.
        setTimeouts (client, 2);
        std::string message;
        const auto ok = readAll (client, message) && parse (message, paths);
        const char answer = 1;

        if (ok)
            writeAll (client, &answer, 1);

        ::close (client);

        if (ok)
            return true;

        paths.clear();
    }
}

} // namespace vt::instances
