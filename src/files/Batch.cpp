#include "files/Batch.h"

#include "files/Report.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vt::files
{

namespace
{
    using Clock = std::chrono::steady_clock;

    struct Running
    {
        std::string file;
        double decoded = 0.0, expected = 0.0;
        Clock::time_point start;
        bool busy = false;
    };

    void write (std::FILE* stream, const std::string& text)
    {
        std::fwrite (text.data(), 1, text.size(), stream);
    }

    std::string progressLine (const Running& r, Clock::time_point now)
    {
        const auto elapsed = std::chrono::duration<double> (now - r.start).count();
        char text[64];

        if (r.decoded <= 0.0)
            return "  0%  " + r.file;

        if (r.expected > 0.0)
            std::snprintf (text, sizeof text, "%3d%%  ", (int) std::min (100.0, 100.0 * r.decoded / r.expected));
        else
            std::snprintf (text, sizeof text, "%6.0fs ", r.decoded);

        std::string line = text;

        if (elapsed > 0.0)
        {
            std::snprintf (text, sizeof text, "%6.1fx  ", r.decoded / elapsed);
            line += text;
        }

        line += r.file;
        return line.size() > 100 ? line.substr (0, 100) : line;
    }
}

int runBatch (const CommandLine& line, std::FILE* out, std::FILE* err, bool showProgress)
{
    const auto count = line.files.size();
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto jobs = (size_t) std::clamp (line.jobs > 0 ? line.jobs : cores, 1, (int) std::max<size_t> (1, count));
    const auto* target = line.target ? &*line.target : nullptr;

    // With at least twice as many jobs as files, each file's loudness meter gets a thread of its
    // own beside its decoder: the cores are used without ever running more threads than -j.
    auto options = line.analysis;
    options.loudnessThread = 2 * count <= (size_t) (line.jobs > 0 ? line.jobs : cores);

    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<Result>> results (count);
    std::vector<Running> running (jobs);
    std::atomic<size_t> next { 0 };

    std::vector<std::thread> workers;

    for (size_t w = 0; w < jobs; ++w)
    {
        workers.emplace_back ([&, w]
        {
            for (size_t i; (i = next.fetch_add (1)) < count;)
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w] = { line.files[i], 0.0, 0.0, Clock::now(), true };
                }

                Result result;
                result.report = analyseFile (line.files[i], options, [&] (double decoded, double expected)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w].decoded = decoded;
                    running[w].expected = expected;
                });

                if (target != nullptr && result.report.error.empty())
                    result.verdict = check (*target, result.report);

                const std::lock_guard<std::mutex> lock (mutex);
                running[w].busy = false;
                results[i] = std::move (result);
                ready.notify_one();
            }
        });
    }

    int drawnLines = 0;
    const auto clearProgress = [&]
    {
        if (drawnLines > 0)
        {
            write (err, "\033[" + std::to_string (drawnLines) + "A\r\033[J");
            std::fflush (err);
            drawnLines = 0;
        }
    };

    bool anyError = false, anyFailed = false;
    size_t printed = 0;

    if (line.format == CommandLine::Format::json)
        write (out, "[");
    else if (line.format == CommandLine::Format::csv)
        write (out, csvHeader());
    else
        write (out, textHeader());

    {
        std::unique_lock<std::mutex> lock (mutex);

        while (printed < count)
        {
            ready.wait_for (lock, std::chrono::milliseconds (200));

            if (printed < count && results[printed])
                clearProgress();

            for (; printed < count && results[printed]; ++printed)
            {
                const auto& result = *results[printed];

                if (! result.report.error.empty())
                {
                    anyError = true;
                    write (err, "vantrel-analyse: " + result.report.file + ": " + result.report.error + "\n");
                }
                else if (result.verdict && ! result.verdict->pass)
                {
                    anyFailed = true;
                }

                switch (line.format)
                {
                    case CommandLine::Format::json: write (out, (printed == 0 ? "\n" : ",\n") + toJson (result, target)); break;
                    case CommandLine::Format::csv:  write (out, toCsv (result, target)); break;
                    case CommandLine::Format::text: write (out, toText (result, target)); break;
                }

                results[printed].reset();  // a long batch keeps no more than it must
            }

            std::fflush (out);

            if (showProgress && printed < count)
            {
                clearProgress();
                const auto now = Clock::now();
                std::string text;

                for (const auto& r : running)
                {
                    if (! r.busy)
                        continue;
                    text += "\r\033[K" + progressLine (r, now) + "\n";
                    ++drawnLines;
                }

                write (err, text);
                std::fflush (err);
            }
        }
    }

    for (auto& worker : workers)
        worker.join();

    clearProgress();

    if (line.format == CommandLine::Format::json)
        write (out, count > 0 ? "\n]\n" : "]\n");

    std::fflush (out);

    if (anyError)
        return someNotAnalysed;

    return anyFailed ? someFailedTarget : allPassed;
}

} // namespace vt::files
