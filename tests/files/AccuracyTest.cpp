// Accuracy of the whole command against the published EBU cases and closed forms.

#include "support/AnalyseCommand.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace vt::test;

struct EbuCase
{
    const char* name;
    std::vector<Segment> segments;
    WavSamples samples;
    const char* figure;   // the JSON field the standard specifies
    double expected;
    double tolerance;
};

// EBU Tech 3341 (loudness) cases 1 to 5 and EBU Tech 3342 (loudness range) cases 1 to 4:
// stereo 1 kHz sines at 48 kHz, the same on both channels, with the standards' expected values
// and tolerances. The sample formats vary so that each path through the decoder is used.
const std::vector<EbuCase> ebuCases {
    { "3341-1", { { -23, 20 } },                                          WavSamples::float32, "integrated_lufs",     -23.0, 0.1 },
    { "3341-1m", { { -23, 20 } },                                         WavSamples::int24,   "max_momentary_lufs",  -23.0, 0.1 },
    { "3341-1s", { { -23, 20 } },                                         WavSamples::int32,   "max_short_term_lufs", -23.0, 0.1 },
    { "3341-2", { { -33, 20 } },                                          WavSamples::int24,   "integrated_lufs",     -33.0, 0.1 },
    { "3341-3", { { -36, 10 }, { -23, 60 }, { -36, 10 } },                WavSamples::float32, "integrated_lufs",     -23.0, 0.1 },
    { "3341-4", { { -72, 10 }, { -36, 10 }, { -23, 60 }, { -36, 10 }, { -72, 10 } }, WavSamples::float64, "integrated_lufs", -23.0, 0.1 },
    { "3341-5", { { -26, 20 }, { -20, 20.1 }, { -26, 20 } },              WavSamples::int24,   "integrated_lufs",     -23.0, 0.1 },
    { "3342-1", { { -20, 20 }, { -30, 20 } },                             WavSamples::float32, "loudness_range_lu",   10.0, 1.0 },
    { "3342-2", { { -20, 20 }, { -15, 20 } },                             WavSamples::int24,   "loudness_range_lu",    5.0, 1.0 },
    { "3342-3", { { -40, 20 }, { -20, 20 } },                             WavSamples::int16,   "loudness_range_lu",   20.0, 1.0 },
    { "3342-4", { { -50, 20 }, { -35, 20 }, { -20, 20 }, { -35, 20 }, { -50, 20 } }, WavSamples::float32, "loudness_range_lu", 15.0, 1.0 },
};

TEST (AnalyseAccuracy, EbuCasesThroughTheCommand)
{
    std::vector<std::string> args { "--json", "--quiet" };

    for (const auto& c : ebuCases)
    {
        const auto path = scratchFile (std::string ("ebu-") + c.name + ".wav");
        writeWav (path, steppedSine (c.segments, 48000), 48000, c.samples);
        args.push_back (path);
    }

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), (int) ebuCases.size()) << run.out;

    for (size_t i = 0; i < ebuCases.size(); ++i)
    {
        const auto& c = ebuCases[i];
        const auto value = field (files[(int) i], c.figure);
        ASSERT_TRUE (value.has_value()) << c.name;
        EXPECT_NEAR (*value, c.expected, c.tolerance) << c.name << " " << c.figure;
        EXPECT_EQ (field (files[(int) i], "sample_rate_hz"), 48000.0) << c.name;
    }
}

// A sine at a quarter of the rate sampled 45 degrees off its peaks: every sample is the peak
// over sqrt 2, and the true peak is the amplitude. At twice full scale in a float file it also
// shows that nothing clips before it is measured.
TEST (AnalyseAccuracy, TruePeakOfQuarterRateSineAndFloatsAboveFullScale)
{
    struct Case { double amplitude; WavSamples samples; };
    const Case cases[] { { 0.5, WavSamples::int24 }, { 2.0, WavSamples::float32 }, { 1.5, WavSamples::float64 } };
    std::vector<std::string> args { "--json", "-q" };

    for (const auto& c : cases)
    {
        const auto path = scratchFile ("quarter-rate-" + std::to_string (c.amplitude) + ".wav");
        const auto s = sine (12000.0, c.amplitude, 48000.0, 48000 * 5, 3.14159265358979323846 / 4.0);
        writeWav (path, { s, s }, 48000, c.samples);
        args.push_back (path);
    }

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto truePeak = 20.0 * std::log10 (cases[i].amplitude);
        // EBU Tech 3341's true-peak tolerance: +0.2 / -0.4 dB.
        EXPECT_LE (*field (files[i], "true_peak_dbtp"), truePeak + 0.2) << i;
        EXPECT_GE (*field (files[i], "true_peak_dbtp"), truePeak - 0.4) << i;
        EXPECT_NEAR (*field (files[i], "sample_peak_dbfs"), truePeak - 3.0103, 0.01) << i;

        const auto perChannel = files[i]["true_peak_dbtp_per_channel"];
        ASSERT_EQ (perChannel.size(), 2);
        EXPECT_NEAR ((double) perChannel[0], *field (files[i], "true_peak_dbtp"), 1e-6);
    }
}

// The same programme at 44.1 kHz and at 96 kHz: the K-weighting and the blocks are built for
// each rate, so both read the standard's values and agree.
TEST (AnalyseAccuracy, RatesAgree)
{
    const std::vector<Segment> programme { { -26, 20 }, { -20, 20.1 }, { -26, 20 } };
    std::vector<std::string> args { "--json", "-q" };

    for (const auto rate : { 44100, 96000 })
    {
        const auto path = scratchFile ("rate-" + std::to_string (rate) + ".wav");
        writeWav (path, steppedSine (programme, rate), rate, WavSamples::float32);
        args.push_back (path);
    }

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 2);

    EXPECT_EQ (*field (files[0], "sample_rate_hz"), 44100.0);
    EXPECT_EQ (*field (files[1], "sample_rate_hz"), 96000.0);

    for (const auto* name : { "integrated_lufs", "loudness_range_lu", "max_momentary_lufs", "max_short_term_lufs", "true_peak_dbtp" })
        EXPECT_NEAR (*field (files[0], name), *field (files[1], name), 0.1) << name;

    EXPECT_NEAR (*field (files[0], "integrated_lufs"), -23.0, 0.1);
    EXPECT_NEAR (*field (files[1], "integrated_lufs"), -23.0, 0.1);
    EXPECT_NEAR (*field (files[1], "true_peak_dbtp"), -20.0, 0.2);
}

// A file shorter than one 400 ms block has no integrated or momentary loudness, nor anything
// built on them; its peaks exist.
TEST (AnalyseAccuracy, ShorterThanOneBlockHasNoLoudness)
{
    const auto path = scratchFile ("short.wav");
    writeWav (path, steppedSine ({ { -20, 0.35 } }, 48000), 48000);

    const auto run = runAnalyse ({ "--json", path });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 1);
    const auto& f = files[0];

    for (const auto* name : { "integrated_lufs", "max_momentary_lufs", "max_short_term_lufs", "loudness_range_lu", "plr_lu" })
    {
        EXPECT_TRUE (f[name].isVoid()) << name << " should be null";
        EXPECT_TRUE (f["null_reasons"][name].toString().isNotEmpty()) << name;
    }

    EXPECT_TRUE (f["null_reasons"]["integrated_lufs"].toString().contains ("400 ms"));
    EXPECT_NEAR (*field (f, "true_peak_dbtp"), -20.0, 0.2);
    EXPECT_NEAR (*field (f, "duration_s"), 0.35, 1e-4);

    // The readable table shows the missing figures as "--", never as a number.
    const auto text = runAnalyse ({ path });
    EXPECT_NE (text.out.find ("--"), std::string::npos);
    EXPECT_EQ (text.out.find ("-70"), std::string::npos);
}

// Tones of known level on the channels of a 5.1 file: the reading is the BS.1770 weighted sum
// (surrounds 1.41, LFE left out), whether the file names its layout or the 5.1 order is assumed.
TEST (AnalyseAccuracy, FivePointOneReadsTheWeightedSum)
{
    const auto front = sine (1000.0, dbfsToAmplitude (-30.0), 48000.0, 48000 * 10);
    const auto surround = sine (1000.0, dbfsToAmplitude (-33.0), 48000.0, 48000 * 10, 1.0);
    const auto lfe = sine (60.0, dbfsToAmplitude (-3.0), 48000.0, 48000 * 10);
    const Channels channels { front, front, front, lfe, surround, surround };  // L R C LFE Ls Rs

    struct Case { const char* name; std::uint32_t mask; bool assumed; };
    const Case cases[] {
        { "side", 0x60f, false },   // FL FR FC LFE SL SR
        { "back", 0x03f, false },   // FL FR FC LFE BL BR: the surround pair of 5.1(back)
        { "unnamed", 0, true },
    };

    std::vector<std::string> args { "--json", "-q" };
    for (const auto& c : cases)
    {
        args.push_back (scratchFile (std::string ("five-one-") + c.name + ".wav"));
        writeWav (args.back(), channels, 48000, WavSamples::float32, c.mask);
    }

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 3);

    using namespace vt::test::kWeighting48k;
    const auto g = powerGain (1000.0);
    const auto power = 3.0 * std::pow (dbfsToAmplitude (-30.0), 2.0) / 2.0 * g
                     + 2.0 * 1.41 * std::pow (dbfsToAmplitude (-33.0), 2.0) / 2.0 * g;
    const auto expected = -0.691 + 10.0 * std::log10 (power);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (*field (files[i], "integrated_lufs"), expected, 0.05) << cases[i].name;
        EXPECT_EQ ((bool) files[i]["layout_assumed"], cases[i].assumed) << cases[i].name;
        EXPECT_EQ (files[i]["true_peak_dbtp_per_channel"].size(), 6);
        // The LFE's own peak is reported even though it is not in the loudness.
        EXPECT_NEAR ((double) files[i]["true_peak_dbtp_per_channel"][3], -3.0, 0.2) << cases[i].name;
    }
}

// A mono file is one channel unless --dual-mono asks for two identical ones (+3.01 dB).
TEST (AnalyseAccuracy, MonoAndDualMono)
{
    const auto path = scratchFile ("mono.wav");
    const auto amplitude = dbfsToAmplitude (-20.0);
    writeWav (path, { sine (1000.0, amplitude, 48000.0, 48000 * 10) }, 48000, WavSamples::int24);

    const auto single = jsonFiles (runAnalyse ({ "--json", path }).out);
    const auto dual = jsonFiles (runAnalyse ({ "--json", "--dual-mono", path }).out);
    ASSERT_EQ (single.size(), 1);
    ASSERT_EQ (dual.size(), 1);

    using namespace vt::test::kWeighting48k;
    EXPECT_NEAR (*field (single[0], "integrated_lufs"), sineLufs (1000.0, amplitude, 1), 0.05);
    EXPECT_NEAR (*field (dual[0], "integrated_lufs"), sineLufs (1000.0, amplitude, 2), 0.05);
    EXPECT_FALSE ((bool) single[0]["dual_mono"]);
    EXPECT_TRUE ((bool) dual[0]["dual_mono"]);
}

} // namespace
