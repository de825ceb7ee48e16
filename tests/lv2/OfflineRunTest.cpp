// Runs the built LV2 plug-in offline over a WAV file through lilv, the library most LV2 hosts are
// built on, with no JUCE on the host side: a second, independent host beside JUCE's LV2 hosting.
// The host (support/LilvHost.h) connects every port as a host does, freeWheeling on as for an
// offline render, and runs the file through in blocks. The audio that comes out must be the
// file's audio, bit for bit: the same stereo and mono cases, at any block size.
// VANTREL_LV2_BUNDLE is the bundle's folder, VANTREL_LV2_URI the plug-in's URI.

#include <gtest/gtest.h>

#include "support/LilvHost.h"

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------------------
// 32-bit float WAV files, interleaved.

struct Wav
{
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;   // interleaved
    int frames() const { return channels > 0 ? (int) samples.size() / channels : 0; }
};

void put32 (std::ofstream& out, uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); }
void put16 (std::ofstream& out, uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); }

bool writeWav (const std::string& path, const Wav& wav)
{
    std::ofstream out (path, std::ios::binary);
    const auto dataBytes = (uint32_t) (wav.samples.size() * sizeof (float));
    out.write ("RIFF", 4); put32 (out, 36 + dataBytes); out.write ("WAVE", 4);
    out.write ("fmt ", 4); put32 (out, 16);
    put16 (out, 3);   // IEEE float
    put16 (out, (uint16_t) wav.channels);
    put32 (out, (uint32_t) wav.rate);
    put32 (out, (uint32_t) (wav.rate * wav.channels * 4));
    put16 (out, (uint16_t) (wav.channels * 4));
    put16 (out, 32);
    out.write ("data", 4); put32 (out, dataBytes);
    out.write (reinterpret_cast<const char*> (wav.samples.data()), dataBytes);
    return (bool) out;
}

/** Reads what writeWav writes (and only that: float, 32 bits, a plain fmt chunk). */
bool readWav (const std::string& path, Wav& wav)
{
    std::ifstream in (path, std::ios::binary);
    char header[44];

    if (! in.read (header, sizeof header) || std::memcmp (header, "RIFF", 4) != 0 || std::memcmp (header + 36, "data", 4) != 0)
        return false;

    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0, bytes = 0;
    std::memcpy (&format, header + 20, 2);
    std::memcpy (&channels, header + 22, 2);
    std::memcpy (&rate, header + 24, 4);
    std::memcpy (&bits, header + 34, 2);
    std::memcpy (&bytes, header + 40, 4);

    if (format != 3 || bits != 32 || channels == 0)
        return false;

    wav.channels = channels;
    wav.rate = (int) rate;
    wav.samples.resize (bytes / sizeof (float));
    return (bool) in.read (reinterpret_cast<char*> (wav.samples.data()), (std::streamsize) bytes);
}

/** Noise plus the values a copy must keep: a denormal, -0, full scale, NaN and infinity. */
Wav testSignal (int channels, int frames, int rate)
{
    Wav wav { channels, rate, std::vector<float> ((size_t) (channels * frames)) };
    std::mt19937 random (1234u + (unsigned) channels);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (auto& s : wav.samples)
        s = uniform (random);

    wav.samples[0] = 1.0e-40f;
    wav.samples[1] = -0.0f;
    wav.samples[2] = 1.0f;
    wav.samples[3] = -1.0f;
    wav.samples[4] = std::numeric_limits<float>::quiet_NaN();
    wav.samples[5] = std::numeric_limits<float>::infinity();
    return wav;
}

/** Runs the plug-in over `input` in blocks of `block` frames; false with a message if it can't. */
bool runOffline (const Wav& input, int block, Wav& output, std::string& error)
{
    vt::test::LilvHost host (VANTREL_LV2_BUNDLE, VANTREL_LV2_URI, input.rate, block, true);

    if (! host.ok())
        return error = host.error(), false;

    std::vector<std::vector<float>> ins (host.numAudioInputs(), std::vector<float> ((size_t) block));
    std::vector<std::vector<float>> outs (host.numAudioOutputs(), std::vector<float> ((size_t) block));

    for (size_t c = 0; c < ins.size(); ++c)
        host.connectInput (c, ins[c].data());

    for (size_t c = 0; c < outs.size(); ++c)
        host.connectOutput (c, outs[c].data());

    output = Wav { (int) outs.size(), input.rate, std::vector<float> ((size_t) input.frames() * outs.size()) };

    for (int start = 0; start < input.frames(); start += block)
    {
        const auto n = std::min (block, input.frames() - start);

        // A mono file goes to every input, as a host feeds a mono track to a stereo plug-in.
        for (size_t c = 0; c < ins.size(); ++c)
            for (int i = 0; i < n; ++i)
                ins[c][(size_t) i] = input.samples[(size_t) ((start + i) * input.channels) + c % (size_t) input.channels];

        host.run ((uint32_t) n);

        for (size_t c = 0; c < outs.size(); ++c)
            for (int i = 0; i < n; ++i)
                output.samples[(size_t) (start + i) * outs.size() + c] = outs[c][(size_t) i];
    }

    return true;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

struct Case { int channels; int block; int rate; };

class LV2OfflineRun : public ::testing::TestWithParam<Case> {};

TEST_P (LV2OfflineRun, WavFileComesOutBitIdentical)
{
    const auto [channels, block, rate] = GetParam();
    const auto dir = ::testing::TempDir();
    const auto inPath = dir + "vantrel-lv2-in-" + std::to_string (channels) + ".wav";
    const auto outPath = dir + "vantrel-lv2-out-" + std::to_string (channels) + ".wav";

    ASSERT_TRUE (writeWav (inPath, testSignal (channels, 3000, rate)));

    Wav input, processed, output;
    ASSERT_TRUE (readWav (inPath, input));
    std::string error;
    ASSERT_TRUE (runOffline (input, block, processed, error)) << error;
    ASSERT_TRUE (writeWav (outPath, processed));
    ASSERT_TRUE (readWav (outPath, output));

    ASSERT_EQ (output.channels, 2);
    ASSERT_EQ (output.frames(), input.frames());

    // Every output channel carries its input channel (a mono file feeds both).
    for (int c = 0; c < output.channels; ++c)
    {
        std::vector<float> expected, actual;

        for (int i = 0; i < input.frames(); ++i)
        {
            expected.push_back (input.samples[(size_t) (i * input.channels + c % input.channels)]);
            actual.push_back (output.samples[(size_t) (i * output.channels + c)]);
        }

        EXPECT_TRUE (sameBits (actual, expected)) << "channel " << c;
    }

    std::remove (inPath.c_str());
    std::remove (outPath.c_str());
}

INSTANTIATE_TEST_SUITE_P (Files, LV2OfflineRun,
                          ::testing::Values (Case { 2, 512, 48000 }, Case { 2, 1, 44100 }, Case { 2, 100, 96000 },
                                             Case { 1, 256, 48000 }),
                          [] (const auto& test)
                          {
                              return std::to_string (test.param.channels) + "ch_block" + std::to_string (test.param.block)
                                   + "_" + std::to_string (test.param.rate);
                          });

} // namespace
