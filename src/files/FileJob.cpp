#include "files/FileJob.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace vt::files
{

/** What the thread writes and the job reads; it lives as long as either of them. */
struct FileJob::State
{
    std::atomic<bool> cancelled { false }, done { false };
    std::atomic<double> decoded { 0.0 }, expected { 0.0 };
    std::shared_ptr<const FileReport> report;   // written before done is set, read after
};

namespace
{
    /** The threads of destroyed jobs, each cancelled, joined once they have finished: at the
        next job's start, or when the process exits. A job's constructor makes it before its
        thread starts, so it outlives every static object that thread may make and use, and
        no job's thread runs on into their destruction. The wait at exit is short: a
        cancelled analysis stops within a packet decoded or a read interrupted. */
    class Reaper
    {
    public:
        static Reaper& instance()
        {
            static Reaper reaper;
            return reaper;
        }

        /** Takes the thread, and the flag it sets once it has only to return; when this
            throws (no memory), the thread is still the caller's. */
        void adopt (std::thread& thread, std::shared_ptr<const std::atomic<bool>> done)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            joinFinishedLocked();
            threads.reserve (threads.size() + 1);
            threads.push_back ({ std::move (thread), std::move (done) });
        }

        void joinFinished()
        {
            const std::lock_guard<std::mutex> lock (mutex);
            joinFinishedLocked();
        }

        ~Reaper()
        {
            const std::lock_guard<std::mutex> lock (mutex);

            for (auto& t : threads)
                t.thread.join();
        }

    private:
        struct Orphan
        {
            std::thread thread;
            std::shared_ptr<const std::atomic<bool>> done;   // shares the job's state
        };

        // A finished thread has only to return: joining it does not wait.
        void joinFinishedLocked()
        {
            const auto finished = [] (Orphan& t)
            {
                if (! t.done->load (std::memory_order_acquire))
                    return false;
                t.thread.join();
                return true;
            };

            threads.erase (std::remove_if (threads.begin(), threads.end(), finished), threads.end());
        }

        std::mutex mutex;
        std::vector<Orphan> threads;
    };
}

FileJob::FileJob (std::string path, AnalysisOptions options, DecoderOpener open)
    : filePath (std::move (path)), state (std::make_shared<State>())
{
    auto& reaper = Reaper::instance();
    reaper.joinFinished();
    options.cancel = &state->cancelled;

    // The thread holds the state and its own copy of the path, never the job.
    const auto run = [shared = state, file = filePath, options, open = std::move (open)]
    {
        auto& s = *shared;
        std::shared_ptr<const FileReport> finished;

        try
        {
            // The length and what was decoded are stored separately, so a reader may pair a
            // new decoded figure with an old length: both only grow, so progress() can't fall.
            const auto onProgress = [&s] (double seconds, double expectedSeconds)
            {
                s.expected.store (expectedSeconds, std::memory_order_relaxed);
                s.decoded.store (seconds, std::memory_order_relaxed);
            };

            auto measured = std::make_shared<FileReport> (analyseFileWith (open, file, options, onProgress));

            if (measured->error.empty())
                s.decoded.store (measured->seconds, std::memory_order_relaxed);

            finished = std::move (measured);
        }
        catch (...)
        {
            // analyseFileWith reports its own failures; only memory for the report itself can
            // run out here, and the job must still finish.
            auto failed = std::make_shared<FileReport>();
            failed->file = file;
            failed->error = "out of memory";
            finished = std::move (failed);
        }

        s.report = std::move (finished);
        s.done.store (true, std::memory_order_release);
    };

    try
    {
        worker = std::thread (run);
    }
    catch (const std::system_error& e)
    {
        auto failed = std::make_shared<FileReport>();
        failed->file = filePath;
        failed->error = std::string ("cannot start the analysis: ") + e.what();
        state->report = std::move (failed);
        state->done.store (true, std::memory_order_release);
    }
}

FileJob::~FileJob()
{
    cancel();

    if (! worker.joinable())
        return;

    try
    {
        Reaper::instance().adopt (worker, std::shared_ptr<const std::atomic<bool>> (state, &state->done));
    }
    catch (...)
    {
        worker.join();   // no memory to hand it over: the one case that waits
    }
}

void FileJob::joinFinishedThreads()
{
    Reaper::instance().joinFinished();
}

void FileJob::cancel() noexcept
{
    state->cancelled.store (true, std::memory_order_relaxed);
}

bool FileJob::finished() const noexcept
{
    return state->done.load (std::memory_order_acquire);
}

double FileJob::progress() const noexcept
{
    const auto length = state->expected.load (std::memory_order_relaxed);

    if (! (length > 0.0))
        return -1.0;

    // A container's length is an estimate: decoding may run past it.
    return std::clamp (state->decoded.load (std::memory_order_relaxed) / length, 0.0, 1.0);
}

double FileJob::decodedSeconds() const noexcept
{
    return state->decoded.load (std::memory_order_relaxed);
}

std::shared_ptr<const FileReport> FileJob::takeReport()
{
    if (! finished())
        return nullptr;

    if (worker.joinable())
        worker.join();  // it has nothing left to do but return

    return std::move (state->report);
}

} // namespace vt::files
