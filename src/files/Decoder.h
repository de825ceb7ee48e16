#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    double expectedSeconds = 0.0;  // the container's duration, 0 when it gives none
};

/** Reads one audio stream of a media file through FFmpeg's libraries and hands the decoded
    audio out as planar 32-bit float at the stream's own rate. Samples beyond full scale are
    kept: nothing is clipped. Not copyable; one decoder per file, used by one thread. */
class Decoder
{
public:
    /** Planar float channels of one decoded block and the block's length. */
    using Sink = std::function<void (const float* const* channels, int numSamples)>;

    /** Opens the file and picks the stream: streamIndex < 0 takes the first audio stream,
        otherwise the stream with that index, which must be audio. Throws std::runtime_error
        with a one-line cause when the file can't be opened or has no such stream. [any thread] */
    Decoder (const std::string& path, int streamIndex);
    ~Decoder();

    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    /** The chosen stream. [the thread that uses the decoder] */
    const StreamInfo& info() const noexcept { return streamInfo; }

    /** Decodes the next packet(s) and hands their audio to the sink; false at the end of the
        stream. A packet the codec rejects is skipped (damaged data in the middle of a file
        should not end the measurement); an error reading the container throws. [the thread
        that uses the decoder] */
    bool decodeSome (const Sink& sink);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    StreamInfo streamInfo;
};

} // namespace vt::files
