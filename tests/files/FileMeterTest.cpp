// The file meter's figures at the edges: the last samples of a file, a lone channel of any
// weight, LFE alone, signals below the gate, and a system that starts no thread.

#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "support/AnalyseCommand.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace vt::test;

// Runs planar channels through a FileMeter in blocks of an odd size, as the decoder hands them
// over, and returns its figures.
vt::files::FileReport metered (const Channels& signal, double rate, std::vector<double> weights, bool dualMono = false,
                               bool loudnessThread = false)
{
    vt::files::FileMeter meter (rate, std::move (weights), dualMono, loudnessThread);
    const auto frames = (int) signal[0].size();
    constexpr int block = 1111;
    std::vector<const float*> pointers (signal.size());

    for (int start = 0; start < frames; start += block)
    {
        for (size_t c = 0; c < signal.size(); ++c)
            pointers[c] = signal[c].data() + start;
        meter.process (pointers.data(), std::min (block, frames - start));
    }

    meter.finish();
    vt::files::FileReport report;
    meter.fill (report);
    return report;
}

// The interpolators delay the signal by a dozen samples; a file ends there, and its last
// samples must still reach the true peak. A quiet tone whose very last frame is near full
// scale, as 16-bit PCM through the command.
TEST (FileTruePeak, LastFrameOfAFileIsRead)
{
    auto signal = steppedSine ({ { -20.0, 2.0 } }, 48000);
    const auto loud = 32000.0f / 32768.0f;
    for (auto& channel : signal)
        channel.back() = loud;

    const auto path = scratchFile ("last-frame-peak.wav");
    writeWav (path, signal, 48000, WavSamples::int16);
    const auto run = runAnalyse ({ "--json", "-q", path });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);  // checks true peak >= sample peak too
    ASSERT_EQ (files.size(), 1);

    const auto expected = 20.0 * std::log10 ((double) loud);
    EXPECT_NEAR (*field (files[0], "sample_peak_dbfs"), expected, 0.001);
    ASSERT_TRUE (field (files[0], "true_peak_dbtp").has_value());
    EXPECT_GE (*field (files[0], "true_peak_dbtp"), expected - 0.01);

    for (const auto& channel : *files[0]["true_peak_dbtp_per_channel"].getArray())
        EXPECT_GE ((double) channel, expected - 0.01);
}

// Every cascade (8x, 4x, 2x), every pairing of channels (an odd last channel has a true-peak
// meter to itself): a near full-scale sample in the last frame of one channel is read.
TEST (FileTruePeak, LastFrameAtEveryRateAndChannelCount)
{
    const double rates[] { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0, 768000.0 };
    const int channelCounts[] { 1, 2, 3, 6, 8 };
    constexpr float loud = 0.95f;
    const auto loudDb = 20.0 * std::log10 ((double) loud);

    for (const auto rate : rates)
        for (const auto channels : channelCounts)
            for (const auto loudChannel : { 0, channels - 1 })
            {
                const auto frames = (int) (0.05 * rate);
                Channels signal;
                for (int c = 0; c < channels; ++c)
                    signal.push_back (sine (997.0, 0.01, rate, frames, c));
                signal[(size_t) loudChannel].back() = loud;

                const auto r = metered (signal, rate, std::vector<double> ((size_t) channels, 1.0));
                const auto where = std::to_string (rate) + " Hz, " + std::to_string (channels) + " channels, channel "
                                 + std::to_string (loudChannel);

                ASSERT_TRUE (r.samplePeak.value.has_value()) << where;
                EXPECT_NEAR (*r.samplePeak.value, loudDb, 1e-4) << where;
                ASSERT_TRUE (r.truePeak.value.has_value()) << where;
                EXPECT_GE (*r.truePeak.value, loudDb - 0.01) << where;
                ASSERT_TRUE (r.truePeakPerChannel[(size_t) loudChannel].value.has_value()) << where;
                EXPECT_GE (*r.truePeakPerChannel[(size_t) loudChannel].value, loudDb - 0.01) << where;
            }
}

// A one-channel file is weighted as its layout says: a lone surround stem at 1.41, a front or
// mono channel at 1, an LFE stem left out of the loudness altogether. Files made by ffmpeg with
// the layout in their header (WAV's channel mask, FLAC's), read against the closed form of a
// 1 kHz sine: 10 log10 (G A^2 / 2 k) - 0.691, k the K-weighting's power gain at 1 kHz. (At
// 44.1 kHz the filters designed for the rate read 0.003 dB more at 1 kHz than the 48 kHz table.)
TEST (FileChannelWeights, LoneChannelIsWeightedAsItsLayoutSays)
{
    struct Case { const char* layout; double weight; };
    const Case cases[] { { "mono", 1.0 }, { "FC", 1.0 }, { "SL", 1.41 }, { "BL", 1.41 }, { "LFE", 0.0 } };
    struct Format { int rate; const char* extension; };
    const Format formats[] { { 48000, "wav" }, { 44100, "flac" } };
    constexpr double amplitude = 0.5;

    std::vector<std::string> paths;
    std::vector<std::pair<Case, Format>> made;

    for (const auto& format : formats)
        for (const auto& c : cases)
        {
            const auto path = scratchFile (std::string ("lone-") + c.layout + "-" + std::to_string (format.rate) + "." + format.extension);
            ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i",
                                   "aevalsrc=0.5*sin(2*PI*1000*t):s=" + std::to_string (format.rate) + ":d=5:c=" + c.layout,
                                   "-c:a", format.extension == std::string ("wav") ? "pcm_f32le" : "flac", path }))
                << path;
            paths.push_back (path);
            made.emplace_back (c, format);
        }

    for (const auto dualMono : { false, true })
    {
        std::vector<std::string> args { "--json", "-q" };
        if (dualMono)
            args.push_back ("--dual-mono");
        args.insert (args.end(), paths.begin(), paths.end());

        const auto run = runAnalyse (args);
        ASSERT_EQ (run.status, 0) << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), (int) made.size()) << run.out;

        for (size_t i = 0; i < made.size(); ++i)
        {
            const auto& [c, format] = made[i];
            const auto& f = files[(int) i];
            const auto where = std::string (c.layout) + " at " + std::to_string (format.rate) + (dualMono ? ", dual mono" : "");

            // The fixture carries the layout meant.
            ASSERT_EQ ((double) f["channel_weights"][0], c.weight) << where;
            EXPECT_NEAR (*field (f, "true_peak_dbtp"), 20.0 * std::log10 (amplitude), 0.1) << where;
            EXPECT_NEAR (*field (f, "sample_peak_dbfs"), 20.0 * std::log10 (amplitude), 0.01) << where;

            if (c.weight > 0.0)
            {
                const auto expected = kWeighting48k::sineLufs (1000.0, amplitude, c.weight * (dualMono ? 2.0 : 1.0));

                for (const auto* name : { "integrated_lufs", "max_momentary_lufs", "max_short_term_lufs" })
                {
                    ASSERT_TRUE (field (f, name).has_value()) << where << " " << name;
                    EXPECT_NEAR (*field (f, name), expected, 0.05) << where << " " << name;
                }
            }
            else
            {
                for (const auto* name : { "integrated_lufs", "loudness_range_lu", "max_momentary_lufs", "max_short_term_lufs", "plr_lu" })
                {
                    EXPECT_TRUE (f[name].isVoid()) << where << ": " << name << " should be null";
                    EXPECT_TRUE (f["null_reasons"][name].toString().contains ("LFE")) << where << ": " << name;
                }
            }
        }
    }
}

// Every weight 0 (LFE, or LFE and LFE2): no loudness, whatever the level, but the peaks.
TEST (FileChannelWeights, LfeAloneHasPeaksButNoLoudness)
{
    const Channels oneLfe { sine (50.0, 0.8, 48000.0, 48000 * 4) };
    const Channels twoLfe { oneLfe[0], sine (60.0, 0.4, 48000.0, 48000 * 4) };

    struct Case { const char* name; const Channels* signal; std::vector<double> weights; bool dualMono; };
    const Case cases[] { { "LFE", &oneLfe, { 0.0 }, false },
                         { "LFE, dual mono", &oneLfe, { 0.0 }, true },
                         { "LFE + LFE2", &twoLfe, { 0.0, 0.0 }, false } };

    for (const auto& c : cases)
    {
        const auto r = metered (*c.signal, 48000.0, c.weights, c.dualMono);

        for (const auto* figure : { &r.integrated, &r.loudnessRange, &r.maxMomentary, &r.maxShortTerm, &r.peakToLoudness })
        {
            EXPECT_FALSE (figure->value.has_value()) << c.name;
            EXPECT_NE (figure->reason.find ("LFE"), std::string::npos) << c.name << ": " << figure->reason;
        }

        ASSERT_TRUE (r.truePeak.value && r.samplePeak.value) << c.name;
        EXPECT_NEAR (*r.truePeak.value, 20.0 * std::log10 (0.8), 0.05) << c.name;
        EXPECT_NEAR (*r.samplePeak.value, 20.0 * std::log10 (0.8), 0.01) << c.name;

        if (c.weights.size() == 2)
            EXPECT_NEAR (*r.truePeakPerChannel[1].value, 20.0 * std::log10 (0.4), 0.05);
    }
}

// The maxima are the highest momentary and short-term loudness however quiet, as the plug-in's
// Loudness view shows them; only the integrated loudness and the range need blocks above the
// -70 LUFS gate. A stereo 1 kHz sine at -80 dBFS (about -80 LUFS) and at -60 dBFS.
TEST (FileLoudness, MaximaBelowTheGateAreNumbersAndTheIntegratedIsNot)
{
    std::vector<std::string> args { "--json", "-q" };
    const double levels[] { -80.0, -60.0 };

    for (const auto dbfs : levels)
    {
        const auto path = scratchFile ("quiet-" + std::to_string ((int) -dbfs) + ".wav");
        writeWav (path, steppedSine ({ { dbfs, 5.0 } }, 48000), 48000, WavSamples::float32);
        args.push_back (path);
    }

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), 2);

    for (int i = 0; i < 2; ++i)
    {
        const auto& f = files[i];
        const auto expected = kWeighting48k::sineLufs (1000.0, dbfsToAmplitude (levels[i]), 2.0);

        for (const auto* name : { "max_momentary_lufs", "max_short_term_lufs" })
        {
            ASSERT_TRUE (field (f, name).has_value()) << levels[i] << " dBFS: " << name;
            EXPECT_NEAR (*field (f, name), expected, 0.05) << levels[i] << " dBFS: " << name;
        }

        if (expected > -70.0)
        {
            EXPECT_NEAR (*field (f, "integrated_lufs"), expected, 0.05);
            EXPECT_NEAR (*field (f, "loudness_range_lu"), 0.0, 0.1);
        }
        else
        {
            for (const auto* name : { "integrated_lufs", "loudness_range_lu", "plr_lu" })
                EXPECT_TRUE (f[name].isVoid()) << levels[i] << " dBFS: " << name << " should be null";
            EXPECT_TRUE (f["null_reasons"]["integrated_lufs"].toString().contains ("-70 LUFS"));
        }
    }
}

// Where no thread can be started (a process limit), the loudness is measured on the calling
// thread: the same figures, no error, no abort.
TEST (FileLoudness, MeasuredOnTheCallingThreadWhenNoThreadStarts)
{
    const auto signal = steppedSine ({ { -30.0, 3.0 }, { -20.0, 3.0 } }, 44100, 3);
    const auto path = scratchFile ("no-thread.wav");
    writeWav (path, signal, 44100, WavSamples::float32);

    vt::files::AnalysisOptions options;
    options.loudnessThread = true;
    const auto threaded = vt::files::analyseFile (path, options);
    ASSERT_TRUE (threaded.error.empty()) << threaded.error;

    struct Failing
    {
        Failing() { vt::files::FileMeter::failThreadStarts (true); }
        ~Failing() { vt::files::FileMeter::failThreadStarts (false); }
    };

    vt::files::FileReport fallback;
    {
        const Failing failing;
        vt::files::FileMeter meter (44100.0, { 1.0, 1.0, 1.0 }, false, true);
        EXPECT_FALSE (meter.hasLoudnessThread());
        fallback = vt::files::analyseFile (path, options);
    }

    ASSERT_TRUE (fallback.error.empty()) << fallback.error;
    ASSERT_TRUE (fallback.integrated.value && threaded.integrated.value);
    EXPECT_EQ (*fallback.integrated.value, *threaded.integrated.value);
    EXPECT_EQ (*fallback.loudnessRange.value, *threaded.loudnessRange.value);
    EXPECT_EQ (*fallback.maxMomentary.value, *threaded.maxMomentary.value);
    // Three channels of weight 1: the -20 dBFS half, 10 log10 (3) louder than one channel.
    EXPECT_NEAR (*fallback.maxShortTerm.value, kWeighting48k::sineLufs (1000.0, dbfsToAmplitude (-20.0), 3.0), 0.05);
    EXPECT_TRUE (vt::files::FileMeter (44100.0, { 1.0 }, false, true).hasLoudnessThread());
}

} // namespace
