#include "files/TagWriter.h"

extern "C"
{
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/hash.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vt::files
{

namespace
{
    namespace fs = std::filesystem;

    // A failure that ends this file's tagging; what() is its cause, for the user.
    struct Failure : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // A format that cannot carry the tags; what() says why.
    struct Unsupported : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    std::string ffmpegError (int code)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] {};
        av_strerror (code, text, sizeof text);
        return text;
    }

    void check (int code, const char* what)
    {
        if (code < 0)
            throw Failure (std::string (what) + ": " + ffmpegError (code));
    }

    struct InputCloser
    {
        void operator() (AVFormatContext* c) const noexcept { avformat_close_input (&c); }
    };
    using Input = std::unique_ptr<AVFormatContext, InputCloser>;

    struct OutputCloser
    {
        void operator() (AVFormatContext* c) const noexcept
        {
            if (c->pb != nullptr)
                avio_closep (&c->pb);
            avformat_free_context (c);
        }
    };
    using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

    struct PacketFree
    {
        void operator() (AVPacket* p) const noexcept { av_packet_free (&p); }
    };
    using Packet = std::unique_ptr<AVPacket, PacketFree>;

    struct HashFree
    {
        void operator() (AVHashContext* h) const noexcept { av_hash_freep (&h); }
    };

    Input openInput (const std::string& path)
    {
        AVFormatContext* context = nullptr;
        check (avformat_open_input (&context, path.c_str(), nullptr, nullptr), "cannot open the file");
        Input input (context);
        check (avformat_find_stream_info (context, nullptr), "cannot read the file's streams");
        return input;
    }

    // What one stream's packets are: their number and a SHA-256 of every payload in order,
    // each preceded by its size, so that packets split or joined differently do not agree.
    struct StreamDigest
    {
        std::int64_t packets = 0;
        std::array<std::uint8_t, 32> hash {};
        std::unique_ptr<AVHashContext, HashFree> context;

        StreamDigest()
        {
            AVHashContext* h = nullptr;
            if (av_hash_alloc (&h, "SHA256") < 0 || h == nullptr)
                throw std::bad_alloc();
            av_hash_init (h);
            context.reset (h);
        }

        void add (const AVPacket& p)
        {
            const auto size = (std::uint64_t) p.size;
            std::uint8_t sizeBytes[8];
            for (int b = 0; b < 8; ++b)
                sizeBytes[b] = (std::uint8_t) (size >> (8 * b));
            av_hash_update (context.get(), sizeBytes, sizeof sizeBytes);
            if (p.size > 0)
                av_hash_update (context.get(), p.data, p.size);
            ++packets;
        }

        void end() { av_hash_final (context.get(), hash.data()); }

        bool operator== (const StreamDigest& other) const { return packets == other.packets && hash == other.hash; }
    };

    // The tags players read.
    constexpr const char* trackGainKey = "REPLAYGAIN_TRACK_GAIN";
    constexpr const char* trackPeakKey = "REPLAYGAIN_TRACK_PEAK";
    constexpr const char* albumGainKey = "REPLAYGAIN_ALBUM_GAIN";
    constexpr const char* albumPeakKey = "REPLAYGAIN_ALBUM_PEAK";
    constexpr const char* referenceKey = "REPLAYGAIN_REFERENCE_LOUDNESS";
    constexpr const char* r128TrackKey = "R128_TRACK_GAIN";
    constexpr const char* r128AlbumKey = "R128_ALBUM_GAIN";

    // The keys this writer owns; every other tag must come through untouched. "encoder" is
    // the muxer's own, which it rewrites.
    constexpr const char* ownKeys[] {
        trackGainKey, trackPeakKey, albumGainKey, albumPeakKey, referenceKey, r128TrackKey, r128AlbumKey,
    };

    bool isOwnKey (const char* key)
    {
        for (const auto* own : ownKeys)
            if (av_strcasecmp (key, own) == 0)
                return true;
        return false;
    }

    // Removes every entry with the key, whatever its case: a file may hold one twice.
    void removeAll (AVDictionary** dictionary, const char* key)
    {
        while (av_dict_get (*dictionary, key, nullptr, 0) != nullptr)
            av_dict_set (dictionary, key, nullptr, 0);
    }

    std::vector<std::pair<std::string, std::string>> tagsOf (const AVDictionary* d)
    {
        std::vector<std::pair<std::string, std::string>> tags;
        const AVDictionaryEntry* e = nullptr;
        while ((e = av_dict_get (d, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
            tags.emplace_back (e->key, e->value);
        return tags;
    }

    // Whether the file's (or one of its streams') tags hold the key with the value: the
    // muxers put a tag where their format keeps it, which is not always where it was read.
    bool holds (const AVFormatContext& c, const std::string& key, const std::string& value)
    {
        const auto in = [&] (const AVDictionary* d)
        {
            const AVDictionaryEntry* e = nullptr;
            while ((e = av_dict_get (d, key.c_str(), e, 0)) != nullptr)
                if (value == e->value)
                    return true;
            return false;
        };

        if (in (c.metadata))
            return true;
        for (unsigned s = 0; s < c.nb_streams; ++s)
            if (in (c.streams[s]->metadata))
                return true;
        return false;
    }

    // The muxer for the file's format, or Unsupported with the reason.
    const char* muxerFor (const AVFormatContext& input)
    {
        const std::string demuxer = input.iformat->name;
        const auto* audio = [&] () -> const AVStream*
        {
            for (unsigned s = 0; s < input.nb_streams; ++s)
                if (input.streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    return input.streams[s];
            return nullptr;
        }();

        if (audio == nullptr)
            throw Unsupported ("the file has no audio stream");

        if (demuxer == "mp3")
            return "mp3";
        if (demuxer == "flac")
            return "flac";
        if (demuxer == "ogg")
        {
            for (unsigned s = 0; s < input.nb_streams; ++s)
            {
                const auto id = input.streams[s]->codecpar->codec_id;
                if (id != AV_CODEC_ID_VORBIS && id != AV_CODEC_ID_OPUS && id != AV_CODEC_ID_FLAC)
                    throw Unsupported (std::string ("this Ogg file holds a ") + avcodec_get_name (id)
                                       + " stream, which is not copied untouched");
            }
            return "ogg";
        }
        if (demuxer.find ("mp4") != std::string::npos)
            throw Unsupported ("players read ReplayGain in MP4 files from iTunes freeform atoms, which FFmpeg's MP4 muxer does not write");
        if (demuxer == "wav" || demuxer == "w64")
            throw Unsupported ("players read no ReplayGain tags from WAV files");

        throw Unsupported ("ReplayGain tags are written to MP3, FLAC, Ogg Vorbis and Opus files only, not to "
                           + std::string (input.iformat->long_name != nullptr ? input.iformat->long_name : input.iformat->name));
    }

    // The ID3v2 version the file's own tag has (3 or 4), or 0 when it has none.
    int id3v2Version (const std::string& path)
    {
        std::uint8_t header[4] {};
        if (std::FILE* f = std::fopen (path.c_str(), "rb"))
        {
            const auto n = std::fread (header, 1, sizeof header, f);
            std::fclose (f);
            if (n == sizeof header && std::memcmp (header, "ID3", 3) == 0)
                return header[3];
        }
        return 0;
    }

    // Whether a text frame's content (its encoding byte, then the text) holds one string (a
    // TXXX frame: a description and one string): FFmpeg reads only the first of an ID3v2.4
    // frame's several.
    bool isOneValue (const std::uint8_t* content, std::size_t size, bool described)
    {
        if (size == 0)
            return true;

        const auto wide = content[0] == 1 || content[0] == 2;  // UTF-16: two-byte terminators
        const auto step = wide ? 2u : 1u;
        auto end = size;
        while (end >= 1 + step && content[end - 1] == 0 && (! wide || content[end - 2] == 0))
            end -= step;

        int terminators = 0;
        for (std::size_t i = 1; i + step <= end; i += step)
            terminators += content[i] == 0 && (! wide || content[i + 1] == 0);

        return terminators <= (described ? 1 : 0);
    }

    // The frames of the file's ID3v2 tag that FFmpeg's ID3v2 writer would not write back as they
    // are (comments, lyrics, ratings, identifiers, URLs...), by name, or the reason the tag cannot
    // be read frame by frame; empty when every frame would come through (or there is no tag).
    // FFmpeg writes text frames, pictures, private frames and chapters.
    std::string id3FramesNotKept (const std::string& path)
    {
        std::vector<std::uint8_t> tag (10);
        std::FILE* f = std::fopen (path.c_str(), "rb");
        if (f == nullptr)
            return {};

        std::string lost;
        if (std::fread (tag.data(), 1, 10, f) == 10 && std::memcmp (tag.data(), "ID3", 3) == 0)
        {
            const auto version = tag[3];
            const auto flags = tag[5];
            const auto syncsafe = [] (const std::uint8_t* b) { return (b[0] & 0x7f) << 21 | (b[1] & 0x7f) << 14 | (b[2] & 0x7f) << 7 | (b[3] & 0x7f); };
            const auto size = (std::size_t) syncsafe (tag.data() + 6);

            if (version != 3 && version != 4)
                lost = "an ID3v2." + std::to_string (version) + " tag";
            else if ((flags & 0xc0) != 0)
                lost = "an unsynchronised ID3v2 tag or one with an extended header";
            else
            {
                // No more than the file holds, whatever its header claims.
                const auto start = std::ftell (f);
                std::fseek (f, 0, SEEK_END);
                const auto fileSize = std::ftell (f);
                std::fseek (f, start, SEEK_SET);
                tag.resize (std::min (size, (std::size_t) std::max (0L, fileSize - start)));
                const auto got = std::fread (tag.data(), 1, tag.size(), f);
                for (std::size_t pos = 0; pos + 10 <= got && tag[pos] != 0;)
                {
                    const std::string id (reinterpret_cast<const char*> (tag.data() + pos), 4);
                    const auto* b = tag.data() + pos + 4;
                    const auto frameSize = version == 4 ? (std::size_t) syncsafe (b)
                                                        : (std::size_t) b[0] << 24 | (std::size_t) b[1] << 16 | (std::size_t) b[2] << 8 | b[3];
                    // A compressed, encrypted or grouped frame is not read as it stands.
                    const auto plain = tag[pos + 9] == 0;
                    const auto kept = ! plain ? false
                                    : id[0] == 'T' ? isOneValue (tag.data() + pos + 10, std::min (frameSize, got - pos - 10), id == "TXXX")
                                                   : (id == "APIC" || id == "PRIV" || id == "CHAP" || id == "CTOC");
                    if (! kept && lost.find (id) == std::string::npos)
                        lost += (lost.empty() ? "" : ", ") + id;
                    pos += 10 + frameSize;
                }
                if (! lost.empty())
                    lost = "ID3v2 frames " + lost;
            }
        }

        std::fclose (f);
        return lost;
    }

    // The metadata blocks of a FLAC file that FFmpeg's FLAC muxer would not write back
    // (APPLICATION blocks, such as the foreign chunks `flac --keep-foreign-metadata` keeps, and
    // CUESHEET), by name, or an ID3v2 tag in front of the stream; empty when there are none.
    std::string flacBlocksNotKept (const std::string& path)
    {
        std::FILE* f = std::fopen (path.c_str(), "rb");
        if (f == nullptr)
            return {};

        std::string lost;
        std::uint8_t header[4] {};
        if (std::fread (header, 1, 4, f) == 4 && std::memcmp (header, "ID3", 3) == 0)
            lost = "an ID3v2 tag";
        else if (std::memcmp (header, "fLaC", 4) == 0)
        {
            for (bool last = false; ! last && std::fread (header, 1, 4, f) == 4;)
            {
                last = (header[0] & 0x80) != 0;
                const auto type = header[0] & 0x7f;
                const long length = header[1] << 16 | header[2] << 8 | header[3];
                const char* name = type == 2 ? "APPLICATION" : type == 5 ? "CUESHEET" : type > 6 ? "unknown" : nullptr;
                if (name != nullptr && lost.find (name) == std::string::npos)
                    lost += (lost.empty() ? "" : ", ") + std::string (name);
                if (std::fseek (f, length, SEEK_CUR) != 0)
                    break;
            }
            if (! lost.empty())
                lost = "FLAC metadata blocks " + lost;
        }

        std::fclose (f);
        return lost;
    }

    // Whether the file ends with an ID3v1 tag, which the muxer writes only when told.
    bool hasId3v1 (const std::string& path)
    {
        bool found = false;
        if (std::FILE* f = std::fopen (path.c_str(), "rb"))
        {
            char tag[3] {};
            found = std::fseek (f, -128, SEEK_END) == 0 && std::fread (tag, 1, 3, f) == 3 && std::memcmp (tag, "TAG", 3) == 0;
            std::fclose (f);
        }
        return found;
    }

    // The tags to set, key and value, for the file's codec.
    std::vector<std::pair<std::string, std::string>> tagsToWrite (bool opus, const GainAndPeak& track,
                                                                  const std::optional<GainAndPeak>& album)
    {
        std::vector<std::pair<std::string, std::string>> tags;

        if (opus)
        {
            // Opus players apply R128 gains (after the header's output gain, which we measured
            // with); a peak has no tag there.
            tags.emplace_back (r128TrackKey, std::to_string (r128GainOf (*track.gainDb)));
            if (album && album->gainDb)
                tags.emplace_back (r128AlbumKey, std::to_string (r128GainOf (*album->gainDb)));
            return tags;
        }

        tags.emplace_back (trackGainKey, replayGainTagText (*track.gainDb));
        if (track.peak)
            tags.emplace_back (trackPeakKey, replayPeakTagText (*track.peak));
        if (album && album->gainDb)
            tags.emplace_back (albumGainKey, replayGainTagText (*album->gainDb));
        if (album && album->peak)
            tags.emplace_back (albumPeakKey, replayPeakTagText (*album->peak));
        return tags;
    }

    // The keys to drop before ours go in: for Opus every ReplayGain and R128 key (a player
    // would apply a REPLAYGAIN_* gain on top of the R128 one); otherwise the keys we replace.
    // Album tags from an earlier run stay unless the album is given again.
    std::vector<std::string> keysToRemove (bool opus, const std::optional<GainAndPeak>& album)
    {
        if (opus)
        {
            std::vector<std::string> keys { trackGainKey, trackPeakKey, albumGainKey,
                                            albumPeakKey, referenceKey, r128TrackKey };
            if (album)
                keys.push_back (r128AlbumKey);
            return keys;
        }

        std::vector<std::string> keys { trackGainKey, trackPeakKey };
        if (album)
            keys.insert (keys.end(), { albumGainKey, albumPeakKey });
        return keys;
    }

    // A file beside the original that no other program uses: made here, empty, and removed
    // again unless released once it has replaced the original.
    struct TemporaryFile
    {
        std::string path;

        explicit TemporaryFile (const fs::path& original)
        {
            auto pattern = (original.parent_path() / ("." + original.filename().string() + ".vantrel-XXXXXX")).string();
            const auto fd = ::mkstemp (pattern.data());
            if (fd < 0)
                throw Failure ("cannot create a file beside it: " + std::string (std::strerror (errno)));
            ::close (fd);
            path = pattern;
        }

        ~TemporaryFile()
        {
            if (! path.empty())
                ::unlink (path.c_str());
        }

        TemporaryFile (const TemporaryFile&) = delete;
        TemporaryFile& operator= (const TemporaryFile&) = delete;
    };

    void syncFile (const std::string& path)
    {
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            throw Failure ("cannot reopen the new file: " + std::string (std::strerror (errno)));
        const auto synced = ::fsync (fd) == 0;
        const auto error = errno;
        ::close (fd);
        if (! synced)
            throw Failure ("cannot sync the new file: " + std::string (std::strerror (error)));
    }

    void syncFolder (const fs::path& folder)
    {
        // Makes the rename itself durable; a file system that cannot sync a folder has
        // still renamed, so a failure here is not one of the file.
        const auto fd = ::open (folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }

    // The muxers write the chapters they are given (ID3v2 CHAP frames, CHAPTERxx comments).
    void copyChapters (const AVFormatContext& in, AVFormatContext& out)
    {
        if (in.nb_chapters == 0)
            return;

        out.chapters = static_cast<AVChapter**> (av_calloc (in.nb_chapters, sizeof (AVChapter*)));
        if (out.chapters == nullptr)
            throw std::bad_alloc();

        for (unsigned c = 0; c < in.nb_chapters; ++c)
        {
            auto* chapter = static_cast<AVChapter*> (av_mallocz (sizeof (AVChapter)));
            if (chapter == nullptr)
                throw std::bad_alloc();
            out.chapters[out.nb_chapters++] = chapter;  // freed with the context from here on
            const auto* from = in.chapters[c];
            chapter->id = from->id;
            chapter->time_base = from->time_base;
            chapter->start = from->start;
            chapter->end = from->end;
            check (av_dict_copy (&chapter->metadata, from->metadata, 0), "cannot copy the chapters");
        }
    }

    // Reads every packet of the input, adds it to its stream's digest and hands it to `use`;
    // returns the digests. A stream that appears part-way through the file (a chained Ogg
    // stream) is a failure: it would have no stream to go to in the new file.
    template <typename Use>
    std::vector<StreamDigest> digestPackets (AVFormatContext& in, const char* readFailure, Use&& use)
    {
        std::vector<StreamDigest> digests (in.nb_streams);
        Packet packet (av_packet_alloc());
        if (packet == nullptr)
            throw std::bad_alloc();

        for (;;)
        {
            const auto read = av_read_frame (&in, packet.get());
            if (read == AVERROR_EOF)
                break;
            check (read, readFailure);

            const auto s = (unsigned) packet->stream_index;
            if (s >= digests.size())
                throw Failure ("a stream begins part-way through the file");

            digests[s].add (*packet);
            use (s, *packet);
            av_packet_unref (packet.get());
        }

        for (auto& d : digests)
            d.end();
        return digests;
    }

    // Copies every packet of the input into the output and returns the digests of the streams.
    std::vector<StreamDigest> copyPackets (AVFormatContext& in, AVFormatContext& out)
    {
        auto digests = digestPackets (in, "cannot read the file", [&] (unsigned s, AVPacket& packet)
        {
            av_packet_rescale_ts (&packet, in.streams[s]->time_base, out.streams[s]->time_base);
            packet.pos = -1;
            check (av_interleaved_write_frame (&out, &packet), "cannot write the new file");
        });

        check (av_write_trailer (&out), "cannot finish the new file");
        return digests;
    }

    // The new file must hold the same streams with the same packets, every tag the original
    // had (but ours and the muxer's "encoder"), and ours as players will read them.
    void checkRewritten (const std::string& path, const AVFormatContext& original,
                         const std::vector<StreamDigest>& originalDigests,
                         const std::vector<std::pair<std::string, std::string>>& written)
    {
        const auto reread = openInput (path);

        if (reread->nb_streams != original.nb_streams)
            throw Failure ("the new file has " + std::to_string (reread->nb_streams) + " streams, not "
                           + std::to_string (original.nb_streams));

        for (unsigned s = 0; s < original.nb_streams; ++s)
        {
            const auto* a = original.streams[s]->codecpar;
            const auto* b = reread->streams[s]->codecpar;
            if (a->codec_id != b->codec_id || a->sample_rate != b->sample_rate
                || a->ch_layout.nb_channels != b->ch_layout.nb_channels
                || a->initial_padding != b->initial_padding || a->trailing_padding != b->trailing_padding)
                throw Failure ("stream " + std::to_string (s) + " of the new file is not the original's");

            // The codec's own header (FLAC's STREAMINFO with its MD5, Opus's OpusHead with its
            // output gain) comes through as it was; Vorbis keeps its comments in it.
            const auto sameHeader = a->extradata_size == b->extradata_size
                                 && (a->extradata_size == 0 || std::memcmp (a->extradata, b->extradata, (size_t) a->extradata_size) == 0);
            if (a->codec_id != AV_CODEC_ID_VORBIS && a->codec_type == AVMEDIA_TYPE_AUDIO && ! sameHeader)
                throw Failure ("stream " + std::to_string (s) + " of the new file has another codec header");
        }

        if (reread->nb_chapters != original.nb_chapters)
            throw Failure ("the new file has " + std::to_string (reread->nb_chapters) + " chapters, not "
                           + std::to_string (original.nb_chapters));

        if (! (digestPackets (*reread, "cannot read the new file back", [] (unsigned, AVPacket&) {}) == originalDigests))
            throw Failure ("the new file's packets differ from the original's");

        const auto kept = [&] (const AVDictionary* d)
        {
            for (const auto& [key, value] : tagsOf (d))
                if (! isOwnKey (key.c_str()) && av_strcasecmp (key.c_str(), "encoder") != 0 && ! holds (*reread, key, value))
                    throw Failure ("the new file lost the tag " + key);
        };

        kept (original.metadata);
        for (unsigned s = 0; s < original.nb_streams; ++s)
            kept (original.streams[s]->metadata);

        for (const auto& [key, value] : written)
            if (! holds (*reread, key, value))
                throw Failure ("the new file does not read back the tag " + key);
    }

    void writeTags (const std::string& path, const GainAndPeak& track, const std::optional<GainAndPeak>& album,
                    const TagCheckHook& beforeCheck)
    {
        if (path == "-")
            throw Unsupported ("standard input cannot be tagged");

        if (! track.gainDb)
            throw Unsupported ("the file has no integrated loudness to make a gain of");

        // A link is followed: the file it names gets the tags and stays where it is.
        std::error_code ec;
        const auto target = fs::canonical (path, ec);
        if (ec)
            throw Failure ("cannot find the file: " + ec.message());

        struct stat original {};
        if (::stat (target.c_str(), &original) != 0)
            throw Failure ("cannot read the file's status: " + std::string (std::strerror (errno)));
        if (! S_ISREG (original.st_mode))
            throw Unsupported ("not a regular file");

        const auto input = openInput (target.string());
        const auto* muxer = muxerFor (*input);

        if (std::strcmp (muxer, "mp3") == 0)
            if (const auto lost = id3FramesNotKept (target.string()); ! lost.empty())
                throw Unsupported ("the file holds " + lost + ", which FFmpeg's MP3 muxer would not write back");

        if (std::strcmp (muxer, "flac") == 0)
            if (const auto lost = flacBlocksNotKept (target.string()); ! lost.empty())
                throw Unsupported ("the file holds " + lost + ", which FFmpeg's FLAC muxer would not write back");

        // FFmpeg reads several tags of one name (two ARTIST comments) as one, the values joined
        // by ';', and would write them back so. A ';' in a value may be that.
        const auto refuseJoined = [] (const AVDictionary* d)
        {
            for (const auto& [key, value] : tagsOf (d))
                if (value.find (';') != std::string::npos)
                    throw Unsupported ("the tag " + key + " holds a ';': it may be several tags of that name, which FFmpeg's muxer would write as one");
        };
        refuseJoined (input->metadata);
        for (unsigned s = 0; s < input->nb_streams; ++s)
            refuseJoined (input->streams[s]->metadata);

        bool opus = false;
        for (unsigned s = 0; s < input->nb_streams; ++s)
            opus = opus || input->streams[s]->codecpar->codec_id == AV_CODEC_ID_OPUS;

        const auto written = tagsToWrite (opus, track, album);
        const auto removed = keysToRemove (opus, album);

        TemporaryFile temporary (target);

        AVFormatContext* outContext = nullptr;
        check (avformat_alloc_output_context2 (&outContext, nullptr, muxer, temporary.path.c_str()), "cannot make the new file");
        Output output (outContext);

        for (unsigned s = 0; s < input->nb_streams; ++s)
        {
            const auto* in = input->streams[s];
            auto* out = avformat_new_stream (outContext, nullptr);
            if (out == nullptr)
                throw std::bad_alloc();
            check (avcodec_parameters_copy (out->codecpar, in->codecpar), "cannot copy a stream");
            out->codecpar->codec_tag = 0;
            out->time_base = in->time_base;
            out->disposition = in->disposition;
            check (av_dict_copy (&out->metadata, in->metadata, 0), "cannot copy the tags");
        }
        check (av_dict_copy (&outContext->metadata, input->metadata, 0), "cannot copy the tags");
        copyChapters (*input, *outContext);

        // Ours go where each muxer reads them: the file's tags (ID3v2, FLAC) or the audio
        // streams' (Ogg).
        const auto setOurs = [&] (AVDictionary** d)
        {
            for (const auto& key : removed)
                removeAll (d, key.c_str());
            for (const auto& [key, value] : written)
                check (av_dict_set (d, key.c_str(), value.c_str(), 0), "cannot set the tags");
        };

        setOurs (&outContext->metadata);
        for (unsigned s = 0; s < outContext->nb_streams; ++s)
            if (outContext->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                setOurs (&outContext->streams[s]->metadata);

        AVDictionary* options = nullptr;
        if (std::strcmp (muxer, "mp3") == 0)
        {
            // The tag keeps its version: some players read only ID3v2.3.
            av_dict_set (&options, "id3v2_version", id3v2Version (target.string()) == 3 ? "3" : "4", 0);
            av_dict_set (&options, "write_id3v1", hasId3v1 (target.string()) ? "1" : "0", 0);
        }

        const auto openResult = avio_open (&outContext->pb, temporary.path.c_str(), AVIO_FLAG_WRITE);
        if (openResult < 0)
            av_dict_free (&options);
        check (openResult, "cannot write the new file");

        // The muxer sets its own "encoder" tag here; the file's own goes back before the
        // header is written.
        const auto init = avformat_init_output (outContext, &options);
        av_dict_free (&options);
        check (init, "the format cannot hold the file's streams");

        removeAll (&outContext->metadata, "encoder");
        if (const auto* e = av_dict_get (input->metadata, "encoder", nullptr, 0))
            av_dict_set (&outContext->metadata, "encoder", e->value, 0);

        check (avformat_write_header (outContext, nullptr), "cannot write the new file");
        const auto digests = copyPackets (*input, *outContext);
        if (avio_closep (&outContext->pb) < 0)
            throw Failure ("cannot write the new file");
        output.reset();

        if (beforeCheck)
            beforeCheck (temporary.path);

        // The original's tags as read before the packets were (the demuxer may update them).
        const auto reference = openInput (target.string());
        checkRewritten (temporary.path, *reference, digests, written);

        syncFile (temporary.path);

        if (::chmod (temporary.path.c_str(), original.st_mode & 07777) != 0)
            throw Failure ("cannot give the new file the original's permissions: " + std::string (std::strerror (errno)));
        // Only the owner's group may be set without privileges; a file of another user keeps
        // ours, which is all a process may do.
        if (::chown (temporary.path.c_str(), original.st_uid, original.st_gid) != 0
            && ::chown (temporary.path.c_str(), (uid_t) -1, original.st_gid) != 0)
        {
            // Not a group of ours either: the new file keeps our group.
        }

        if (::rename (temporary.path.c_str(), target.c_str()) != 0)
            throw Failure ("cannot replace the file: " + std::string (std::strerror (errno)));
        temporary.path.clear();
        syncFolder (target.parent_path());
    }
}

TagOutcome writeReplayGainTags (const std::string& path, const GainAndPeak& track, const std::optional<GainAndPeak>& album,
                                const TagCheckHook& beforeCheck)
{
    static std::once_flag quiet;
    std::call_once (quiet, [] { av_log_set_level (AV_LOG_QUIET); });

    try
    {
        writeTags (path, track, album, beforeCheck);
        return { TagOutcome::written, {} };
    }
    catch (const Unsupported& e)
    {
        return { TagOutcome::skipped, e.what() };
    }
    catch (const std::bad_alloc&)
    {
        return { TagOutcome::failed, "out of memory" };
    }
    catch (const std::exception& e)
    {
        return { TagOutcome::failed, e.what() };
    }
    catch (...)
    {
        return { TagOutcome::failed, "unexpected failure" };
    }
}

} // namespace vt::files
