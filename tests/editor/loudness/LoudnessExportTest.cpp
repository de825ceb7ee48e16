#include "editor/loudness/LoudnessView.h"
#include "support/Buffers.h"
#include "support/Command.h"
#include "support/Signals.h"
#include "support/SyntheticReports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

// "Export report..." of the live measurement: the three files beside the chosen name with the
// meter's figures and history, and a write that fails shown in the view, leaving nothing.

namespace
{
    using namespace vt;
    namespace fs = std::filesystem;

    // 12 s of a stereo 1 kHz tone at -20 dBFS peak: -20 LUFS, -20 dBTP.
    void feedTone (Processor& processor)
    {
        processor.prepareToPlay (48000.0, 4800);
        const auto tone = vt::test::sine (1000.0, vt::test::dbfsToAmplitude (-20.0), 48000.0, 12 * 48000);
        vt::test::playOnBothChannels (processor, tone, 4800);
    }

    /** A view of a processor that measured the tone, judged against EBU R 128, at 900 x 520. */
    class LoudnessExport : public ::testing::Test
    {
    protected:
        LoudnessExport()
        {
            processor.loudnessSettings.target = 0;   // EBU R 128
            feedTone (processor);
            view.setSize (900, 520);
        }

        Processor processor;
        LoudnessView view { processor };
    };
}

TEST_F (LoudnessExport, WritesTheLiveFiguresAndHistoryBesideTheChosenName)
{
    const auto folder = vt::test::scratchFolder() / "live-export";
    fs::create_directories (folder);
    EXPECT_EQ (view.exportReportTo (juce::File ((folder / "take.png").string())), juce::String());
    EXPECT_TRUE (view.exportMessage().startsWith ("Report written")) << view.exportMessage();

    const auto json = juce::JSON::parse (juce::String (vt::test::readWhole (folder / "take.json")));
    ASSERT_TRUE (json.isArray());
    const auto live = json[0];
    EXPECT_EQ (live["file"].toString(), "Live");
    EXPECT_NEAR ((double) live["integrated_lufs"], -20.0, 0.1);
    EXPECT_NEAR ((double) live["true_peak_dbtp"], -20.0, 0.2);
    EXPECT_TRUE (live["sample_peak_dbfs"].isVoid());          // null: the plug-in measures none
    EXPECT_FALSE ((bool) live["pass"]);                        // 3 LU above -23 +/- 1
    EXPECT_EQ (live["target"].toString(), "ebu-r128");
    ASSERT_NE (live["history"]["momentary_lufs"].getArray(), nullptr);
    EXPECT_EQ (live["history"]["momentary_lufs"].getArray()->size(), 120);
    EXPECT_NEAR ((double) (*live["history"]["short_term_lufs"].getArray())[119], -20.0, 0.1);

    const auto csv = vt::test::readWhole (folder / "take.csv");
    EXPECT_EQ (std::count (csv.begin(), csv.end(), '\n'), 121);   // header and 12 s of 100 ms rows

    const auto picture = juce::ImageFileFormat::loadFrom (juce::File ((folder / "take.png").string()));
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 1000);
}

// While the view shows a file, its report is the file's: its path, figures and whole history
// (3000 entries of 100 ms), judged against the view's target, whatever the live meter holds.
TEST_F (LoudnessExport, WritesTheFilesReportWhileAFileIsShown)
{
    view.showFile (std::make_shared<const files::FileReport> (vt::test::fileReport (-23.2, -2.0)));

    const auto folder = vt::test::scratchFolder() / "file-export";
    fs::create_directories (folder);
    EXPECT_EQ (view.exportReportTo (juce::File ((folder / "take 7.png").string())), juce::String());

    const auto json = juce::JSON::parse (juce::String (vt::test::readWhole (folder / "take 7.json")));
    ASSERT_TRUE (json.isArray());
    const auto file = json[0];
    EXPECT_EQ (file["file"].toString(), "/music/masters/take 7.wav");
    EXPECT_DOUBLE_EQ ((double) file["integrated_lufs"], -23.2);
    EXPECT_DOUBLE_EQ ((double) file["true_peak_dbtp"], -2.0);
    EXPECT_TRUE ((bool) file["pass"]);
    ASSERT_NE (file["history"]["momentary_lufs"].getArray(), nullptr);
    EXPECT_EQ (file["history"]["momentary_lufs"].getArray()->size(), 3000);

    const auto csv = vt::test::readWhole (folder / "take 7.csv");
    EXPECT_EQ (std::count (csv.begin(), csv.end(), '\n'), 3001);

    // Back to live, the live measurement's report again.
    view.showFile (nullptr);
    EXPECT_EQ (view.exportReportTo (juce::File ((folder / "live.png").string())), juce::String());
    const auto live = juce::JSON::parse (juce::String (vt::test::readWhole (folder / "live.json")));
    EXPECT_EQ (live[0]["file"].toString(), "Live");
}

TEST_F (LoudnessExport, AFailedWriteIsShownAndLeavesNothing)
{
    // A folder under a regular file: no write succeeds there, not even as root.
    const auto plain = vt::test::scratchFolder() / "live-export-plain-file";
    std::ofstream (plain) << "x";
    const auto error = view.exportReportTo (juce::File ((plain / "take.png").string()));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (view.exportMessage().startsWith ("Report not written: ")) << view.exportMessage();
    EXPECT_TRUE (fs::is_regular_file (plain));
}
