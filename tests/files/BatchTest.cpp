// The batch's workers: as many as can be started, and whatever one of them throws stays with
// the file in hand while the batch goes on.

#include "files/Batch.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <system_error>

namespace
{

using namespace vt::test;
namespace files = vt::files;

// What one in-process batch run leaves behind: its exit status and the full text of its two output
// streams.
struct BatchRun
{
    int status;
    std::string out, err;
};

// Returns everything written to a stream, from its start. The stream stays open and still belongs
// to the caller.
std::string contents (std::FILE* f)
{
    std::fflush (f);
    std::rewind (f);
    std::string text;
    char buffer[4096];
    // fread returns 0 at the end or on an error, which ends the loop. Appending by count keeps
    // zero bytes in the text.
    for (size_t n; (n = std::fread (buffer, 1, sizeof buffer, f)) > 0;)
        text.append (buffer, n);
    return text;
}

// Calls the batch function directly instead of starting the command, so a test can pass in its own
// report writer and thread starter. Temporary files stand in for stdout and stderr, and close
// themselves on return.
BatchRun runBatch (const std::vector<std::string>& args, const files::ReportWriter& writer, const files::ThreadStarter& starter)
{
    const std::unique_ptr<std::FILE, int (*) (std::FILE*)> out (std::tmpfile(), std::fclose), err (std::tmpfile(), std::fclose);
    const auto status = files::runBatch (files::parseCommandLine (args), out.get(), err.get(), false, writer, starter);
    return { status, contents (out.get()), contents (err.get()) };
}

// A thread starter that starts `allowed` threads, then fails as pthread_create does at the
// process's limit.
files::ThreadStarter threadsUpTo (int allowed)
{
    // std::function may copy the lambda, so the count is held through a shared pointer and every
    // copy draws on the same allowance. It is a plain int without a lock, so starts must come from
    // one thread at a time.
    auto started = std::make_shared<int> (0);
    return [allowed, started] (std::function<void()> f)
    {
        // The count never goes down, so this limits threads started in total, not threads alive at
        // once. With 0 allowed, the first call throws.
        if (*started >= allowed)
            throw std::system_error (EAGAIN, std::generic_category(), "thread limit");
        ++*started;
        return std::thread (std::move (f));
    };
}

TEST (AnalyseBatch, ThreadsThatCannotStartAndReportsThatThrowLeaveTheBatchWhole)
{
    std::vector<std::string> paths;
    // Peaks of -20, -21, -22 and -23 dBFS, so a result attached to the wrong file shows in its
    // level.
    for (int i = 0; i < 4; ++i)
    {
        paths.push_back (scratchFile ("batch-workers-" + std::to_string (i) + ".wav"));
        writeWav (paths.back(), steppedSine ({ { -20.0 - i, 2 } }, 44100), 44100, WavSamples::int16);
    }

    enum class Throw { nothing, badAlloc, runtimeError, notAnException };

    struct Case
    {
        const char* what;
        int threads;     // how many the starter allows
        Throw thrown;    // by the report writer, for the file with index 1
        const char* message;
    };

    const Case cases[] {
        { "every thread", 100, Throw::nothing, "" },
        { "one thread", 1, Throw::nothing, "" },
        { "no thread: the calling thread", 0, Throw::nothing, "" },
        { "report out of memory", 100, Throw::badAlloc, "report not written: out of memory" },
        { "report fails", 2, Throw::runtimeError, "report not written: picture too large" },
        { "report throws a number", 0, Throw::notAnException, "report not written: unexpected failure" },
    };

    std::string firstOut;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::mutex mutex;
        std::set<size_t> reported;

        // May run on several workers at once, so the shared set is filled under the lock. The
        // empty string returned means the report was written.
        const auto writer = [&] (size_t index, const files::Result& result) -> std::string
        {
            EXPECT_FALSE (result.report.history.momentary.empty());
            // Throws before the insert below, so a failing case records three indices instead of
            // four.
            if (index == 1)
            {
                switch (c.thrown)
                {
                    case Throw::nothing:        break;
                    case Throw::badAlloc:       throw std::bad_alloc();
                    case Throw::runtimeError:   throw std::runtime_error ("picture too large");
                    // An int does not derive from std::exception, so only a catch-all handler
                    // stops it.
                    case Throw::notAnException: throw 42;
                }
            }
            const std::lock_guard<std::mutex> lock (mutex);
            reported.insert (index);
            return {};
        };

        // Four jobs are requested in every case; only the starter's allowance changes how many
        // run.
        std::vector<std::string> args { "--json", "-j", "4", "--report", scratchFile ("batch-reports") };
        args.insert (args.end(), paths.begin(), paths.end());
        const auto run = runBatch (args, writer, threadsUpTo (c.threads));

        const auto failing = c.thrown != Throw::nothing;
        // A failed report alone changes the exit status, although the file itself was measured.
        EXPECT_EQ (run.status, failing ? files::someNotAnalysed : files::allPassed) << run.err;
        EXPECT_EQ (reported.size(), failing ? 3u : 4u);

        // Every file measured and printed in order, whatever ran them.
        const auto parsed = jsonFiles (run.out);
        ASSERT_EQ (parsed.size(), 4) << run.out;
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (parsed[i]["file"].toString().toStdString(), paths[(size_t) i]);
            EXPECT_NEAR (*field (parsed[i], "true_peak_dbtp"), -20.0 - i, 0.1);
        }

        // The first case sets the reference. Later ones must match it byte for byte, including
        // those whose report throws, so a lost report leaves the JSON unchanged.
        if (firstOut.empty())
            firstOut = run.out;
        EXPECT_EQ (run.out, firstOut);

        if (failing)
            EXPECT_NE (run.err.find (paths[1] + ": " + c.message + "\n"), std::string::npos) << run.err;
        // With no thread started the calling thread does the work, so 0 allowed is announced as "1
        // of 4" and 2 allowed as "2 of 4".
        if (c.threads < 4)
            EXPECT_NE (run.err.find (std::to_string (std::max (1, c.threads)) + " of 4 jobs run at once"), std::string::npos) << run.err;
        if (! failing && c.threads >= 4)
            EXPECT_EQ (run.err, "");
    }
}


// Albums whose files finish in any order: with every number of workers, each file's album
// values are its folder's, JSON is the same byte for byte, and JSON Lines hold the same lines.
TEST (AnalyseBatch, AlbumValuesReachEveryFileWhateverTheWorkers)
{
    const auto root = scratchFolder() / "batch-albums";
    // The folder is searched recursively, so a file left from an earlier run would join an album
    // and change its values.
    std::filesystem::remove_all (root);
    const std::vector<std::pair<std::string, double>> tracks {
        { "a/1.wav", -30.0 }, { "a/2.wav", -24.0 }, { "a/3.wav", -27.0 }, { "b/1.wav", -12.0 }, { "b/2.wav", -15.0 },
    };
    for (const auto& [name, level] : tracks)
    {
        std::filesystem::create_directories ((root / name).parent_path());
        writeWav ((root / name).string(), steppedSine ({ { level, 1.0 + 0.5 * (double) name.size() } }, 44100), 44100, WavSamples::int16);
    }

    std::string firstJson;
    // Lines may come in any order, so they are compared as a sorted collection; a multiset also
    // notices a line printed twice.
    std::multiset<std::string> firstLines;

    for (const auto threads : { 0, 1, 2, 100 })
    {
        SCOPED_TRACE (threads);
        const auto json = runBatch ({ "--json", "-j", "4", "-r", "--album", "--replaygain", root.string() }, {}, threadsUpTo (threads));
        ASSERT_EQ (json.status, files::allPassed) << json.err;
        const auto parsed = jsonFiles (json.out);
        // Five files, then one element for each of the two albums: seven in all.
        ASSERT_EQ (parsed.size(), (int) tracks.size() + 2) << json.out;

        for (size_t k = 0; k < tracks.size(); ++k)
        {
            const auto& file = parsed[(int) k];
            EXPECT_EQ (file["file"].toString().toStdString(), (root / tracks[k].first).string());
            // Albums follow the files in folder order: a's is element 5, b's element 6.
            const auto& album = parsed[(int) tracks.size() + (tracks[k].first[0] == 'a' ? 0 : 1)]["album"];
            // Compared exactly, since a file must carry its album's own figure and not one worked
            // out separately.
            EXPECT_EQ (*field (file, "replaygain_album_gain_db"), *field (album, "replaygain_album_gain_db"));
            EXPECT_EQ (*field (file, "replaygain_album_peak"), *field (album, "replaygain_album_peak"));
        }

        // Album b's loudest file is at -12 dB peak, album a's at -24 dB.
        EXPECT_NEAR (20.0 * std::log10 (*field (parsed[(int) tracks.size()]["album"], "replaygain_album_peak")), -24.0, 0.1);
        EXPECT_NEAR (20.0 * std::log10 (*field (parsed[(int) tracks.size() + 1]["album"], "replaygain_album_peak")), -12.0, 0.1);

        if (firstJson.empty())
            firstJson = json.out;
        EXPECT_EQ (json.out, firstJson);

        const auto jsonl = runBatch ({ "--jsonl", "-j", "4", "-r", "--album", "--replaygain", root.string() }, {}, threadsUpTo (threads));
        ASSERT_EQ (jsonl.status, files::allPassed) << jsonl.err;
        std::multiset<std::string> lines;
        // Cuts the output at each newline; text after the last newline would not be counted.
        for (size_t start = 0, end; (end = jsonl.out.find ('\n', start)) != std::string::npos; start = end + 1)
            lines.insert (jsonl.out.substr (start, end - start));
        EXPECT_EQ (lines.size(), tracks.size() + 2);
        if (firstLines.empty())
            firstLines = lines;
        EXPECT_EQ (lines, firstLines);
    }
}

} // namespace
