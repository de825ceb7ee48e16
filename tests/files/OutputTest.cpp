// The command's outputs (JSON, CSV, the readable table) and its targets and exit statuses.

#include "files/Report.h"
#include "support/AnalyseCommand.h"
#include "support/SyntheticReports.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>
#include <sstream>

namespace
{

using namespace vt::test;

std::string programme (const std::string& name, const std::vector<Segment>& segments)
{
    const auto path = scratchFile (name);
    writeWav (path, steppedSine (segments, 48000), 48000, WavSamples::float32);
    return path;
}

// Integrated -23 LUFS with a 3.5 s burst at -14.5 LUFS: on target for EBU R 128, too loud for
// its short-form supplement (max short-term above -18 and max momentary above -15).
const std::vector<Segment> burst { { -26, 40 }, { -14.5, 3.5 } };

TEST (AnalyseTargets, PassFailReasonsAndExitStatus)
{
    const auto plain = programme ("target-23.wav", { { -23, 20 } });
    const auto bursty = programme ("target-burst.wav", burst);

    struct Case
    {
        std::vector<std::string> options;
        std::string file;
        int status;
        const char* reason;  // part of the first fail reason; empty for a pass
    };

    const std::vector<Case> cases {
        { { "--target", "ebu-r128" }, plain, 0, "" },
        { { "--target", "ebu-r128-s1" }, plain, 0, "" },
        { { "--target", "atsc-a85" }, plain, 0, "" },   // -23 is within -24 +/- 2
        { { "--target", "streaming" }, plain, 1, "integrated -23.0 LUFS is outside -14.0 +/- 1.0" },
        { { "--target", "podcast" }, plain, 1, "outside -16.0" },
        { { "--target", "ebu-r128" }, bursty, 0, "" },
        { { "--target", "ebu-r128-s1" }, bursty, 1, "max short-term -14.5 LUFS is above -18.0" },
        { { "--integrated", "-23", "--tolerance", "0.5", "--max-true-peak", "-24" }, plain, 1, "true peak -23.0 dBTP is above -24.0" },
        { { "--target", "streaming", "--integrated", "-23" }, plain, 0, "" },
    };

    for (const auto& c : cases)
    {
        auto args = c.options;
        args.insert (args.end(), { "--json", c.file });
        const auto run = runAnalyse (args);
        const auto text = ::testing::PrintToString (c.options);

        EXPECT_EQ (run.status, c.status) << text << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1) << text;
        EXPECT_EQ ((bool) files[0]["pass"], c.status == 0) << text;

        const auto reasons = files[0]["fail_reasons"];
        if (c.status == 0)
            EXPECT_EQ (reasons.size(), 0) << text;
        else
            EXPECT_TRUE (reasons[0].toString().contains (c.reason)) << text << " " << reasons[0].toString();
    }
}

TEST (AnalyseTargets, AFailingFileAmongPassingOnesExitsWithOne)
{
    const auto plain = programme ("target-mixed-1.wav", { { -23, 10 } });
    const auto loud = programme ("target-mixed-2.wav", { { -10, 10 } });
    EXPECT_EQ (runAnalyse ({ "--target", "ebu-r128", plain, loud, plain }).status, 1);
    EXPECT_EQ (runAnalyse ({ "--target", "ebu-r128", plain, plain }).status, 0);
    EXPECT_EQ (runAnalyse ({ "--target", "ebu-r128", plain, scratchFile ("nothing-here.wav") }).status, 2);
}

std::vector<std::string> splitLine (const std::string& line)
{
    // The files' names here have no commas or quotes, so a plain split reads the fields.
    std::vector<std::string> fields;
    std::stringstream s (line);
    std::string f;
    while (std::getline (s, f, ','))
        fields.push_back (f);
    if (! line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

TEST (AnalyseOutput, CsvHasAHeaderAndOneRowPerFileWithEmptyMissingFigures)
{
    const auto normal = programme ("csv-normal.wav", { { -23, 10 } });
    const auto tiny = programme ("csv-tiny.wav", { { -23, 0.2 } });
    const auto run = runAnalyse ({ "--csv", "--target", "ebu-r128", normal, tiny, scratchFile ("csv-missing.wav") });
    EXPECT_EQ (run.status, 2);

    std::vector<std::vector<std::string>> rows;
    std::stringstream s (run.out);
    for (std::string line; std::getline (s, line);)
    {
        ASSERT_FALSE (line.empty());
        ASSERT_EQ (line.back(), '\r');  // RFC 4180 line ends
        line.pop_back();
        rows.push_back (splitLine (line));
    }

    ASSERT_EQ (rows.size(), 4u);
    const auto& header = rows[0];

    for (const auto& row : rows)
        EXPECT_EQ (row.size(), header.size());

    const auto column = [&] (const char* name) { return (size_t) (std::find (header.begin(), header.end(), name) - header.begin()); };

    EXPECT_NEAR (std::stod (rows[1][column ("integrated_lufs")]), -23.0, 0.1);
    EXPECT_EQ (rows[1][column ("result")], "pass");
    EXPECT_EQ (rows[2][column ("integrated_lufs")], "");
    EXPECT_EQ (rows[2][column ("result")], "fail");
    EXPECT_NE (rows[2][column ("reasons")].find ("400 ms"), std::string::npos);
    EXPECT_EQ (rows[3][column ("result")], "error");
    EXPECT_NE (rows[3][column ("error")].find ("no such file"), std::string::npos);
}

// Numbers are written with a point whatever the user's locale, in every format: a comma-decimal
// locale gives the very bytes the C locale gives.
TEST (AnalyseOutput, NumbersIgnoreTheLocale)
{
    const auto path = programme ("locale.wav", { { -23.04, 5 } });

    for (const auto* format : { "--json", "--csv", "--quiet" })
    {
        const auto german = runAnalyse ({ format, path }, "LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8");
        const auto plain = runAnalyse ({ format, path }, "LC_ALL=C");
        EXPECT_EQ (german.status, 0);
        EXPECT_EQ (german.out, plain.out);
        EXPECT_NE (plain.out.find ("-23.0"), std::string::npos) << plain.out;
    }
}

TEST (AnalyseOutput, ProgressStaysOffStderrWhenItIsNotATerminal)
{
    const auto path = programme ("progress.wav", { { -23, 30 } });
    const auto run = runAnalyse ({ path });
    EXPECT_EQ (run.status, 0);
    EXPECT_TRUE (run.err.empty()) << run.err;
    EXPECT_NE (run.out.find ("progress.wav"), std::string::npos);
}

// On a terminal (util-linux's script gives the command one), stderr carries progress lines
// that are redrawn in place and cleared at the end, and stdout the results alone; --quiet
// silences them. The audio comes through a pipe that stalls for a second halfway, so that the
// file is still running when the progress is drawn.
TEST (AnalyseOutput, ProgressOnATerminalIsClearedAndQuietSilencesIt)
{
    const auto path = programme ("progress-tty.wav", { { -23, 40 } });
    const auto results = scratchFile ("progress-tty.out");
    const auto transcript = scratchFile ("progress-tty.tty");
    const auto script = scratchFile ("progress-tty.sh");

    for (const bool quiet : { false, true })
    {
        std::ofstream (script) << "{ head -c 8000000 " << shellQuoted (path) << "; sleep 1; tail -c +8000001 "
                               << shellQuoted (path) << "; } | " << shellQuoted (VANTREL_ANALYSE)
                               << (quiet ? " -q" : "") << " --csv /dev/stdin >" << shellQuoted (results) << "\n";
        ASSERT_EQ (runCommand ("script", { "-qefc", "sh " + shellQuoted (script), transcript }).status, 0);

        const auto tty = readWhole (transcript);
        const auto out = readWhole (results);
        EXPECT_EQ (out.find ("%"), std::string::npos) << out;
        EXPECT_NE (out.find ("/dev/stdin,-22.99"), std::string::npos) << out;

        if (quiet)
        {
            EXPECT_EQ (tty.find ("/dev/stdin"), std::string::npos) << tty;
        }
        else
        {
            // Through a pipe the length is unknown: seconds done instead of a percentage, then
            // the speed as a multiple of real time.
            EXPECT_NE (tty.find ("s "), std::string::npos) << tty;
            EXPECT_NE (tty.find ("x  /dev/stdin"), std::string::npos) << tty;
            // The last thing written erases the lines drawn.
            const auto clear = tty.rfind ("\033[J");
            ASSERT_NE (clear, std::string::npos) << tty;
            EXPECT_GT (clear, tty.rfind ("/dev/stdin"));
        }
    }
}

// Durations are doubles and keep every digit; the readings, measured as floats, keep the float's
// shortest form. strtod of the text must give back the very double.
TEST (AnalyseOutput, DurationsKeepFullDoublePrecisionAndReadingsTheirFloatForm)
{
    struct Case { std::int64_t samples; double rate; };
    const Case cases[] {
        { 172800001, 48000.0 },     // an hour and a sample: 3600.0000208333...
        { 4233600001, 44100.0 },    // a day and a sample
        { 1, 192000.0 },
        { 123456789, 96000.0 },
    };

    for (const auto& c : cases)
    {
        auto report = fileReport();
        report.samples = c.samples;
        report.seconds = (double) c.samples / c.rate;
        report.stream.sampleRate = c.rate;
        report.integrated = { (double) -23.04f, {} };
        const vt::files::Result result { report, {}, {} };
        SCOPED_TRACE (report.seconds);

        const auto json = vt::files::toJson (result, nullptr);
        const auto after = [&] (const std::string& key)
        {
            const auto at = json.find ("\"" + key + "\": ");
            return at == std::string::npos ? std::string() : json.substr (at + key.size() + 4, json.find_first_of (",\n", at) - at - key.size() - 4);
        };
        EXPECT_EQ (std::strtod (after ("duration_s").c_str(), nullptr), report.seconds) << json;
        EXPECT_EQ (after ("integrated_lufs"), "-23.04");

        const auto header = splitLine (vt::files::csvHeader().substr (0, vt::files::csvHeader().size() - 2));
        const auto row = splitLine (vt::files::toCsv (result, nullptr));
        const auto column = (size_t) (std::find (header.begin(), header.end(), "duration_s") - header.begin());
        ASSERT_LT (column, row.size());
        EXPECT_EQ (std::strtod (row[column].c_str(), nullptr), report.seconds) << row[column];
    }
}

} // namespace
