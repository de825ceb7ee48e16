#include <gtest/gtest.h>

#include <utility>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/View.h"
#include "editor/Colours.h"
#include "editor/Layout.h"
#include "editor/spectrogram/SpectrogramMaths.h"
#include "editor/spectrogram/SpectrogramView.h"
#include "editor/stereo/StereoMaths.h"
#include "editor/stereo/StereoView.h"
#include "support/ImageProbes.h"
#include "support/Signals.h"
#include "support/WavWriter.h"

#include <cmath>
#include <tuple>

namespace
{

struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

/** Runs the snapshot tool with the arguments and collects its exit code and output. */
ToolRun runTool (const juce::StringArray& args)
{
    juce::StringArray command { VANTREL_SNAPSHOT_TOOL };
    command.addArray (args);

    juce::ChildProcess child;
    ToolRun run;

    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    run.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    run.exitCode = (int) child.getExitCode();
    return run;
}

class SnapshotTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        directory = juce::File (VANTREL_TEST_OUTPUT_DIR).getChildFile ("snapshot-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        directory.deleteRecursively();
        directory.createDirectory();
    }

    juce::File directory;

    /** Runs the tool twice with the common arguments, the second time with the extra ones too,
        and loads both pictures; an invalid image stands for a run that failed. */
    std::pair<juce::Image, juce::Image> renderPair (const juce::StringArray& common, const juce::StringArray& extra)
    {
        const auto firstFile = directory.getChildFile ("first.png"), secondFile = directory.getChildFile ("second.png");
        auto firstArgs = common, secondArgs = common;
        firstArgs.addArray ({ "--out", firstFile.getFullPathName() });
        secondArgs.addArray ({ "--out", secondFile.getFullPathName() });
        secondArgs.addArray (extra);

        const auto first = runTool (firstArgs), second = runTool (secondArgs);
        EXPECT_EQ (first.exitCode, 0) << first.output;
        EXPECT_EQ (second.exitCode, 0) << second.output;
        return { juce::ImageFileFormat::loadFrom (firstFile), juce::ImageFileFormat::loadFrom (secondFile) };
    }
};

TEST_F (SnapshotTool, HelpDescribesTheOptions)
{
    const auto run = runTool ({ "--help" });

    EXPECT_EQ (run.exitCode, 0);

    for (const auto* option : { "--out", "--signal", "--input", "--file", "--rate", "--block", "--size", "--ticks", "--set", "--mouse", "--scale", "--view" })
        EXPECT_TRUE (run.output.contains (option)) << option;
}

TEST_F (SnapshotTool, WritesAPictureOfTheRequestedSizeWithTheSettingsAndMouseApplied)
{
    // Named references, not a structured binding: C++17 lambdas below can't capture bindings.
    const auto pictures = renderPair ({ "--signal", "mix", "--size", "1200x700", "--ticks", "20", "--set", "Mode=Mid / Side" },
                                      { "--set", "vtRange=120 dB", "--mouse", "400,300" });
    const auto& plain = pictures.first;
    const auto& mix = pictures.second;
    ASSERT_TRUE (plain.isValid() && mix.isValid());
    EXPECT_EQ (mix.getWidth(), 1200);
    EXPECT_EQ (mix.getHeight(), 700);

    // At 1200 x 700 the graph spans x 16 .. 976 and y 108 .. 668 (worked from the layout).
    // Mid / Side: the legend's second swatch, amber, at graph right - 62 .. - 48, 12 .. 15 down.
    EXPECT_TRUE (vt::test::isNear (mix.getPixelAt (920, 121), vt::colours::amber, 40));
    // 120 dB instead of 90: the level labels at the graph's left edge move.
    EXPECT_GT (vt::test::countDiffering (mix, plain, { 22, 130, 34, 500 }), 0);
    // The mouse over the graph: the footer's left side shows the read-out instead of the hint.
    EXPECT_GT (vt::test::countDiffering (mix, plain, { 16, 674, 500, 26 }), 0);
}

TEST_F (SnapshotTool, OpensTheSpectrogramWithItsOwnSettings)
{
    const auto pictures = renderPair ({ "--signal", "sine", "--ticks", "45", "--view", "Spectrogram", "--set", "Spectrogram history=5 s",
                                        "--set", "Spectrogram colours=Teal", "--set", "Spectrogram top=0 dB", "--set", "Spectrogram span=90 dB" },
                                      { "--set", "Spectrogram colours=Grey", "--mouse", "700,314" });
    const auto& palette = pictures.first;
    const auto& grey = pictures.second;
    ASSERT_TRUE (palette.isValid() && grey.isValid());

    // At 1000 x 580 the picture spans x 56 .. 770 and y 150 .. 528; the 1 kHz sine lies at
    // y = 150 + 378 (1 - log10 (50) / 3) = 313.9. 1.5 s of 5 s: the newest 214 columns are lit.
    const auto tone = palette.getPixelAt (760, 313), toneGrey = grey.getPixelAt (760, 313);
    EXPECT_GT (tone.getGreen(), 150);
    EXPECT_GT (tone.getGreen() - tone.getRed(), 20);   // teal to white
    EXPECT_GT (toneGrey.getGreen(), 150);
    EXPECT_EQ (toneGrey.getRed(), toneGrey.getBlue());
    EXPECT_LT (palette.getPixelAt (300, 313).getGreen(), 60);   // 3 s ago: no audio yet

    // The mouse over the picture: the footer shows the read-out instead of the hint.
    EXPECT_GT (vt::test::countDiffering (palette, grey, { 16, 560, 484, 15 }), 50);
}

TEST_F (SnapshotTool, ScaleMultipliesThePictureAndMatchesTheEditorDrawnAtThatScale)
{
    // 1.5 x 580 = 870 and 1.25 x 1000 = 1250: sizes that are not whole multiples round as the
    // framework's snapshots do.
    const std::tuple<const char*, int, int> cases[] { { "2", 2000, 1160 }, { "1.5", 1500, 870 }, { "1.25", 1250, 725 } };

    for (const auto& [scale, width, height] : cases)
    {
        const auto out = directory.getChildFile (juce::String ("scale-") + scale + ".png");
        const auto run = runTool ({ "--out", out.getFullPathName(), "--signal", "sine", "--ticks", "10", "--scale", scale });

        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (out);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), width) << scale;
        EXPECT_EQ (image.getHeight(), height) << scale;
    }
}

TEST_F (SnapshotTool, SameCommandSamePicture)
{
    const auto first = directory.getChildFile ("a.png"), second = directory.getChildFile ("b.png");
    const juce::StringArray common { "--signal", "pink", "--ticks", "15", "--block", "333" };

    auto argsA = common, argsB = common;
    argsA.addArray ({ "--out", first.getFullPathName() });
    argsB.addArray ({ "--out", second.getFullPathName() });
    ASSERT_EQ (runTool (argsA).exitCode, 0);
    ASSERT_EQ (runTool (argsB).exitCode, 0);

    const auto a = juce::ImageFileFormat::loadFrom (first), b = juce::ImageFileFormat::loadFrom (second);
    ASSERT_TRUE (a.isValid() && b.isValid());

    // Every reading depends only on the audio and the settings, so the pictures are identical.
    int differing = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

TEST_F (SnapshotTool, ReadsAWavFile)
{
    const auto wav = directory.getChildFile ("tone.wav");
    {
        // A plain 16-bit mono PCM file, its header written field by field (all little-endian),
        // so that the tool is shown to read the standard format, not only what JUCE writes.
        constexpr int rate = 22050, samples = 22050, dataBytes = samples * 2;
        juce::FileOutputStream out (wav);
        ASSERT_TRUE (out.openedOk());
        out.write ("RIFF", 4);
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);          // size of the format chunk
        out.writeShort (1);         // PCM
        out.writeShort (1);         // channels
        out.writeInt (rate);
        out.writeInt (rate * 2);    // bytes per second
        out.writeShort (2);         // bytes per frame
        out.writeShort (16);        // bits per sample
        out.write ("data", 4);
        out.writeInt (dataBytes);

        for (int i = 0; i < samples; ++i)
            out.writeShort ((short) std::lround (0.5 * std::sin (0.1 * i) * 32767.0));

        ASSERT_TRUE (out.getStatus().wasOk());
    }

    const auto out = directory.getChildFile ("wav.png");
    const auto run = runTool ({ "--out", out.getFullPathName(), "--input", wav.getFullPathName(), "--ticks", "10" });

    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (out).isValid());
}

TEST_F (SnapshotTool, OpensTheChosenViewWithItsOptions)
{
    // At 1000 x 580 the Stereo view sits at (16, 108) in the graph's place: its vectorscope is
    // the square of side 314 there, its correlation strip plots from x = 370, y = 126, 376 x 189,
    // with the 0 line at y = 220 and the area below it tinted red. The polar display's base
    // line lies at y = 108 + 157 + 143 / 2 = 336.5.
    const auto shoot = [&] (const char* name, juce::StringArray extra, const char* ticks = "20")
    {
        const auto out = directory.getChildFile (name);
        juce::StringArray args { "--out", out.getFullPathName(), "--signal", "mix", "--ticks", ticks };
        args.addArray (extra);
        EXPECT_EQ (runTool (args).exitCode, 0) << name;
        return juce::ImageFileFormat::loadFrom (out);
    };

    const auto isLit = [] (juce::Colour c) { return c.getGreen() - c.getRed() > 60; };
    const auto isRedTint = [] (juce::Colour c) { return c.getRed() > c.getGreen() + 3 && c.getRed() > c.getBlue(); };
    const juce::Rectangle<int> scope (16, 108, 314, 314), belowZero (380, 230, 300, 60);

    const auto spectrum = shoot ("spectrum.png", { "--view", "Spectrum" });
    const auto lissajous = shoot ("lissajous.png", { "--view", "Stereo" });
    const auto polar = shoot ("polar.png", { "--view", "Stereo", "--set", "Vectorscope=Polar", "--set", "Strip=10 s" });
    ASSERT_TRUE (spectrum.isValid() && lissajous.isValid() && polar.isValid());

    EXPECT_EQ (vt::test::countPixels (spectrum, belowZero, isRedTint), 0);
    EXPECT_GT (vt::test::countPixels (lissajous, belowZero, isRedTint), belowZero.getWidth() * belowZero.getHeight() * 9 / 10);

    // Correlated material: Lissajous draws above and below the centre, Polar only above its base.
    EXPECT_GT (vt::test::countPixels (lissajous, scope.withTop (108 + 157 + 20), isLit), 50);
    EXPECT_GT (vt::test::countPixels (polar, scope, isLit), 50);
    EXPECT_EQ (vt::test::countPixels (polar, scope.withTop (338), isLit), 0);

    // The Loudness view: its target box in the first column of the row.
    const auto loudness = shoot ("loudness.png", { "--view", "Loudness", "--set", "Target=Streaming" });
    ASSERT_TRUE (loudness.isValid());
    EXPECT_FALSE (vt::test::samePixels (loudness, spectrum));

    // After 3 s of audio the view shows what its own timer would: over a 1 min history that is
    // a trace along the last 26 px of the plot (x 50 .. 575, y 113 .. 530), nothing before it.
    // The mix reads about -11.5 LUFS: inside the Streaming target's +9 scale, -5 to -32.
    const auto played = shoot ("loudness-played.png", { "--view", "Loudness", "--set", "History=1 min", "--set", "Target=Streaming" }, "90");
    ASSERT_TRUE (played.isValid());
    const auto isTeal = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40; };
    EXPECT_GT (vt::test::countPixels (played, { 540, 115, 34, 414 }, isTeal), 15);
    EXPECT_EQ (vt::test::countPixels (played, { 60, 115, 440, 414 }, isTeal), 0);
}

// --file analyses a file with the app's engine and shows it while the live input goes on: a
// 1 kHz tone whose right channel is the left's negation for the first 2 s and the left itself
// for the last 2 s. The Stereo view's strip runs at -1 over the first half and at +1 over the
// second; the spectrogram's 1 kHz row is lit from 0:00 to the end, 500 Hz and 4 kHz dark away
// from the click of the step; the
// meters, beside either view, show the live pink noise.
TEST_F (SnapshotTool, ShowsAnAnalysedFileInTheViewsWhileTheLiveInputGoesOn)
{
    constexpr int rate = 48000, samples = 4 * rate;
    std::vector<float> left ((size_t) samples), right ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        left[(size_t) i] = (float) (0.5 * std::sin (2.0 * 3.14159265358979323846 * 1000.0 * i / rate));
        right[(size_t) i] = i < samples / 2 ? -left[(size_t) i] : left[(size_t) i];
    }
    const auto wav = directory.getChildFile ("steps.wav");
    vt::test::writeWav (wav.getFullPathName().toStdString(), { left, right }, rate);

    const auto shoot = [&] (const char* name, const char* view)
    {
        const auto out = directory.getChildFile (name);
        const auto run = runTool ({ "--out", out.getFullPathName(), "--file", wav.getFullPathName(), "--view", view,
                                    "--signal", "pink", "--ticks", "30" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom (out);
    };

    const auto layout = vt::EditorLayout::forBounds ({ 0, 0, vt::EditorLayout::defaultWidth, vt::EditorLayout::defaultHeight });
    const auto isTeal = [] (juce::Colour c) { return c.getGreen() > c.getRed() + 50 && c.getBlue() > c.getRed() + 40; };

    const auto stereo = shoot ("stereo.png", "Stereo");
    ASSERT_TRUE (stereo.isValid());
    const auto strip = vt::StereoView::Layout::forBounds (layout.graph.withZeroOrigin()).stripPlot() + layout.graph.getPosition();
    const auto lineAt = [&] (float from, float to, float correlation)
    {
        const auto y = (int) vt::stereo::correlationY (correlation, (float) strip.getY(), (float) strip.getHeight());
        return juce::Rectangle<int>::leftTopRightBottom (strip.getX() + (int) ((float) strip.getWidth() * from), y - 2,
                                                         strip.getX() + (int) ((float) strip.getWidth() * to), y + 3);
    };
    EXPECT_GT (vt::test::countPixels (stereo, lineAt (0.05f, 0.45f, -1.0f), isTeal), strip.getWidth() / 4);
    EXPECT_EQ (vt::test::countPixels (stereo, lineAt (0.05f, 0.45f, 1.0f), isTeal), 0);
    EXPECT_GT (vt::test::countPixels (stereo, lineAt (0.55f, 0.95f, 1.0f), isTeal), strip.getWidth() / 4);
    EXPECT_EQ (vt::test::countPixels (stereo, lineAt (0.55f, 0.95f, -1.0f), isTeal), 0);
    EXPECT_GT (vt::test::countPixels (stereo, layout.meterPanel, isTeal), 500);   // the live level bars

    const auto spectrogram = shoot ("spectrogram.png", "Spectrogram");
    ASSERT_TRUE (spectrogram.isValid());
    const auto picture = vt::SpectrogramView::Layout::forBounds (layout.graph.withZeroOrigin()).picture + layout.graph.getPosition();
    const auto brightest = [&] (float x, double hz)
    {
        const auto y = picture.getY() + (int) vt::spectrogram::yForFrequency (hz, (float) picture.getHeight(), 20.0, vt::topDisplayHz (rate));
        auto most = 0.0f;
        for (int dy = -1; dy <= 1; ++dy)
            most = std::max (most, spectrogram.getPixelAt (picture.getX() + (int) ((float) picture.getWidth() * x), y + dy).getBrightness());
        return most;
    };
    for (const auto x : { 0.02f, 0.3f, 0.7f, 0.9f })   // clear of the step's click at 0.5
    {
        EXPECT_GT (brightest (x, 1000.0), 0.6f) << x;
        EXPECT_LT (brightest (x, 500.0), 0.25f) << x;
        EXPECT_LT (brightest (x, 4000.0), 0.25f) << x;
    }
    EXPECT_GT (vt::test::countPixels (spectrogram, layout.meterPanel, isTeal), 500);
}

TEST_F (SnapshotTool, ComparesWithAReferenceMatchedOrNot)
{
    constexpr int rate = 48000, samples = 2 * rate;
    const auto wav = directory.getChildFile ("quiet-reference.wav");
    vt::test::writeWav (wav.getFullPathName().toStdString(),
                        { vt::test::pinkNoise (0.02, samples, 1), vt::test::pinkNoise (0.02, samples, 2) }, rate);

    const auto layout = vt::EditorLayout::forBounds ({ 0, 0, vt::EditorLayout::defaultWidth, vt::EditorLayout::defaultHeight });
    const juce::StringArray common { "--signal", "pink", "--ticks", "30" };

    const auto [without, with] = renderPair (common, { "--reference", wav.getFullPathName() });
    ASSERT_TRUE (without.isValid() && with.isValid());
    EXPECT_GT (vt::test::countDiffering (without, with, layout.graph), 2000) << "the overlay and the difference";
    EXPECT_EQ (vt::test::countDiffering (without, with, layout.meterPanel), 0) << "the meters show the live input only";

    // Unmatched, the quieter reference lies lower: the pictures differ in the graph.
    const auto [matched, unmatched] = renderPair ({ "--signal", "pink", "--ticks", "30", "--reference", wav.getFullPathName() },
                                                  { "--match", "off" });
    ASSERT_TRUE (matched.isValid() && unmatched.isValid());
    EXPECT_GT (vt::test::countDiffering (matched, unmatched, layout.graph), 500);
}

struct BadCommand
{
    const char* name;
    std::vector<const char*> args;
    const char* messagePart;
};

void PrintTo (const BadCommand& c, std::ostream* os) { *os << c.name; }

class SnapshotToolRejects : public SnapshotTool, public ::testing::WithParamInterface<BadCommand> {};

TEST_P (SnapshotToolRejects, WithAClearMessage)
{
    const auto& c = GetParam();
    const auto out = directory.getChildFile ("never.png");
    juce::StringArray args { "--out", out.getFullPathName() };

    for (const auto* arg : c.args)
        args.add (arg);

    if (juce::String (c.name) == "unreadableFile" || juce::String (c.name) == "unreadableReference")
    {
        const auto junk = directory.getChildFile ("junk.wav");
        junk.replaceWithText ("this is no audio");
        args.add (junk.getFullPathName());
    }

    const auto run = runTool (args);

    EXPECT_EQ (run.exitCode, 1);
    EXPECT_TRUE (run.output.contains (c.messagePart)) << run.output;
    EXPECT_FALSE (out.exists());
}

INSTANTIATE_TEST_SUITE_P (Commands, SnapshotToolRejects, ::testing::Values (
    BadCommand { "missingFile", { "--input", "/no/such/file.wav" }, "no such file" },
    BadCommand { "unreadableFile", { "--input" }, "cannot read audio" },
    BadCommand { "unknownParameter", { "--set", "Colour=red" }, "unknown parameter" },
    BadCommand { "unknownValue", { "--set", "Mode=Quadraphonic" }, "no choice of Mode" },
    BadCommand { "unknownSwitchValue", { "--set", "vtPeakHold=maybe" }, "no value of Peak hold" },
    BadCommand { "tooSmall", { "--size", "759x440" }, "outside the editor's limits" },
    BadCommand { "tooLarge", { "--size", "2000x1201" }, "outside the editor's limits" },
    BadCommand { "unknownSignal", { "--signal", "thunder" }, "unknown signal" },
    BadCommand { "missingAnalysedFile", { "--file", "/no/such/file.wav" }, "no file" },
    BadCommand { "unknownOption", { "--colour", "red" }, "unknown option" },
    BadCommand { "missingReference", { "--reference", "/no/such/reference.wav" }, "no file" },
    BadCommand { "unreadableReference", { "--reference" }, "could not be read" },
    BadCommand { "badMatch", { "--match", "maybe" }, "--match takes on or off" },
    BadCommand { "badNumber", { "--ticks", "many" }, "whole number" },
    BadCommand { "scaleTooSmall", { "--scale", "0.5" }, "between 1 and 4" },
    BadCommand { "scaleNotANumber", { "--scale", "1,5" }, "number such as 1.5" },
    BadCommand { "unknownView", { "--view", "Waterfall" }, "unknown view" },
    BadCommand { "unknownViewSetting", { "--view", "Stereo", "--set", "Vectorscope=Round" }, "no choice of Vectorscope" },
    BadCommand { "unknownSpectrogramValue", { "--set", "Spectrogram history=7 s" }, "no choice of Spectrogram history" }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

} // namespace
