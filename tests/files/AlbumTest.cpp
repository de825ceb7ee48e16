// Album results: the files of an album gated as one programme, checked against the same files
// joined end to end into one, which the command measures as any file.

#include "files/Album.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

using namespace vt::test;

// Noise, a sine stepping between two levels, and a quiet file that passes its own relative gate
// but not the album's: an album made of the files' own figures (averaged by duration or by
// energy) misses the album's value by tenths of an LU. Lengths that are not whole 100 ms steps
// shift the joined file's block grid against the files' own.
//
// The joined file also has three blocks across each join (see Album.cpp). Across the join into
// the quiet file they pass the gate with about half a block's energy of the loud side, which
// lowers the joined file's gated mean by about 10 log10 ((n + 1.5) / (n + 3)) for n blocks
// gated in: 0.006 LU for the two minutes here, 0.14 LU for 10 s. Hence loud files this long.
std::vector<Channels> albumPieces (int rate, int channels)
{
    const auto seconds = [&] (double s) { return (int) std::llround (s * rate); };
    std::vector<Channels> pieces;

    Channels noise;
    for (int c = 0; c < channels; ++c)
        noise.push_back (uniformNoise (dbfsToAmplitude (-14.0), seconds (60.35), 11u + (unsigned) c));
    pieces.push_back (noise);

    pieces.push_back (steppedSine ({ { -16.0, 30.0 }, { -12.0, 30.05 } }, rate, channels, 997.0));

    Channels quiet;
    for (int c = 0; c < channels; ++c)
        quiet.push_back (uniformNoise (dbfsToAmplitude (-42.0), seconds (20.0), 31u + (unsigned) c));
    pieces.push_back (quiet);

    return pieces;
}

juce::var albumOf (const juce::Array<juce::var>& elements)
{
    return elements.isEmpty() ? juce::var() : elements.getLast()["album"];
}

TEST (AnalyseAlbum, EqualsTheFilesJoinedEndToEnd)
{
    struct Case
    {
        int rate, channels;
    };

    for (const auto& c : { Case { 48000, 2 }, Case { 44100, 1 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.channels) + " ch");
        const auto tag = "album-" + std::to_string (c.rate) + "-" + std::to_string (c.channels);

        const auto pieces = albumPieces (c.rate, c.channels);
        std::vector<std::string> args { "--json", "--album", "-q" };
        Channels joined ((size_t) c.channels);

        for (size_t p = 0; p < pieces.size(); ++p)
        {
            args.push_back (scratchFile (tag + "-" + std::to_string (p) + ".wav"));
            writeWav (args.back(), pieces[p], c.rate, WavSamples::float32);
            for (int ch = 0; ch < c.channels; ++ch)
                joined[(size_t) ch].insert (joined[(size_t) ch].end(), pieces[p][(size_t) ch].begin(), pieces[p][(size_t) ch].end());
        }

        const auto joinedPath = scratchFile (tag + "-joined.wav");
        writeWav (joinedPath, joined, c.rate, WavSamples::float32);

        const auto album = runAnalyse (args);
        const auto one = runAnalyse ({ "--json", "-q", joinedPath });
        ASSERT_EQ (album.status, 0) << album.err;
        ASSERT_EQ (one.status, 0) << one.err;

        const auto elements = jsonFiles (album.out);
        ASSERT_EQ (elements.size(), (int) pieces.size() + 1) << album.out;
        const auto a = albumOf (elements);
        const auto j = jsonFiles (one.out)[0];

        EXPECT_TRUE (a["folder"].isVoid());
        EXPECT_EQ ((int) a["files"], 3);
        EXPECT_EQ ((int) a["not_analysed"], 0);

        // The joined file's blocks across the joins, above, and its filters' ringing there.
        EXPECT_NEAR (*field (a, "integrated_lufs"), *field (j, "integrated_lufs"), 0.01);
        EXPECT_NEAR (*field (a, "loudness_range_lu"), *field (j, "loudness_range_lu"), 0.05);  // one bin
        EXPECT_NEAR (*field (a, "true_peak_dbtp"), *field (j, "true_peak_dbtp"), 0.01);
        EXPECT_FLOAT_EQ ((float) *field (a, "sample_peak_dbfs"), (float) *field (j, "sample_peak_dbfs"));
        EXPECT_NEAR (*field (a, "max_momentary_lufs"), *field (j, "max_momentary_lufs"), 0.05);
        EXPECT_NEAR (*field (a, "max_short_term_lufs"), *field (j, "max_short_term_lufs"), 0.05);
        EXPECT_NEAR (*field (a, "plr_lu"), *field (j, "plr_lu"), 0.02);
        EXPECT_NEAR (*field (a, "duration_s"), *field (j, "duration_s"), 1e-9);

        // The quiet file alone reads its own level, 28 LU below the album's gate would keep.
        EXPECT_LT (*field (elements[2], "integrated_lufs"), *field (a, "integrated_lufs") - 20.0);
    }
}

TEST (AnalyseAlbum, OnePerFolderWithRecursiveInEveryFormat)
{
    namespace fs = std::filesystem;
    const auto root = scratchFolder() / "album-folders";
    fs::create_directories (root / "one");
    fs::create_directories (root / "two");

    const auto loud = steppedSine ({ { -10.0, 3.5 } }, 44100), soft = steppedSine ({ { -30.0, 3.5 } }, 44100);
    writeWav ((root / "one" / "a.wav").string(), loud, 44100);
    writeWav ((root / "one" / "b.wav").string(), loud, 44100);
    writeWav ((root / "two" / "c.wav").string(), soft, 44100);
    std::ofstream ((root / "two" / "d.wav").string()) << "not audio";  // fails, and is left out

    const auto base = root.string();

    const auto json = runAnalyse ({ "--json", "--album", "-r", "-q", base });
    EXPECT_EQ (json.status, 2) << json.err;
    const auto elements = jsonFiles (json.out);
    ASSERT_EQ (elements.size(), 6) << json.out;

    const auto one = elements[4]["album"], two = elements[5]["album"];
    EXPECT_EQ (one["folder"].toString(), juce::String (base + "/one"));
    EXPECT_EQ (two["folder"].toString(), juce::String (base + "/two"));
    EXPECT_EQ ((int) one["files"], 2);
    EXPECT_EQ ((int) two["files"], 1);
    EXPECT_EQ ((int) two["not_analysed"], 1);
    // A sine's loudness from its peak level: -10 dBFS peak is -13.01 dBFS RMS on two
    // channels, so -10.0 LUFS after K-weighting at 1 kHz (+0.691 dB) and the -0.691 offset,
    // plus 3.01 dB for two channels.
    EXPECT_NEAR (*field (one, "integrated_lufs"), -10.0, 0.05);
    EXPECT_NEAR (*field (two, "integrated_lufs"), -30.0, 0.05);
    EXPECT_FALSE (field (two, "loudness_range_lu").has_value() && *field (two, "loudness_range_lu") > 0.1);

    const auto csv = runAnalyse ({ "--csv", "--album", "-r", "-q", base });
    const auto rowStart = csv.out.find ("\r\n" + base + "/one,");
    ASSERT_NE (rowStart, std::string::npos) << csv.out;
    const auto row = csv.out.substr (rowStart + 2, csv.out.find ("\r\n", rowStart + 2) - rowStart - 2);
    EXPECT_NE (row.find (",album,album of 2 files,"), std::string::npos) << row;
    // As many columns as the header.
    const auto header = csv.out.substr (0, csv.out.find ("\r\n"));
    EXPECT_EQ (std::count (row.begin(), row.end(), ','), std::count (header.begin(), header.end(), ','));

    // The same albums whatever order the files finish in, as JSON Lines' last lines too.
    const auto lines = runAnalyse ({ "--jsonl", "--album", "-r", "-q", "-j", "4", base }).out;
    const auto lastTwo = lines.substr (lines.rfind ('\n', lines.rfind ('\n', lines.size() - 2) - 1) + 1);
    const auto oneLine = [] (const juce::var& v) { return juce::JSON::toString (v, true).toStdString(); };
    const auto split = lastTwo.find ('\n');
    EXPECT_EQ (oneLine (juce::JSON::parse (lastTwo.substr (0, split))), oneLine (elements[4])) << lastTwo;
    EXPECT_EQ (oneLine (juce::JSON::parse (lastTwo.substr (split + 1))), oneLine (elements[5])) << lastTwo;

    const auto text = runAnalyse ({ "--album", "-r", "-q", base });
    const auto last = text.out.rfind ("album   " + base + "/two\n");
    ASSERT_NE (last, std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("album of 1 file, 1 not analysed and left out", last), std::string::npos) << text.out;
}

TEST (AnalyseAlbum, AlbumOfNothingMeasuredHasNoFiguresAndSaysWhyAndAReportWithoutBinsIsRefused)
{
    vt::files::FileReport withoutBins;
    withoutBins.integrated.value = -20.0;
    EXPECT_THROW (vt::files::measureAlbum ({ withoutBins }), std::invalid_argument);

    vt::files::FileReport failed;
    failed.error = "no such file";
    const auto album = vt::files::measureAlbum ({ failed });

    EXPECT_EQ (album.files, 0u);
    EXPECT_EQ (album.notAnalysed, 1u);
    for (const auto* r : { &album.integrated, &album.loudnessRange, &album.truePeak, &album.samplePeak, &album.peakToLoudness })
    {
        EXPECT_FALSE (r->value);
        EXPECT_EQ (r->reason, "no file measured");
    }
}

} // namespace
