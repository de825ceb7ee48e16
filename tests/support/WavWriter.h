#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Writes WAV files sample by sample from the test's own signals, so that the file analyser's
// tests depend on no encoder but this one, which follows the RIFF/WAVE layout to the letter.

namespace vt::test
{

enum class WavSamples { int16, int24, int32, float32, float64 };

/** Planar audio: one vector per channel, all of one length. */
using Channels = std::vector<std::vector<float>>;

/** The bytes per sample of a format. */
inline int wavSampleBytes (WavSamples format)
{
    return format == WavSamples::int16 ? 2 : format == WavSamples::int24 ? 3 : format == WavSamples::float64 ? 8 : 4;
}

/** Writes a WAVE_FORMAT_EXTENSIBLE header for frames frames; the data follows it. */
inline void writeWavHeader (std::ostream& out, int numChannels, std::uint64_t frames, int sampleRate,
                            WavSamples format, std::uint32_t channelMask)
{
    const int bytes = wavSampleBytes (format);
    const auto isFloat = format == WavSamples::float32 || format == WavSamples::float64;
    const auto dataBytes = (std::uint32_t) (frames * (std::uint64_t) numChannels * (std::uint64_t) bytes);

    const auto u32 = [&] (std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put ((char) ((v >> (8 * i)) & 0xff)); };
    const auto u16 = [&] (std::uint16_t v) { out.put ((char) (v & 0xff)); out.put ((char) (v >> 8)); };

    out.write ("RIFF", 4);
    u32 (4 + (8 + 40) + (8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    u32 (40);
    u16 (0xfffe);  // WAVE_FORMAT_EXTENSIBLE
    u16 ((std::uint16_t) numChannels);
    u32 ((std::uint32_t) sampleRate);
    u32 ((std::uint32_t) sampleRate * (std::uint32_t) numChannels * (std::uint32_t) bytes);
    u16 ((std::uint16_t) (numChannels * bytes));
    u16 ((std::uint16_t) (8 * bytes));
    u16 (22);
    u16 ((std::uint16_t) (8 * bytes));  // valid bits
    u32 (channelMask);
    // The sub-format GUID: PCM (1) or IEEE float (3), then the standard suffix.
    u16 (isFloat ? 3 : 1);
    const unsigned char suffix[14] { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    out.write (reinterpret_cast<const char*> (suffix), sizeof suffix);
    out.write ("data", 4);
    u32 (dataBytes);
}

/** Writes the channels as a WAVE_FORMAT_EXTENSIBLE file; channelMask 0 names no layout (the
    reader has to assume one), otherwise it is the speaker mask (0x3f: 5.1 L R C LFE Ls Rs). */
inline void writeWav (const std::string& path, const Channels& channels, int sampleRate,
                      WavSamples format = WavSamples::float32, std::uint32_t channelMask = 0)
{
    const auto frames = channels.empty() ? std::size_t { 0 } : channels[0].size();
    const int bytes = wavSampleBytes (format);

    std::ofstream out (path, std::ios::binary);
    if (! out)
        throw std::runtime_error ("cannot write " + path);

    writeWavHeader (out, (int) channels.size(), frames, sampleRate, format, channelMask);

    const auto u32 = [&] (std::uint32_t v) { for (int i = 0; i < 4; ++i) out.put ((char) ((v >> (8 * i)) & 0xff)); };

    for (std::size_t i = 0; i < frames; ++i)
    {
        for (const auto& channel : channels)
        {
            const auto x = channel[i];

            switch (format)
            {
                case WavSamples::float32:
                {
                    std::uint32_t bits;
                    static_assert (sizeof bits == sizeof x);
                    std::memcpy (&bits, &x, sizeof bits);
                    u32 (bits);
                    break;
                }
                case WavSamples::float64:
                {
                    const auto d = (double) x;
                    std::uint64_t bits;
                    std::memcpy (&bits, &d, sizeof bits);
                    u32 ((std::uint32_t) bits);
                    u32 ((std::uint32_t) (bits >> 32));
                    break;
                }
                default:
                {
                    const auto full = (double) (1u << (8 * bytes - 1));
                    const auto q = (std::int64_t) std::lround (std::fmax (-1.0, std::fmin (1.0 - 1.0 / full, (double) x)) * full);
                    for (int b = 0; b < bytes; ++b)
                        out.put ((char) ((q >> (8 * b)) & 0xff));
                }
            }
        }
    }
}

/** A 32-bit float WAV file of seconds of digital silence, written in no time however long: its
    data is a hole in a sparse file, which reads as zeros. (Float, as FFmpeg searches 16-bit PCM
    for a hidden S/PDIF stream before it decodes, which takes a while in a long file.) */
inline void writeSilentWav (const std::string& path, int numChannels, int sampleRate, double seconds)
{
    const auto frames = (std::uint64_t) std::llround (seconds * sampleRate);
    std::uint64_t headerBytes = 0;
    {
        std::ofstream out (path, std::ios::binary);
        if (! out)
            throw std::runtime_error ("cannot write " + path);
        writeWavHeader (out, numChannels, frames, sampleRate, WavSamples::float32, 0);
        headerBytes = (std::uint64_t) out.tellp();
    }
    std::filesystem::resize_file (path, headerBytes + frames * (std::uint64_t) numChannels * sizeof (float));
}

} // namespace vt::test
