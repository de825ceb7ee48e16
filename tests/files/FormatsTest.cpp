// Real files in the formats people deliver, made from one WAV by Debian's ffmpeg command.

#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

namespace
{

using namespace vt::test;

struct Format
{
    const char* file;                 // output name; the extension picks the container
    std::vector<std::string> codec;   // ffmpeg's options for it
    int rate;                         // the rate the file should be measured at
    double tolerance;                 // LU: lossless formats keep the figures, lossy ones nearly
};

TEST (AnalyseFormats, EveryContainerAndCodecReadsTheSameProgramme)
{
    // EBU Tech 3341 case 5 at 44.1 kHz, so that a format that resamples shows it.
    const auto source = scratchFile ("formats-source.wav");
    writeWav (source, steppedSine ({ { -26, 10 }, { -20, 10.1 }, { -26, 10 } }, 44100), 44100, WavSamples::int24);

    const std::vector<Format> formats {
        { "f.flac", { "-c:a", "flac" }, 44100, 0.01 },
        { "f-alac.m4a", { "-c:a", "alac" }, 44100, 0.01 },
        { "f.aiff", { "-c:a", "pcm_s24be" }, 44100, 0.01 },
        { "f-u8.wav", { "-c:a", "pcm_u8" }, 44100, 0.1 },   // 8-bit: its quantisation noise adds a little
        { "f-s16.wav", { "-c:a", "pcm_s16le" }, 44100, 0.01 },
        { "f-s32.wav", { "-c:a", "pcm_s32le" }, 44100, 0.01 },
        { "f-f64.wav", { "-c:a", "pcm_f64le" }, 44100, 0.01 },
        { "f-bwf.wav", { "-c:a", "pcm_s24le", "-write_bext", "1" }, 44100, 0.01 },
        { "f-rf64.wav", { "-c:a", "pcm_s24le", "-rf64", "always" }, 44100, 0.01 },
        { "f.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 44100, 0.2 },
        { "f-aac.m4a", { "-c:a", "aac", "-b:a", "192k" }, 44100, 0.2 },
        { "f.opus", { "-c:a", "libopus", "-b:a", "128k" }, 48000, 0.2 },  // Opus always decodes at 48 kHz
        { "f.ogg", { "-c:a", "libvorbis", "-q:a", "6" }, 44100, 0.2 },
    };

    // Video files: a small picture beside the audio, which must be found as the first audio stream.
    const std::vector<Format> videos {
        { "v.mp4", { "-c:v", "mpeg4", "-c:a", "aac", "-b:a", "192k" }, 44100, 0.2 },
        { "v.mov", { "-c:v", "mpeg4", "-c:a", "pcm_s24le" }, 44100, 0.01 },
        { "v.mkv", { "-c:v", "ffv1", "-c:a", "flac" }, 44100, 0.01 },
    };

    std::vector<std::string> args { "--json", "-q" };
    std::vector<const Format*> made;

    for (const auto& f : formats)
    {
        const auto path = scratchFile (f.file);
        std::vector<std::string> ff { "-i", source };
        ff.insert (ff.end(), f.codec.begin(), f.codec.end());
        ff.push_back (path);
        ASSERT_TRUE (ffmpeg (ff)) << f.file;
        args.push_back (path);
        made.push_back (&f);
    }

    for (const auto& f : videos)
    {
        const auto path = scratchFile (f.file);
        std::vector<std::string> ff { "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=30.1", "-i", source };
        ff.insert (ff.end(), f.codec.begin(), f.codec.end());
        ff.insert (ff.end(), { "-shortest", path });
        ASSERT_TRUE (ffmpeg (ff)) << f.file;
        args.push_back (path);
        made.push_back (&f);
    }

    // MXF takes 48 kHz PCM only: the same case at 48 kHz.
    const auto mxf = scratchFile ("v.mxf");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=30.1", "-i", source,
                           "-c:v", "mpeg2video", "-ar", "48000", "-c:a", "pcm_s24le", "-shortest", mxf }));
    args.push_back (mxf);
    const Format mxfFormat { "v.mxf", {}, 48000, 0.05 };
    made.push_back (&mxfFormat);

    const auto run = runAnalyse (args);
    ASSERT_EQ (run.status, 0) << run.err;
    const auto files = jsonFiles (run.out);
    ASSERT_EQ (files.size(), (int) made.size());

    for (size_t i = 0; i < made.size(); ++i)
    {
        const auto& f = *made[i];
        const auto& j = files[(int) i];
        SCOPED_TRACE (f.file);
        ASSERT_TRUE (j["error"].isVoid()) << j["error"].toString();
        EXPECT_EQ (*field (j, "sample_rate_hz"), f.rate);
        EXPECT_EQ (*field (j, "channels"), 2.0);
        EXPECT_NEAR (*field (j, "integrated_lufs"), -23.0, 0.1 + f.tolerance);
        EXPECT_NEAR (*field (j, "max_short_term_lufs"), -20.0, 0.1 + f.tolerance);
        EXPECT_NEAR (*field (j, "true_peak_dbtp"), -20.0, 0.2 + f.tolerance);
        // A whole file decodes to the length its header gives, give or take one codec frame.
        EXPECT_EQ (j["warnings"].size(), 0) << juce::JSON::toString (j["warnings"], true);
    }

    // The lossless ones read exactly what the WAV reads.
    const auto wav = jsonFiles (runAnalyse ({ "--json", source }).out);
    ASSERT_EQ (wav.size(), 1);
    for (size_t i = 0; i < made.size(); ++i)
        if (made[i]->tolerance <= 0.01)
            EXPECT_NEAR (*field (files[(int) i], "integrated_lufs"), *field (wav[0], "integrated_lufs"), 0.01) << made[i]->file;
}

// --stream picks the audio stream to measure: here the second of two, 10 dB quieter.
TEST (AnalyseFormats, StreamOptionPicksTheStream)
{
    const auto loud = scratchFile ("stream-loud.wav");
    const auto quiet = scratchFile ("stream-quiet.wav");
    writeWav (loud, steppedSine ({ { -20, 5 } }, 48000), 48000);
    writeWav (quiet, steppedSine ({ { -30, 5 } }, 48000), 48000);
    const auto both = scratchFile ("two-streams.mkv");
    ASSERT_TRUE (ffmpeg ({ "-i", loud, "-i", quiet, "-map", "0:a", "-map", "1:a", "-c:a", "flac", both }));

    const auto first = jsonFiles (runAnalyse ({ "--json", both }).out);
    const auto second = jsonFiles (runAnalyse ({ "--json", "--stream", "1", both }).out);
    ASSERT_EQ (first.size(), 1);
    ASSERT_EQ (second.size(), 1);
    EXPECT_NEAR (*field (first[0], "integrated_lufs") - *field (second[0], "integrated_lufs"), 10.0, 0.05);
    EXPECT_EQ (*field (second[0], "stream"), 1.0);
}

// A WAV file of 16-bit words that hold AC-3 (IEC 61937) or DTS is measured as what it holds,
// not as PCM noise: the reader still looks past the header into the data, however little of
// it that is.
TEST (AnalyseFormats, CompressedAudioInPcmWordsIsDecodedAsItself)
{
    const auto source = scratchFile ("disguise-source.wav");
    writeWav (source, steppedSine ({ { -20, 6 } }, 48000), 48000, WavSamples::int16);

    const struct { const char* file; std::vector<std::string> encode; const char* codec; } cases[] {
        { "disguise-ac3", { "-c:a", "ac3", "-f", "spdif" }, "ac3" },
        { "disguise-dts", { "-c:a", "dts", "-strict", "-2", "-f", "dts" }, "dca" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto words = scratchFile (std::string (c.file) + ".raw"), wav = scratchFile (std::string (c.file) + ".wav");
        std::vector<std::string> encode { "-i", source };
        encode.insert (encode.end(), c.encode.begin(), c.encode.end());
        encode.push_back (words);
        ASSERT_TRUE (ffmpeg (encode));
        ASSERT_TRUE (ffmpeg ({ "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", words, "-c:a", "copy", "-f", "wav", wav }));

        const auto files = jsonFiles (runAnalyse ({ "--json", "-q", wav }).out);
        ASSERT_EQ (files.size(), 1);
        EXPECT_EQ (files[0]["codec"].toString(), c.codec);
        EXPECT_NEAR (*field (files[0], "integrated_lufs"), -20.0, 0.5);  // a -20 dBFS sine on both channels
    }
}

} // namespace
