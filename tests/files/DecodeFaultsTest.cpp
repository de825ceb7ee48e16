// What the decoder does when the input misbehaves: read errors, damaged packets, files shorter
// than their header says, inputs that stall while an analysis is cancelled, standard input,
// permissions, and a stream whose rate and channels settle only on its first frame.

#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "support/AnalyseCommand.h"
#include "support/KWeighting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

using namespace vt;
using namespace vt::test;
using Clock = std::chrono::steady_clock;

std::string bytesOf (const std::string& path)
{
    return readWhole (path);
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

// `seconds` of a 1 kHz sine peaking at -20 dBFS, written as a WAV file.
std::string sineWav (const std::string& name, double seconds, int rate, int channels, WavSamples format)
{
    const auto path = scratchFile (name);
    writeWav (path, steppedSine ({ { -20, seconds } }, rate, channels), rate, format);
    return path;
}

// A file of another format made from a WAV by Debian's ffmpeg.
std::string encoded (const std::string& name, const std::string& wav, const std::vector<std::string>& codec)
{
    const auto path = scratchFile (name);
    std::vector<std::string> args { "-i", wav };
    args.insert (args.end(), codec.begin(), codec.end());
    args.push_back (path);
    EXPECT_TRUE (ffmpeg (args)) << name;
    return path;
}

std::vector<std::string> warningsOf (const juce::var& file)
{
    std::vector<std::string> out;
    if (const auto* list = file["warnings"].getArray())
        for (const auto& w : *list)
            out.push_back (w.toString().toStdString());
    return out;
}

// Bytes in memory whose reads fail with EIO once `failAt` bytes have been handed out: a disk
// or network error in the middle of a file.
class FailingSource final : public files::ByteSource
{
public:
    FailingSource (std::string data, std::int64_t failAfter) : bytes (std::move (data)), failAt (failAfter) {}

    int read (std::uint8_t* buffer, int size, const std::atomic<bool>*) override
    {
        if (position >= failAt)
            return -EIO;

        const auto n = (int) std::min<std::int64_t> ({ (std::int64_t) size, failAt - position, (std::int64_t) bytes.size() - position });
        std::memcpy (buffer, bytes.data() + position, (size_t) std::max (0, n));
        position += std::max (0, n);
        return std::max (0, n);
    }

    bool seek (std::int64_t offset) override
    {
        if (offset < 0 || offset > (std::int64_t) bytes.size())
            return false;
        position = offset;
        return true;
    }

    std::int64_t size() override { return (std::int64_t) bytes.size(); }

private:
    std::string bytes;
    std::int64_t failAt;
    std::int64_t position = 0;
};

TEST (DecodeFaults, AReadErrorFailsTheFileInsteadOfEndingIt)
{
    const auto wav = sineWav ("io-source.wav", 10.0, 48000, 2, WavSamples::int24);
    const std::vector<std::pair<std::string, std::string>> formats {
        { "WAV", wav },
        { "FLAC", encoded ("io.flac", wav, { "-c:a", "flac" }) },
        { "MP3", encoded ("io.mp3", wav, { "-c:a", "libmp3lame", "-b:a", "128k" }) },
        { "MKV", encoded ("io.mkv", wav, { "-c:a", "flac" }) },
    };

    for (const auto& [format, path] : formats)
    {
        const auto bytes = bytesOf (path);

        // The whole file, read the same way, measures: the failures below are the reads'.
        {
            SCOPED_TRACE (format + ", no failure");
            files::MemorySource source (bytes.data(), bytes.size());
            const auto report = files::analyseSource (source, path, {});
            ASSERT_TRUE (report.error.empty()) << report.error;
            EXPECT_NEAR (report.seconds, 10.0, 0.1);
        }

        for (const double where : { 0.002, 0.3, 0.9 })
        {
            SCOPED_TRACE (format + " fails at " + std::to_string (where));
            FailingSource source (bytes, (std::int64_t) (where * (double) bytes.size()));
            const auto report = files::analyseSource (source, path, {});
            EXPECT_NE (report.error.find ("Input/output error"), std::string::npos) << report.error << ", " << report.seconds << " s";
            EXPECT_EQ (report.error.find ('\n'), std::string::npos);
            EXPECT_FALSE (report.integrated.value.has_value());
        }
    }
}

// Overwrites `length` bytes from `offset` with noise that can't be mistaken for frames.
void damage (const std::string& path, std::size_t offset, std::size_t length)
{
    auto bytes = bytesOf (path);
    std::uint32_t state = 12345;
    for (std::size_t i = offset; i < offset + length && i < bytes.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        bytes[i] = (char) (state >> 24);
    }
    writeBytes (path, bytes);
}

TEST (DecodeFaults, DamagedDataIsSkippedAndReported)
{
    const auto wav = sineWav ("damage-source.wav", 10.0, 44100, 2, WavSamples::int16);

    // The codec rejects damaged packets, which are counted; Ogg checks its pages itself and
    // drops a damaged one before the codec sees it, which then shows as audio missing.
    const std::regex countedPackets ("^[1-9][0-9]* damaged packets? skipped$");
    const std::regex missingAudio ("^decoded [0-9]+ of the 441000 samples the header announces \\(.* s\\)$");

    struct Case { const char* name; std::vector<std::string> codec; std::vector<const std::regex*> warnings; };
    const Case cases[] {
        { "damaged.mp3", { "-c:a", "libmp3lame", "-b:a", "128k" }, { &countedPackets } },
        { "damaged.flac", { "-c:a", "flac" }, { &countedPackets, &missingAudio } },
        { "damaged-aac.m4a", { "-c:a", "aac", "-b:a", "128k" }, { &countedPackets, &missingAudio } },
        { "damaged.ogg", { "-c:a", "libvorbis" }, { &missingAudio } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = encoded (c.name, wav, c.codec);
        const auto size = std::filesystem::file_size (path);
        damage (path, size * 4 / 10, size / 20);

        const auto run = runAnalyse ({ "--json", path });
        EXPECT_EQ (run.status, 0) << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1);
        ASSERT_TRUE (files[0]["error"].isVoid()) << files[0]["error"].toString();

        // Most of the file still measures, and what was lost is said.
        EXPECT_GT (*field (files[0], "duration_s"), 7.0);
        const auto warnings = warningsOf (files[0]);
        for (const auto* expected : c.warnings)
            EXPECT_TRUE (std::any_of (warnings.begin(), warnings.end(), [&] (const std::string& w) { return std::regex_match (w, *expected); }))
                << run.out;
    }
}

// Overwrites the 32-bit little-endian field at offset.
void patch32 (const std::string& path, std::size_t offset, std::uint32_t value)
{
    std::fstream f (path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp ((std::streamoff) offset);
    for (int i = 0; i < 4; ++i)
        f.put ((char) ((value >> (8 * i)) & 0xff));
}

TEST (DecodeFaults, AFileShorterThanItsHeaderSaysIsMeasuredWithBothLengths)
{
    constexpr std::size_t wavHeaderBytes = 68, wavDataSizeOffset = 64;

    struct Case
    {
        const char* name;
        std::function<std::string()> make;
        std::string decoded, announced;  // the figures the warning must give; empty decoded: any smaller number
    };

    const Case cases[] {
        // The header says 60 s, the file holds 3: FFmpeg guesses the length from the file's size.
        { "WAV header says more", [] {
              const auto p = sineWav ("short-header-more.wav", 3.0, 48000, 2, WavSamples::int24);
              patch32 (p, wavDataSizeOffset, 48000 * 6 * 60);
              return p; }, "144000", "2880000" },
        // One sample frame missing of 20 s: PCM has no frame to round to.
        { "WAV one frame short", [] {
              const auto p = sineWav ("short-one-frame.wav", 20.0, 44100, 1, WavSamples::int16);
              std::filesystem::resize_file (p, wavHeaderBytes + 2 * (882000 - 1));
              return p; }, "881999", "882000" },
        // 50 ms short of 20 s: far less than 1 % of the file.
        { "AIFF 50 ms short", [] {
              const auto wav = sineWav ("short-aiff.wav", 20.0, 44100, 2, WavSamples::int24);
              const auto p = encoded ("short.aiff", wav, { "-c:a", "pcm_s24be" });
              std::filesystem::resize_file (p, std::filesystem::file_size (p) - 2205 * 6);
              return p; }, "879795", "882000" },
        // 0.6 s short of 100 s of FLAC (its frames are 1152 samples at 8 kHz): the cut falls
        // inside a frame, which is then damaged too.
        { "FLAC 0.6 % short", [] {
              const auto wav = sineWav ("short-flac.wav", 100.0, 8000, 1, WavSamples::int16);
              const auto p = encoded ("short.flac", wav, { "-c:a", "flac" });
              std::filesystem::resize_file (p, std::filesystem::file_size (p) * 994 / 1000);
              return p; }, "", "800000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = c.make();
        const auto run = runAnalyse ({ "--json", path });
        EXPECT_EQ (run.status, 0) << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1);
        ASSERT_TRUE (files[0]["error"].isVoid()) << files[0]["error"].toString();

        const std::regex shortfall ("^decoded ([0-9]+) of the ([0-9]+) samples the header announces \\(.* s\\)$");
        std::smatch m;
        bool found = false;
        for (const auto& w : warningsOf (files[0]))
        {
            if (! std::regex_match (w, m, shortfall))
                continue;
            found = true;
            EXPECT_EQ (m[2].str(), c.announced);
            if (! c.decoded.empty())
                EXPECT_EQ (m[1].str(), c.decoded);
            EXPECT_LT (std::stoll (m[1]), std::stoll (m[2]));
            EXPECT_NEAR (*field (files[0], "duration_s") * *field (files[0], "sample_rate_hz"), (double) std::stoll (m[1]), 0.5);
        }
        EXPECT_TRUE (found) << run.out;
    }
}

// A FIFO whose writer the test controls, for inputs that stall.
struct Fifo
{
    explicit Fifo (const std::string& name) : path (scratchFile (name))
    {
        std::signal (SIGPIPE, SIG_IGN);  // the reader may leave first
        std::filesystem::remove (path);
        EXPECT_EQ (::mkfifo (path.c_str(), 0600), 0);
    }

    // Opens the write end (once a reader is there) and writes the bytes; the end stays open,
    // so the reader then waits for more.
    void feed (const std::string& bytes)
    {
        writer = std::thread ([this, bytes]
        {
            fd = ::open (path.c_str(), O_WRONLY);
            if (fd >= 0 && ! bytes.empty())
                (void) ! ::write (fd, bytes.data(), bytes.size());
        });
    }

    // Lets a reader that never gave up go: the write end closes, which it reads as the end.
    void release()
    {
        if (released)
            return;
        released = true;

        if (! writer.joinable())
        {
            // Nobody opened the write end: a reader still waiting in open() needs one.
            const auto w = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
            if (w >= 0)
                ::close (w);
        }
        else
        {
            writer.join();
            if (fd >= 0)
                ::close (fd);
        }
    }

    ~Fifo() { release(); }

    std::string path;
    std::thread writer;
    int fd = -1;
    bool released = false;
};

TEST (DecodeFaults, CancelStopsAnAnalysisWhoseInputStalls)
{
    const auto wav = bytesOf (sineWav ("stall-source.wav", 10.0, 8000, 1, WavSamples::int16));
    const auto mkv = bytesOf (encoded ("stall.mkv", sineWav ("stall-mkv-source.wav", 10.0, 8000, 1, WavSamples::int16),
                                       { "-c:a", "flac" }));

    struct Case { const char* name; std::string bytes; bool writer; };
    const Case cases[] {
        { "nobody writes", {}, false },
        { "writer sends nothing", {}, true },
        { "half a WAV header", wav.substr (0, 30), true },
        { "WAV header and 0.5 s", wav.substr (0, 68 + 8000), true },
        { "MKV header and some audio", mkv.substr (0, mkv.size() / 4), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fifo fifo (std::string ("stall-") + std::to_string (&c - cases) + ".fifo");
        if (c.writer)
            fifo.feed (c.bytes);

        std::atomic<bool> cancel { false };
        files::AnalysisOptions options;
        options.cancel = &cancel;
        auto result = std::async (std::launch::async, [&] { return files::analyseFile (fifo.path, options); });

        // Long enough for the analysis to be stuck wherever this input leaves it.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        ASSERT_EQ (result.wait_for (std::chrono::seconds (0)), std::future_status::timeout) << "returned before the cancel";

        const auto cancelledAt = Clock::now();
        cancel = true;
        const auto status = result.wait_for (std::chrono::seconds (2));
        const auto took = std::chrono::duration<double, std::milli> (Clock::now() - cancelledAt).count();
        EXPECT_EQ (status, std::future_status::ready) << "still running 2 s after the cancel";
        RecordProperty (std::string ("cancel_ms_") + std::to_string (&c - cases), std::to_string ((int) took));

        fifo.release();  // an analysis that ignored the cancel ends now, with the input
        EXPECT_EQ (result.get().error, files::cancelledError);
    }
}

// Runs vantrel-analyse through the shell with a redirection or a pipe feeding its stdin.
CommandResult runAnalyseWithInput (const std::string& feed, const std::vector<std::string>& args)
{
    std::string line = feed + " " + shellQuoted (VANTREL_ANALYSE);
    for (const auto& a : args)
        line += " " + shellQuoted (a);
    return runCommand ("/bin/sh", { "-c", line });
}

TEST (DecodeFaults, ADashReadsStandardInput)
{
    const auto wav = sineWav ("stdin-source.wav", 4.0, 48000, 2, WavSamples::int24);
    const auto flac = encoded ("stdin.flac", wav, { "-c:a", "flac" });
    const auto mp3 = encoded ("stdin.mp3", wav, { "-c:a", "libmp3lame", "-b:a", "192k" });

    struct Case { const char* name; std::string feed; double tolerance; };  // dB, of the peak
    const Case cases[] {
        { "WAV redirected", "exec <" + shellQuoted (wav) + ";", 0.05 },
        { "WAV through a pipe", "cat " + shellQuoted (wav) + " |", 0.05 },
        { "FLAC through a pipe", "cat " + shellQuoted (flac) + " |", 0.05 },
        { "MP3 through a pipe", "cat " + shellQuoted (mp3) + " |", 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runAnalyseWithInput (c.feed, { "--json", "-" });
        EXPECT_EQ (run.status, 0) << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1) << run.out;
        EXPECT_EQ (files[0]["file"].toString(), "-");
        ASSERT_TRUE (files[0]["error"].isVoid()) << files[0]["error"].toString();
        EXPECT_NEAR (*field (files[0], "duration_s"), 4.0, 0.06);
        EXPECT_NEAR (*field (files[0], "true_peak_dbtp"), -20.0, c.tolerance);
        EXPECT_TRUE (warningsOf (files[0]).empty()) << run.out;
    }

    // A file named "-" in the folder is not what "-" means; "./-" names it.
    const auto folder = scratchFolder() / "dash";
    std::filesystem::create_directories (folder);
    std::filesystem::copy_file (wav, folder / "-", std::filesystem::copy_options::overwrite_existing);
    const auto named = runAnalyseWithInput ("cd " + shellQuoted (folder.string()) + " &&", { "--json", "./-" });
    EXPECT_EQ (named.status, 0) << named.err;

    // Standard input's report is named for it, not "-.png", which a shell would read as an option.
    const auto reports = scratchFolder() / "dash-reports";
    std::filesystem::remove_all (reports);
    const auto reported = runAnalyseWithInput ("exec <" + shellQuoted (wav) + ";", { "-q", "--report", reports.string(), "-" });
    EXPECT_EQ (reported.status, 0) << reported.err;
    for (const auto* extension : { ".png", ".json", ".csv" })
        EXPECT_TRUE (std::filesystem::is_regular_file (reports / ("stdin" + std::string (extension)))) << extension;
}

TEST (DecodeFaults, AnUnreadableFileSaysPermissionDenied)
{
    // Root reads whatever the permissions say, so as root the command runs as nobody.
    std::vector<std::string> asUser;
    if (::geteuid() == 0)
    {
        if (::access ("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "running as root without setpriv to drop to another user";
        asUser = { "--reuid=65534", "--regid=65534", "--clear-groups" };
    }

    const auto run = [&] (const std::string& path)
    {
        if (asUser.empty())
            return runAnalyse ({ "--json", path });
        auto args = asUser;
        args.insert (args.end(), { VANTREL_ANALYSE, "--json", path });
        return runCommand ("/usr/bin/setpriv", args);
    };

    const auto folder = scratchFolder() / "permissions";
    const auto closed = folder / "closed";
    std::filesystem::create_directories (closed);
    const auto readable = (folder / "readable.wav").string();
    const auto noRead = (folder / "no-read.wav").string();
    const auto behindClosed = (closed / "inside.wav").string();

    for (const auto& p : { readable, noRead, behindClosed })
        writeWav (p, steppedSine ({ { -20, 1 } }, 48000), 48000, WavSamples::int16);

    using std::filesystem::perms;
    std::filesystem::permissions (scratchFolder(), perms::owner_all | perms::group_exec | perms::others_exec);
    std::filesystem::permissions (folder, perms::owner_all | perms::group_exec | perms::others_exec);
    std::filesystem::permissions (noRead, perms::none);
    std::filesystem::permissions (closed, perms::owner_read | perms::owner_write);  // no search

    struct Case { std::string path; const char* error; };
    const Case cases[] {
        { readable, nullptr },   // the setup itself lets the user read a file
        { noRead, "permission denied" },
        { behindClosed, "permission denied" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto result = run (c.path);
        const auto files = jsonFiles (result.out);
        ASSERT_EQ (files.size(), 1) << result.out << result.err;

        if (c.error == nullptr)
        {
            EXPECT_EQ (result.status, 0) << result.err;
            EXPECT_TRUE (files[0]["error"].isVoid()) << files[0]["error"].toString();
        }
        else
        {
            EXPECT_EQ (result.status, 2);
            EXPECT_EQ (files[0]["error"].toString(), c.error);
            EXPECT_NE (result.err.find (c.error), std::string::npos) << result.err;
        }
    }

    std::filesystem::permissions (closed, perms::owner_all);
}

// ADTS frames of AAC-LC with an SBR extension added to each: a fill element of type SBR data,
// whose header flag is 0, between the frame's channel element and its end. FFmpeg's decoder
// then switches to SBR on the first frame (twice the rate) and, the stream being mono, to
// parametric stereo: the first frame decodes at 44.1 kHz stereo while the stream's
// configuration says 22.05 kHz mono, as with every implicitly signalled HE-AAC v2 stream.
std::string withImplicitSbr (const std::string& adts)
{
    std::string out;

    for (std::size_t at = 0; at + 7 <= adts.size();)
    {
        const auto byte = [&] (std::size_t i) { return (unsigned) (unsigned char) adts[at + i]; };
        EXPECT_TRUE (byte (0) == 0xff && (byte (1) & 0xf0) == 0xf0) << "not ADTS at " << at;
        const auto header = (byte (1) & 1) != 0 ? 7u : 9u;
        const auto length = ((byte (3) & 3) << 11) | (byte (4) << 3) | (byte (5) >> 5);

        std::vector<bool> bits;
        for (auto i = header; i < length; ++i)
            for (int b = 7; b >= 0; --b)
                bits.push_back (((byte (i) >> b) & 1) != 0);

        // The frame ends with the end element, 111, and zeros up to the byte.
        while (! bits.empty() && ! bits.back())
            bits.pop_back();
        bits.resize (bits.size() - 3);

        const auto put = [&] (unsigned value, int count) { for (int b = count - 1; b >= 0; --b) bits.push_back (((value >> b) & 1) != 0); };
        put (6, 3);      // fill element
        put (1, 4);      // one byte of payload:
        put (0xd0, 8);   // extension type SBR data, no SBR header
        put (7, 3);      // end element
        while (bits.size() % 8 != 0)
            bits.push_back (false);

        std::string frame = adts.substr (at, header);
        const auto newLength = header + (unsigned) bits.size() / 8;
        frame[3] = (char) ((byte (3) & 0xfc) | ((newLength >> 11) & 3));
        frame[4] = (char) ((newLength >> 3) & 0xff);
        frame[5] = (char) ((byte (5) & 0x1f) | ((newLength & 7) << 5));

        for (std::size_t i = 0; i < bits.size(); i += 8)
        {
            unsigned v = 0;
            for (std::size_t b = 0; b < 8; ++b)
                v = (v << 1) | (bits[i + b] ? 1u : 0u);
            frame.push_back ((char) v);
        }

        out += frame;
        at += length;
    }

    return out;
}

TEST (DecodeFaults, AStreamTakesItsRateAndChannelsFromItsFirstFrame)
{
    // -20 dBFS at 1 kHz, mono 22.05 kHz AAC-LC, given SBR and PS signalling.
    const auto source = sineWav ("sbr-source.wav", 5.0, 22050, 1, WavSamples::int16);
    const auto lc = encoded ("sbr-lc.aac", source, { "-c:a", "aac", "-b:a", "64k" });
    const auto adts = scratchFile ("sbr.aac");
    writeBytes (adts, withImplicitSbr (bytesOf (lc)));
    const auto m4a = encoded ("sbr.m4a", adts, { "-c:a", "copy" });

    for (const auto& path : { adts, m4a })
    {
        SCOPED_TRACE (path);
        const auto run = runAnalyse ({ "--json", path });
        EXPECT_EQ (run.status, 0) << run.err;
        const auto files = jsonFiles (run.out);
        ASSERT_EQ (files.size(), 1);
        ASSERT_TRUE (files[0]["error"].isVoid()) << files[0]["error"].toString();
        EXPECT_EQ (*field (files[0], "sample_rate_hz"), 44100.0);
        EXPECT_EQ (*field (files[0], "channels"), 2.0);
        EXPECT_NEAR (*field (files[0], "duration_s"), 5.0, 0.15);
        // The same sine on both channels (its K-weighting at 44.1 kHz is within 0.01 dB of 48 kHz's).
        EXPECT_NEAR (*field (files[0], "integrated_lufs"), kWeighting48k::sineLufs (1000.0, dbfsToAmplitude (-20.0), 2), 0.3);
    }

    // A stream whose rate really changes half-way is still refused: two ADTS streams end to end.
    const auto first = encoded ("change-1.aac", sineWav ("change-1.wav", 2.0, 44100, 2, WavSamples::int16), { "-c:a", "aac" });
    const auto second = encoded ("change-2.aac", sineWav ("change-2.wav", 2.0, 48000, 2, WavSamples::int16), { "-c:a", "aac" });
    const auto joined = scratchFile ("change.aac");
    writeBytes (joined, bytesOf (first) + bytesOf (second));
    const auto run = runAnalyse ({ "--json", joined });
    EXPECT_EQ (run.status, 2);
    EXPECT_NE (run.err.find ("changes its channel count or sample rate"), std::string::npos) << run.err;
}

} // namespace
