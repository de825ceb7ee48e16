// The plug-ins' decoder (JUCE's readers) against the command's (FFmpeg) over the same files:
// the same analysis code must give the same figures, within what each codec's decoders differ.

#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "files/juce/JuceDecoder.h"
#include "support/AnalyseCommand.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace
{

using namespace vt::test;
namespace files = vt::files;

// One row per file made from the shared source: both decoders read the same encoded file, so
// encoding loss affects both reports alike and the margins cover only the decoding.
struct Codec
{
    const char* file;                 // the extension picks ffmpeg's container
    std::vector<std::string> options;
    // The loudness margin covers the four loudness readings. The peak margin covers true peak and
    // sample peak and, ten times over, the spectrum bin.
    double loudness, peak;            // LU and dB the two decoders may differ by
};

TEST (JuceDecoder, GivesTheFiguresOfFfmpegsDecoderForEveryFormatThePluginsRead)
{
    // A programme with loud and quiet parts (a loudness range) and noise (a spectrum), at 44.1 kHz.
    const auto source = scratchFile ("juce-decoder-source.wav");
    // Three steps of 8 s make 24 s of a 440 Hz tone. The noise goes into channel 1 alone, so
    // channel 0 stays a plain tone for the spectrum check at the end.
    auto programme = steppedSine ({ { -26, 8 }, { -16, 8 }, { -30, 8 } }, 44100, 2, 440.0);
    const auto noise = uniformNoise (0.05, (int) programme[0].size(), 7);
    for (size_t i = 0; i < noise.size(); ++i)
        programme[1][i] += noise[i];
    writeWav (source, programme, 44100, WavSamples::int24);

    const std::vector<Codec> codecs {
        { "jd-s16.wav", { "-c:a", "pcm_s16le" }, 1e-4, 1e-4 },
        { "jd-f32.wav", { "-c:a", "pcm_f32le" }, 1e-4, 1e-4 },
        { "jd.aiff", { "-c:a", "pcm_s24be" }, 1e-4, 1e-4 },
        { "jd.flac", { "-c:a", "flac" }, 1e-4, 1e-4 },
        // Lossy: the decoders' arithmetic differs, and JUCE's MP3 reader keeps the encoder's delay.
        { "jd.ogg", { "-c:a", "libvorbis", "-q:a", "6" }, 0.02, 0.05 },
        { "jd.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 0.05, 0.2 },
    };

    for (const auto& c : codecs)
    {
        SCOPED_TRACE (c.file);
        const auto path = scratchFile (c.file);
        // ffmpeg applies options to the next file named, so the codec's options must stand after
        // the input and before the output path.
        std::vector<std::string> ff { "-i", source };
        ff.insert (ff.end(), c.options.begin(), c.options.end());
        ff.push_back (path);
        ASSERT_TRUE (ffmpeg (ff));

        files::AnalysisOptions options;
        // Without this no order of the spectrum is kept, and forOrder (13) below would return
        // null.
        options.keepSpectrum = true;
        // Both runs take the same path and options, so only the way the file is opened and decoded
        // differs.
        const auto ffmpegReport = files::analyseFile (path, options);
        const auto juceReport = files::analyseFileWith (files::openWithJuce, path, options);
        ASSERT_EQ (ffmpegReport.error, "");
        ASSERT_EQ (juceReport.error, "");

        EXPECT_EQ (juceReport.stream.channels, 2);
        EXPECT_EQ (juceReport.stream.sampleRate, 44100.0);
        // 3000 samples are about 68 ms at 44.1 kHz.
        EXPECT_NEAR ((double) juceReport.samples, (double) ffmpegReport.samples, 3000.0);  // MP3: delay and padding

        // Pointers to members let one loop read the same field from both reports.
        const std::pair<const char*, files::Reading files::FileReport::*> loudness[] {
            { "integrated", &files::FileReport::integrated }, { "range", &files::FileReport::loudnessRange },
            { "max momentary", &files::FileReport::maxMomentary }, { "max short-term", &files::FileReport::maxShortTerm },
        };
        for (const auto& [name, member] : loudness)
        {
            // A reading may hold no value, so this must stop the test before the next line
            // dereferences both.
            ASSERT_TRUE ((juceReport.*member).value && (ffmpegReport.*member).value) << name;
            EXPECT_NEAR (*(juceReport.*member).value, *(ffmpegReport.*member).value, c.loudness) << name;
        }

        EXPECT_NEAR (*juceReport.truePeak.value, *ffmpegReport.truePeak.value, c.peak);
        EXPECT_NEAR (*juceReport.samplePeak.value, *ffmpegReport.samplePeak.value, c.peak);

        // The long-term spectrum's mean power at the tone's bin.
        const auto* ours = juceReport.spectrum.forOrder (13);
        const auto* theirs = ffmpegReport.spectrum.forOrder (13);
        ASSERT_TRUE (ours != nullptr && theirs != nullptr);
        // Order 13 means frames of 8192 samples, with bins about 5.38 Hz apart: 440 * 8192 / 44100
        // = 81.7, which rounds to bin 82.
        const auto bin = (size_t) std::lround (440.0 * 8192 / 44100.0);
        // Powers are compared in dB, on the left channel because it has no noise. The margin is
        // 0.002 dB for the lossless rows and 2.001 dB for MP3.
        EXPECT_NEAR (10 * std::log10 (ours->mean[files::LongTermSpectrum::left][bin]),
                     10 * std::log10 (theirs->mean[files::LongTermSpectrum::left][bin]), 10 * c.peak + 1e-3);
    }
}

TEST (JuceDecoder, RefusesWhatItCannotReadWithAClearCause)
{
    const auto text = scratchFile ("juce-decoder-notes.wav");
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is analysed. The .wav name makes the refusal depend on the contents.
    std::ofstream (text) << "not audio at all, only words";

    const auto opus = scratchFile ("juce-decoder.opus");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "sine=frequency=1000:duration=1", "-c:a", "libopus", opus }));

    const auto wav = scratchFile ("juce-decoder-ok.wav");
    writeWav (wav, { sine (1000, 0.5, 48000, 48000), sine (1000, 0.5, 48000, 48000) }, 48000);

    struct Case
    {
        std::string path;
        // Streams count from 0, and -1 stands in the rows that ask for none in particular.
        int stream;
        std::string error;
    };

    // The last two rows share one readable file: stream 1 is refused and stream 0 gives an empty
    // error, which means success.
    for (const auto& c : { Case { text, -1, "not a file the plug-in reads (it reads WAV, AIFF, FLAC, Ogg Vorbis and MP3)" },
                           Case { opus, -1, "not a file the plug-in reads (it reads WAV, AIFF, FLAC, Ogg Vorbis and MP3)" },
                           Case { scratchFile ("juce-decoder-missing.wav"), -1, "no such file" },
                           Case { "-", -1, "standard input can't be read here: give a file" },
                           Case { wav, 1, "no audio stream 1 (the file has one)" },
                           Case { wav, 0, "" } })
    {
        SCOPED_TRACE (c.path);
        files::AnalysisOptions options;
        options.stream = c.stream;
        EXPECT_EQ (files::analyseFileWith (files::openWithJuce, c.path, options).error, c.error);
    }

    // The flag is already set when the analysis starts, so a file that was just read without error
    // must now report the cancellation. The options hold only its address, so it has to outlive
    // the call.
    std::atomic<bool> cancel { true };
    files::AnalysisOptions options;
    options.cancel = &cancel;
    EXPECT_EQ (files::analyseFileWith (files::openWithJuce, wav, options).error, files::cancelledError);
}

} // namespace
