// Unreadable, damaged and unusual input: a clear one-line error or a correct measurement, and
// the rest of the batch goes on.

#include "support/AnalyseCommand.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

namespace
{

using namespace vt::test;

// Writes a valid 24-bit file holding a steady -20 dBFS tone, the base that several cases then cut
// or patch. Those cases count 6 bytes per stereo frame, so 48000 * 6 = 288000 bytes per second;
// changing the sample format or channel count here would break their sizes and expected durations.
std::string goodWav (const std::string& name, double seconds = 5.0, int rate = 48000)
{
    const auto path = scratchFile (name);
    writeWav (path, steppedSine ({ { -20, seconds } }, rate), rate, WavSamples::int24);
    return path;
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the command opens it. Binary mode keeps newline bytes as given.
    std::ofstream (path, std::ios::binary) << bytes;
}

// Overwrites the 32-bit little-endian field at offset.
void patch32 (const std::string& path, std::size_t offset, std::uint32_t value)
{
    // Opening for both reading and writing keeps the existing bytes; with out alone the file would
    // be truncated to nothing. The file must already exist.
    std::fstream f (path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp ((std::streamoff) offset);
    // Lowest byte first: 48000 * 6 * 60 = 17280000 = 0x0107ac00 is written as 00 ac 07 01.
    for (int i = 0; i < 4; ++i)
        f.put ((char) ((value >> (8 * i)) & 0xff));
}

// Comes to 64, so the size field fills bytes 64 to 67 and the samples begin at 68, the offset used
// when cutting the data short. Both hold only while the fmt chunk's body is 40 bytes.
constexpr std::size_t wavDataSizeOffset = 12 + 8 + 40 + 4;  // RIFF header, fmt chunk, "data"

// One input and its expected outcome. A row with status 2 is checked against message; a row with
// status 0 must set seconds, because the loop dereferences it without testing.
struct BadCase
{
    const char* name;
    // Deferred, so a file is created only when its row is reached, inside that row's trace.
    std::function<std::string()> make;  // makes the file, returns its path
    std::vector<std::string> options;
    int status;
    const char* message;                // part of the stderr line; empty when it measures
    std::optional<double> seconds;      // the duration measured, when it measures
};

// Runs the command once per row, so the exit status and the single JSON entry belong to that input
// alone. The rows that measure all carry a -20 dBFS tone, which lets one peak check serve them
// all.
TEST (AnalyseBadInput, EachErrorIsOneLineAndEachOddFileMeasures)
{
    const std::vector<BadCase> cases {
        { "missing file", [] { return scratchFile ("does-not-exist.wav"); }, {}, 2, "no such file", {} },
        { "directory", [] { return scratchFolder().string(); }, {}, 2, "is a directory", {} },
        { "empty file", [] { const auto p = scratchFile ("empty.wav"); writeBytes (p, ""); return p; }, {}, 2, "empty file", {} },
        { "not audio", [] { const auto p = scratchFile ("text.wav"); writeBytes (p, std::string (2000, 'x') + "\nplain text, no audio\n"); return p; }, {}, 2, "not a readable media file", {} },
        { "header cut short", [] {
              const auto p = goodWav ("cut-header.wav");
              // The fmt body starts at byte 20, so 30 bytes leave only its first 10 and no data
              // chunk.
              std::filesystem::resize_file (p, 30);
              return p; }, {}, 2, "not a readable media file", {} },
        { "data cut short", [] {
              const auto p = goodWav ("cut-data.wav", 5.0);
              // The header still claims 5 s, so a reading of 2.0 shows that the duration comes
              // from the samples present.
              std::filesystem::resize_file (p, 68 + 48000 * 6 * 2);  // 2 s of 24-bit stereo
              return p; }, {}, 0, "", 2.0 },
        { "header claims more data", [] {
              const auto p = goodWav ("long-header.wav", 3.0);
              // Claims 60 s over 3 s of samples; the reading must stop at the end of the file.
              patch32 (p, wavDataSizeOffset, 48000 * 6 * 60);
              return p; }, {}, 0, "", 3.0 },
        { "header claims less data", [] {
              const auto p = goodWav ("short-header.wav", 3.0);
              // Here the header wins: the 2 s beyond the claimed size are not measured.
              patch32 (p, wavDataSizeOffset, 48000 * 6 * 1);
              return p; }, {}, 0, "", 1.0 },
        { "no samples at all", [] {
              const auto p = scratchFile ("no-samples.wav");
              // Two empty channels give a header that describes stereo audio with zero frames.
              writeWav (p, Channels (2), 48000, WavSamples::int24);
              return p; }, {}, 2, "no audio samples", {} },
        { "no audio stream", [] {
              const auto p = scratchFile ("video-only.mkv");
              ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "ffv1", p });
              return p; }, {}, 2, "no audio stream", {} },
        { "stream is not audio", [] {
              const auto p = scratchFile ("video-and-audio.mkv");
              // The map order puts the video at stream 0 and the audio at stream 1, so asking for
              // stream 0 must fail even though the file has audio to offer.
              ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i", "sine=f=1000:d=2",
                        "-map", "0:v", "-map", "1:a", "-c:v", "ffv1", "-c:a", "flac", p });
              return p; }, { "--stream", "0" }, 2, "stream 0 is not audio", {} },
        { "no such stream", [] { return goodWav ("one-stream.wav"); }, { "--stream", "3" }, 2, "no stream 3", {} },
        { "NaN samples", [] {
              const auto p = scratchFile ("nan.wav");
              auto s = steppedSine ({ { -20, 2 } }, 48000);
              // One bad sample, a second into the second channel, is enough to refuse the file. It
              // needs a float format, as integer samples cannot hold NaN.
              s[1][48000] = std::numeric_limits<float>::quiet_NaN();
              writeWav (p, s, 48000, WavSamples::float32);
              return p; }, {}, 2, "NaN or infinite", {} },
        { "infinite samples", [] {
              const auto p = scratchFile ("inf.wav");
              auto s = steppedSine ({ { -20, 2 } }, 48000);
              s[0][100] = std::numeric_limits<float>::infinity();
              writeWav (p, s, 48000, WavSamples::float32);
              return p; }, {}, 2, "NaN or infinite", {} },
        { "9 channels", [] {
              const auto p = scratchFile ("nine.wav");
              writeWav (p, steppedSine ({ { -20, 1 } }, 48000, 9), 48000, WavSamples::int16);
              return p; }, {}, 2, "9 channels", {} },
        { "4 kHz", [] {
              const auto p = scratchFile ("rate-4000.wav");
              // The 100 Hz tone stays well below the 2 kHz Nyquist limit of this rate.
              writeWav (p, steppedSine ({ { -20, 1 } }, 4000, 2, 100.0), 4000, WavSamples::int16);
              return p; }, {}, 2, "sample rate 4000", {} },
        { "1 channel", [] { const auto p = scratchFile ("one.wav"); writeWav (p, steppedSine ({ { -20, 4 } }, 48000, 1), 48000); return p; }, {}, 0, "", 4.0 },
        { "8 channels", [] { const auto p = scratchFile ("eight.wav"); writeWav (p, steppedSine ({ { -20, 4 } }, 48000, 8), 48000, WavSamples::float32, 0x63f); return p; }, {}, 0, "", 4.0 },
        { "8 kHz", [] { const auto p = scratchFile ("rate-8000.wav"); writeWav (p, steppedSine ({ { -20, 4 } }, 8000, 2, 100.0), 8000); return p; }, {}, 0, "", 4.0 },
        { "768 kHz", [] { const auto p = scratchFile ("rate-768000.wav"); writeWav (p, steppedSine ({ { -20, 4 } }, 768000, 2, 100.0), 768000); return p; }, {}, 0, "", 4.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = c.make();
        auto args = c.options;
        args.insert (args.end(), { "--json", path });
        const auto run = runAnalyse (args);

        EXPECT_EQ (run.status, c.status) << run.err;
        const auto files = jsonFiles (run.out);
        // An assertion here ends the whole test, not just this row, since the lines below index
        // the first entry.
        ASSERT_EQ (files.size(), 1) << run.out;

        if (c.status == 2)
        {
            // One line on stderr that names the file and the cause; the JSON carries it too.
            EXPECT_EQ (std::count (run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE (run.err.find (path), std::string::npos) << run.err;
            EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
            EXPECT_TRUE (files[0]["error"].toString().contains (c.message)) << run.out;
            EXPECT_TRUE (files[0]["integrated_lufs"].isVoid());
        }
        else
        {
            EXPECT_TRUE (files[0]["error"].isVoid()) << run.out;
            EXPECT_NEAR (*field (files[0], "duration_s"), *c.seconds, 0.01);
            EXPECT_TRUE (field (files[0], "integrated_lufs").has_value());
            EXPECT_NEAR (*field (files[0], "true_peak_dbtp"), -20.0, 0.2);
        }
    }
}

// Tones of known level at the extreme rates and channel counts read their closed-form value.
TEST (AnalyseBadInput, ExtremeRatesAndChannelCountsReadTheirLevel)
{
    // At 8 kHz the K-weighting's shelf (1.68 kHz) sits close to Nyquist, and a filter built
    // for that rate departs from the published 48 kHz response by about 0.2 dB even at 100 Hz.
    struct Case { const char* name; int rate; int channels; std::uint32_t mask; double weightSum; double tolerance; };
    // weightSum is the sum of channel weights for equal tones. At -20 dBFS the amplitude is 0.1
    // and each channel's mean square 0.005, so stereo gives 2 * 0.005 = 0.01, or -20 dB, and
    // expects -20.691 plus the filter's gain at 100 Hz. The 7.1 row sums to 7.82.
    const Case cases[] {
        { "mono 8 kHz", 8000, 1, 0, 1.0, 0.3 },
        { "stereo 768 kHz", 768000, 2, 0, 2.0, 0.05 },
        // 7.1: L R C at 1, LFE out, the back pair behind the side pair at 1, the side pair 1.41.
        { "7.1 48 kHz", 48000, 8, 0x63f, 5.0 + 2 * 1.41, 0.05 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = scratchFile (std::string ("level-") + std::to_string (c.rate) + "-" + std::to_string (c.channels) + ".wav");
        writeWav (path, steppedSine ({ { -20, 5 } }, c.rate, c.channels, 100.0), c.rate, WavSamples::float32, c.mask);
        const auto files = jsonFiles (runAnalyse ({ "--json", path }).out);
        ASSERT_EQ (files.size(), 1);

        const auto a = dbfsToAmplitude (-20.0);
        const auto expected = -0.691 + 10.0 * std::log10 (c.weightSum * a * a / 2.0 * kWeighting48k::powerGain (100.0));
        EXPECT_NEAR (*field (files[0], "integrated_lufs"), expected, c.tolerance);
    }
}

// One unreadable file makes the exit status 2, yet each file keeps its own entry in argument
// order, with the error on the broken one alone.
TEST (AnalyseBadInput, ABrokenFileInTheMiddleLeavesTheOthersReportedInOrder)
{
    const auto broken = scratchFile ("broken.flac");
    writeBytes (broken, "fLaC but nothing after it");
    // Each good file has its own length, so an entry holding another file's result would show in
    // its duration.
    const std::vector<std::string> names { goodWav ("batch-1.wav", 2.0), goodWav ("batch-2.wav", 3.0), broken,
                                           goodWav ("batch-4.wav", 4.0), goodWav ("batch-5.wav", 5.0) };

    // Keeps the single-job output, which the three-job run must match byte for byte.
    std::string first;

    for (const auto* jobs : { "1", "3" })
    {
        SCOPED_TRACE (jobs);
        std::vector<std::string> args { "--json", "-j", jobs };
        args.insert (args.end(), names.begin(), names.end());
        const auto run = runAnalyse (args);

        EXPECT_EQ (run.status, 2);
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 5);

        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (files[i]["file"].toString().toStdString(), names[(size_t) i]);
            EXPECT_EQ (files[i]["error"].isVoid(), i != 2);
            // The broken file at index 2 shifts the lengths: indexes 0 and 1 expect 2 and 3 s,
            // indexes 3 and 4 expect 4 and 5 s.
            if (i != 2)
                EXPECT_NEAR (*field (files[i], "duration_s"), i < 2 ? i + 2.0 : i + 1.0, 1e-3);
        }

        // The order and the content do not depend on the number of jobs.
        if (first.empty())
            first = run.out;
        else
            EXPECT_EQ (run.out, first);
    }
}

// Bad arguments get their own status, 64, apart from the 2 of bad input, and leave stdout empty
// even when a good file is also named.
TEST (AnalyseBadInput, UsageErrorsExitWith64)
{
    const auto good = goodWav ("usage.wav", 1.0);
    // Each message is matched as a substring of stderr. The value "-23,5" must be refused whole,
    // not read as -23 up to the comma.
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases {
        { {}, "no files" },
        { { "--target", "loud", good }, "no target named 'loud'" },
        { { "--json", "--csv", good }, "exclude" },
        { { "-j", "0", good }, "-j" },
        { { "--stream", "x", good }, "--stream" },
        { { "--integrated", "-23,5", good }, "--integrated" },
        { { "--tolerance", "2", good }, "need --integrated" },
        { { "--frobnicate", good }, "unknown option --frobnicate" },
        { { "--target" }, "--target wants a value" },
    };

    for (const auto& [args, message] : cases)
    {
        const auto run = runAnalyse (args);
        EXPECT_EQ (run.status, 64) << message;
        EXPECT_NE (run.err.find (message), std::string::npos) << run.err;
        EXPECT_TRUE (run.out.empty());
    }

    // Help that was asked for is a success, so it goes to stdout with status 0.
    const auto help = runAnalyse ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_NE (help.out.find ("Usage: vantrel-analyse"), std::string::npos);
}

} // namespace
