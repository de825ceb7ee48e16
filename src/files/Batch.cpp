#include "files/Batch.h"

#include "files/Album.h"
#include "files/Decoder.h"
#include "files/Report.h"
#include "files/Resume.h"
#include "files/TagWriter.h"
#include "files/Utf8Text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <memory>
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
    return runBatch (line, gatherInputs (line), out, err, showProgress, writeReport, startThread);
}

int runBatch (const CommandLine& line, const Inputs& inputs, std::FILE* out, std::FILE* err, bool showProgress,
              const ReportWriter& writeReport, const ThreadStarter& startThread)
{
    const auto& files = inputs.files;
    const auto total = files.size();
    const auto* target = line.target ? &*line.target : nullptr;
    bool anyError = false, anyFailed = false;

    for (const auto& text : inputs.notes)
        note (err, "vantrel-analyse: " + terminalSafe (text) + "\n");

    if (line.recursive && total == 0)
        note (err, "vantrel-analyse: no files to measure in the folders given\n");

    // With --resume, the files measured before, unchanged since, are not measured again; each
    // one's stamp is taken before it is measured, so that a file changed meanwhile is measured
    // again next time.
    std::optional<ResumeLog> log;
    std::vector<std::optional<FileStamp>> stamps (total);
    std::vector<char> skipped (total, 0);
    size_t skippedCount = 0;

    if (! line.resumeFile.empty())
    {
        try
        {
            log.emplace (line.resumeFile);
        }
        catch (const std::exception& e)
        {
            note (err, "vantrel-analyse: --resume: " + terminalSafe (e.what()) + "\n");
            return writeError;
        }

        for (size_t i = 0; i < total; ++i)
        {
            if (! files[i].error.empty())
                continue;

            stamps[i] = stampOf (files[i].file);

            if (const auto* done = stamps[i] ? log->find (files[i].file, *stamps[i]) : nullptr)
            {
                skipped[i] = 1;
                ++skippedCount;
                anyFailed = anyFailed || done->failedTarget;
            }
        }

        if (skippedCount > 0)
            note (err, "vantrel-analyse: " + std::to_string (skippedCount) + " of " + std::to_string (total)
                       + " files measured before, as " + terminalSafe (line.resumeFile) + " says: skipped\n");
    }

    // The files to measure; a folder that could not be walked is a result already.
    std::vector<size_t> todo;
    for (size_t i = 0; i < total; ++i)
        if (! skipped[i] && files[i].error.empty())
            todo.push_back (i);

    const auto count = todo.size();
    const auto cores = (int) std::max (1u, std::thread::hardware_concurrency());
    const auto jobs = (size_t) std::clamp (line.jobs > 0 ? line.jobs : cores, 1, (int) std::max<size_t> (1, count));

    // Set when the results can no longer be written (or runBatch is left early): the workers
    // take no new file, and the analyses running stop at their next packet.
    std::atomic<bool> stop { false };

    // With at least twice as many jobs as files, each file's loudness meter gets a thread of its
    // own beside its decoder: the cores are used without ever running more threads than -j.
    auto options = line.analysis;
    options.loudnessThread = 2 * count <= (size_t) (line.jobs > 0 ? line.jobs : cores);
    const auto reporting = ! line.reportDir.empty() && writeReport;
    options.keepHistory = reporting;
    options.keepBins = line.album;
    options.cancel = &stop;

    // The reference is measured first, whole, with its long-term spectrum: every file is
    // compared with it.
    std::shared_ptr<const FileReport> reference;
    if (! line.reference.empty())
    {
        auto referenceOptions = line.analysis;
        referenceOptions.keepSpectrum = true;
        referenceOptions.keepHistory = reporting;   // the report pictures draw it
        referenceOptions.loudnessThread = cores > 1;
        if (showProgress)
            note (err, "\r\033[K" + std::string (utf8Prefix ("measuring the reference " + terminalSafe (line.reference), 100)));
        auto measured = std::make_shared<FileReport> (analyseFile (line.reference, referenceOptions));
        if (showProgress)
            note (err, "\r\033[K");

        if (! measured->error.empty())
        {
            note (err, "vantrel-analyse: the reference " + terminalSafe (line.reference)
                       + " cannot be measured: " + terminalSafe (measured->error) + "\n");
            return someNotAnalysed;
        }

        reference = std::move (measured);
        options.keepSpectrum = true;
    }

    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::optional<Result>> results (total);
    std::vector<size_t> finished;  // indices in the order their results came
    std::vector<std::string> reportErrors (total);
    std::mutex reportMutex;  // one report drawn at a time
    std::vector<Running> running (jobs);
    std::atomic<size_t> next { 0 };

    for (size_t i = 0; i < total; ++i)
    {
        if (files[i].error.empty())
            continue;

        results[i].emplace();
        results[i]->report.file = files[i].file;
        results[i]->report.error = files[i].error;
        finished.push_back (i);
    }

    // Whatever a file's analysis or report throws stays with that file: the batch goes on, and
    // every index taken gets its result, which the printing below waits for.
    const auto work = [&] (size_t w)
    {
        for (size_t k; ! stop.load() && (k = next.fetch_add (1)) < count;)
        {
            const auto i = todo[k];
            const auto& file = files[i].file;
            Result result;

            try
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w] = { file, 0.0, 0.0, Clock::now(), true };
                }

                result.report = analyseFile (file, options, [&] (double decoded, double expected)
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w].decoded = decoded;
                    running[w].expected = expected;
                });

                if (target != nullptr && result.report.error.empty())
                    result.verdict = check (*target, result.report);

                // The spectrum serves the comparison alone: it is dropped at once, as a batch
                // may hold many results until the files before them are printed.
                if (reference != nullptr && result.report.error.empty())
                    result.comparison = compare (result.report, reference);
                result.report.spectrum = {};
            }
            catch (...)
            {
                result = Result {};
                keepFailure (result.report.error);
                try { result.report.file = file; } catch (...) {}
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
                        fields.tags = measured ? writeReplayGainTags (file, fields.track)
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
                    reportErrors[i] = writeReport (i, result);
                }
                catch (...)
                {
                    keepFailure (reportErrors[i]);
                }

                result.report.history = {};
            }

            const std::lock_guard<std::mutex> lock (mutex);
            running[w].busy = false;
            results[i] = std::move (result);
            finished.push_back (i);
            ready.notify_one();
        }
    };

    // With --album, each file's album: one for all, or with -r one per folder, in the order
    // of their first files.
    std::vector<Album> albums;
    std::vector<std::string> albumFolders;
    std::vector<size_t> albumOf (total, 0);

    if (line.album)
    {
        std::map<std::string, size_t> byFolder;

        for (size_t i = 0; i < total; ++i)
        {
            if (! files[i].error.empty())
                continue;

            auto folder = line.recursive ? std::filesystem::path (files[i].file).parent_path().string() : std::string();
            if (line.recursive && folder.empty())
                folder = ".";

            const auto [it, added] = byFolder.emplace (folder, albums.size());
            if (added)
            {
                albums.emplace_back();
                albumFolders.push_back (folder);
            }
            albumOf[i] = it->second;
        }
    }

    Workers workers { {}, stop };
    workers.threads.reserve (jobs);  // so that a thread started is never lost to a reallocation
    std::string startFailure;

    const ThreadStarter start = startThread ? startThread : [] (std::function<void()> f) { return std::thread (std::move (f)); };

    for (size_t w = 0; w < jobs && count > 0; ++w)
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

    if (count > 0 && workers.threads.size() < jobs)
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
    int resumeError = 0;
    size_t printed = 0;   // argument order: every index below is written (or skipped)
    size_t taken = 0;     // completion order: the entries of `finished` written
    size_t elements = 0;  // written to the output
    const auto toWrite = total - skippedCount;
    const auto jsonLines = line.format == CommandLine::Format::jsonl;

    const auto failed = [&] { return output.failed() || resumeError != 0; };

    ReplayGainFields columns;  // the ReplayGain columns every CSV row has
    if (line.writeTags)
        columns.tags = TagOutcome {};

    if (line.format == CommandLine::Format::json)
        output.write ("[");
    else if (line.format == CommandLine::Format::csv)
        output.write (csvHeader (line.analysis.meters, reference != nullptr, line.replayGain ? &columns : nullptr));
    else if (! jsonLines)
        output.write (textHeader());

    // Writes the result of index i wherever it goes, and lets it go. Called without the lock:
    // once a result is in, no worker touches it again.
    const auto emit = [&] (size_t i)
    {
        const auto& result = *results[i];

        if (! result.report.error.empty())
        {
            anyError = true;
            note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": " + terminalSafe (result.report.error) + "\n");
        }
        else if (result.verdict && ! result.verdict->pass)
        {
            anyFailed = true;
        }

        if (! reportErrors[i].empty())
        {
            anyError = true;
            note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": report not written: "
                       + terminalSafe (reportErrors[i]) + "\n");
        }

        // Tags not written: a failure is the file's error in the status, a skip only a line.
        // A file that could not be measured has said so above.
        if (result.replayGain && result.replayGain->tags && result.report.error.empty())
        {
            const auto& tags = *result.replayGain->tags;
            if (tags.status == TagOutcome::failed)
                anyError = true;
            if (tags.status != TagOutcome::written)
                note (err, "vantrel-analyse: " + terminalSafe (result.report.file)
                           + (tags.status == TagOutcome::failed ? ": tags not written: " : ": tags skipped: ")
                           + terminalSafe (tags.message) + "\n");
        }

        std::string object;
        if (line.format == CommandLine::Format::json || jsonLines || log)
            object = toJson (result, target);

        switch (line.format)
        {
            case CommandLine::Format::json:  output.write ((elements == 0 ? "\n" : ",\n") + object); break;
            case CommandLine::Format::jsonl: output.write (jsonLine (object, files[i].index, std::nullopt) + "\n"); break;
            case CommandLine::Format::csv:   output.write (toCsv (result, target, line.analysis.meters, reference != nullptr)); break;
            case CommandLine::Format::text:  output.write (toText (result, target)); break;
        }

        ++elements;

        if (log && ! output.failed())
            resumeError = log->append (jsonLine (object, files[i].index, stamps[i]));

        if (line.album && files[i].error.empty())
            albums[albumOf[i]].add (result.report);

        results[i].reset();  // a long batch keeps no more than it must
    };

    {
        std::unique_lock<std::mutex> lock (mutex);

        for (size_t written = 0; written < toWrite && ! failed();)
        {
            if (jsonLines ? taken == finished.size() : ! (printed < total && (skipped[printed] || results[printed])))
                ready.wait_for (lock, std::chrono::milliseconds (200));

            // The results that came are taken here and written with the lock released: the
            // workers' progress waits for no write, nor for the resume file's sync.
            std::vector<size_t> batch;

            if (jsonLines)
            {
                for (; taken < finished.size(); ++taken)
                    batch.push_back (finished[taken]);
            }
            else
            {
                for (; printed < total && (skipped[printed] || results[printed]); ++printed)
                    if (! skipped[printed])
                        batch.push_back (printed);
            }

            if (! batch.empty())
                clearProgress();

            lock.unlock();

            for (const auto i : batch)
            {
                if (failed())
                    break;
                emit (i);
                ++written;
            }

            output.flush();
            lock.lock();

            if (failed())
            {
                stop.store (true);
                break;
            }

            if (showProgress && written < toWrite)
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

    if (! failed())
    {
        for (size_t a = 0; a < albums.size(); ++a)
        {
            auto album = albums[a].result();
            album.folder = albumFolders[a];
            album.perFolder = line.recursive;

            switch (line.format)
            {
                case CommandLine::Format::json:  output.write ((elements == 0 ? "\n" : ",\n") + albumJson (album)); break;
                case CommandLine::Format::jsonl: output.write (oneLine (albumJson (album)) + "\n"); break;
                case CommandLine::Format::csv:   output.write (albumCsv (album, line.analysis.meters, reference != nullptr, line.replayGain ? &columns : nullptr)); break;
                case CommandLine::Format::text:  output.write (albumText (album)); break;
            }

            ++elements;
        }
    }

    if (line.format == CommandLine::Format::json)
        output.write (elements > 0 ? "\n]\n" : "]\n");

    output.flush();

    if (output.failed())
    {
        note (err, writeFailure (output.errorNumber()));
        return writeError;
    }

    if (resumeError != 0)
    {
        note (err, "vantrel-analyse: cannot write the results to " + terminalSafe (line.resumeFile) + ": "
                   + std::strerror (resumeError) + "\n");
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

int writeAll (std::FILE* out, std::FILE* err, const std::string& text)
{
    // Checked here, where the failing write's errno is still its own: a text longer than the
    // stream's buffer fails part-way through, and the close would only see the error flag.
    errno = 0;
    if (std::fwrite (text.data(), 1, text.size(), out) != text.size() || std::fflush (out) != 0)
    {
        const auto errorNumber = errno != 0 ? errno : EIO;
        std::fclose (out);
        note (err, writeFailure (errorNumber));
        return writeError;
    }

    return closeResults (out, err, allPassed);
}

} // namespace vt::files
