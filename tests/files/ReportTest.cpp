// Loudness reports: the file's history, the report picture probed where its layout puts things,
// the JSON and CSV read back, writes that fail leaving nothing behind, and --report.

#include "files/Decoder.h"
#include "support/AnalyseCommand.h"
#include "report/LoudnessReport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{

using namespace vt;
using namespace vt::test;
namespace fs = std::filesystem;

bool isTealish (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40; }
bool isAmberish (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getBlue() + 80 && c.getGreen() > c.getBlue() + 30; }

// 10 s at -20 LUFS, then 10 s at -32 LUFS (a stereo 1 kHz sine reads its peak level in LUFS).
const std::vector<Segment> twoLevels { { -20, 10 }, { -32, 10 } };

std::string twoLevelFile()
{
    static const auto path = [] { const auto p = scratchFile ("report-two-levels.wav"); writeWav (p, steppedSine (twoLevels, 48000), 48000); return p; }();
    return path;
}

report::ReportContent contentFor (const std::string& path)
{
    files::AnalysisOptions options;
    options.keepHistory = true;
    report::ReportContent content;
    content.title = fs::path (path).filename().string();
    content.date = juce::Time (2026, 0, 2, 3, 4);
    content.result.report = files::analyseFile (path, options);
    content.target = files::targetNamed ("ebu-r128");
    content.result.verdict = files::check (*content.target, content.result.report);
    return content;
}

// The teal rows of one pixel column inside [top, bottom).
std::vector<int> tealRows (const juce::Image& image, int x, int top, int bottom)
{
    std::vector<int> rows;
    for (int y = top; y < bottom; ++y)
        if (isTealish (image.getPixelAt (x, y)))
            rows.push_back (y);
    return rows;
}

bool anyTealNear (const juce::Image& image, int x, double y, int top, int bottom)
{
    for (const auto row : tealRows (image, x, top, bottom))
        if (std::abs (row - y) <= 3.0)
            return true;
    return false;
}

} // namespace

TEST (FileHistory, OneEntryPer100msWithTheLevelsOfTheFile)
{
    const auto content = contentFor (twoLevelFile());
    const auto& h = content.result.report.history;

    ASSERT_EQ (h.momentary.size(), 200u);   // 20 s
    ASSERT_EQ (h.shortTerm.size(), 200u);
    EXPECT_FALSE (h.truncated);

    // Entry k is measured at (k + 1) / 10 s: momentary needs 0.4 s, short-term 3 s.
    EXPECT_FALSE (std::isfinite (h.momentary[2]));
    EXPECT_NEAR (h.momentary[3], -20.0, 0.1);
    EXPECT_FALSE (std::isfinite (h.shortTerm[28]));
    EXPECT_NEAR (h.shortTerm[29], -20.0, 0.1);
    EXPECT_NEAR (h.momentary[99], -20.0, 0.1);    // 10.0 s: the window still all loud
    EXPECT_NEAR (h.momentary[103], -32.0, 0.1);   // 10.4 s: all quiet
    EXPECT_NEAR (h.shortTerm[199], -32.0, 0.1);

    files::AnalysisOptions plain;   // no history unless asked for
    EXPECT_TRUE (files::analyseFile (twoLevelFile(), plain).history.momentary.empty());
}

// The plot sits at x 64 .. W - 420, y 108 .. H - 44: 24 px margins, a 72 px header and 12 px
// under it, the 380 px figures column and 16 px before it, 40 px of labels at the left and 20
// px of time labels below. The EBU +9 scale around -23 LUFS spans -14 (top) to -41 (bottom).
TEST (ReportPicture, TargetLineAndHistoryLandWhereTheLayoutPutsThem)
{
    const auto content = contentFor (twoLevelFile());

    for (const auto& [width, height] : { std::pair { 1600, 1000 }, std::pair { 900, 560 } })
    {
        SCOPED_TRACE (std::to_string (width) + "x" + std::to_string (height));
        const auto image = report::renderReportPicture (content, width, height);
        ASSERT_EQ (image.getWidth(), width);
        ASSERT_EQ (image.getHeight(), height);

        const int left = 64, top = 108, right = width - 420, bottom = height - 44;
        const auto w = right - left, h = bottom - top;
        const auto yOf = [&] (double lufs) { return top + h * (-14.0 - lufs) / 27.0; };
        const auto xOf = [&] (double seconds) { return left + w * seconds / 20.0; };

        // The target line at -23 LUFS, in a stretch the traces never cross.
        const auto lineY = (int) std::floor (yOf (-23.0));
        for (const auto x : { (int) xOf (5.0), (int) xOf (15.0) })
        {
            EXPECT_TRUE (isAmberish (image.getPixelAt (x, lineY))) << x;
            EXPECT_FALSE (isAmberish (image.getPixelAt (x, lineY - 8))) << x;
        }

        // The loud half at -20, the quiet half at -32, the history's end at the plot's right edge.
        EXPECT_TRUE (anyTealNear (image, (int) xOf (6.0), yOf (-20.0), top, bottom));
        EXPECT_TRUE (anyTealNear (image, (int) xOf (16.0), yOf (-32.0), top, bottom));
        EXPECT_TRUE (anyTealNear (image, right - 2, yOf (-32.0), top, bottom));
        EXPECT_FALSE (anyTealNear (image, (int) xOf (16.0), yOf (-20.0), top, bottom));

        // Nothing before the first momentary value at 0.4 s.
        for (int x = left + 2; x < (int) xOf (0.3); ++x)
            EXPECT_TRUE (tealRows (image, x, top + 2, bottom - 2).empty()) << x;
    }

    // Without a target: no line, no band, no verdict, the same history around -23 LUFS.
    auto untargeted = content;
    untargeted.target.reset();
    untargeted.result.verdict.reset();
    const auto image = report::renderReportPicture (untargeted, 1600, 1000);
    const int top = 108, h = 1000 - 44 - top, left = 64, w = 1600 - 420 - left;
    int amber = 0;
    for (int y = top + 2; y < top + h - 2; ++y)
        for (int x = left + 2; x < left + w - 2; ++x)
            amber += isAmberish (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_EQ (amber, 0);
    EXPECT_TRUE (anyTealNear (image, left + w * 6 / 20, top + h * 6.0 / 27.0, top, top + h));
}

// A master louder than the +9 scale's top (-14 LUFS around -23) is drawn on the +18 scale,
// -5 (top) to -59 LUFS (bottom), instead of being cut off flat along the plot's top edge.
TEST (ReportPicture, AHistoryAboveTheScalesTopIsDrawnOnTheWideScale)
{
    static const std::vector<Segment> loudThenQuiet { { -10, 10 }, { -32, 10 } };
    const auto path = scratchFile ("report-loud.wav");
    writeWav (path, steppedSine (loudThenQuiet, 48000), 48000);
    const auto content = contentFor (path);
    ASSERT_EQ (content.scale, LoudnessScale::plus9);

    const auto image = report::renderReportPicture (content, 1600, 1000);
    const int left = 64, top = 108, right = 1600 - 420, bottom = 1000 - 44;
    const auto yOf = [&] (double lufs) { return top + (bottom - top) * (-5.0 - lufs) / 54.0; };
    const auto xOf = [&] (double seconds) { return (int) (left + (right - left) * seconds / 20.0); };

    EXPECT_TRUE (anyTealNear (image, xOf (6.0), yOf (-10.0), top, bottom));
    EXPECT_TRUE (anyTealNear (image, xOf (16.0), yOf (-32.0), top, bottom));
    EXPECT_FALSE (anyTealNear (image, xOf (6.0), top + 1, top, bottom));   // not pinned to the top
    EXPECT_FALSE (anyTealNear (image, xOf (16.0), top + (bottom - top) * 18.0 / 27.0, top, bottom));   // not the +9 scale
}

// With a reference, the plot's lower part shows the spectrum difference: a bar per band from the
// zero line, up for more than the reference, down for less, on a +-12 dB scale; the history
// above it carries the reference's short-term loudness in its own colour.
TEST (ReportPicture, AReferenceAddsItsHistoryAndTheSpectrumDifference)
{
    auto content = contentFor (twoLevelFile());
    auto reference = std::make_shared<files::FileReport> (content.result.report);
    reference->file = "/music/reference.wav";
    for (auto& lufs : reference->history.shortTerm)
        lufs -= 6.0f;                                 // -26, then -38 LUFS

    files::Comparison comparison;
    comparison.reference = reference;
    comparison.matchGain = { 6.0, {} };
    comparison.spectrumDifference[17] = 6.0;          // 1 kHz: 6 dB more than the reference
    comparison.spectrumDifference[0] = -12.0;         // 20 Hz: 12 dB less
    content.result.comparison = comparison;

    const auto plain = report::ReportLayout::forSize (1600, 1000);
    const auto layout = report::ReportLayout::forSize (1600, 1000, true);
    EXPECT_TRUE (plain.difference.isEmpty());
    EXPECT_EQ (layout.plot.getY(), plain.plot.getY());
    EXPECT_EQ (layout.difference.getBottom(), plain.plot.getBottom());
    EXPECT_LT (layout.plot.getBottom(), layout.difference.getY());

    const auto image = report::renderReportPicture (content, 1600, 1000);
    const auto bars = layout.differenceArea();
    const auto zero = bars.getCentreY();
    int tealTop = bars.getBottom(), amberBottom = bars.getY(), tealX = -1, amberX = -1;

    for (int y = bars.getY() + 2; y < bars.getBottom() - 1; ++y)
        for (int x = bars.getX() + 2; x < bars.getRight() - 2; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (isTealish (c)) { tealTop = std::min (tealTop, y); tealX = x; EXPECT_LE (y, zero + 1); }
            if (isAmberish (c)) { amberBottom = std::max (amberBottom, y); amberX = x; EXPECT_GE (y, zero - 1); }
        }

    EXPECT_NEAR (tealTop, zero - bars.getHeight() / 4.0, 2.0);        // +6 of 12
    EXPECT_NEAR (amberBottom, zero + bars.getHeight() / 2.0, 2.0);    // -12: the scale's foot
    EXPECT_GT (tealX, bars.getCentreX());                             // 1 kHz right of the middle
    EXPECT_LT (amberX, bars.getX() + bars.getWidth() / 10);           // 20 Hz at the left

    // The reference's short-term trace: violet at -26 LUFS in its loud half, as the file is teal at -20.
    const auto area = layout.plotArea();
    const auto yOf = [&] (double lufs) { return area.getY() + area.getHeight() * (-14.0 - lufs) / 27.0; };
    const auto isViolet = [] (juce::Colour c) { return c.getBlue() > c.getGreen() + 40 && c.getRed() > c.getGreen() + 10; };
    const auto x = area.getX() + area.getWidth() * 6 / 20;
    bool violet = false;
    for (int y = (int) yOf (-26.0) - 3; y <= (int) yOf (-26.0) + 3; ++y)
        violet = violet || isViolet (image.getPixelAt (x, y));
    EXPECT_TRUE (violet);
}

TEST (ReportFiles, JsonAndCsvReadBackToTheFiguresAndTheHistory)
{
    const auto content = contentFor (twoLevelFile());
    const auto& r = content.result.report;

    const auto files = jsonFiles (report::reportJson (content));
    ASSERT_EQ (files.size(), 1);
    const auto& object = files.getReference (0);
    EXPECT_FLOAT_EQ ((float) *field (object, "integrated_lufs"), (float) *r.integrated.value);
    EXPECT_FLOAT_EQ ((float) *field (object, "loudness_range_lu"), (float) *r.loudnessRange.value);
    EXPECT_FLOAT_EQ ((float) *field (object, "true_peak_dbtp"), (float) *r.truePeak.value);
    EXPECT_DOUBLE_EQ (*field (object, "duration_s"), 20.0);

    const auto history = object["history"];
    ASSERT_TRUE (history.isObject());
    const auto* times = history["time_s"].getArray();
    const auto* momentary = history["momentary_lufs"].getArray();
    const auto* shortTerm = history["short_term_lufs"].getArray();
    ASSERT_TRUE (times != nullptr && momentary != nullptr && shortTerm != nullptr);
    ASSERT_EQ (times->size(), 200);
    ASSERT_EQ (momentary->size(), 200);
    ASSERT_EQ (shortTerm->size(), 200);
    EXPECT_DOUBLE_EQ ((double) (*times)[0], 0.1);
    EXPECT_DOUBLE_EQ ((double) (*times)[199], 20.0);
    EXPECT_TRUE ((*momentary)[2].isVoid());          // null: no momentary value before 0.4 s
    EXPECT_NEAR ((double) (*momentary)[3], -20.0, 0.1);
    EXPECT_NEAR ((double) (*shortTerm)[199], -32.0, 0.1);

    // One row per 100 ms after the header: time, momentary, short-term.
    std::istringstream csv (report::reportCsv (r.history));
    std::string row;
    std::getline (csv, row);
    EXPECT_EQ (row, "time_s,momentary_lufs,short_term_lufs\r");
    int rows = 0;
    while (std::getline (csv, row))
    {
        ++rows;
        const auto time = std::stod (row.substr (0, row.find (',')));
        EXPECT_NEAR (time, rows * 0.1, 1e-9) << row;
        if (rows == 1)
            EXPECT_EQ (row, "0.1,,\r");
        if (rows == 200)
            EXPECT_NEAR (std::stod (row.substr (row.rfind (',') + 1)), -32.0, 0.1) << row;
    }
    EXPECT_EQ (rows, 200);
}

// Writes that cannot succeed, even as root (who may write into a read-only folder): a folder
// whose parent is a regular file, and a folder standing where the last of the three files
// goes. Each reports the path and leaves no file, final or temporary.
TEST (ReportFiles, AFailedWriteReportsTheErrorAndLeavesNothing)
{
    const auto content = contentFor (twoLevelFile());
    const auto base = scratchFolder() / "report-failures";
    fs::create_directories (base);

    const auto notAFolder = base / "plain-file";
    std::ofstream (notAFolder) << "x";
    const auto error = report::writeReport (content, (notAFolder / "reports").string(), "take");
    EXPECT_NE (error.find ((notAFolder / "reports" / "take").string()), std::string::npos) << error;

    const auto blocked = base / "blocked";
    fs::create_directories (blocked / "take.csv" / "inside");
    const auto blockedError = report::writeReport (content, blocked.string(), "take");
    EXPECT_NE (blockedError.find ("take.csv"), std::string::npos) << blockedError;

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator (blocked))
        left.push_back (entry.path().filename().string());
    EXPECT_EQ (left, std::vector<std::string> { "take.csv" }) << "only the folder that was in the way";

    const auto fine = base / "fine";
    fs::create_directories (fine);
    EXPECT_EQ (report::writeReport (content, fine.string(), "take", 800, 500), "");
    for (const auto* extension : { ".png", ".json", ".csv" })
        EXPECT_TRUE (fs::is_regular_file (fine / (std::string ("take") + extension))) << extension;
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (juce::File ((fine / "take.png").string())).getWidth(), 800);
}

// What a folder holds: every entry's name and bytes.
using FolderBytes = std::map<std::string, std::string>;

FolderBytes folderBytes (const fs::path& folder)
{
    FolderBytes held;
    for (const auto& entry : fs::directory_iterator (folder))
        held[entry.path().filename().string()] = readWhole (entry.path());
    return held;
}

// Two reports that differ in every file: another title and target in the picture and the
// JSON, another history in the CSV. Small pictures, as the tests write many.
std::pair<report::ReportContent, report::ReportContent> oldAndNew()
{
    static const auto content = contentFor (twoLevelFile());
    auto changed = content;
    changed.title = "second take";
    changed.target = files::targetNamed ("streaming");
    changed.result.verdict = files::check (*changed.target, changed.result.report);
    changed.result.report.history.momentary.resize (150);
    changed.result.report.history.shortTerm.resize (150);
    return { content, changed };
}

// The report's three files as written into a folder of their own.
FolderBytes reportBytes (const report::ReportContent& content, const std::string& name, const fs::path& scratch)
{
    fs::remove_all (scratch);
    fs::create_directories (scratch);
    EXPECT_EQ (report::writeReport (content, scratch.string(), name, 400, 250), "");
    return folderBytes (scratch);
}

// Every step of a write failing in turn (with an error, then with an exception such as running
// out of memory): the writer says why in one line, and the folder holds the old report as it
// was, to the byte, or nothing where there was none; never a temporary or a backup file. The
// first step that is not reached is the write that succeeds, with the new report whole.
TEST (ReportFiles, AWriteFailingAtAnyStepLeavesTheOldReportWhole)
{
    const auto [before, after] = oldAndNew();
    const auto base = scratchFolder() / "report-steps";
    const auto oldBytes = reportBytes (before, "take", base / "old");
    const auto newBytes = reportBytes (after, "take", base / "new");
    ASSERT_EQ (oldBytes.size(), 3u);

    for (const auto hadOld : { true, false })
        for (const auto throwing : { false, true })
        {
            SCOPED_TRACE (std::string (hadOld ? "over an old report" : "into an empty folder") + (throwing ? ", throwing" : ", failing"));
            const auto folder = base / "target";
            fs::remove_all (folder);
            fs::create_directories (folder);
            if (hadOld)
                ASSERT_EQ (report::writeReport (before, folder.string(), "take", 400, 250), "");

            int step = 1;
            for (; step < 100; ++step)
            {
                report::injectReportWriteFailure (step, throwing);
                const auto error = report::writeReport (after, folder.string(), "take", 400, 250);
                report::injectReportWriteFailure (0);

                if (error.empty())
                    break;

                EXPECT_EQ (error.find ('\n'), std::string::npos) << error;
                EXPECT_EQ (folderBytes (folder), hadOld ? oldBytes : FolderBytes {}) << "step " << step << ": " << error;
            }

            EXPECT_EQ (folderBytes (folder), newBytes);
            // The folder opened; three files made, created, synced and closed; three old
            // files looked for (and kept); three renames; the folder synced: every one failed.
            EXPECT_GE (step, (hadOld ? 23 : 20) + 1);
        }
}

// Two writers of one name into one folder at once, each many times: neither fails nor breaks
// the other, and what is left is one complete report, all three files from one writer.
TEST (ReportFiles, TwoWritersOfOneNameLeaveOneCompleteReport)
{
    const auto [first, second] = oldAndNew();
    const auto base = scratchFolder() / "report-writers";
    const auto firstBytes = reportBytes (first, "take", base / "first");
    const auto secondBytes = reportBytes (second, "take", base / "second");
    const auto folder = base / "shared";
    fs::remove_all (folder);
    fs::create_directories (folder);

    std::atomic<int> failures { 0 };
    const auto writer = [&] (const report::ReportContent& content)
    {
        for (int k = 0; k < 12; ++k)
            if (! report::writeReport (content, folder.string(), "take", 400, 250).empty())
                ++failures;
    };

    std::thread a (writer, std::cref (first)), b (writer, std::cref (second));
    a.join();
    b.join();

    EXPECT_EQ (failures.load(), 0);
    const auto left = folderBytes (folder);
    EXPECT_TRUE (left == firstBytes || left == secondBytes) << left.size() << " files";
}

// The longest name whose three files fit a folder's 255-byte names (250 + ".json") is written,
// over an old report of that name; one byte more fails with the reason before touching
// anything, and the folder is as it was.
TEST (ReportFiles, ALongNameIsWrittenAndATooLongOneFailsCleanly)
{
    const auto [before, after] = oldAndNew();
    const auto base = scratchFolder() / "report-long-names";
    const auto longest = std::string (250, 'n');
    const auto newBytes = reportBytes (after, longest, base / "new");
    const auto folder = base / "target";
    reportBytes (before, longest, folder);

    EXPECT_EQ (report::writeReport (after, folder.string(), longest, 400, 250), "");
    EXPECT_EQ (folderBytes (folder), newBytes);

    const auto error = report::writeReport (before, folder.string(), longest + "x", 400, 250);
    EXPECT_NE (error.find ("256 bytes"), std::string::npos) << error;
    EXPECT_NE (error.find ("255"), std::string::npos) << error;
    EXPECT_EQ (folderBytes (folder), newBytes);
}

// The command writes the three files per input, named after it, with no display.
TEST (AnalyseReport, WritesThreeFilesPerInputWithoutADisplay)
{
    const auto folder = scratchFolder() / "report-command";
    const auto other = scratchFile ("report-sub");
    fs::create_directories (other);
    const auto twin = (fs::path (other) / "report-two-levels.wav").string();
    fs::copy_file (twoLevelFile(), twin, fs::copy_options::overwrite_existing);

    const auto result = runAnalyse ({ "--json", "--report", folder.string(), twoLevelFile(), twin }, "-u DISPLAY");
    ASSERT_EQ (result.status, 0) << result.err;

    for (const auto* name : { "report-two-levels.wav", "report-two-levels.wav-2" })
        for (const auto* extension : { ".png", ".json", ".csv" })
            EXPECT_TRUE (fs::is_regular_file (folder / (std::string (name) + extension))) << name << extension;

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File ((folder / "report-two-levels.wav.png").string()));
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 1000);
    const auto reportJson = jsonFiles (readWhole (folder / "report-two-levels.wav.json"));
    ASSERT_EQ (reportJson.size(), 1);
    EXPECT_DOUBLE_EQ (*field (reportJson.getReference (0), "integrated_lufs"), *field (jsonFiles (result.out).getReference (0), "integrated_lufs"));

    // A report folder that cannot be made: the figures still go to stdout, exit status 2.
    const auto blockedParent = scratchFile ("report-parent-file");
    std::ofstream (blockedParent) << "x";
    const auto failed = runAnalyse ({ "--json", "--report", blockedParent + "/out", twoLevelFile() });
    EXPECT_EQ (failed.status, 2);
    EXPECT_NE (failed.err.find ("report not written"), std::string::npos) << failed.err;
    EXPECT_EQ (jsonFiles (failed.out).size(), 1);
}
