// The broadcast meters through vantrel-analyse: each meter's highest reading over WAV files of
// the meters' test signals, in its own unit and in dBFS, against the scales' closed forms and
// the standards' burst responses; the limits of --max in the exit status; usage errors.

#include "analysis/BroadcastMeters.h"
#include "files/FileAnalysis.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace vt::test;

const std::vector<std::string> everyMeter { "--meter", "ppm-i-din", "--meter", "ppm-i-nordic", "--meter", "ppm-iia",
                                            "--meter", "ppm-iib", "--meter", "vu", "--meter", "k20", "--meter", "k14",
                                            "--meter", "k12" };

juce::var analysedJson (const std::string& path, std::vector<std::string> options)
{
    options.insert (options.begin(), { "--json", "-q" });
    options.push_back (path);
    const auto run = runAnalyse (options);
    EXPECT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    return files.size() == 1 ? files[0] : juce::var();
}

// A tone's level on each scale, from the scales' definitions: a steady sine of `dbfs` reads
// dbfs - alignment on the EBU and Nordic scales, 9 dB less on DIN's, 4 + that / 4 marks on the
// BBC's, dbfs + 20, 14 or 12 on the K scales; the VU's highest reading is its 1.25 % overshoot
// above the steady one, 20 log10 (1.0125) dB.
struct Expected { const char* key; double reading, dbfs, tolerance; };

std::vector<Expected> toneExpectations (double dbfs, double alignment)
{
    const auto rel = dbfs - alignment;
    const auto overshoot = 20.0 * std::log10 (1.0125);
    return { { "ppm_i_din", rel - 9.0, dbfs, 0.1 }, { "ppm_i_nordic", rel, dbfs, 0.1 },
             { "ppm_iia", 4.0 + rel / 4.0, dbfs, 0.025 }, { "ppm_iib", rel, dbfs, 0.1 },
             { "vu", rel + overshoot, dbfs + overshoot, 0.05 },
             { "k20", dbfs + 20.0, dbfs, 0.02 }, { "k14", dbfs + 14.0, dbfs, 0.02 }, { "k12", dbfs + 12.0, dbfs, 0.02 } };
}

TEST (FileBroadcastMeters, ASteadyToneReadsEachScalesClosedForm)
{
    for (const auto rate : { 44100, 48000, 96000 })
        for (const auto alignment : { -18.0, -20.0 })
        {
            const auto path = scratchFile ("meters-tone-" + std::to_string (rate) + ".wav");
            writeWav (path, steppedSine ({ { -40.0, 0.5 }, { -10.0, 2.0 }, { -40.0, 0.5 } }, rate, 2, 997.0), rate, WavSamples::float32);

            auto options = everyMeter;
            options.insert (options.end(), { "--alignment", std::to_string ((int) alignment) });
            const auto file = analysedJson (path, options);
            ASSERT_TRUE (file.isObject());
            EXPECT_EQ (field (file, "meter_alignment_dbfs"), alignment);

            for (const auto& e : toneExpectations (-10.0, alignment))
            {
                const auto name = std::string ("max_") + e.key;
                const auto reading = field (file, name.c_str());
                const auto dbfs = field (file, (name + "_dbfs").c_str());
                ASSERT_TRUE (reading && dbfs) << name << " at " << rate;
                EXPECT_NEAR (*reading, e.reading, e.tolerance) << name << " at " << rate << ", alignment " << alignment;
                EXPECT_NEAR (*dbfs, e.dbfs, 0.1) << name << " at " << rate;
            }
        }
}

TEST (FileBroadcastMeters, ToneBurstsReadTheStandardsResponseThroughTheCommand)
{
    // IEC 60268-10: a 10 ms burst of 5 kHz reads 2 dB below the steady tone on Type II, 1 dB
    // below on Type I; 5 ms reads 4 and 2 dB below (+-0.5 dB).
    struct Burst { double seconds; const char* key; double drop; };
    constexpr Burst bursts[] { { 0.010, "max_ppm_iia_dbfs", -2.0 }, { 0.005, "max_ppm_iib_dbfs", -4.0 },
                               { 0.010, "max_ppm_i_din_dbfs", -1.0 }, { 0.005, "max_ppm_i_nordic_dbfs", -2.0 } };

    for (const auto rate : { 44100, 48000, 96000 })
        for (const auto& b : bursts)
        {
            auto signal = sine (5000.0, dbfsToAmplitude (-8.0), rate, (int) std::lround (b.seconds * rate));
            signal.insert (signal.begin(), (size_t) rate / 10, 0.0f);
            signal.insert (signal.end(), (size_t) rate / 2, 0.0f);
            const auto path = scratchFile ("meters-burst.wav");
            writeWav (path, Channels { signal }, rate, WavSamples::float32);

            const auto file = analysedJson (path, everyMeter);
            const auto highest = field (file, b.key);
            ASSERT_TRUE (highest) << b.key;
            // The steady reading of a 5 kHz tone is the tone's level within 0.1 dB (the steady
            // test above, and the meters' own at 5 kHz).
            EXPECT_NEAR (*highest - -8.0, b.drop, 0.6) << b.key << ", " << b.seconds * 1000.0 << " ms at " << rate;
        }
}

TEST (FileBroadcastMeters, TheCommandReadsWhatTheMeterReads)
{
    // Every channel of a six-channel file, the loudest in the fifth, as the meter run directly.
    constexpr int rate = 48000;
    Channels signal;
    for (int c = 0; c < 6; ++c)
        signal.push_back (pinkNoise (c == 4 ? 0.2 : 0.05, 3 * rate, (std::uint32_t) (11 + c)));
    const auto path = scratchFile ("meters-six.wav");
    writeWav (path, signal, rate, WavSamples::float32);
    const auto file = analysedJson (path, everyMeter);

    for (const auto& traits : vt::broadcastMeterTraits)
    {
        vt::BroadcastMeter meter;
        meter.prepare (traits.type, rate, 6);
        std::vector<const float*> pointers;
        for (const auto& channel : signal)
            pointers.push_back (channel.data());
        meter.process (pointers.data(), 6, 3 * rate);

        const auto key = std::string ("max_") + traits.field + "_dbfs";
        ASSERT_TRUE (field (file, key.c_str())) << key;
        EXPECT_NEAR (*field (file, key.c_str()), meter.highestDbfs(), 1e-4) << key;
        EXPECT_NEAR (*field (file, key.c_str()), meter.highestDbfs (4), 1e-4) << key;
    }
}

TEST (FileBroadcastMeters, LimitsDecideTheExitStatus)
{
    // PPM 5.75 (-11 dBFS with EBU R 68's alignment): within "peaks no higher than PPM 6".
    const auto path = scratchFile ("meters-limit.wav");
    writeWav (path, steppedSine ({ { -11.0, 2.0 } }, 48000), 48000, WavSamples::float32);
    const auto silent = scratchFile ("meters-silent.wav");
    writeWav (silent, Channels { std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f) }, 48000, WavSamples::int16);

    const auto atLimit = scratchFile ("meters-at-limit.wav");
    writeWav (atLimit, steppedSine ({ { -10.0, 2.0 } }, 48000), 48000, WavSamples::int16);

    struct Case { std::vector<std::string> options; int status; const char* reason; };
    const std::vector<Case> cases {
        { { "--max", "ppm-iia=6" }, 0, nullptr },
        // A line-up tone set to PPM 6 (-10 dBFS) passes "no higher than PPM 6", and a tenth of
        // a mark less fails it.
        { { "--max", "ppm-iia=6", atLimit }, 0, nullptr },
        { { "--max", "ppm-iia=5.9", atLimit }, 1, "PPM is above 5.9 PPM" },
        { { "--max", "ppm-iib=8", "--max", "ppm-i-din=-1", "--max", "ppm-i-nordic=8", atLimit }, 0, nullptr },
        { { "--max", "ppm-iia=5.5" }, 1, "PPM is above 5.5 PPM" },
        // The same limit with SMPTE's alignment: 2 dB higher on the scale, half a mark.
        { { "--max", "ppm-iia=6", "--alignment", "-20" }, 1, "PPM is above 6.0 PPM" },
        { { "--max", "vu=-6", "--max", "k20=10" }, 1, "max VU" },
        // Beside a loudness target, whose verdict still counts: -11 dBFS is far above -23 LUFS.
        { { "--target", "ebu-r128", "--max", "ppm-iib=9" }, 1, "integrated" },
    };

    for (const auto& c : cases)
    {
        auto args = c.options;
        args.insert (args.begin(), { "--json", "-q" });
        if (args.back() != atLimit)
            args.push_back (path);
        const auto run = runAnalyse (args);
        EXPECT_EQ (run.status, c.status) << c.options[1] << ": " << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ ((bool) files[0]["pass"], c.status == 0);
        if (c.reason != nullptr)
            EXPECT_TRUE (juce::JSON::toString (files[0]["fail_reasons"]).contains (c.reason)) << juce::JSON::toString (files[0]["fail_reasons"]);
    }

    // Silence reads nothing, which no limit fails; the figure is null with its reason.
    const auto run = runAnalyse ({ "--json", "-q", "--max", "ppm-iia=1", silent });
    EXPECT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 1);
    EXPECT_FALSE (field (files[0], "max_ppm_iia"));
    EXPECT_EQ (files[0]["null_reasons"]["max_ppm_iia"].toString(), "silent");
}

TEST (FileBroadcastMeters, CsvAndTableCarryTheMaxima)
{
    const auto path = scratchFile ("meters-formats.wav");
    writeWav (path, steppedSine ({ { -10.0, 1.0 } }, 48000), 48000, WavSamples::float32);

    const auto csv = runAnalyse ({ "--csv", "-q", "--meter", "ppm-iia", "--meter", "k14", path });
    ASSERT_EQ (csv.status, 0) << csv.err;
    const auto lines = juce::StringArray::fromLines (juce::String (csv.out)).joinIntoString ("\n");
    const auto header = juce::StringArray::fromTokens (lines.upToFirstOccurrenceOf ("\n", false, false), ",", "");
    const auto row = juce::StringArray::fromTokens (lines.fromFirstOccurrenceOf ("\n", false, false).upToFirstOccurrenceOf ("\n", false, false), ",", "\"");
    ASSERT_EQ (header.size(), row.size());
    const auto plr = header.indexOf ("plr_lu");
    EXPECT_EQ (header[plr + 1], "max_ppm_iia");
    EXPECT_EQ (header[plr + 2], "max_ppm_iia_dbfs");
    EXPECT_EQ (header[plr + 3], "max_k14");
    EXPECT_EQ (header[plr + 4], "max_k14_dbfs");
    EXPECT_NEAR (row[plr + 1].getDoubleValue(), 6.0, 0.025);
    EXPECT_NEAR (row[plr + 3].getDoubleValue(), 4.0, 0.02);

    // An unreadable file keeps the columns in step.
    const auto bad = runAnalyse ({ "--csv", "-q", "--meter", "vu", scratchFile ("no-such-file.wav") });
    const auto badLines = juce::StringArray::fromLines (juce::String (bad.out));
    EXPECT_EQ (juce::StringArray::fromTokens (badLines[0], ",", "").size(), juce::StringArray::fromTokens (badLines[1], ",", "\"").size());

    const auto text = runAnalyse ({ "-q", "--meter", "ppm-iia", "--meter", "vu", path });
    ASSERT_EQ (text.status, 0) << text.err;
    EXPECT_NE (text.out.find ("    max PPM Type IIa (BBC): 6.0 PPM (-10.0 dBFS)\n"), std::string::npos) << text.out;
    EXPECT_NE (text.out.find ("    max VU: 8.1 VU (-9.9 dBFS)\n"), std::string::npos) << text.out;
}

TEST (FileBroadcastMeters, BadMeterOptionsAreUsageErrors)
{
    const auto path = scratchFile ("meters-usage.wav");
    writeWav (path, steppedSine ({ { -10.0, 0.5 } }, 48000), 48000, WavSamples::int16);

    const std::vector<std::vector<std::string>> cases {
        { "--meter", "ppm" }, { "--meter" }, { "--max", "ppm-iia" }, { "--max", "ppm-iia=" }, { "--max", "=6" },
        { "--max", "ppm-iia=six" }, { "--alignment", "-50" }, { "--alignment", "3" }, { "--alignment", "nan" },
    };

    for (const auto& c : cases)
    {
        auto args = c;
        args.push_back (path);
        const auto run = runAnalyse (args);
        EXPECT_EQ (run.status, 64) << c[0] << " " << (c.size() > 1 ? c[1] : "");
        EXPECT_TRUE (run.out.empty());
    }
}

} // namespace
