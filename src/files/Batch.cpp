#include "files/Batch.h"

#include "files/Report.h"
#include "files/TagWriter.h"
#include "files/Utf8Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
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

    // Writes to stderr are not checked: there is nowhere left to report their failure, and the
    // results and the exit status do not depend on them.
    void note (std::FILE* stream, const std::string& text)
    {
        std::fwrite (text.data(), 1, text.size(), stream);
    }

    std::string writeFailure (int errorNumber)
    {
        return std::string ("vantrel-analyse: cannot write the results: ") + std::strerror (errorNumber) + "\n";
    }

    // The results' stream. The first failed write or flush is kept, and nothing is written
    // after it: the output is already incomplete, and a full disk or a closed pipe stays so.
    class Results
    {
    public:
        explicit Results (std::FILE* s) : stream (s) {}

        void write (const std::string& text)
        {
            errno = 0;
            if (error == 0 && std::fwrite (text.data(), 1, text.size(), stream) != text.size())
                fail();
        }

        void flush()
        {
            errno = 0;
            if (error == 0 && (std::fflush (stream) != 0 || std::ferror (stream) != 0))
                fail();
        }

        bool failed() const noexcept { return error != 0; }
        int errorNumber() const noexcept { return error; }

    private:
        void fail() noexcept { error = errno != 0 ? errno : EIO; }

        std::FILE* stream;
        int error = 0;
    };

    // What the exception being handled says; call only inside a catch block.
    std::string whatFailed()
    {
        try
        {
            throw;
        }
        catch (const std::bad_alloc&)
        {
            return "out of memory";
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        catch (...)
        {
            return "unexpected failure";
        }
    }

    // Puts the exception being handled into `message`, never empty, as an empty message means
    // no failure; call only inside a catch block. When even the message cannot be made, it
    // reads "out of memory", short enough to need no allocation.
    void keepFailure (std::string& message) noexcept
    {
        try
        {
            message = whatFailed();
        }
        catch (...)
        {
            message = "out of memory";
        }

        if (message.empty())
            message = "unknown failure";
    }

    std::string progressLine (const Running& r, Clock::time_point now)
    {
        const auto elapsed = std::chrono::duration<double> (now - r.start).count();
        char text[64];

        if (r.decoded <= 0.0)
            return "  0%  " + terminalSafe (r.file);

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

        line += terminalSafe (r.file);
        return std::string (utf8Prefix (line, 100));
    }

    // Stops the workers and waits for them, however runBatch is left: a thread still joinable
    // when its std::thread is destroyed ends the process.
    struct Workers
    {
        std::vector<std::thread> threads;
        std::atomic<bool>& stop;

        void joinAll()
        {
            for (auto& t : threads)
                if (t.joinable())
                    t.join();
        }

        ~Workers()
        {
            stop.store (true);
            joinAll();
        }
    };
}

int runBatch (const CommandLine& line, std::FILE* out, std::FILE* err, bool showProgress,
              const ReportWriter& writeReport, const ThreadStarter& startThread)
{
    const auto count = line.files.size();
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto jobs = (size_t) std::clamp (line.jobs > 0 ? line.jobs : cores, 1, (int) std::max<size_t> (1, count));
    const auto* target = line.target ? &*line.target : nullptr;

    // Set when the results can no longer be written (or runBatch is left early): the workers
    // take no new file, and the analyses running stop at their next packet.
    std::atomic<bool> stop { false };

    // With at least twice as many jobs as files, each file's loudness meter gets a thread of its
    // own beside its decoder: the cores are used without ever running more threads than -j.
    auto options = line.analysis;
    options.loudnessThread = 2 * count <= (size_t) (line.jobs > 0 ? line.jobs : cores);
    const auto reporting = ! line.reportDir.empty() && writeReport;
    options.keepHistory = reporting;
    options.cancel = &stop;

    std::mutex mutex;
    std::condition_variable ready;
    // The files measured and not yet printed, by index: no more than run ahead of the first
    // still running, so that memory does not grow with the number of files.
    struct Finished
    {
        Result result;
        std::string reportError;  // why the report was not written; empty when it was (or none was asked)
    };
    std::map<size_t, Finished> finished;
    std::mutex reportMutex;  // one report drawn at a time
    std::vector<Running> running (jobs);
    std::atomic<size_t> next { 0 };

    // Whatever a file's analysis or report throws stays with that file: the batch goes on, and
    // every index taken gets its result, which the printing below waits for.
    const auto work = [&] (size_t w)
    {
        for (size_t i; ! stop.load() && (i = next.fetch_add (1)) < count;)
        {
            // The place the result goes is made first: once the file is measured, handing it to
            // the printing cannot fail, and every index taken gets its result. Short of memory
            // even for that, the worker waits for the printing to free some.
            std::map<size_t, Finished> slot;
            for (;;)
            {
                try
                {
                    slot.try_emplace (i);
                    break;
                }
                catch (const std::bad_alloc&)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            }

            Result result;
            std::string reportError;

            try
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w] = { line.files[i], 0.0, 0.0, Clock::now(), true };
                }

                result.report = analyseFile (line.files[i], options, [&] (double decoded, double expected)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w].decoded = decoded;
                    running[w].expected = expected;
                });

                if (target != nullptr && result.report.error.empty())
                    result.verdict = check (*target, result.report);
            }
            catch (...)
            {
                result = Result {};
                keepFailure (result.report.error);
                try { result.report.file = line.files[i]; } catch (...) {}
            }

            if (line.replayGain)
            {
                // Every row gets the fields, a file not analysed too: CSV's columns must not
                // change from row to row. The tags go in once the file is measured and closed.
                try
                {
                    ReplayGainFields fields;
                    const auto measured = result.report.error.empty();
                    if (measured)
                        fields.track = replayGainOf (result.report);
                    if (line.writeTags)
                        fields.tags = measured ? writeReplayGainTags (line.files[i], fields.track)
                                               : TagOutcome { TagOutcome::skipped, "the file was not analysed" };
                    result.replayGain = std::move (fields);
                }
                catch (...)
                {
                    result.replayGain = ReplayGainFields {};
                    if (line.writeTags)
                    {
                        result.replayGain->tags = TagOutcome { TagOutcome::failed, {} };
                        keepFailure (result.replayGain->tags->message);
                    }
                }
            }

            // The report is written as soon as the file is measured, so that no history
            // waits in memory for the files before it to be printed.
            if (reporting && result.report.error.empty())
            {
                try
                {
                    const std::lock_guard<std::mutex> reportLock (reportMutex);
                    reportError = writeReport (i, result);
                }
                catch (...)
                {
                    keepFailure (reportError);
                }

                result.report.history = {};
            }

            const std::lock_guard<std::mutex> lock (mutex);
            running[w].busy = false;
            slot.begin()->second = Finished { std::move (result), std::move (reportError) };
            finished.insert (slot.extract (slot.begin()));
            ready.notify_one();
        }
    };

    Workers workers { {}, stop };
    workers.threads.reserve (jobs);  // so that a thread started is never lost to a reallocation
    std::string startFailure;

    const ThreadStarter start = startThread ? startThread : [] (std::function<void()> f) { return std::thread (std::move (f)); };

    for (size_t w = 0; w < jobs; ++w)
    {
        try
        {
            workers.threads.push_back (start ([&work, w] { work (w); }));
        }
        catch (...)
        {
            keepFailure (startFailure);
            break;
        }
    }

    if (workers.threads.size() < jobs)
    {
        note (err, "vantrel-analyse: " + std::to_string (std::max<size_t> (1, workers.threads.size())) + " of "
                   + std::to_string (jobs) + " jobs run at once: cannot start more threads: " + terminalSafe (startFailure) + "\n");

        // No thread at all: the files are analysed here, one after the other, and printed once
        // they all are.
        if (workers.threads.empty())
            work (0);
    }

    int drawnLines = 0;
    const auto clearProgress = [&]
    {
        if (drawnLines > 0)
        {
            note (err, "\033[" + std::to_string (drawnLines) + "A\r\033[J");
            std::fflush (err);
            drawnLines = 0;
        }
    };

    Results output (out);
    bool anyError = false, anyFailed = false;
    size_t printed = 0;

    ReplayGainFields columns;  // the ReplayGain columns every CSV row has
    if (line.writeTags)
        columns.tags = TagOutcome {};

    if (line.format == CommandLine::Format::json)
        output.write ("[");
    else if (line.format == CommandLine::Format::csv)
        output.write (csvHeader (line.replayGain ? &columns : nullptr));
    else
        output.write (textHeader());

    {
        std::unique_lock<std::mutex> lock (mutex);

        while (printed < count && ! output.failed())
        {
            ready.wait_for (lock, std::chrono::milliseconds (200));

            if (finished.count (printed) > 0)
                clearProgress();

            for (auto done = finished.find (printed); done != finished.end() && ! output.failed(); done = finished.find (printed))
            {
                const auto& result = done->second.result;
                const auto& reportError = done->second.reportError;

                if (! result.report.error.empty())
                {
                    anyError = true;
                    note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": " + terminalSafe (result.report.error) + "\n");
                }
                else if (result.verdict && ! result.verdict->pass)
                {
                    anyFailed = true;
                }

                if (! reportError.empty())
                {
                    anyError = true;
                    note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": report not written: "
                               + terminalSafe (reportError) + "\n");
                }

                if (result.replayGain && result.replayGain->tags && ! result.report.error.empty())
                {
                    // The file's own error is reported above.
                }
                else if (result.replayGain && result.replayGain->tags)
                {
                    const auto& tags = *result.replayGain->tags;
                    if (tags.status == TagOutcome::failed)
                        anyError = true;
                    if (tags.status != TagOutcome::written)
                        note (err, "vantrel-analyse: " + terminalSafe (result.report.file)
                                   + (tags.status == TagOutcome::failed ? ": tags not written: " : ": tags skipped: ")
                                   + terminalSafe (tags.message) + "\n");
                }

                switch (line.format)
                {
                    case CommandLine::Format::json: output.write ((printed == 0 ? "\n" : ",\n") + toJson (result, target)); break;
                    case CommandLine::Format::csv:  output.write (toCsv (result, target)); break;
                    case CommandLine::Format::text: output.write (toText (result, target)); break;
                }

                finished.erase (done);  // a long batch keeps no more than it must
                ++printed;
            }

            output.flush();

            if (output.failed())
            {
                stop.store (true);
                break;
            }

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

                note (err, text);
                std::fflush (err);
            }
        }
    }

    workers.joinAll();
    clearProgress();

    if (line.format == CommandLine::Format::json)
        output.write (count > 0 ? "\n]\n" : "]\n");

    output.flush();

    if (output.failed())
    {
        note (err, writeFailure (output.errorNumber()));
        return writeError;
    }

    if (anyError)
        return someNotAnalysed;

    return anyFailed ? someFailedTarget : allPassed;
}

int closeResults (std::FILE* out, std::FILE* err, int status)
{
    // A write error may surface only here: the last buffer is flushed, or the file system
    // reports a failed write-back, on close.
    errno = 0;
    const auto failedBefore = std::ferror (out) != 0;
    const auto closed = std::fclose (out) == 0;
    const auto errorNumber = errno != 0 ? errno : EIO;

    if ((failedBefore || ! closed) && status != writeError)
    {
        note (err, writeFailure (errorNumber));
        return writeError;
    }

    return status;
}

} // namespace vt::files
