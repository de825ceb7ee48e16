#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vt::files
{

/** What the decoder learnt about the chosen audio stream before the first sample. */
struct StreamInfo
{
    int streamIndex = -1;          // index of the stream in the container
    double sampleRate = 0.0;       // the stream's own rate: the audio is never resampled
    int channels = 0;
    std::string codec;             // the decoder's short name, e.g. "pcm_s24le"
    std::string layout;            // the layout's name, e.g. "5.1(side)", or the one assumed
    bool layoutAssumed = false;    // true when the file names no layout and `layout` is our guess
    std::vector<std::string> channelNames;  // one per channel, e.g. "FL", "LFE"
    std::vector<double> weights;           // BS.1770 weight of each channel (0 for LFE)
    double expectedSeconds = 0.0;  // the container's duration, 0 when it gives none (may be a guess)
    // The length the container's header states, in samples per channel at sampleRate: a WAV
    // file's data size, an AIFF or FLAC file's frame count, a stream's duration in its time
    // base. 0 when the header states none (a length guessed from the bit rate is not one).
    std::int64_t announcedSamples = 0;
};

/** The error of a decode stopped through the cancel flag. */
inline constexpr const char* cancelledError = "cancelled";

/** Thrown by the decoder when its cancel flag is set; what() is cancelledError. */
struct DecodeCancelled : std::runtime_error
{
    DecodeCancelled() : std::runtime_error (cancelledError) {}
};

/** The bytes a decoder reads: a file, standard input, or memory. A source is read by one
    decoder, on that decoder's thread. */
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /** Reads up to size (> 0) bytes into buffer: the number read, 0 at the end, or a negative
        errno value (-EIO...) when reading fails. A source that can block (a pipe) returns
        -ECANCELED within about 50 ms once *cancel is set. [the decoder's thread] */
    virtual int read (std::uint8_t* buffer, int size, const std::atomic<bool>* cancel) = 0;

    /** Moves to an absolute offset; false when the source cannot seek there. [the decoder's thread] */
    virtual bool seek (std::int64_t offset) = 0;

    /** The length in bytes; -1 when unknown, for a source that cannot seek (a pipe).
        [the decoder's thread] */
    virtual std::int64_t size() = 0;
};

/** Bytes in memory as a source; they must outlive it. */
class MemorySource final : public ByteSource
{
public:
    /** [any thread] */
    MemorySource (const void* data, std::size_t size) noexcept
        : bytes (static_cast<const std::uint8_t*> (data)), length (size) {}

    int read (std::uint8_t* buffer, int size, const std::atomic<bool>* cancel) override;
    bool seek (std::int64_t offset) override;
    std::int64_t size() override { return (std::int64_t) length; }

private:
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t position = 0;
};

/** One audio stream of a file, decoded to planar 32-bit float at the stream's own rate: what the
    file analysis reads, whatever library decodes. The command and the app decode through
    FFmpeg (files/Decoder.h), the plug-ins through JUCE's own readers (files/juce/JuceDecoder.h).
    Samples beyond full scale are kept: nothing is clipped. One decoder per file, used by one
    thread. */
class AudioDecoder
{
public:
    /** Planar float channels of one decoded block and the block's length. */
    using Sink = std::function<void (const float* const* channels, int numSamples)>;

    virtual ~AudioDecoder() = default;

    /** The chosen stream. [the thread that uses the decoder] */
    virtual const StreamInfo& info() const noexcept = 0;

    /** Decodes the next block and hands its audio to the sink; false at the end of the stream.
        Damaged data the decoder can skip is skipped and counted; an error reading the file, or
        a change of rate or channel count, throws std::runtime_error, and a set cancel flag
        DecodeCancelled. [the thread that uses the decoder] */
    virtual bool decodeSome (const Sink& sink) = 0;

    /** Packets the codec rejected so far. [the thread that uses the decoder] */
    virtual std::int64_t damagedPackets() const noexcept = 0;

    /** Samples the container told the codec to drop so far: an encoder's delay and padding,
        which a header's length may count. [the thread that uses the decoder] */
    virtual std::int64_t trimmedSamples() const noexcept = 0;

    /** How far the decoded length may fall short of info().announcedSamples without the file
        being short. Meaningful once decoding is done. [the thread that uses the decoder] */
    virtual std::int64_t lengthTolerance() const noexcept = 0;
};

/** Opens a file for decoding ("-": standard input, where the decoder can read it) and picks the
    stream: stream < 0 the first audio stream, otherwise the one with that index. Throws
    std::runtime_error with a one-line cause when the file can't be opened or has no such
    stream, and DecodeCancelled soon after *cancel (may be null) is set. [any thread] */
using DecoderOpener = std::function<std::unique_ptr<AudioDecoder> (const std::string& path, int stream,
                                                                   const std::atomic<bool>* cancel)>;

} // namespace vt::files
