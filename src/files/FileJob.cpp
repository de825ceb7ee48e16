#include "files/FileJob.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace vt::files
{

FileJob::FileJob (std::string path, AnalysisOptions options)
    : filePath (std::move (path))
{
    options.cancel = &cancelled;

    const auto run = [this, options]
    {
        std::shared_ptr<const FileReport> finished;

        try
        {
            // The length and what was decoded are stored separately, so a reader may pair a
            // new decoded figure with an old length: both only grow, so progress() can't fall.
            const auto onProgress = [this] (double seconds, double expectedSeconds)
            {
                expected.store (expectedSeconds, std::memory_order_relaxed);
                decoded.store (seconds, std::memory_order_relaxed);
            };

            auto measured = std::make_shared<FileReport> (analyseFile (filePath, options, onProgress));

            if (measured->error.empty())
                decoded.store (measured->seconds, std::memory_order_relaxed);

            finished = std::move (measured);
        }
        catch (...)
        {
            // analyseFile reports its own failures; only memory for the report itself can
            // run out here, and the job must still finish.
            auto failed = std::make_shared<FileReport>();
            failed->file = filePath;
            failed->error = "out of memory";
            finished = std::move (failed);
        }

        report = std::move (finished);
        done.store (true, std::memory_order_release);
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
        report = std::move (failed);
        done.store (true, std::memory_order_release);
    }
}

FileJob::~FileJob()
{
    cancel();

    if (worker.joinable())
        worker.join();
}

void FileJob::cancel() noexcept
{
    cancelled.store (true, std::memory_order_relaxed);
}

bool FileJob::finished() const noexcept
{
    return done.load (std::memory_order_acquire);
}

double FileJob::progress() const noexcept
{
    const auto length = expected.load (std::memory_order_relaxed);

    if (! (length > 0.0))
        return -1.0;

    // A container's length is an estimate: decoding may run past it.
    return std::clamp (decoded.load (std::memory_order_relaxed) / length, 0.0, 1.0);
}

double FileJob::decodedSeconds() const noexcept
{
    return decoded.load (std::memory_order_relaxed);
}

std::shared_ptr<const FileReport> FileJob::takeReport()
{
    if (! finished())
        return nullptr;

    if (worker.joinable())
        worker.join();  // it has nothing left to do but return

    return std::move (report);
}

} // namespace vt::files
