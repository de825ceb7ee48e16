// File names are bytes: the command's JSON and CSV stay valid UTF-8 whatever they hold, and the
// table, stderr and the progress lines never hand a name's control characters to the terminal.

#include "support/AnalyseCommand.h"
#include "support/Utf8Check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace
{

using namespace vt::test;

constexpr const char* replacement = "\xef\xbf\xbd";  // U+FFFD

struct NameCase
{
    const char* what;
    std::string name;      // the file's name, as bytes
    std::string inJson;    // the name as JSON and CSV must show it (valid UTF-8)
    std::string inTable;   // the name as the table and stderr must show it (no control character)
    bool invalid;          // not valid UTF-8: the output warns
};

std::string times (int n, const std::string& s)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD (Unicode's recommended practice):
// a truncated three-byte sequence is one, an overlong or surrogate form one per byte, as no
// well-formed sequence starts that way.
const std::vector<NameCase> nameCases {
    { "Latin-1 byte", "caf\xe9.wav", "caf" + times (1, replacement) + ".wav", "caf\\xe9.wav", true },
    { "lone continuation byte", "lone\x80.wav", "lone" + times (1, replacement) + ".wav", "lone\\x80.wav", true },
    { "truncated sequence", "cut\xe2\x82.wav", "cut" + times (1, replacement) + ".wav", "cut\\xe2\\x82.wav", true },
    { "overlong slash", "overlong\xc0\xaf.wav", "overlong" + times (2, replacement) + ".wav", "overlong\\xc0\\xaf.wav", true },
    { "UTF-8 surrogate", "surrogate\xed\xa0\x80.wav", "surrogate" + times (3, replacement) + ".wav", "surrogate\\xed\\xa0\\x80.wav", true },
    { "past U+10FFFF", "big\xf4\x90\x80\x80.wav", "big" + times (4, replacement) + ".wav", "big\\xf4\\x90\\x80\\x80.wav", true },
    { "clear screen", "clear\x1b[2J.wav", "clear\x1b[2J.wav", "clear\\x1b[2J.wav", false },
    { "newline", "two\nlines.wav", "two\nlines.wav", "two\\x0alines.wav", false },
    { "DEL and C1 CSI", "del\x7f\xc2\x9b" "31m.wav", "del\x7f\xc2\x9b" "31m.wav", "del\\x7f\\xc2\\x9b31m.wav", false },
    { "plain UTF-8", "caf\xc3\xa9 \xe2\x99\xaa.wav", "caf\xc3\xa9 \xe2\x99\xaa.wav", "caf\xc3\xa9 \xe2\x99\xaa.wav", false },
};

std::string namedWav (const std::string& folder, const std::string& name)
{
    const auto dir = scratchFolder() / folder;
    std::filesystem::create_directories (dir);
    const auto path = (dir / name).string();
    writeWav (path, steppedSine ({ { -23, 1 } }, 48000), 48000, WavSamples::int16);
    return path;
}

bool warnsOfTheName (const juce::var& file)
{
    for (const auto& w : *file["warnings"].getArray())
        if (w.toString().contains ("not valid UTF-8"))
            return true;
    return false;
}

TEST (AnalyseFileNames, JsonAndCsvAreValidUtf8AndTheTableAndStderrCarryNoControls)
{
    for (const auto& c : nameCases)
    {
        SCOPED_TRACE (c.what);
        const auto folder = (scratchFolder() / "names").string() + "/";
        const auto path = namedWav ("names", c.name);

        const auto json = runAnalyse ({ "--json", path });
        EXPECT_EQ (json.status, 0) << json.err;
        EXPECT_FALSE (hasControlsBesidesNewline (json.out)) << json.out;  // raw controls are not JSON
        const auto jsonValid = firstInvalidUtf8 (json.out) == std::string::npos;
        EXPECT_TRUE (jsonValid) << json.out;

        if (jsonValid)  // JUCE's parser assumes UTF-8
        {
            const auto files = jsonFiles (json.out);
            ASSERT_EQ (files.size(), 1) << json.out;
            EXPECT_EQ (files[0]["file"].toString().toStdString(), folder + c.inJson);
            EXPECT_EQ (warnsOfTheName (files[0]), c.invalid);
        }

        const auto csv = runAnalyse ({ "--csv", path });
        EXPECT_EQ (csv.status, 0) << csv.err;
        EXPECT_EQ (firstInvalidUtf8 (csv.out), std::string::npos) << csv.out;
        EXPECT_NE (csv.out.find (folder + c.inJson), std::string::npos) << csv.out;
        EXPECT_EQ (csv.out.find ("not valid UTF-8") != std::string::npos, c.invalid) << csv.out;

        const auto table = runAnalyse ({ path });
        EXPECT_EQ (table.status, 0) << table.err;
        EXPECT_EQ (firstInvalidUtf8 (table.out), std::string::npos) << table.out;
        EXPECT_FALSE (hasControlsBesidesNewline (table.out)) << table.out;
        EXPECT_NE (table.out.find (folder + c.inTable + "\n"), std::string::npos) << table.out;

        // A file that is not there: its one error line on stderr.
        const auto missing = runAnalyse ({ "--json", path + ".missing" });
        EXPECT_EQ (missing.status, 2);
        EXPECT_EQ (std::count (missing.err.begin(), missing.err.end(), '\n'), 1) << missing.err;
        EXPECT_FALSE (hasControlsBesidesNewline (missing.err)) << missing.err;
        EXPECT_EQ (firstInvalidUtf8 (missing.err), std::string::npos) << missing.err;
        EXPECT_NE (missing.err.find (folder + c.inTable + ".missing: no such file"), std::string::npos) << missing.err;
        EXPECT_EQ (firstInvalidUtf8 (missing.out), std::string::npos) << missing.out;
    }
}

// The report's JSON is the --json object with the history: valid UTF-8 too.
TEST (AnalyseFileNames, TheReportsJsonIsValidUtf8)
{
    const auto path = namedWav ("report-name", "caf\xe9.wav");
    const auto reports = scratchFolder() / "report-name-out";
    const auto run = runAnalyse ({ "--quiet", "--report", reports.string(), path });
    EXPECT_EQ (run.status, 0) << run.err;

    const auto json = readWhole (reports / "caf\xe9.wav.json");
    ASSERT_FALSE (json.empty());
    ASSERT_EQ (firstInvalidUtf8 (json), std::string::npos);  // JUCE's parser assumes UTF-8
    const auto files = jsonFiles (json);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (warnsOfTheName (files[0]));
}

// On a terminal, the progress line shows the name escaped. The audio comes through a FIFO
// named with a clear-screen sequence, stalled for a second so that the progress is drawn.
TEST (AnalyseFileNames, ProgressLinesShowControlsEscaped)
{
    const auto source = namedWav ("progress-name", "source.wav");
    writeWav (source, steppedSine ({ { -23, 40 } }, 48000), 48000, WavSamples::float32);
    const auto fifo = scratchFile ("\x1b[2J\x1b[31mred.wav");
    ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0);
    const auto results = scratchFile ("progress-name.out");
    const auto transcript = scratchFile ("progress-name.tty");
    const auto script = scratchFile ("progress-name.sh");

    std::ofstream (script) << "{ head -c 8000000 " << shellQuoted (source) << "; sleep 1; tail -c +8000001 "
                           << shellQuoted (source) << "; } >" << shellQuoted (fifo) << " &\n"
                           << shellQuoted (VANTREL_ANALYSE) << " --csv " << shellQuoted (fifo) << " >" << shellQuoted (results) << "\n"
                           << "wait\n";
    ASSERT_EQ (runCommand ("script", { "-qefc", "sh " + shellQuoted (script), transcript }).status, 0);

    const auto tty = readWhole (transcript);
    EXPECT_NE (tty.find ("x  "), std::string::npos) << tty;  // a progress line was drawn
    EXPECT_NE (tty.find ("\\x1b[2J\\x1b[31mred.wav"), std::string::npos) << tty;
    EXPECT_EQ (tty.find ("\x1b[2J"), std::string::npos) << tty;
    EXPECT_EQ (tty.find ("\x1b[31m"), std::string::npos) << tty;
    EXPECT_NE (readWhole (results).find (",-23"), std::string::npos);
}

} // namespace
