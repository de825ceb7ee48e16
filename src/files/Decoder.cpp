#include "files/Decoder.h"

#include "files/ChannelWeights.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <mutex>
#include <stdexcept>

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
}

struct Decoder::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;  // sample format and planar conversion only, never the rate
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int channels = 0;
    int sampleRate = 0;
    int converterFormat = -1;    // the input format resampler was set up for
    bool flushing = false;
    bool finished = false;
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
    }

    void deliver (const Sink& sink)
    {
        const auto n = frame->nb_samples;

        if (n <= 0)
            return;

        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != sampleRate)
            fail ("the stream changes its channel count or sample rate mid-way");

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

Decoder::Decoder (const std::string& path, int streamIndex) : impl (std::make_unique<Impl>())
{
    silenceLibraryLog();
    auto& d = *impl;

    // The WAV reader's packets default to 4 KiB, a few hundred samples: every packet then costs
    // an allocation and a decoder call. Larger packets take that cost off long files.
    AVDictionary* demuxerOptions = nullptr;
    av_dict_set (&demuxerOptions, "max_size", "262144", 0);
    const auto opened = avformat_open_input (&d.format, path.c_str(), nullptr, &demuxerOptions);
    av_dict_free (&demuxerOptions);

    if (opened < 0)
        fail ("not a readable media file (" + errorText (opened) + ")");

    if (const auto r = avformat_find_stream_info (d.format, nullptr); r < 0)
        fail ("cannot read the streams (" + errorText (r) + ")");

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

    d.channels = d.codec->ch_layout.nb_channels;
    d.sampleRate = d.codec->sample_rate;

    if (d.channels <= 0)
        fail ("the audio stream has no channels");

    if (d.channels > 8)
        fail (std::to_string (d.channels) + " channels (at most 8 are measured)");

    if (d.sampleRate < 8000 || d.sampleRate > 768000)
        fail ("sample rate " + std::to_string (d.sampleRate) + " Hz (8 kHz to 768 kHz are measured)");

    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_AMBISONIC)
        fail ("ambisonic audio has no loudness channel weights");

    d.planes.resize ((size_t) d.channels);

    streamInfo.streamIndex = d.stream;
    streamInfo.sampleRate = d.sampleRate;
    streamInfo.channels = d.channels;
    streamInfo.codec = codec->name;

    AVChannelLayout layout {};

    if (d.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    {
        streamInfo.layoutAssumed = true;
        av_channel_layout_from_string (&layout, assumedLayoutName (d.channels));
    }
    else
    {
        av_channel_layout_copy (&layout, &d.codec->ch_layout);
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
}

Decoder::~Decoder() = default;

bool Decoder::decodeSome (const Sink& sink)
{
    auto& d = *impl;

    while (! d.finished)
    {
        // Hands out every frame the codec has ready before feeding it more.
        bool delivered = false;

        for (;;)
        {
            const auto r = avcodec_receive_frame (d.codec, d.frame);

            if (r == AVERROR (EAGAIN))
                break;

            if (r == AVERROR_EOF)
            {
                d.finished = true;
                break;
            }

            if (r < 0)
                break;  // a damaged frame: the next packet goes on

            d.deliver (sink);
            av_frame_unref (d.frame);
            delivered = true;
        }

        if (delivered)
            return true;

        if (d.finished)
            break;

        if (d.flushing)
        {
            d.finished = true;
            break;
        }

        const auto read = av_read_frame (d.format, d.packet);

        if (read < 0)
        {
            // The end of the file, or of what can be read of it: the decoder gives out what it
            // still holds.
            avcodec_send_packet (d.codec, nullptr);
            d.flushing = true;
            continue;
        }

        if (d.packet->stream_index == d.stream)
        {
            // A full decoder hands out its frames first, then takes the packet; a packet it
            // rejects as damaged is skipped.
            while (avcodec_send_packet (d.codec, d.packet) == AVERROR (EAGAIN))
            {
                if (avcodec_receive_frame (d.codec, d.frame) < 0)
                    break;

                d.deliver (sink);
                av_frame_unref (d.frame);
            }
        }

        av_packet_unref (d.packet);
    }

    return false;
}

} // namespace vt::files
