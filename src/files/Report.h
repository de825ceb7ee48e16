#pragma once

#include "files/Comparison.h"
#include "files/FileAnalysis.h"
#include "files/ReplayGain.h"
#include "files/Targets.h"

#include <optional>
#include <string>

namespace vt::files
{

/** One file's report and, when a target was given, its verdict; with a reference, the
    comparison with it. */
struct Result
{
    FileReport report;
    std::optional<Verdict> verdict;
    std::optional<Comparison> comparison {};  // initialised, so that { report, verdict } still reads whole
    std::optional<ReplayGainFields> replayGain {};  // set when ReplayGain was asked for
};

/** What the table says about how a mono file was counted; empty for other files. [any thread] */
const char* monoCounting (const FileReport& report) noexcept;

/** One file as a JSON object (no trailing newline); the target's name goes beside the
    verdict. Numbers at full precision, a missing figure as null with its reason in
    "null_reasons"; every string valid UTF-8, a name that is not with nameNotUtf8Warning among
    the warnings. [any thread] */
std::string toJson (const Result& result, const Target* target);

/** The CSV header row, with its line end; two columns per broadcast meter asked for
    (max_<name>, max_<name>_dbfs) after the loudness and peak figures; at the end, withReference
    adds the reference's columns, then `replayGain` the ReplayGain columns its fields ask for
    (every row of the file must have the same). [any thread] */
std::string csvHeader (const std::vector<BroadcastMeterType>& meters = {}, bool withReference = false,
                       const ReplayGainFields* replayGain = nullptr);

/** One file as a CSV row after RFC 4180, with its line end; a missing figure is empty; valid
    UTF-8, as toJson. `meters` and withReference must be what the header was written for
    (the reference's columns are empty without a comparison). [any thread] */
std::string toCsv (const Result& result, const Target* target, const std::vector<BroadcastMeterType>& meters = {},
                   bool withReference = false);

/** The header of the readable table, with its line ends. [any thread] */
std::string textHeader();

/** One file as a row of the readable table (0.1 resolution, "--" for a missing figure),
    followed by indented notes: reasons, the target's verdict, layout, per-channel true
    peaks, warnings, the comparison with a reference or the error. Text from the file or its decoder goes through terminalSafe:
    no control character or escape sequence reaches the terminal. [any thread] */
std::string toText (const Result& result, const Target* target);

struct AlbumReport;

/** An album as the JSON array's element {"album": {...}} (no trailing newline): the file's
    figure names, its folder (null for every file given), how many files it holds and how many
    could not be measured; with `replayGain`, the album's replaygain_album_gain_db and
    replaygain_album_peak too. [any thread] */
std::string albumJson (const AlbumReport& album, const GainAndPeak* replayGain = nullptr);

/** An album as a CSV row with the file's columns: the folder in the file column, result
    "album", the counts and reasons in reasons. `replayGain` is what the header was written
    for: its album values fill the album's ReplayGain columns (when it has them), the track
    and tag columns stay empty. [any thread] */
std::string albumCsv (const AlbumReport& album, const std::vector<BroadcastMeterType>& meters = {},
                      bool withReference = false, const ReplayGainFields* replayGain = nullptr);

/** An album as a last line of the readable table, with indented notes; with `replayGain`,
    one more with the album's gain and peak. [any thread] */
std::string albumText (const AlbumReport& album, const GainAndPeak* replayGain = nullptr);

/** The shortest text that reads back as the same float, in the C locale, or "null" for a
    value that is not finite: for the readings, which the meters measure as floats.
    [any thread] */
std::string number (double value);

/** The shortest text that reads back as the same double, in the C locale, or "null" for a
    value that is not finite: for quantities kept as doubles, such as a duration. [any thread] */
std::string preciseNumber (double value);

/** The warning a file gets when its name is not valid UTF-8: JSON and CSV then show the name
    with U+FFFD in place of each invalid sequence, the table and stderr with \xNN escapes. */
inline constexpr const char* nameNotUtf8Warning =
    "the file's name is not valid UTF-8: each invalid byte sequence is shown as U+FFFD (JSON, CSV) or \\xNN (table)";

} // namespace vt::files
