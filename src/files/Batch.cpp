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
#include <list>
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

    // With --resume, the files measured before, unchanged since, are not measured again (with
    // --write-tags, only those whose tags went in as well). A byte a file stays here whatever
    // the number of files.
    std::optional<ResumeLog> log;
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

            const auto stamp = stampOf (files[i].file);
            const auto* done = stamp ? log->find (files[i].file, *stamp) : nullptr;

            if (done != nullptr && (done->tagged || ! line.writeTags))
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

    // A file measured: its result and what goes with it until it is written.
    struct Finished
    {
        size_t index = 0;
        Result result;
        std::string reportError;         // why the report was not written; empty when it was (or none was asked)
        std::optional<FileStamp> stamp;  // with --resume: the file as measured, or as tagged after
        bool ready = true;               // false while its output waits for its album's values
    };

    // With --album, each file's album: one for all, or with -r one per folder, numbered in the
    // order of their first files. An album is open from its first file measured to its last;
    // then its figures are kept and its loudness bins let go, so that a library of many folders
    // holds the histograms of the few being measured.
    struct OpenAlbum
    {
        Album album;
        size_t remaining = 0;
        std::vector<size_t> waiting;  // its files whose output waits for the album, in completion order
    };

    std::vector<std::string> albumFolders;
    std::vector<size_t> albumSizes;
    std::vector<size_t> albumOf (line.album ? total : 0, 0);
    std::map<size_t, OpenAlbum> openAlbums;
    std::vector<std::optional<AlbumReport>> albumReports;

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

            const auto [it, added] = byFolder.emplace (folder, albumFolders.size());
            if (added)
            {
                albumFolders.push_back (folder);
                albumSizes.push_back (0);
            }
            albumOf[i] = it->second;
            ++albumSizes[it->second];
        }

        albumReports.resize (albumFolders.size());
    }

    // An album's gain goes into its files' lines and tags, which therefore wait for its last
    // file; the album's figures alone need no file to wait.
    const auto albumValuesInFiles = line.album && line.replayGain;

    std::mutex mutex;
    std::condition_variable ready;
    std::list<Finished> arrived;  // measured and not yet taken by the printing, in completion order
    std::mutex reportMutex;  // one report drawn at a time
    std::vector<Running> running (jobs);
    std::atomic<size_t> next { 0 };

    // Whatever a file's analysis or report throws stays with that file: the batch goes on, and
    // every index taken gets its result, which the printing below waits for.
    const auto work = [&] (size_t w)
    {
        for (size_t k; ! stop.load() && (k = next.fetch_add (1)) < count;)
        {
            const auto i = todo[k];
            const auto& file = files[i].file;

            // The node the result goes in is made first: once the file is measured, handing it
            // to the printing cannot fail, and every index taken gets its result. Short of
            // memory even for that, the worker waits for the printing to free some.
            std::list<Finished> slot;
            for (;;)
            {
                try
                {
                    slot.emplace_back();
                    break;
                }
                catch (const std::bad_alloc&)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
                }
            }

            auto& done = slot.front();
            auto& result = done.result;
            done.index = i;

            try
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    running[w] = { file, 0.0, 0.0, Clock::now(), true };
                }

                // Taken before the file is measured, so that a file changed meanwhile is
                // measured again next time.
                if (log)
                    done.stamp = stampOf (file);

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
                // change from row to row. The tags go in once the file is measured and closed,
                // and with --album once its album is.
                try
                {
                    ReplayGainFields fields;
                    const auto measured = result.report.error.empty();
                    if (measured)
                        fields.track = replayGainOf (result.report);
                    fields.hasAlbum = line.album;

                    if (line.writeTags && ! measured)
                        fields.tags = TagOutcome { TagOutcome::skipped, "the file was not analysed" };
                    else if (line.writeTags && ! line.album)
                        fields.tags = writeReplayGainTags (file, fields.track);

                    // The file as tagged is the one a resumed run must find unchanged.
                    if (log && fields.tags && fields.tags->status == TagOutcome::written)
                        done.stamp = stampOf (file);

                    result.replayGain = std::move (fields);
                }
                catch (...)
                {
                    result.replayGain = ReplayGainFields {};
                    result.replayGain->hasAlbum = line.album;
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
                    done.reportError = writeReport (i, result);
                }
                catch (...)
                {
                    keepFailure (done.reportError);
                }

                result.report.history = {};
            }

            const std::lock_guard<std::mutex> lock (mutex);
            running[w].busy = false;
            arrived.splice (arrived.end(), slot);
            ready.notify_one();
        }
    };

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
    size_t received = 0;  // the files measured that the printing has taken
    size_t elements = 0;  // written to the output
    const auto jsonLines = line.format == CommandLine::Format::jsonl;

    const auto failed = [&] { return output.failed() || resumeError != 0; };

    ReplayGainFields columns;  // the ReplayGain columns every CSV row has
    columns.hasAlbum = line.album;
    if (line.writeTags)
        columns.tags = TagOutcome {};

    if (line.format == CommandLine::Format::json)
        output.write ("[");
    else if (line.format == CommandLine::Format::csv)
        output.write (csvHeader (line.analysis.meters, reference != nullptr, line.replayGain ? &columns : nullptr));
    else if (! jsonLines)
        output.write (textHeader());

    // Writes a result wherever it goes. Called without the lock: once a result is taken from
    // the workers, none of them touches it again.
    const auto emit = [&] (const Finished& done)
    {
        const auto& result = done.result;
        const auto i = done.index;

        if (! result.report.error.empty())
        {
            anyError = true;
            note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": " + terminalSafe (result.report.error) + "\n");
        }
        else if (result.verdict && ! result.verdict->pass)
        {
            anyFailed = true;
        }

        if (! done.reportError.empty())
        {
            anyError = true;
            note (err, "vantrel-analyse: " + terminalSafe (result.report.file) + ": report not written: "
                       + terminalSafe (done.reportError) + "\n");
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
            resumeError = log->append (jsonLine (object, files[i].index, done.stamp));
    };

    // A folder that could not be walked, as a result.
    const auto walkFailure = [&] (size_t i)
    {
        Finished done;
        done.index = i;
        done.result.report.file = files[i].file;
        done.result.report.error = files[i].error;
        return done;
    };

    // The files measured and not yet written, by index: in argument order those that run ahead
    // of the first still running, and with an album's values in the lines those of the albums
    // not yet complete; nothing else stays, so that memory does not grow with the files.
    std::map<size_t, Finished> pending;

    // Once an album's last file is measured: its figures, its gain into each waiting file (and
    // with --write-tags into the file itself), and those files are ready to be written.
    const auto completeAlbum = [&] (size_t a, std::vector<size_t>& nowReady)
    {
        auto node = openAlbums.extract (a);
        auto& open = node.mapped();
        auto album = open.album.result();
        album.folder = albumFolders[a];
        album.perFolder = line.recursive;
        const auto gain = replayGainOf (album.integrated, album.truePeak);

        for (const auto m : open.waiting)
        {
            auto& done = pending.at (m);
            auto& rg = *done.result.replayGain;
            rg.album = gain;

            if (line.writeTags && ! rg.tags)
            {
                rg.tags = writeReplayGainTags (files[m].file, rg.track, gain);
                if (log && rg.tags->status == TagOutcome::written)
                    done.stamp = stampOf (files[m].file);
            }

            done.ready = true;
            nowReady.push_back (m);
        }

        albumReports[a] = std::move (album);
    };

    // Takes the results that came, in completion order: into their albums, and into `pending`;
    // nowReady gets those that may be written, in the order they became so.
    const auto take = [&] (std::list<Finished>& batch, std::vector<size_t>& nowReady)
    {
        for (auto& done : batch)
        {
            const auto i = done.index;
            auto& placed = pending.emplace (i, std::move (done)).first->second;

            if (! line.album)
            {
                nowReady.push_back (i);
                continue;
            }

            const auto a = albumOf[i];
            auto [open, opened] = openAlbums.try_emplace (a);
            if (opened)
                open->second.remaining = albumSizes[a];

            open->second.album.add (placed.result.report);
            placed.result.report.bins = {};  // the album holds them now

            placed.ready = ! albumValuesInFiles || ! placed.result.replayGain;
            if (placed.ready)
                nowReady.push_back (i);
            else
                open->second.waiting.push_back (i);

            if (--open->second.remaining == 0)
                completeAlbum (a, nowReady);
        }
    };

    // Writes what may be written: JSON Lines as the files became ready, the other formats in
    // argument order up to the first file still running or waiting for its album.
    const auto writeReady = [&] (const std::vector<size_t>& nowReady)
    {
        if (jsonLines)
        {
            for (const auto i : nowReady)
            {
                if (failed())
                    return;
                const auto it = pending.find (i);
                emit (it->second);
                pending.erase (it);
            }
            return;
        }

        while (printed < total && ! failed())
        {
            if (skipped[printed])
            {
                ++printed;
                continue;
            }

            if (! files[printed].error.empty())
            {
                emit (walkFailure (printed++));
                continue;
            }

            const auto it = pending.find (printed);
            if (it == pending.end() || ! it->second.ready)
                return;

            emit (it->second);
            pending.erase (it);
            ++printed;
        }
    };

    // JSON Lines begin with the folders that could not be walked: those results came first.
    if (jsonLines)
        for (size_t i = 0; i < total && ! failed(); ++i)
            if (! files[i].error.empty())
                emit (walkFailure (i));

    {
        std::unique_lock<std::mutex> lock (mutex);

        for (;;)
        {
            if (arrived.empty() && received < count)
                ready.wait_for (lock, std::chrono::milliseconds (200));

            // The results that came are taken here and written with the lock released: the
            // workers' progress waits for no write, no tag, nor for the resume file's sync.
            std::list<Finished> batch;
            batch.splice (batch.end(), arrived);
            received += batch.size();

            if (! batch.empty())
                clearProgress();

            lock.unlock();

            std::vector<size_t> nowReady;
            take (batch, nowReady);
            writeReady (nowReady);

            output.flush();
            lock.lock();

            if (failed())
            {
                stop.store (true);
                break;
            }

            if (received == count)
                break;

            if (showProgress)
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
        for (const auto& album : albumReports)
        {
            if (! album)
                continue;

            const auto gain = replayGainOf (album->integrated, album->truePeak);
            auto albumColumns = columns;
            albumColumns.album = gain;
            const auto* albumGain = line.replayGain ? &gain : nullptr;

            switch (line.format)
            {
                case CommandLine::Format::json:  output.write ((elements == 0 ? "\n" : ",\n") + albumJson (*album, albumGain)); break;
                case CommandLine::Format::jsonl: output.write (oneLine (albumJson (*album, albumGain)) + "\n"); break;
                case CommandLine::Format::csv:   output.write (albumCsv (*album, line.analysis.meters, reference != nullptr, line.replayGain ? &albumColumns : nullptr)); break;
                case CommandLine::Format::text:  output.write (albumText (*album, albumGain)); break;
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
