// The plug-ins' decoder (JUCE's readers) over damaged files: what a host's user may drop on the
// window, or a reference file that changed on disk. Each gives an error or figures, never a
// crash, a hang or a non-finite figure. Here rather than with the file analyser's tests, so that
// the sanitizer builds run these readers too (they run inside the host).

#include "files/FileAnalysis.h"
#include "files/juce/JuceDecoder.h"
#include "support/Command.h"
#include "support/Signals.h"
#include "support/WavWriter.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace
{

using namespace vt::test;
namespace files = vt::files;

std::string scratchFile (const std::string& name)
{
    return (scratchFolder() / name).string();
}

/** The file made from the source by Debian's ffmpeg with the codec's options; false when it
    could not be made. */
bool made (const std::string& source, const std::string& path, const std::vector<std::string>& codec)
{
    std::vector<std::string> args { "-nostdin", "-loglevel", "error", "-y", "-i", source };
    args.insert (args.end(), codec.begin(), codec.end());
    args.push_back (path);
    return runCommand ("ffmpeg", args).status == 0;
}

std::string bytesOf (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), {} };
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

void expectSoundReport (const files::FileReport& report)
{
    if (! report.error.empty())
        return;

    for (const auto* figure : { &report.integrated, &report.loudnessRange, &report.maxMomentary, &report.maxShortTerm,
                                &report.truePeak, &report.samplePeak, &report.peakToLoudness })
        if (figure->value)
            EXPECT_TRUE (std::isfinite (*figure->value));
}

TEST (JuceDecoderDamage, DamagedFilesOfEveryFormatGiveAnErrorOrFiguresNeverACrash)
{
    // Two seconds of two sines, one per channel, in each format the plug-ins read.
    const auto wav = scratchFile ("damage.wav");
    const auto left = sine (997.0, 0.5, 44100, 88200), right = sine (440.0, 0.25, 44100, 88200);
    writeWav (wav, { left, right }, 44100, WavSamples::int24);

    std::vector<std::string> sources { wav };
    const std::pair<const char*, std::vector<std::string>> others[] {
        { "damage.aiff", { "-c:a", "pcm_s16be" } },
        { "damage.flac", { "-c:a", "flac" } },
        { "damage.ogg", { "-c:a", "libvorbis", "-q:a", "4" } },
        { "damage.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" } },
    };
    for (const auto& [name, codec] : others)
    {
        ASSERT_TRUE (made (wav, scratchFile (name), codec)) << name;
        sources.push_back (scratchFile (name));
    }

    for (const auto& source : sources)
    {
        SCOPED_TRACE (source);
        const auto clean = files::analyseFileWith (files::openWithJuce, source, {});
        ASSERT_EQ (clean.error, "");
        ASSERT_TRUE (clean.integrated.value);

        const auto whole = bytesOf (source);
        const auto extension = std::filesystem::path (source).extension().string();

        std::vector<std::pair<std::string, std::string>> damaged {
            { "header only", whole.substr (0, 64) },
            { "a tenth", whole.substr (0, whole.size() / 10) },
            { "half", whole.substr (0, whole.size() / 2) },
            { "all but one byte", whole.substr (0, whole.size() - 1) },
        };

        for (const auto step : { 97, 13 })
        {
            auto flipped = whole;
            for (size_t i = 256; i < flipped.size(); i += (size_t) step)
                flipped[i] = (char) ~flipped[i];
            damaged.push_back ({ "every " + std::to_string (step) + "th byte flipped", flipped });
        }

        // The header kept, the rest noise.
        auto noisy = whole;
        juce::Random random (7);
        for (size_t i = 128; i < noisy.size(); ++i)
            noisy[i] = (char) random.nextInt (256);
        damaged.push_back ({ "noise after the header", noisy });

        for (const auto& [what, bytes] : damaged)
        {
            SCOPED_TRACE (what);
            const auto path = scratchFile ("damaged" + extension);
            writeBytes (path, bytes);
            expectSoundReport (files::analyseFileWith (files::openWithJuce, path, {}));
        }
    }
}

TEST (JuceDecoderDamage, AHeaderClaimingHugeSamplesIsRefusedAtOnce)
{
    // An AIFF header claiming 50456 bits a sample: JUCE's reader would loop for good without
    // reading anything, holding its thread past any Cancel.
    const auto wav = scratchFile ("huge-samples.wav");
    writeWav (wav, { sine (997.0, 0.5, 44100, 4410) }, 44100, WavSamples::int16);
    const auto aiff = scratchFile ("huge-samples.aiff");
    ASSERT_TRUE (made (wav, aiff, { "-c:a", "pcm_s16be" }));

    auto bytes = bytesOf (aiff);
    const auto comm = bytes.find ("COMM");
    ASSERT_NE (comm, std::string::npos);
    bytes[comm + 14] = (char) 0xc5;   // sampleSize, after the chunk's size, channels and frames
    bytes[comm + 15] = (char) 0x18;
    writeBytes (aiff, bytes);

    EXPECT_EQ (files::analyseFileWith (files::openWithJuce, aiff, {}).error, "the header claims an impossible sample size");
}

} // namespace
