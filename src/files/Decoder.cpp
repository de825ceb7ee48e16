#include "files/Decoder.h"

#include "files/ChannelWeights.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::files
{

namespace
{
    std::string errorText (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof text);
        return text;
    }

    [[noreturn]] void fail (const std::string& cause)
    {
        throw std::runtime_error (cause);
    }

    bool isSet (const std::atomic<bool>* flag) noexcept
    {
        return flag != nullptr && flag->load (std::memory_order_relaxed);
    }

    // FFmpeg's own messages would go to stderr beside ours; every failure is reported once,
    // by the caller, in one line.
    void silenceLibraryLog()
    {
        static std::once_flag once;
        std::call_once (once, [] { av_log_set_level (AV_LOG_QUIET); });
    }

    std::string sampleFormatName (int format)
    {
        const auto* name = av_get_sample_fmt_name ((AVSampleFormat) format);
        return name != nullptr ? name : "?";
    }

    std::string channelName (AVChannel channel)
    {
        char name[32] {};
        av_channel_name (name, sizeof name, channel);
        return name;
    }

    // The cause of a failed open(2) or read(2), as the command reports it.
    std::string systemErrorText (int error)
    {
        switch (error)
        {
            case EACCES:
            case EPERM:   return "permission denied";
            case ENOENT:  return "no such file";
            case EISDIR:  return "is a directory";
            default:      return std::strerror (error);
        }
    }

    // A file or standard input, read with plain system calls so that a read that would block
    // (a pipe or FIFO whose writer stalls) waits in poll() in short steps and gives up once the
    // cancel flag is set: FFmpeg's own file reader blocks in read() where nothing can stop it.
    class FileSource final : public ByteSource
    {
    public:
        explicit FileSource (const std::string& path)
        {
            if (path == "-")
            {
                fd = STDIN_FILENO;
                owned = false;
            }
            else
            {
                // Non-blocking, so that opening a FIFO nobody writes to does not wait for a
                // writer; reads poll first and then take what is there.
                fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

                if (fd < 0)
                    fail (systemErrorText (errno));
            }

            struct stat st {};
            regular = ::fstat (fd, &st) == 0 && S_ISREG (st.st_mode);
        }

        ~FileSource() override
        {
            if (owned)
                ::close (fd);
        }

        FileSource (const FileSource&) = delete;
        FileSource& operator= (const FileSource&) = delete;

        int read (std::uint8_t* buffer, int size, const std::atomic<bool>* cancel) override
        {
            constexpr int pollStepMs = 50;

            for (;;)
            {
                if (isSet (cancel))
                    return -ECANCELED;

                if (! regular)
                {
                    pollfd p { fd, POLLIN, 0 };
                    const auto ready = ::poll (&p, 1, pollStepMs);

                    if (ready == 0 || (ready < 0 && errno == EINTR))
                        continue;

                    if (ready < 0)
                        return -errno;
                }

                const auto n = ::read (fd, buffer, (size_t) size);

                if (n >= 0)
                    return (int) n;

                if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
                    return -errno;
            }
        }

        bool seek (std::int64_t offset) override
        {
            return regular && ::lseek (fd, (off_t) offset, SEEK_SET) == (off_t) offset;
        }

        std::int64_t size() override
        {
            struct stat st {};
            return regular && ::fstat (fd, &st) == 0 ? (std::int64_t) st.st_size : -1;
        }

    private:
        int fd = -1;
        bool owned = true;
        bool regular = false;
    };

    std::uint32_t le32 (const std::uint8_t* p) noexcept
    {
        return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
    }

    std::uint64_t le64 (const std::uint8_t* p) noexcept
    {
        return (std::uint64_t) le32 (p) | (std::uint64_t) le32 (p + 4) << 32;
    }

    // The sample frames a RIFF/RF64/BW64 WAVE header announces: its data size (RF64: the
    // ds64 chunk's) over the fmt chunk's block size; 0 when the header bytes hold no usable
    // figure. FFmpeg's WAV reader drops the data size when the file is shorter than it says,
    // which is exactly the case to report, so the header is read here.
    std::int64_t wavDataFrames (const std::vector<std::uint8_t>& head) noexcept
    {
        const auto n = head.size();

        if (n < 12 || std::memcmp (head.data() + 8, "WAVE", 4) != 0)
            return 0;

        const bool riff = std::memcmp (head.data(), "RIFF", 4) == 0;
        const bool rf64 = std::memcmp (head.data(), "RF64", 4) == 0 || std::memcmp (head.data(), "BW64", 4) == 0;

        if (! riff && ! rf64)
            return 0;

        std::uint64_t ds64Data = 0, blockAlign = 0;

        for (std::size_t pos = 12; pos + 8 <= n;)
        {
            const auto* chunk = head.data() + pos;
            const auto size = le32 (chunk + 4);
            const auto* body = chunk + 8;
            const auto available = n - pos - 8;

            if (std::memcmp (chunk, "ds64", 4) == 0 && size >= 24 && available >= 24)
                ds64Data = le64 (body + 8);
            else if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16)
                blockAlign = (std::uint64_t) body[12] | (std::uint64_t) body[13] << 8;
            else if (std::memcmp (chunk, "data", 4) == 0)
            {
                const std::uint64_t dataSize = rf64 && size == 0xffffffffu ? ds64Data
                                             : size == 0xffffffffu ? 0 : size;
                const auto frames = blockAlign > 0 ? dataSize / blockAlign : 0;
                return frames < (std::uint64_t) INT64_MAX ? (std::int64_t) frames : 0;
            }

            pos += 8 + (std::size_t) size + (size & 1u);
        }

        return 0;
    }
}

struct Decoder::Impl
{
    // The first bytes of the input are kept as they pass, for the header figures FFmpeg
    // doesn't keep (see wavDataFrames); a WAV header with its usual chunks fits many times over.
    static constexpr std::size_t headBytes = 64 * 1024;
    static constexpr int ioBufferBytes = 64 * 1024;

    std::unique_ptr<ByteSource> ownedSource;
    ByteSource* source = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::int64_t position = 0;       // of the source, as the reader last left it
    std::vector<std::uint8_t> head;  // the input's first bytes, as far as read in one run from 0

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;  // sample format and planar conversion only, never the rate
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int channels = 0;
    int sampleRate = 0;
    int converterFormat = -1;    // the input format resampler was set up for
    bool packetWaiting = false;  // `packet` is still to be sent to the codec
    bool flushing = false;
    bool finished = false;
    bool frameWaiting = false;   // `frame` holds the first frame, decoded while opening
    std::int64_t damaged = 0;
    std::int64_t trimmed = 0;    // samples the container told the codec to drop (encoder delay, padding)
    int failuresInARow = 0;      // frames the codec failed on with nothing decoded between
    int largestFrame = 0;        // samples
    bool pcm = false;            // every sample stands alone: no frame to round the length to
    int codecFrame = 0;          // samples in one codec frame, 0 when the codec doesn't say
    int timeBaseTick = 0;        // samples in one tick of the container's time base, rounded up
    std::vector<float> converted; // planar: channels * capacity samples
    int capacity = 0;
    std::vector<float*> planes;

    ~Impl()
    {
        swr_free (&resampler);
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&codec);
        avformat_close_input (&format);

        if (io != nullptr)
            av_freep (&io->buffer);

        avio_context_free (&io);
    }

    bool isCancelled() const noexcept { return isSet (cancel); }

    void stopIfCancelled() const
    {
        if (isCancelled())
            throw DecodeCancelled();
    }

    // FFmpeg's reader calls these three.
    static int readBytes (void* opaque, std::uint8_t* buffer, int size)
    {
        auto& d = *static_cast<Impl*> (opaque);

        if (d.isCancelled())
            return AVERROR_EXIT;

        const auto n = d.source->read (buffer, size, d.cancel);

        if (n < 0)
            return d.isCancelled() ? AVERROR_EXIT : AVERROR (-n);

        if (n == 0)
            return AVERROR_EOF;

        if (d.position == (std::int64_t) d.head.size() && d.head.size() < headBytes)
            d.head.insert (d.head.end(), buffer, buffer + std::min ((std::size_t) n, headBytes - d.head.size()));

        d.position += n;
        return n;
    }

    static std::int64_t seekTo (void* opaque, std::int64_t offset, int whence)
    {
        auto& d = *static_cast<Impl*> (opaque);

        if (d.isCancelled())
            return AVERROR_EXIT;

        whence &= ~AVSEEK_FORCE;
        const auto size = d.source->size();

        if (whence == AVSEEK_SIZE)
            return size >= 0 ? size : AVERROR (ENOSYS);

        const auto target = whence == SEEK_SET ? offset
                          : whence == SEEK_CUR ? d.position + offset
                          : whence == SEEK_END && size >= 0 ? size + offset : -1;

        if (target < 0 || ! d.source->seek (target))
            return AVERROR (EINVAL);

        d.position = target;
        return target;
    }

    static int interrupted (void* opaque)
    {
        return static_cast<Impl*> (opaque)->isCancelled() ? 1 : 0;
    }

    // A media file is measured from its own bytes: a playlist or reference that would open
    // another file or a URL is refused (from memory or a pipe it would mean nothing, and a
    // damaged file must not make the analyser fetch anything).
    static int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
    {
        return AVERROR (EPERM);
    }

    // After the demuxer stops: the end of the input, or an error, which ends the file's
    // analysis (a normal-looking result from half a file would be wrong).
    void checkReadEnd (int code) const
    {
        stopIfCancelled();

        if (code != AVERROR_EOF)
            fail ("read error: " + errorText (code));

        // A demuxer may take a failed read for the end of its data.
        if (format->pb != nullptr && format->pb->error < 0 && format->pb->error != AVERROR_EOF)
            fail ("read error: " + errorText (format->pb->error));
    }

    // Decodes until `frame` holds audio: true, or false at the end of the stream.
    bool nextFrame()
    {
        for (;;)
        {
            stopIfCancelled();

            if (finished)
                return false;

            const auto received = avcodec_receive_frame (codec, frame);

            if (received == 0)
            {
                failuresInARow = 0;

                if (frame->nb_samples > 0)
                {
                    largestFrame = std::max (largestFrame, frame->nb_samples);
                    return true;
                }

                av_frame_unref (frame);
                continue;
            }

            if (received == AVERROR_EOF)
            {
                finished = true;
                return false;
            }

            if (received != AVERROR (EAGAIN))
            {
                // A frame the codec could not decode: the next packet goes on. A codec that
                // fails over and over without taking input would never get there.
                ++damaged;

                if (++failuresInARow > 1000)
                    fail ("the audio cannot be decoded (" + errorText (received) + ")");

                continue;
            }

            if (flushing)
            {
                finished = true;  // a codec that gives no EOF after its last frame
                return false;
            }

            if (! packetWaiting)
            {
                const auto read = av_read_frame (format, packet);

                if (read == AVERROR (EAGAIN))
                    continue;

                if (read < 0)
                {
                    checkReadEnd (read);
                    avcodec_send_packet (codec, nullptr);  // the codec gives out what it still holds
                    flushing = true;
                    continue;
                }

                // Other streams are discarded, but a demuxer may still hand one out.
                if (packet->stream_index != stream)
                {
                    av_packet_unref (packet);
                    continue;
                }

                packetWaiting = true;

                std::size_t sideSize = 0;
                if (const auto* skip = av_packet_get_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
                    skip != nullptr && sideSize >= 8)
                    trimmed += (std::int64_t) le32 (skip) + (std::int64_t) le32 (skip + 4);
            }

            const auto sent = avcodec_send_packet (codec, packet);

            if (sent == AVERROR (EAGAIN))
                continue;  // frames to take first; the packet waits

            if (sent < 0 && sent != AVERROR_EOF)
                ++damaged;

            av_packet_unref (packet);
            packetWaiting = false;
        }
    }

    void deliver (const Sink& sink)
    {
        const auto n = frame->nb_samples;

        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
            fail ("the stream changes its channel count or sample rate mid-way ("
                  + std::to_string (channels) + " channels at " + std::to_string (sampleRate) + " Hz, then "
                  + std::to_string (frame->ch_layout.nb_channels) + " at " + std::to_string (frame->sample_rate) + " Hz)");

        if (frame->format == AV_SAMPLE_FMT_FLTP)
        {
            for (int c = 0; c < channels; ++c)
                planes[(size_t) c] = reinterpret_cast<float*> (frame->extended_data[c]);

            sink (planes.data(), n);
            return;
        }

        if (resampler == nullptr || converterFormat != frame->format)
        {
            // The same layout on both sides, whatever the file calls it, so that nothing is
            // mixed; the same rate, so that nothing is resampled.
            AVChannelLayout layout {};
            av_channel_layout_default (&layout, channels);
            swr_free (&resampler);
            const auto set = swr_alloc_set_opts2 (&resampler, &layout, AV_SAMPLE_FMT_FLTP, sampleRate,
                                                  &layout, (AVSampleFormat) frame->format, sampleRate, 0, nullptr);
            av_channel_layout_uninit (&layout);

            if (set < 0 || swr_init (resampler) < 0)
                fail ("cannot convert the sample format " + sampleFormatName (frame->format));

            converterFormat = frame->format;
        }

        if (n > capacity)
        {
            capacity = n;
            converted.assign ((size_t) capacity * (size_t) channels, 0.0f);
        }

        for (int c = 0; c < channels; ++c)
            planes[(size_t) c] = converted.data() + (size_t) c * (size_t) capacity;

        const auto done = swr_convert (resampler, reinterpret_cast<uint8_t**> (planes.data()), n,
                                       const_cast<const uint8_t**> (frame->extended_data), n);
        if (done < 0)
            fail ("sample conversion failed: " + errorText (done));

        sink (planes.data(), done);
    }
};

Decoder::Decoder (const std::string& path, int streamIndex, const std::atomic<bool>* cancel)
    : impl (std::make_unique<Impl>())
{
    impl->cancel = cancel;
    impl->ownedSource = std::make_unique<FileSource> (path);
    impl->source = impl->ownedSource.get();
    open (path, streamIndex);
}

Decoder::Decoder (ByteSource& source, const std::string& name, int streamIndex, const std::atomic<bool>* cancel)
    : impl (std::make_unique<Impl>())
{
    impl->cancel = cancel;
    impl->source = &source;
    open (name, streamIndex);
}

void Decoder::open (const std::string& name, int streamIndex)
{
    silenceLibraryLog();
    auto& d = *impl;

    auto* const ioBuffer = static_cast<std::uint8_t*> (av_malloc (Impl::ioBufferBytes));
    if (ioBuffer == nullptr)
        fail ("out of memory");

    d.io = avio_alloc_context (ioBuffer, Impl::ioBufferBytes, 0, &d, Impl::readBytes, nullptr, Impl::seekTo);
    if (d.io == nullptr)
    {
        av_free (ioBuffer);
        fail ("out of memory");
    }

    d.io->seekable = d.source->size() >= 0 ? AVIO_SEEKABLE_NORMAL : 0;

    d.format = avformat_alloc_context();
    if (d.format == nullptr)
        fail ("out of memory");

    d.format->pb = d.io;
    d.format->interrupt_callback = { Impl::interrupted, &d };
    d.format->io_open = Impl::refuseNestedOpen;

    // The WAV reader's packets default to 4 KiB, a few hundred samples: every packet then costs
    // an allocation and a decoder call. Larger packets take that cost off long files; 32 KiB
    // rather than more, as the first packet of a 16-bit file is also probed (below), whose
    // cost grows with it.
    AVDictionary* demuxerOptions = nullptr;
    av_dict_set (&demuxerOptions, "max_size", "32768", 0);

    // The format is told here as avformat_open_input would tell it (the bytes probed stay in
    // the reader's buffer). A WAV file's 16-bit PCM is probed for a compressed stream in
    // disguise (DTS or AC-3 in PCM words) over every packet up to 5 MB, running every format's
    // probe again at each doubling: for a short file that was nine tenths of its measuring
    // time. The first packet (32 KiB, several frames of any such stream) tells as well.
    const AVInputFormat* format = nullptr;
    if (av_probe_input_buffer2 (d.io, &format, name.c_str(), nullptr, 0, 0) < 0)
        format = nullptr;  // avformat_open_input probes again, and says why it cannot open the file
    if (format != nullptr && (std::strcmp (format->name, "wav") == 0 || std::strcmp (format->name, "w64") == 0))
        d.format->max_probe_packets = 1;

    const auto opened = avformat_open_input (&d.format, name.c_str(), format, &demuxerOptions);
    av_dict_free (&demuxerOptions);

    if (opened < 0)
    {
        d.stopIfCancelled();

        // The format probe takes a failed read for a short file: the reader knows better.
        if (d.io->error < 0 && d.io->error != AVERROR_EOF)
            fail ("read error: " + errorText (d.io->error));

        fail ("not a readable media file (" + errorText (opened) + ")");
    }

    if (const auto r = avformat_find_stream_info (d.format, nullptr); r < 0)
    {
        d.stopIfCancelled();
        fail ("cannot read the streams (" + errorText (r) + ")");
    }

    d.stopIfCancelled();

    if (d.format->pb->error < 0 && d.format->pb->error != AVERROR_EOF)
        fail ("read error: " + errorText (d.format->pb->error));

    const auto streams = (int) d.format->nb_streams;

    if (streamIndex >= 0)
    {
        if (streamIndex >= streams)
            fail ("no stream " + std::to_string (streamIndex) + " (the file has " + std::to_string (streams) + ")");

        if (d.format->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            fail ("stream " + std::to_string (streamIndex) + " is not audio");

        d.stream = streamIndex;
    }
    else
    {
        for (int s = 0; s < streams && d.stream < 0; ++s)
            if (d.format->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                d.stream = s;

        if (d.stream < 0)
            fail ("no audio stream");
    }

    // The demuxer then skips the other streams' packets instead of reading them into memory.
    for (int s = 0; s < streams; ++s)
        if (s != d.stream)
            d.format->streams[s]->discard = AVDISCARD_ALL;

    auto* const stream = d.format->streams[d.stream];
    const auto* const parameters = stream->codecpar;
    const auto* const codec = avcodec_find_decoder (parameters->codec_id);

    if (codec == nullptr)
        fail ("no decoder for the audio codec " + std::string (avcodec_get_name (parameters->codec_id)));

    d.codec = avcodec_alloc_context3 (codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();

    if (d.codec == nullptr || d.packet == nullptr || d.frame == nullptr)
        fail ("out of memory");

    if (avcodec_parameters_to_context (d.codec, parameters) < 0)
        fail ("cannot set up the decoder");

    d.codec->pkt_timebase = stream->time_base;
    d.codec->request_sample_fmt = AV_SAMPLE_FMT_FLTP;

    if (const auto r = avcodec_open2 (d.codec, codec, nullptr); r < 0)
        fail ("cannot open the " + std::string (codec->name) + " decoder (" + errorText (r) + ")");

    // The codec's figures before the first frame can be wrong: HE-AAC's decoder says half the
    // rate and one channel until the first frame shows its SBR and PS data. The first frame's
    // figures are the stream's; a file with no decodable frame keeps the codec's, so that what
    // is wrong with them is what gets reported.
    d.frameWaiting = d.nextFrame();
    const auto& layoutSource = d.frameWaiting ? d.frame->ch_layout : d.codec->ch_layout;
    d.channels = layoutSource.nb_channels;
    d.sampleRate = d.frameWaiting ? d.frame->sample_rate : d.codec->sample_rate;

    if (d.channels <= 0)
        fail ("the audio stream has no channels");

    if (d.channels > 8)
        fail (std::to_string (d.channels) + " channels (at most 8 are measured)");

    if (d.sampleRate < 8000 || d.sampleRate > 768000)
        fail ("sample rate " + std::to_string (d.sampleRate) + " Hz (8 kHz to 768 kHz are measured)");

    if (layoutSource.order == AV_CHANNEL_ORDER_AMBISONIC)
        fail ("ambisonic audio has no loudness channel weights");

    d.planes.resize ((size_t) d.channels);

    streamInfo.streamIndex = d.stream;
    streamInfo.sampleRate = d.sampleRate;
    streamInfo.channels = d.channels;
    streamInfo.codec = codec->name;

    AVChannelLayout layout {};

    if (layoutSource.order == AV_CHANNEL_ORDER_UNSPEC)
    {
        streamInfo.layoutAssumed = true;
        av_channel_layout_from_string (&layout, assumedLayoutName (d.channels));
    }
    else
    {
        av_channel_layout_copy (&layout, &layoutSource);
    }

    char description[128] {};
    av_channel_layout_describe (&layout, description, sizeof description);
    streamInfo.layout = description;

    for (int c = 0; c < d.channels; ++c)
        streamInfo.channelNames.push_back (channelName (av_channel_layout_channel_from_index (&layout, (unsigned) c)));

    av_channel_layout_uninit (&layout);
    streamInfo.weights = bs1770Weights (streamInfo.channelNames);

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        streamInfo.expectedSeconds = (double) stream->duration * av_q2d (stream->time_base);
    else if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        streamInfo.expectedSeconds = (double) d.format->duration / AV_TIME_BASE;

    // The length the header announces.
    d.pcm = av_get_exact_bits_per_sample (parameters->codec_id) > 0;
    d.codecFrame = std::max (0, d.codec->frame_size);

    if (d.pcm && std::strcmp (d.format->iformat->name, "wav") == 0)
    {
        streamInfo.announcedSamples = wavDataFrames (d.head);
    }
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0
             && d.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE
             && stream->time_base.num > 0 && stream->time_base.den > 0)
    {
        const AVRational perSample { 1, d.sampleRate };
        streamInfo.announcedSamples = av_rescale_q (stream->duration, stream->time_base, perSample);
        d.timeBaseTick = (int) std::min<std::int64_t> (INT32_MAX, av_rescale_q_rnd (1, stream->time_base, perSample, AV_ROUND_UP));
    }
}

Decoder::~Decoder() = default;

bool Decoder::decodeSome (const Sink& sink)
{
    auto& d = *impl;

    if (! d.frameWaiting && ! d.nextFrame())
        return false;

    d.frameWaiting = false;
    d.deliver (sink);
    av_frame_unref (d.frame);
    return true;
}

std::int64_t Decoder::damagedPackets() const noexcept
{
    return impl->damaged;
}

std::int64_t Decoder::trimmedSamples() const noexcept
{
    return impl->trimmed;
}

std::int64_t Decoder::lengthTolerance() const noexcept
{
    // PCM is exact to the sample; other codecs may end a frame early, by up to their frame
    // size or else by up to the longest frame they decoded.
    const auto frame = impl->pcm ? 0 : impl->codecFrame > 0 ? impl->codecFrame : impl->largestFrame;
    return (std::int64_t) frame + impl->timeBaseTick;
}

std::unique_ptr<AudioDecoder> openWithFfmpeg (const std::string& path, int stream, const std::atomic<bool>* cancel)
{
    return std::make_unique<Decoder> (path, stream, cancel);
}

FileReport analyseFile (const std::string& path, const AnalysisOptions& options, const ProgressCallback& progress)
{
    return analyseFileWith (openWithFfmpeg, path, options, progress);
}

FileReport analyseSource (ByteSource& source, const std::string& name, const AnalysisOptions& options,
                          const ProgressCallback& progress)
{
    return analyseDecoded ([&] { return std::make_unique<Decoder> (source, name, options.stream, options.cancel); },
                           name, options, progress);
}

} // namespace vt::files
