// Results that cannot be written are a failure of their own: one line on stderr and status 74,
// never a silent 0 nor a death by SIGPIPE.

#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

namespace
{

using namespace vt::test;

constexpr int writeErrorStatus = 74;  // sysexits' EX_IOERR, as the README documents

int linesContaining (const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++n;
    return n;
}

TEST (AnalyseWriteErrors, AFullDiskOrAClosedPipeExitsWith74InEveryFormat)
{
    const auto quiet = scratchFile ("write-quiet.wav");
    const auto loud = scratchFile ("write-loud.wav");
    writeWav (quiet, steppedSine ({ { -23, 2 } }, 48000), 48000, WavSamples::int16);
    writeWav (loud, steppedSine ({ { -8, 2 } }, 48000), 48000, WavSamples::int16);

    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        int statusWhenWritten;  // what the same run gives with its results written
    };

    // The write error comes before the statuses the results would have shown.
    const std::vector<Case> cases {
        { "JSON", { "--json", quiet }, 0 },
        { "CSV", { "--csv", quiet }, 0 },
        { "table", { quiet }, 0 },
        { "a failed target", { "--target", "ebu-r128", quiet, loud }, 1 },
        { "a missing file", { "--json", "-j", "1", scratchFile ("write-missing.wav"), quiet }, 2 },
        { "help", { "--help" }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (runAnalyse (c.args).status, c.statusWhenWritten);

        for (const auto& [to, cause] : { std::pair { Stdout::full, "No space left on device" },
                                         std::pair { Stdout::closedPipe, "Broken pipe" } })
        {
            const auto run = runAnalyse (c.args, {}, to);
            EXPECT_EQ (run.status, writeErrorStatus) << run.err;
            EXPECT_EQ (linesContaining (run.err, "vantrel-analyse: cannot write the results: " + std::string (cause) + "\n"), 1) << run.err;
        }
    }
}

// Error lines on a stderr that cannot be written change nothing: the results are whole, the
// status is the files' own, and a closed pipe is no SIGPIPE.
TEST (AnalyseWriteErrors, AStderrThatCannotBeWrittenChangesNothing)
{
    const auto good = scratchFile ("stderr-good.wav");
    writeWav (good, steppedSine ({ { -23, 2 } }, 48000), 48000, WavSamples::int16);
    const std::vector<std::string> args { "--json", "-j", "1", scratchFile ("stderr-missing.wav"), good };

    for (const auto to : { Stdout::full, Stdout::closedPipe })
    {
        const auto run = runAnalyse (args, {}, Stdout::captured, to);
        EXPECT_EQ (run.status, 2);
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 2) << run.out;
        EXPECT_TRUE (field (files[1], "integrated_lufs").has_value());
    }
}

} // namespace
