#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// A reader that blocks in the middle of a file, as on a pipe or a stalled network share.

namespace vt::test
{

/** A FIFO at path that a thread of its own feeds with the first bytes of a source file, then
    holds open without writing until release() (or until holdAtMost has passed), so that a
    reader blocks mid-file. Closing the write end gives the reader the end of its file. */
class StalledFifo
{
public:
    StalledFifo (std::string fifoPath, const std::string& source, size_t firstBytes, std::chrono::milliseconds holdAtMost)
        : path (std::move (fifoPath))
    {
        std::ifstream in (source, std::ios::binary);
        bytes.assign (std::istreambuf_iterator<char> (in), {});
        bytes.resize (std::min (bytes.size(), firstBytes));
        std::remove (path.c_str());
        made = ::mkfifo (path.c_str(), 0600) == 0;

        if (made)
            writer = std::thread ([this, holdAtMost] { feed (holdAtMost); });
    }

    ~StalledFifo()
    {
        release();
        if (writer.joinable())
            writer.join();
        std::remove (path.c_str());
    }

    StalledFifo (const StalledFifo&) = delete;
    StalledFifo& operator= (const StalledFifo&) = delete;

    /** Whether the FIFO could be made. */
    bool ok() const noexcept { return made; }

    /** Whether a reader has taken the first bytes but for what the pipe holds. */
    bool fed() const noexcept { return allWritten.load(); }

    /** Closes the write end: the reader gets the end of the file. */
    void release() noexcept { released.store (true); }

    const std::string path;

private:
    void feed (std::chrono::milliseconds holdAtMost)
    {
        const auto giveUp = std::chrono::steady_clock::now() + holdAtMost;
        const auto over = [&] { return released.load() || std::chrono::steady_clock::now() > giveUp; };

        // Opening for writing without a reader fails at once rather than blocking: retried.
        int fd = -1;
        while (fd < 0 && ! over())
        {
            fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        if (fd < 0)
            return;

        size_t done = 0;
        while (done < bytes.size() && ! over())
        {
            pollfd p { fd, POLLOUT, 0 };
            if (::poll (&p, 1, 20) <= 0)
                continue;
            const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += (size_t) n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                break;
        }

        allWritten.store (done == bytes.size());

        while (! over())
            std::this_thread::sleep_for (std::chrono::milliseconds (5));

        ::close (fd);
    }

    std::vector<char> bytes;
    bool made = false;
    std::atomic<bool> released { false }, allWritten { false };
    std::thread writer;
};

} // namespace vt::test
