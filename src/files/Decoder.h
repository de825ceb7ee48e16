#pragma once

#include "files/AudioDecoder.h"
#include "files/FileAnalysis.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace vt::files
{

/** Reads one audio stream of a media file through FFmpeg's libraries and hands the decoded
    audio out as planar 32-bit float at the stream's own rate. Samples beyond full scale are
    kept: nothing is clipped. Not copyable; one decoder per file, used by one thread. */
class Decoder final : public AudioDecoder
{
public:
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
    const StreamInfo& info() const noexcept override { return streamInfo; }

    /** Decodes the next frame and hands its audio to the sink; false at the end of the
        stream. A packet the codec rejects is skipped and counted (damaged data in the middle
        of a file should not end the measurement); an error reading the container, or a
        change of rate or channel count, throws std::runtime_error, and a set cancel flag
        DecodeCancelled. [the thread that uses the decoder] */
    bool decodeSome (const Sink& sink) override;

    /** Packets the codec rejected so far. [the thread that uses the decoder] */
    std::int64_t damagedPackets() const noexcept override;

    /** Samples the container told the codec to drop so far: an encoder's delay and padding,
        which a header's length may count (an MP3 file's frame count does). [the thread that
        uses the decoder] */
    std::int64_t trimmedSamples() const noexcept override;

    /** How far the decoded length may fall short of info().announcedSamples without the file
        being short: one codec frame (none for PCM) plus the rounding of the container's time
        base. Meaningful once decoding is done. [the thread that uses the decoder] */
    std::int64_t lengthTolerance() const noexcept override;

private:
    struct Impl;
    void open (const std::string& name, int streamIndex);

    std::unique_ptr<Impl> impl;
    StreamInfo streamInfo;
};

/** Opens path with FFmpeg: the file analysis's decoder in the command and the app. [any thread] */
std::unique_ptr<AudioDecoder> openWithFfmpeg (const std::string& path, int stream, const std::atomic<bool>* cancel);

/** Decodes and measures one file through FFmpeg; "-" reads standard input. Never throws: a
    file that cannot be measured comes back with `error` set to a one-line cause. [any thread;
    each call is independent] */
FileReport analyseFile (const std::string& path, const AnalysisOptions& options,
                        const ProgressCallback& progress = {});

/** The same for bytes from a source, through the same decoding and measuring; `name` goes into
    the report as the file's and helps to tell the format by its extension. [any thread; each
    call is independent] */
FileReport analyseSource (ByteSource& source, const std::string& name, const AnalysisOptions& options,
                          const ProgressCallback& progress = {});

} // namespace vt::files
