// ReplayGain 2.0 figures in the output and the tags written into files: the tags' text forms,
// the figures against closed forms and against Debian's loudgain, the tags as ffprobe reads
// them back with the audio untouched, and failures that leave the original as it was.

#include "files/ReplayGain.h"
#include "files/TagWriter.h"

#include "support/AnalyseCommand.h"
#include "support/NumericLocale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace
{

using namespace vt::test;
namespace fs = std::filesystem;

TEST (ReplayGainTags, TextFormsAreThosePlayersRead)
{
    const ScopedCommaDecimalLocale comma;  // a point whatever the locale

    const struct { double gain; const char* text; } gains[] {
        { -4.2, "-4.20 dB" }, { 4.2, "4.20 dB" }, { -0.004, "0.00 dB" }, { 0.004, "0.00 dB" },
        { 12.3449, "12.34 dB" }, { -12.3451, "-12.35 dB" }, { 51.0, "51.00 dB" },
    };
    for (const auto& g : gains)
        EXPECT_EQ (vt::files::replayGainTagText (g.gain), g.text) << g.gain;

    EXPECT_EQ (vt::files::replayPeakTagText (0.98855321), "0.988553");
    EXPECT_EQ (vt::files::replayPeakTagText (1.5), "1.500000");       // peaks above full scale stay
    EXPECT_EQ (vt::files::replayPeakTagText (0.0000004), "0.000000");

    // Q7.8 of the gain to -23 LUFS: 5 dB less than the gain to -18 LUFS.
    const struct { double gain; int q78; } r128[] {
        { 5.0, 0 }, { -4.2, -2355 }, { 15.0, 2560 }, { 5.0 + 1.0 / 512.0 + 1e-9, 1 },
        { 200.0, 32767 }, { -200.0, -32768 },
    };
    for (const auto& r : r128)
        EXPECT_EQ (vt::files::r128GainOf (r.gain), r.q78) << r.gain;
}

// A -20 dBFS sine at 1 kHz on both channels reads -20 LUFS (EBU Tech 3341's first case, 3 dB
// up), so its gain to -18 LUFS is +2 dB, and its true peak is its amplitude, 0.1.
TEST (ReplayGainOutput, FiguresFollowTheClosedFormInEveryFormat)
{
    for (const int rate : { 44100, 96000 })
    {
        const auto wav = scratchFile ("rg-sine-" + std::to_string (rate) + ".wav");
        writeWav (wav, steppedSine ({ { -20, 6 } }, rate), rate, WavSamples::float32);

        const auto json = runAnalyse ({ "--json", "-q", "--replaygain", wav });
        ASSERT_EQ (json.status, 0) << json.err;
        const auto files = jsonFiles (json.out);
        ASSERT_EQ (files.size(), 1);
        EXPECT_NEAR (*field (files[0], "replaygain_track_gain_db"), 2.0, 0.02) << rate;
        EXPECT_NEAR (*field (files[0], "replaygain_track_peak"), 0.1, 0.001) << rate;
        EXPECT_NEAR (*field (files[0], "replaygain_track_gain_db"), -18.0 - *field (files[0], "integrated_lufs"), 1e-5);
        EXPECT_FALSE (files[0].hasProperty ("replaygain_album_gain_db"));
        EXPECT_FALSE (files[0].hasProperty ("tags"));  // nothing was to be written

        const auto csv = runAnalyse ({ "--csv", "-q", "--replaygain", wav });
        ASSERT_EQ (csv.status, 0) << csv.err;
        const std::string columns = ",error,replaygain_track_gain_db,replaygain_track_peak\r\n";
        EXPECT_EQ (csv.out.find (columns) + columns.size(), csv.out.find ("\r\n") + 2) << csv.out;
        const auto row = csv.out.substr (csv.out.find ("\r\n") + 2);
        const auto lastComma = row.rfind (','), gainComma = row.rfind (',', lastComma - 1);
        EXPECT_NEAR (std::strtod (row.c_str() + gainComma + 1, nullptr), 2.0, 0.02) << row;
        EXPECT_NEAR (std::strtod (row.c_str() + lastComma + 1, nullptr), 0.1, 0.001) << row;

        const auto text = runAnalyse ({ "-q", "--replaygain", wav });
        const auto gainText = vt::files::replayGainTagText (*field (files[0], "replaygain_track_gain_db"));
        EXPECT_NE (text.out.find ("\n    ReplayGain: track " + gainText + ", peak 0.1000"), std::string::npos) << text.out;
    }

    // A file with no loudness has no gain, and says why; a missing file keeps CSV's columns.
    const auto silent = scratchFile ("rg-silent.wav");
    writeSilentWav (silent, 2, 48000, 2.0);
    const auto json = runAnalyse ({ "--json", "-q", "--replaygain", silent });
    const auto files = jsonFiles (json.out);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0]["replaygain_track_gain_db"].isVoid());
    EXPECT_TRUE (files[0]["null_reasons"].hasProperty ("replaygain_track_gain_db"));

    const auto csv = runAnalyse ({ "--csv", "-q", "--write-tags", silent, scratchFile ("rg-missing.wav") });
    EXPECT_EQ (csv.status, 2);
    std::istringstream lines (csv.out);
    std::string headerLine, line;
    std::getline (lines, headerLine);
    const auto commas = std::count (headerLine.begin(), headerLine.end(), ',');
    EXPECT_EQ (headerLine.substr (headerLine.size() - 11), "_peak,tags\r");
    for (int rows = 0; std::getline (lines, line); ++rows)
    {
        EXPECT_EQ (std::count (line.begin(), line.end(), ','), commas) << line;
        EXPECT_EQ (line.substr (line.size() - 9), ",skipped\r") << line;
    }
    EXPECT_NE (csv.err.find ("rg-silent.wav: tags skipped: the file has no integrated loudness"), std::string::npos) << csv.err;
}

TEST (ReplayGainOutput, WithoutTheOptionsNothingChanges)
{
    const auto wav = scratchFile ("rg-plain.wav");
    writeWav (wav, steppedSine ({ { -20, 3 } }, 48000), 48000, WavSamples::int24);
    for (const auto* format : { "--json", "--csv" })
    {
        const auto out = runAnalyse ({ format, "-q", wav }).out;
        EXPECT_EQ (out.find ("replaygain"), std::string::npos) << out;
        EXPECT_EQ (out.find ("tags"), std::string::npos) << out;
    }
    EXPECT_EQ (runAnalyse ({ "-q", wav }).out.find ("ReplayGain"), std::string::npos);
    EXPECT_EQ (readWhole (wav).size(), fs::file_size (wav));
}

// What ffprobe reads from a file: every tag of the file and its streams, key to value.
std::multimap<std::string, std::string> probedTags (const std::string& path)
{
    const auto probe = runCommand ("ffprobe", { "-v", "error", "-show_entries", "format_tags:stream_tags",
                                                "-of", "default=noprint_wrappers=1", path });
    std::multimap<std::string, std::string> tags;
    std::istringstream lines (probe.out);
    for (std::string line; std::getline (lines, line);)
    {
        const auto eq = line.find ('=');
        if (line.rfind ("TAG:", 0) == 0 && eq != std::string::npos)
            tags.emplace (line.substr (4, eq - 4), line.substr (eq + 1));
    }
    return tags;
}

// Every audio packet's timing, size and MD5 of its payload, as ffmpeg's framemd5 muxer lists
// them, without the side data (where the demuxer also reports the tags it read).
std::string audioPacketsMd5 (const std::string& path)
{
    const auto listed = runCommand ("ffmpeg", { "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-" }).out;
    std::istringstream lines (listed);
    std::string packets;
    for (std::string line; std::getline (lines, line);)
    {
        if (line.empty() || line[0] == '#')
            continue;
        size_t end = 0;
        for (int field = 0; field < 6 && end != std::string::npos; ++field)
            end = line.find (',', end == 0 ? 0 : end + 1);
        packets += line.substr (0, end) + "\n";
    }
    return packets;
}

struct Tagged
{
    const char* file;
    std::vector<std::string> codec;
    bool opus;
};

TEST (ReplayGainTags, RoundTripKeepsAudioTagsAndPictures)
{
    const auto source = scratchFile ("rg-source.wav");
    Channels music { uniformNoise (0.3, 44100 * 5, 1), uniformNoise (0.2, 44100 * 5, 2) };
    writeWav (source, music, 44100, WavSamples::int16);
    const auto cover = scratchFile ("rg-cover.png");
    ASSERT_TRUE (ffmpeg ({ "-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", cover }));

    const std::vector<Tagged> formats {
        { "rg.mp3", { "-c:a", "libmp3lame", "-b:a", "160k", "-id3v2_version", "3" }, false },
        { "rg.flac", { "-c:a", "flac" }, false },
        { "rg.ogg", { "-c:a", "libvorbis" }, false },
        { "rg.opus", { "-c:a", "libopus", "-b:a", "96k" }, true },
    };

    for (const auto& f : formats)
    {
        SCOPED_TRACE (f.file);
        const auto path = scratchFile (f.file);
        std::vector<std::string> ff { "-i", source };
        const auto pictures = ! f.opus && std::string (f.file) != "rg.ogg";  // Ogg keeps pictures in a tag FFmpeg cannot copy
        if (pictures)
            ff.insert (ff.end(), { "-i", cover, "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v", "attached_pic" });
        ff.insert (ff.end(), f.codec.begin(), f.codec.end());
        // A stale tag in lower case, as another tagger leaves it, must be replaced, not doubled.
        ff.insert (ff.end(), { "-metadata", "title=Ünïcode title", "-metadata", "artist=Someone",
                               "-metadata", "replaygain_track_gain=+9.99 dB" });
        if (f.opus || std::string (f.file) == "rg.ogg")
            ff.insert (ff.end(), { "-metadata:s:a", "title=Ünïcode title", "-metadata:s:a", "replaygain_track_gain=+9.99 dB" });
        ff.push_back (path);
        ASSERT_TRUE (ffmpeg (ff));
        ::chmod (path.c_str(), 0640);

        const auto packetsBefore = audioPacketsMd5 (path);
        const auto before = jsonFiles (runAnalyse ({ "--json", "-q", path }).out);
        ASSERT_EQ (before.size(), 1);

        for (int run = 0; run < 2; ++run)  // again: the second replaces the first's tags
        {
            const auto tagged = runAnalyse ({ "--json", "-q", "--write-tags", path });
            ASSERT_EQ (tagged.status, 0) << tagged.err;
            const auto files = jsonFiles (tagged.out);
            ASSERT_EQ (files.size(), 1);
            EXPECT_EQ (files[0]["tags"].toString(), "written");

            const auto gain = *field (files[0], "replaygain_track_gain_db");
            const auto peak = *field (files[0], "replaygain_track_peak");
            const auto tags = probedTags (path);

            if (f.opus)
            {
                EXPECT_EQ (tags.count ("R128_TRACK_GAIN"), 1);
                EXPECT_EQ (tags.find ("R128_TRACK_GAIN")->second, std::to_string ((int) std::lround ((gain - 5.0) * 256.0)));
                for (const auto& [key, value] : tags)
                    EXPECT_NE (juce::String (key).toUpperCase().indexOf ("REPLAYGAIN"), 0) << key;
            }
            else
            {
                char gainText[32], peakText[32];
                std::snprintf (gainText, sizeof gainText, "%.2f dB", gain);
                std::snprintf (peakText, sizeof peakText, "%.6f", peak);
                EXPECT_EQ (tags.count ("REPLAYGAIN_TRACK_GAIN"), 1);
                EXPECT_EQ (tags.find ("REPLAYGAIN_TRACK_GAIN")->second, gainText);
                EXPECT_EQ (tags.find ("REPLAYGAIN_TRACK_PEAK")->second, peakText);
                size_t stale = 0;
                for (const auto& [key, value] : tags)
                    stale += juce::String (key).equalsIgnoreCase ("replaygain_track_gain") && value == "+9.99 dB";
                EXPECT_EQ (stale, 0);
            }

            EXPECT_EQ (tags.find ("title")->second, "Ünïcode title");
            EXPECT_FALSE (packetsBefore.empty());
            EXPECT_EQ (audioPacketsMd5 (path), packetsBefore);

            struct stat st {};
            ASSERT_EQ (::stat (path.c_str(), &st), 0);
            EXPECT_EQ (st.st_mode & 07777, 0640);
        }

        // The same audio, decoded: same length, same figures.
        const auto after = jsonFiles (runAnalyse ({ "--json", "-q", path }).out);
        ASSERT_EQ (after.size(), 1);
        EXPECT_EQ (after[0]["samples"].toString(), before[0]["samples"].toString());
        EXPECT_EQ (*field (after[0], "integrated_lufs"), *field (before[0], "integrated_lufs"));

        if (pictures)
        {
            const auto streams = runCommand ("ffprobe", { "-v", "error", "-show_entries", "stream=codec_name:stream_disposition=attached_pic",
                                                          "-of", "csv=p=0", path }).out;
            EXPECT_NE (streams.find ("png,1"), std::string::npos) << streams;
        }

        for (const auto& entry : fs::directory_iterator (scratchFolder()))
            EXPECT_EQ (entry.path().filename().string().find (".vantrel-"), std::string::npos) << entry.path();
    }
}

// Album values go in beside the track's; without them, album tags already there stay.
TEST (ReplayGainTags, AlbumValuesAreWrittenWhenGiven)
{
    const auto source = scratchFile ("rg-album.wav");
    writeWav (source, steppedSine ({ { -20, 3 } }, 48000), 48000, WavSamples::int16);

    for (const auto* name : { "rg-album.flac", "rg-album.opus" })
    {
        SCOPED_TRACE (name);
        const auto opus = std::string (name).find (".opus") != std::string::npos;
        const auto path = scratchFile (name);
        ASSERT_TRUE (ffmpeg ({ "-i", source, path }));

        using vt::files::writeReplayGainTags;
        ASSERT_EQ (writeReplayGainTags (path, { -1.5, 0.5 }, vt::files::GainAndPeak { 3.25, 0.75 }).status, vt::files::TagOutcome::written);
        auto tags = probedTags (path);
        if (opus)
        {
            EXPECT_EQ (tags.find ("R128_TRACK_GAIN")->second, "-1664");  // (-1.5 - 5) * 256
            EXPECT_EQ (tags.find ("R128_ALBUM_GAIN")->second, "-448");   // (3.25 - 5) * 256
        }
        else
        {
            EXPECT_EQ (tags.find ("REPLAYGAIN_ALBUM_GAIN")->second, "3.25 dB");
            EXPECT_EQ (tags.find ("REPLAYGAIN_ALBUM_PEAK")->second, "0.750000");
        }

        ASSERT_EQ (writeReplayGainTags (path, { 2.0, 0.25 }).status, vt::files::TagOutcome::written);
        tags = probedTags (path);
        EXPECT_EQ (tags.count (opus ? "R128_ALBUM_GAIN" : "REPLAYGAIN_ALBUM_GAIN"), 1);
        EXPECT_EQ (tags.find (opus ? "R128_TRACK_GAIN" : "REPLAYGAIN_TRACK_GAIN")->second, opus ? "-768" : "2.00 dB");
    }
}

// Debian's loudgain measures the same files (in its scan-only mode) within 0.1 dB.
TEST (ReplayGainTags, AgreesWithLoudgain)
{
    struct Case { const char* file; int rate; std::vector<std::string> codec; };
    const std::vector<Case> cases {
        { "lg-44.flac", 44100, { "-c:a", "flac" } },
        { "lg-48.mp3", 48000, { "-c:a", "libmp3lame", "-b:a", "192k" } },
        { "lg-96.flac", 96000, { "-c:a", "flac", "-sample_fmt", "s32" } },
        { "lg-48.ogg", 48000, { "-c:a", "libvorbis" } },
    };

    std::vector<std::string> paths;
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const auto& c = cases[k];
        const auto wav = scratchFile ("lg-" + std::to_string (k) + ".wav");
        // Programme-like: loud and quiet stretches, the channels unlike, a peak that overshoots
        // between samples (a quarter-rate sine at 45 degrees).
        const auto n = c.rate * 8;
        auto left = uniformNoise (0.4, n, (std::uint32_t) (7 + k)), right = uniformNoise (0.1, n, (std::uint32_t) (70 + k));
        for (int i = n / 2; i < n; ++i)
            left[(size_t) i] *= 0.1f;
        for (int i = 0; i < 400; ++i)
            right[(size_t) (n / 4 + i)] = (float) (0.9 * std::sin (0.5 * 3.14159265358979 * i + 0.785398));
        writeWav (wav, { left, right }, c.rate, WavSamples::float32);

        const auto path = scratchFile (c.file);
        std::vector<std::string> ff { "-i", wav };
        ff.insert (ff.end(), c.codec.begin(), c.codec.end());
        ff.push_back (path);
        ASSERT_TRUE (ffmpeg (ff)) << c.file;
        paths.push_back (path);
    }

    std::vector<std::string> args { "--json", "-q", "--replaygain" };
    args.insert (args.end(), paths.begin(), paths.end());
    const auto ours = jsonFiles (runAnalyse (args).out);
    ASSERT_EQ (ours.size(), (int) paths.size());

    std::vector<std::string> lgArgs { "-q", "-O", "-s", "s" };
    lgArgs.insert (lgArgs.end(), paths.begin(), paths.end());
    const auto theirs = runCommand ("loudgain", lgArgs);
    ASSERT_EQ (theirs.status, 0) << theirs.err;

    // File, loudness, range, true peak (linear), true peak dBTP, reference, clip, prevent, gain.
    std::istringstream lines (theirs.out);
    std::string line;
    std::getline (lines, line);  // the header
    for (int k = 0; std::getline (lines, line); ++k)
    {
        std::vector<std::string> cells;
        std::istringstream row (line);
        for (std::string cell; std::getline (row, cell, '\t');)
            cells.push_back (cell);
        ASSERT_GE (cells.size(), 9u) << line;
        ASSERT_LT (k, ours.size());
        SCOPED_TRACE (cells[0]);
        EXPECT_EQ (cells[0], paths[(size_t) k]);
        EXPECT_NEAR (*field (ours[k], "replaygain_track_gain_db"), std::strtod (cells[8].c_str(), nullptr), 0.1);
        const auto ourPeakDb = 20.0 * std::log10 (*field (ours[k], "replaygain_track_peak"));
        EXPECT_NEAR (ourPeakDb, std::strtod (cells[4].c_str(), nullptr), 0.1);
    }
}

// Every failure leaves the original byte for byte as it was, and no file beside it.
TEST (ReplayGainTags, FailuresLeaveTheOriginalAsItWas)
{
    const auto folder = scratchFolder() / "rg-fail";
    fs::create_directories (folder);
    const auto source = (folder / "source.wav").string();
    writeWav (source, steppedSine ({ { -20, 4 } }, 44100), 44100, WavSamples::int16);

    const auto noLeftovers = [&]
    {
        for (const auto& entry : fs::directory_iterator (folder))
            EXPECT_EQ (entry.path().filename().string().find (".vantrel-"), std::string::npos) << entry.path();
    };

    for (const auto* name : { "f.flac", "f.mp3", "f.opus" })
    {
        SCOPED_TRACE (name);
        const auto path = (folder / name).string();
        ASSERT_TRUE (ffmpeg ({ "-i", source, path }));
        const auto original = readWhole (path);

        // Damaged on the way: a byte of the audio in the middle, or the end cut off.
        const std::vector<std::function<void (const std::string&)>> damages {
            [] (const std::string& p)
            {
                std::fstream f (p, std::ios::in | std::ios::out | std::ios::binary);
                f.seekp ((std::streamoff) (fs::file_size (p) / 2));
                f.put ('\x5a');
                f.seekp ((std::streamoff) (fs::file_size (p) / 2 + 1));
                f.put ('\xa5');
            },
            [] (const std::string& p) { fs::resize_file (p, fs::file_size (p) * 2 / 3); },
        };

        for (const auto& damage : damages)
        {
            const auto outcome = vt::files::writeReplayGainTags (path, { 2.0, 0.1 }, std::nullopt, damage);
            EXPECT_EQ (outcome.status, vt::files::TagOutcome::failed);
            EXPECT_FALSE (outcome.message.empty());
            EXPECT_EQ (readWhole (path), original);
            noLeftovers();
        }
    }

    // Through the command: a folder the user may not write to. Root may write anywhere, so a
    // root test run measures as nobody, to whom the scratch folder is not writable.
    const auto path = (folder / "f.flac").string();
    const auto original = readWhole (path);
    CommandResult result;
    if (::geteuid() == 0)
    {
        ::chmod (path.c_str(), 0644);
        ::chmod (folder.c_str(), 0755);
        result = runCommand ("setpriv", { "--reuid=65534", "--regid=65534", "--clear-groups", VANTREL_ANALYSE,
                                          "--json", "-q", "--write-tags", path });
        if (result.status == 126 || result.status == 127)
            GTEST_SKIP() << "nobody may not run the build's command here: " << result.err;
    }
    else
    {
        ::chmod (folder.c_str(), 0555);
        result = runAnalyse ({ "--json", "-q", "--write-tags", path });
        ::chmod (folder.c_str(), 0755);
    }

    EXPECT_EQ (result.status, 2) << result.err;
    EXPECT_NE (result.err.find ("f.flac: tags not written: cannot create a file beside it"), std::string::npos) << result.err;
    const auto files = jsonFiles (result.out);
    ASSERT_EQ (files.size(), 1) << result.out;
    EXPECT_EQ (files[0]["tags"].toString(), "failed");
    EXPECT_TRUE (field (files[0], "integrated_lufs").has_value());  // the figures are still good
    EXPECT_EQ (readWhole (path), original);
    noLeftovers();
}

// Rewrites a FLAC file with one more metadata block of that type right after STREAMINFO; a
// Vorbis comment block (4) replaces the file's own.
void withFlacBlock (const std::string& path, int type, const std::string& payload)
{
    const auto bytes = readWhole (path);
    const auto lengthAt = [&] (const std::string& b, std::size_t p)
    {
        return (std::size_t) (unsigned char) b[p + 1] << 16 | (std::size_t) (unsigned char) b[p + 2] << 8 | (unsigned char) b[p + 3];
    };

    std::vector<std::string> blocks;  // each without its header's last-block flag
    std::size_t pos = 4;
    for (bool last = false; ! last; pos += 4 + lengthAt (bytes, pos))
    {
        last = ((unsigned char) bytes[pos] & 0x80) != 0;
        if (((unsigned char) bytes[pos] & 0x7f) != 4 || type != 4)
            blocks.push_back (std::string (1, (char) (bytes[pos] & 0x7f)) + bytes.substr (pos + 1, 3 + lengthAt (bytes, pos)));
    }

    std::string block (1, (char) type);
    for (const auto shift : { 16, 8, 0 })
        block += (char) ((payload.size() >> shift) & 0xff);
    blocks.insert (blocks.begin() + 1, block + payload);
    blocks.back()[0] = (char) (blocks.back()[0] | 0x80);

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << "fLaC";
    for (const auto& b : blocks)
        out << b;
    out << bytes.substr (pos);
}

TEST (ReplayGainTags, FormatsThatCannotCarryThemAreSkipped)
{
    const auto source = scratchFile ("rg-skip.wav");
    writeWav (source, steppedSine ({ { -20, 3 } }, 44100), 44100, WavSamples::int16);
    const auto m4a = scratchFile ("rg-skip.m4a");
    ASSERT_TRUE (ffmpeg ({ "-i", source, "-c:a", "aac", m4a }));

    // An MP3 whose ID3v2.3 tag holds a comment frame, which FFmpeg's writer would turn into a
    // TXXX frame that players do not show as the comment.
    const auto plain = scratchFile ("rg-skip-plain.mp3"), commented = scratchFile ("rg-skip-comm.mp3");
    ASSERT_TRUE (ffmpeg ({ "-i", source, "-c:a", "libmp3lame", "-id3v2_version", "0", plain }));
    {
        const std::string body = std::string ("\0eng\0", 5) + "a comment";
        std::string frame = "COMM";
        for (const auto shift : { 24, 16, 8, 0 })
            frame += (char) ((body.size() >> shift) & 0xff);
        frame += std::string (2, '\0') + body;
        std::string tag = std::string ("ID3\x03\0\0", 6);
        for (const auto shift : { 21, 14, 7, 0 })
            tag += (char) ((frame.size() >> shift) & 0x7f);
        std::ofstream (commented, std::ios::binary) << tag << frame << readWhole (plain);
    }

    // A FLAC file with two ARTIST comments, which FFmpeg reads as one joined by ';', and one
    // with an APPLICATION block (as flac --keep-foreign-metadata keeps a WAV file's chunks).
    const auto le32 = [] (std::size_t v) { std::string b; for (int i = 0; i < 4; ++i) b += (char) ((v >> (8 * i)) & 0xff); return b; };
    std::string comments = le32 (6) + "vendor" + le32 (2);
    for (const std::string c : { "ARTIST=One", "ARTIST=Two" })
        comments += le32 (c.size()) + c;

    const auto twoArtists = scratchFile ("rg-skip-artists.flac"), foreign = scratchFile ("rg-skip-foreign.flac");
    ASSERT_TRUE (ffmpeg ({ "-i", source, "-c:a", "flac", twoArtists }));
    ASSERT_TRUE (ffmpeg ({ "-i", source, "-c:a", "flac", foreign }));
    withFlacBlock (twoArtists, 4, comments);
    withFlacBlock (foreign, 2, "riff" + std::string ("RIFF\x24\0\0\0WAVE", 12));
    ASSERT_NE (runCommand ("ffprobe", { "-v", "error", "-show_entries", "format_tags", twoArtists }).out.find ("One;Two"), std::string::npos);

    const auto wavBytes = readWhole (source), m4aBytes = readWhole (m4a), mp3Bytes = readWhole (commented),
               flacBytes = readWhole (twoArtists), foreignBytes = readWhole (foreign);
    const auto result = runAnalyse ({ "--json", "-q", "--write-tags", source, m4a, commented, twoArtists, foreign });
    EXPECT_EQ (result.status, 0) << result.err;
    const auto files = jsonFiles (result.out);
    ASSERT_EQ (files.size(), 5);
    EXPECT_NE (files[2]["tags_message"].toString().indexOf ("COMM"), -1) << files[2]["tags_message"].toString();
    EXPECT_NE (files[3]["tags_message"].toString().indexOf ("ARTIST"), -1) << files[3]["tags_message"].toString();
    EXPECT_NE (files[4]["tags_message"].toString().indexOf ("APPLICATION"), -1) << files[4]["tags_message"].toString();
    EXPECT_EQ (readWhole (commented), mp3Bytes);
    EXPECT_EQ (readWhole (twoArtists), flacBytes);
    EXPECT_EQ (readWhole (foreign), foreignBytes);
    for (const auto& f : files)
    {
        EXPECT_EQ (f["tags"].toString(), "skipped");
        EXPECT_FALSE (f["tags_message"].toString().isEmpty());
    }
    EXPECT_NE (result.err.find ("rg-skip.wav: tags skipped: "), std::string::npos) << result.err;
    EXPECT_EQ (readWhole (source), wavBytes);
    EXPECT_EQ (readWhole (m4a), m4aBytes);
}


// Two albums in folders of unlike loudness: "loud" of Opus files, "quiet" of FLAC, MP3 and Ogg
// Vorbis (loudgain measures no album that mixes Opus with other formats). The files as the walk
// of the returned folder names them, in its order.
std::vector<std::string> twoAlbums (const std::string& name)
{
    const auto root = scratchFolder() / name;
    fs::remove_all (root);

    struct Track { const char* path; std::vector<std::string> codec; float level; };
    const std::vector<Track> tracks {
        { "loud/1.opus", { "-c:a", "libopus", "-b:a", "128k" }, 0.25f },
        { "loud/2.opus", { "-c:a", "libopus", "-b:a", "128k" }, 0.12f },
        { "quiet/1.flac", { "-c:a", "flac" }, 0.03f },
        { "quiet/2.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" }, 0.06f },
        { "quiet/3.ogg", { "-c:a", "libvorbis" }, 0.045f },
    };

    std::vector<std::string> paths;
    for (size_t k = 0; k < tracks.size(); ++k)
    {
        const auto path = root / tracks[k].path;
        fs::create_directories (path.parent_path());
        const auto wav = scratchFile (name + "-" + std::to_string (k) + ".wav");
        // Noise, and a peak well above it that overshoots between samples (a quarter-rate sine
        // at 45 degrees), which every true-peak meter reads alike.
        const auto n = 48000 * 4;
        auto left = uniformNoise (tracks[k].level, n, (std::uint32_t) (100 + k)), right = uniformNoise (tracks[k].level / 2, n, (std::uint32_t) (200 + k));
        for (int i = 0; i < 400; ++i)
            right[(size_t) (n / 4 + i)] = (float) (3.0 * tracks[k].level * std::sin (0.5 * 3.14159265358979 * i + 0.785398));
        writeWav (wav, { left, right }, 48000, WavSamples::float32);
        std::vector<std::string> ff { "-i", wav };
        ff.insert (ff.end(), tracks[k].codec.begin(), tracks[k].codec.end());
        ff.push_back (path.string());
        EXPECT_TRUE (ffmpeg (ff)) << path;
        paths.push_back (path.string());
    }

    return paths;
}

// The album elements of the command's JSON array, by folder.
std::map<std::string, juce::var> albumsByFolder (const juce::Array<juce::var>& elements)
{
    std::map<std::string, juce::var> albums;
    for (const auto& e : elements)
        if (e.hasProperty ("album"))
            albums[e["album"]["folder"].toString().toStdString()] = e["album"];
    return albums;
}

// Every file's album gain is its own folder's: -18 LUFS minus the album's integrated loudness
// as the command reports it, its peak the album's true peak as a ratio and the highest of its
// files'; loudgain's album mode agrees; JSON Lines and CSV carry the same values.
TEST (ReplayGainAlbum, EachFileGetsItsAlbumsGainAndPeakInEveryFormat)
{
    const auto paths = twoAlbums ("rg-albums");
    const auto root = (scratchFolder() / "rg-albums").string();

    const auto json = runAnalyse ({ "--json", "-q", "-r", "--album", "--replaygain", "-j", "3", root });
    ASSERT_EQ (json.status, 0) << json.err;
    const auto elements = jsonFiles (json.out);
    ASSERT_EQ (elements.size(), (int) paths.size() + 2) << json.out;
    const auto albums = albumsByFolder (elements);
    ASSERT_EQ (albums.size(), 2u);

    for (const auto& [folder, album] : albums)
    {
        SCOPED_TRACE (folder);
        EXPECT_NEAR (*field (album, "replaygain_album_gain_db"), -18.0 - *field (album, "integrated_lufs"), 1e-4);
        EXPECT_NEAR (*field (album, "replaygain_album_peak"), std::pow (10.0, *field (album, "true_peak_dbtp") / 20.0), 1e-6);
    }

    // Far enough apart that a file given the other folder's values cannot pass.
    EXPECT_GT (std::abs (*field (albums.at (root + "/loud"), "replaygain_album_gain_db")
                         - *field (albums.at (root + "/quiet"), "replaygain_album_gain_db")), 6.0);

    std::map<std::string, double> highestTrackPeak;
    for (size_t k = 0; k < paths.size(); ++k)
    {
        const auto& file = elements[(int) k];
        SCOPED_TRACE (paths[k]);
        ASSERT_EQ (file["file"].toString().toStdString(), paths[k]);  // argument order, whatever finished first
        const auto folder = fs::path (paths[k]).parent_path().string();
        const auto& album = albums.at (folder);
        EXPECT_EQ (*field (file, "replaygain_album_gain_db"), *field (album, "replaygain_album_gain_db"));
        EXPECT_EQ (*field (file, "replaygain_album_peak"), *field (album, "replaygain_album_peak"));
        auto& highest = highestTrackPeak[folder];
        highest = std::max (highest, *field (file, "replaygain_track_peak"));
    }
    for (const auto& [folder, peak] : highestTrackPeak)
        EXPECT_NEAR (*field (albums.at (folder), "replaygain_album_peak"), peak, 1e-6) << folder;

    // loudgain, one folder at a time: its last line is the album. Its gain is relative to its
    // reference (-23 LUFS for Opus), ours to -18 LUFS.
    for (const auto& [folder, album] : albums)
    {
        SCOPED_TRACE (folder);
        std::vector<std::string> args { "-a", "-q", "-O", "-s", "s" };
        for (const auto& p : paths)
            if (fs::path (p).parent_path().string() == folder)
                args.push_back (p);
        const auto theirs = runCommand ("loudgain", args);
        ASSERT_EQ (theirs.status, 0) << theirs.err;
        const auto lastLine = theirs.out.substr (theirs.out.rfind ('\n', theirs.out.size() - 2) + 1);
        std::vector<std::string> cells;
        std::istringstream row (lastLine);
        for (std::string cell; std::getline (row, cell, '\t');)
            cells.push_back (cell);
        ASSERT_GE (cells.size(), 9u) << theirs.out;
        ASSERT_EQ (cells[0], "Album");
        const auto theirGain = std::strtod (cells[8].c_str(), nullptr) - 18.0 - std::strtod (cells[5].c_str(), nullptr);
        EXPECT_NEAR (*field (album, "replaygain_album_gain_db"), theirGain, 0.1) << lastLine;
        EXPECT_NEAR (20.0 * std::log10 (*field (album, "replaygain_album_peak")), std::strtod (cells[4].c_str(), nullptr), 0.1) << lastLine;
    }

    // JSON Lines: each file's line carries the same values, the albums' lines last.
    const auto jsonl = runAnalyse ({ "--jsonl", "-q", "-r", "--album", "--replaygain", "-j", "3", root });
    ASSERT_EQ (jsonl.status, 0) << jsonl.err;
    std::istringstream lines (jsonl.out);
    int count = 0;
    for (std::string text; std::getline (lines, text); ++count)
    {
        const auto line = juce::JSON::parse (juce::String::fromUTF8 (text.c_str()));
        if (count >= (int) paths.size())
        {
            EXPECT_TRUE (line.hasProperty ("album")) << text;
            continue;
        }
        const auto index = (int) line["index"];
        ASSERT_TRUE (index >= 0 && index < (int) paths.size()) << text;
        EXPECT_EQ (line["file"].toString().toStdString(), paths[(size_t) index]);
        EXPECT_EQ (*field (line, "replaygain_album_gain_db"), *field (elements[index], "replaygain_album_gain_db")) << text;
        EXPECT_EQ (*field (line, "replaygain_album_peak"), *field (elements[index], "replaygain_album_peak")) << text;
    }
    EXPECT_EQ (count, (int) paths.size() + 2);

    // CSV: the album rows hold their gain and peak in the album columns, none in the track's.
    const auto csv = runAnalyse ({ "--csv", "-q", "-r", "--album", "--replaygain", root });
    ASSERT_EQ (csv.status, 0) << csv.err;
    std::istringstream rows (csv.out);
    std::vector<std::vector<std::string>> table;
    for (std::string text; std::getline (rows, text);)
    {
        if (! text.empty() && text.back() == '\r')
            text.pop_back();
        std::vector<std::string> cells;
        std::istringstream row (text);
        for (std::string cell; std::getline (row, cell, ',');)
            cells.push_back (cell);
        if (! text.empty() && text.back() == ',')
            cells.emplace_back();
        table.push_back (cells);
    }
    ASSERT_EQ (table.size(), paths.size() + 3);
    const auto column = [&] (const char* name) { return (size_t) (std::find (table[0].begin(), table[0].end(), name) - table[0].begin()); };
    const auto trackGain = column ("replaygain_track_gain_db"), albumGain = column ("replaygain_album_gain_db"),
               albumPeak = column ("replaygain_album_peak"), result = column ("result");
    ASSERT_LT (albumPeak, table[0].size());
    for (size_t r = 1; r < table.size(); ++r)
    {
        ASSERT_EQ (table[r].size(), table[0].size()) << csv.out;
        const auto isAlbum = r > paths.size();
        EXPECT_EQ (table[r][result] == "album", isAlbum);
        const auto& folder = isAlbum ? table[r][0] : fs::path (table[r][0]).parent_path().string();
        EXPECT_NEAR (std::strtod (table[r][albumGain].c_str(), nullptr), *field (albums.at (folder), "replaygain_album_gain_db"), 1e-5) << r;
        EXPECT_NEAR (std::strtod (table[r][albumPeak].c_str(), nullptr), *field (albums.at (folder), "replaygain_album_peak"), 1e-6) << r;
        EXPECT_EQ (table[r][trackGain].empty(), isAlbum) << r;
    }

    // The table: the album's own line says its gain.
    const auto text = runAnalyse ({ "-q", "-r", "--album", "--replaygain", root });
    const auto loudGain = vt::files::replayGainTagText (*field (albums.at (root + "/loud"), "replaygain_album_gain_db"));
    EXPECT_NE (text.out.find ("album of 2 files\n    ReplayGain: album " + loudGain + ", peak "), std::string::npos) << text.out;
}

// With --write-tags, each file gets its own album's tags beside its track's (R128_ALBUM_GAIN in
// Opus), with the audio untouched; and without --album nothing of an album is written.
TEST (ReplayGainAlbum, WriteTagsPutsEachAlbumsValuesIntoItsFiles)
{
    const auto paths = twoAlbums ("rg-album-tags");
    const auto root = (scratchFolder() / "rg-album-tags").string();
    std::vector<std::string> packets;
    for (const auto& p : paths)
        packets.push_back (audioPacketsMd5 (p));

    const auto run = runAnalyse ({ "--json", "-q", "-r", "--album", "--write-tags", "-j", "2", root });
    ASSERT_EQ (run.status, 0) << run.err;
    const auto elements = jsonFiles (run.out);
    ASSERT_EQ (elements.size(), (int) paths.size() + 2);
    const auto albums = albumsByFolder (elements);

    for (size_t k = 0; k < paths.size(); ++k)
    {
        SCOPED_TRACE (paths[k]);
        const auto& file = elements[(int) k];
        EXPECT_EQ (file["tags"].toString(), "written");
        const auto& album = albums.at (fs::path (paths[k]).parent_path().string());
        const auto gain = *field (album, "replaygain_album_gain_db"), peak = *field (album, "replaygain_album_peak");
        const auto tags = probedTags (paths[k]);
        const auto valueOf = [&] (const char* key) { const auto it = tags.find (key); return it != tags.end() ? it->second : std::string ("(none)"); };

        if (paths[k].find (".opus") != std::string::npos)
        {
            EXPECT_EQ (valueOf ("R128_ALBUM_GAIN"), std::to_string (vt::files::r128GainOf (gain)));
            EXPECT_EQ (valueOf ("R128_TRACK_GAIN"), std::to_string (vt::files::r128GainOf (*field (file, "replaygain_track_gain_db"))));
            EXPECT_EQ (tags.count ("REPLAYGAIN_ALBUM_GAIN"), 0u);
        }
        else
        {
            EXPECT_EQ (valueOf ("REPLAYGAIN_ALBUM_GAIN"), vt::files::replayGainTagText (gain));
            EXPECT_EQ (valueOf ("REPLAYGAIN_ALBUM_PEAK"), vt::files::replayPeakTagText (peak));
            EXPECT_EQ (valueOf ("REPLAYGAIN_TRACK_GAIN"), vt::files::replayGainTagText (*field (file, "replaygain_track_gain_db")));
        }

        EXPECT_EQ (audioPacketsMd5 (paths[k]), packets[k]);
    }
}

// A resumed --write-tags run finds the files it tagged unchanged and leaves them alone; one
// measured before without --write-tags, or whose tags failed, it measures and tags.
TEST (ReplayGainTags, AResumedRunSkipsTheFilesItTaggedAndTagsTheRest)
{
    const auto folder = scratchFolder() / "rg-resume";
    fs::remove_all (folder);
    fs::create_directories (folder);
    const auto source = (folder / "source.wav").string();
    writeWav (source, steppedSine ({ { -20, 3 } }, 44100), 44100, WavSamples::int16);

    std::vector<std::string> paths;
    for (const auto* name : { "a.flac", "b.ogg", "c.mp3", "d.flac", "e.flac" })
    {
        paths.push_back ((folder / name).string());
        ASSERT_TRUE (ffmpeg ({ "-i", source, paths.back() }));
    }

    const auto log = (folder / "run.jsonl").string();
    const auto linesOf = [] (const std::string& text) { return (int) std::count (text.begin(), text.end(), '\n'); };

    // a, b, c tagged, and the WAV, which holds no tags, skipped.
    const auto first = runAnalyse ({ "--resume", log, "-q", "--jsonl", "--write-tags", paths[0], paths[1], paths[2], source });
    ASSERT_EQ (first.status, 0) << first.err;
    ASSERT_EQ (linesOf (first.out), 4) << first.out;
    std::vector<std::string> tagged;
    std::vector<fs::file_time_type> times;
    for (size_t k = 0; k < 3; ++k)
    {
        tagged.push_back (readWhole (paths[k]));
        times.push_back (fs::last_write_time (paths[k]));
        EXPECT_EQ (probedTags (paths[k]).count ("REPLAYGAIN_TRACK_GAIN"), 1u) << paths[k];
    }

    // d measured earlier without tags.
    ASSERT_EQ (runAnalyse ({ "--resume", log, "-q", "--jsonl", paths[3] }).status, 0);

    const auto second = runAnalyse ({ "--resume", log, "-q", "--jsonl", "--write-tags", paths[0], paths[1], paths[2], source, paths[3], paths[4] });
    ASSERT_EQ (second.status, 0) << second.err;
    EXPECT_NE (second.err.find ("4 of 6 files measured before"), std::string::npos) << second.err;
    ASSERT_EQ (linesOf (second.out), 2) << second.out;
    EXPECT_NE (second.out.find ("d.flac"), std::string::npos);
    EXPECT_NE (second.out.find ("e.flac"), std::string::npos);
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ (readWhole (paths[k]), tagged[k]) << paths[k];
        EXPECT_EQ (fs::last_write_time (paths[k]), times[k]) << paths[k];
    }
    for (size_t k = 3; k < 5; ++k)
        EXPECT_EQ (probedTags (paths[k]).count ("REPLAYGAIN_TRACK_GAIN"), 1u) << paths[k];

    // Nothing left to do; and without --write-tags every file is done.
    const auto third = runAnalyse ({ "--resume", log, "-q", "--jsonl", "--write-tags", paths[0], paths[1], paths[2], source, paths[3], paths[4] });
    EXPECT_EQ (third.status, 0) << third.err;
    EXPECT_EQ (third.out, "");
    EXPECT_EQ (runAnalyse ({ "--resume", log, "-q", "--jsonl", paths[0], paths[4] }).out, "");
}

} // namespace
