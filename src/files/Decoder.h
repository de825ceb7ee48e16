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

/** Reads one audio stream of a media file through FFmpeg's libraries and hands the decoded
    audio out as planar 32-bit float at the stream's own rate. Samples beyond full scale are
    kept: nothing is clipped. Not copyable; one decoder per file, used by one thread. */
class Decoder
{
public:
    /** Planar float channels of one decoded block and the block's length. */
    using Sink = std::function<void (const float* const* channels, int numSamples)>;

    /** Opens the file ("-": standard input) and picks the stream: streamIndex < 0 takes the
        first audio stream, otherwise the stream with that index, which must be audio. The
        stream's rate, channels and layout are those of its first decoded frame, which is
        decoded here. Throws std::runtime_error with a one-line cause when the file can't be
        opened or has no such stream, and DecodeCancelled soon after *cancel (may be null)
        is set, even while the input blocks. [any thread] */
    Decoder (const std::string& path, int streamIndex, const std::atomic<bool>* cancel = nullptr);

    /** The same for bytes from a source (which must outlive the decoder); name is what the
        file is called, whose extension helps to tell its format. [any thread] */
    Decoder (ByteSource& source, const std::string& name, int streamIndex, const std::atomic<bool>* cancel = nullptr);

    ~Decoder();

    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    /** The chosen stream. [the thread that uses the decoder] */
    const StreamInfo& info() const noexcept { return streamInfo; }

    /** Decodes the next frame and hands its audio to the sink; false at the end of the
        stream. A packet the codec rejects is skipped and counted (damaged data in the middle
        of a file should not end the measurement); an error reading the container, or a
        change of rate or channel count, throws std::runtime_error, and a set cancel flag
        DecodeCancelled. [the thread that uses the decoder] */
    bool decodeSome (const Sink& sink);

    /** Packets the codec rejected so far. [the thread that uses the decoder] */
    std::int64_t damagedPackets() const noexcept;

    /** Samples the container told the codec to drop so far: an encoder's delay and padding,
        which a header's length may count (an MP3 file's frame count does). [the thread that
        uses the decoder] */
    std::int64_t trimmedSamples() const noexcept;

    /** How far the decoded length may fall short of info().announcedSamples without the file
        being short: one codec frame (none for PCM) plus the rounding of the container's time
        base. Meaningful once decoding is done. [the thread that uses the decoder] */
    std::int64_t lengthTolerance() const noexcept;

private:
    struct Impl;
    void open (const std::string& name, int streamIndex);

    std::unique_ptr<Impl> impl;
    StreamInfo streamInfo;
};

} // namespace vt::files
