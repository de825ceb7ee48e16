#pragma once

#include "files/ReplayGain.h"

#include <functional>
#include <optional>
#include <string>

namespace vt::files
{

/** Called with the path of the rewritten file after it is written and before it is checked:
    tests damage it there to see the check refuse it. */
using TagCheckHook = std::function<void (const std::string& temporaryPath)>;

/** Writes ReplayGain tags into a file, as players read them: REPLAYGAIN_TRACK_GAIN ("-4.20 dB")
    and REPLAYGAIN_TRACK_PEAK ("0.988553"), and the album's with `album`, in MP3 (ID3v2 TXXX
    frames, in the file's own ID3v2 version), FLAC and Ogg Vorbis (Vorbis comments); in Opus
    R128_TRACK_GAIN (and R128_ALBUM_GAIN), Q7.8 relative to -23 LUFS, and no REPLAYGAIN_* tag.
    Every stream is copied packet for packet into a new file beside the original, which is
    checked (the same packets, every tag kept, ours readable), synced and renamed over the
    original with its permissions (and owner, where the process may set it). Any failure
    leaves the original as it was and comes back as `failed`; a format that cannot carry the
    tags, or a file with no gain to write, as `skipped`. Never throws. [any thread; one call
    per file at a time] */
TagOutcome writeReplayGainTags (const std::string& path, const GainAndPeak& track,
                                const std::optional<GainAndPeak>& album = std::nullopt,
                                const TagCheckHook& beforeCheck = {});

} // namespace vt::files
