// The plug-ins' decoder (JUCE's readers) over damaged files: what a host's user may drop on the
// window, or a reference file that changed on disk. Each gives an error or figures, never a
// crash, a hang or a non-finite figure. Here rather than with the file analyser's tests, so that
// the sanitizer builds run these readers too (they run inside the host).

#include "files/FileAnalysis.h"
#include "files/juce/JuceDecoder.h"
#include "support/Command.h"
#include "support/Signals.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <fstream>

namespace
{

using namespace vt::test;
namespace files = vt::files;

std::string scratchFile (const std::string& name)
{
    return (scratchFolder() / name).string();
}

/** Writes two seconds of a stereo sine through JUCE's own writer for the format. */
std::string writeWithJuce (juce::AudioFormat& format, const std::string& name, int bits, int quality)
{
    const auto path = scratchFile (name);
    std::filesystem::remove (path);
    auto stream = std::make_unique<juce::FileOutputStream> (juce::File (path));
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 44100.0, 2, bits, {}, quality));
    EXPECT_NE (writer, nullptr) << name;
    if (writer == nullptr)
        return path;
    stream.release();   // the writer owns it now

    const auto left = sine (997.0, 0.5, 44100, 88200), right = sine (440.0, 0.25, 44100, 88200);
    const float* channels[] { left.data(), right.data() };
    writer->writeFromFloatArrays (channels, 2, (int) left.size());
    return path;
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
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    std::vector<std::string> sources {
        writeWithJuce (wav, "damage.wav", 24, 0),
        writeWithJuce (aiff, "damage.aiff", 16, 0),
        writeWithJuce (flac, "damage.flac", 24, 5),
        writeWithJuce (ogg, "damage.ogg", 16, 5),
    };
    const auto mp3 = scratchFile ("damage.mp3");
    // JUCE writes no MP3: Debian's ffmpeg makes it, where it is installed (the tests' packages have it).
    if (runCommand ("ffmpeg", { "-nostdin", "-loglevel", "error", "-y", "-i", sources[0], "-c:a", "libmp3lame", "-b:a", "128k", mp3 }).status == 0)
        sources.push_back (mp3);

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

} // namespace
