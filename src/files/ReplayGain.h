#pragma once

#include "files/FileAnalysis.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt::files
{

/** The loudness a ReplayGain 2.0 gain brings a programme to. */
inline constexpr double replayGainReferenceLufs = -18.0;

/** The loudness an Opus file's R128 gain tags are relative to. */
inline constexpr double r128ReferenceLufs = -23.0;

/** A programme's ReplayGain: the gain that brings it to the reference, and its true peak as a
    linear ratio to full scale; either missing when the figure it comes from is. */
struct GainAndPeak
{
    std::optional<double> gainDb;
    std::optional<double> peak;
};

/** What writing the tags did to one file. */
struct TagOutcome
{
    enum Status { written, skipped, failed };
    Status status = skipped;
    std::string message;  // why the tags were skipped or failed; empty when written
};

/** The ReplayGain fields of one file's output: its own, and the album's when there is one. */
struct ReplayGainFields
{
    GainAndPeak track;
    bool hasAlbum = false;            // the album's fields are output (possibly as null)
    GainAndPeak album;
    std::optional<TagOutcome> tags;   // set when the tags were to be written
};

/** The gain and peak of a measured file: -18 LUFS minus its integrated loudness, and
    10^(true peak / 20). [any thread] */
GainAndPeak replayGainOf (const FileReport& report);

/** The same from an integrated loudness and a true peak (an album's, say). [any thread] */
GainAndPeak replayGainOf (const Reading& integrated, const Reading& truePeak);

/** A gain as players read REPLAYGAIN_*_GAIN: two decimals and " dB", e.g. "-4.20 dB", in
    the C locale whatever the process's. [any thread] */
std::string replayGainTagText (double gainDb);

/** A peak as players read REPLAYGAIN_*_PEAK: six decimals, e.g. "0.988553". [any thread] */
std::string replayPeakTagText (double peak);

/** The R128_*_GAIN value of a ReplayGain gain: the gain relative to -23 LUFS in dB times 256,
    rounded, and held to the 16-bit range the tag allows. [any thread] */
std::int16_t r128GainOf (double replayGainDb);

} // namespace vt::files
