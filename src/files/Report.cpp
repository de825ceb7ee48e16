/*
 * Turns measured files and albums into JSON objects, CSV rows and terminal text, building each
 * result as a string and keeping no state between calls. The constant tables of figures,
 * differences and gains carry names, captions and member pointers, and the writers loop over them,
 * so a name and its place in the order are set once for JSON and CSV. A CSV header and the rows
 * under it agree only when they are made with the same meters, the same reference setting and the
 * same ReplayGain shape. Text is made valid UTF-8 for JSON and CSV and passed through terminalSafe
 * for the terminal. The JSON functions return bare objects: the commas between them and the
 * enclosing brackets are the caller's to add.
 */
#include "files/Report.h"

#include "files/Album.h"
#include "files/Utf8Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vt::files
{

namespace
{
    // A JSON string is valid UTF-8 whatever the text: a file's name is bytes, not always UTF-8.
    std::string jsonString (const std::string& text)
    {
        // The text is made valid UTF-8 before the loop sees it, so bytes from 0x80 up can be
        // copied one by one and still form whole characters in the output.
        std::string out = "\"";

        for (const auto ch : validUtf8 (text))
        {
            // Where char is signed, a byte of a multi-byte character is negative and would pass
            // the c < 0x20 test below; the unsigned value keeps such bytes out of the escapes.
            const auto c = (unsigned char) ch;

            switch (c)
            {
                case '"':  out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (c < 0x20 || c == 0x7f)
                    {
                        // An escape is six characters, a backslash, a u and four hex digits, so
                        // with the terminator it takes seven of the eight.
                        char escaped[8];
                        std::snprintf (escaped, sizeof escaped, "\\u%04x", c);
                        out += escaped;
                    }
                    else
                    {
                        out += ch;
                    }
            }
        }

        return out + "\"";
    }

    std::string jsonValue (const Reading& r)
    {
        // A missing reading is written as null and its reason is not lost: the callers collect the
        // reasons of the named figures in their null_reasons object.
        return r.value ? number (*r.value) : "null";
    }

    std::string csvField (const std::string& text)
    {
        // The quoting test and the copy both work on the repaired text, so what is tested is what
        // is written.
        const auto s = validUtf8 (text);

        // Only a comma, a quote or a line break makes quoting necessary; other text goes out bare.
        // Inside quotes a quote is doubled: the four characters a,"b become "a,""b" with its outer
        // quotes.
        if (s.find_first_of (",\"\r\n") == std::string::npos)
            return s;

        std::string out = "\"";
        for (const auto ch : s)
            out += ch == '"' ? std::string ("\"\"") : std::string (1, ch);
        return out + "\"";
    }

    std::string oneDecimal (const Reading& r)
    {
        // Callers can print the result without testing the reading first: a missing one gives two
        // dashes in place of a number.
        if (! r.value)
            return "--";

        char text[32];
        // A value that rounds to zero reads 0.0, not -0.0.
        std::snprintf (text, sizeof text, "%.1f", std::abs (*r.value) < 0.05 ? 0.0 : *r.value);
        // Whatever the locale, a point: the readings must look alike everywhere.
        for (auto* p = text; *p != 0; ++p)
            if (*p == ',')
                *p = '.';
        return text;
    }

    // The figures that may be missing, in output order: JSON name, CSV name, text caption, and
    // where a file's and an album's report keep them.
    struct Figure
    {
        const char* key;
        const char* caption;
        // Two member pointers per row let one loop read the same figure from a file's report or
        // from an album's, which are different types.
        Reading FileReport::*member;
        Reading AlbumReport::*albumMember;
    };

    // The order here is the order of the JSON fields and CSV columns. tableRow and textHeader
    // spell out the same order by hand, so a figure added or moved here has to be added or moved
    // there too; the CSV error row counts this array for its empty columns.
    constexpr Figure figures[] {
        { "integrated_lufs",        "integrated",     &FileReport::integrated,     &AlbumReport::integrated },
        { "loudness_range_lu",      "loudness range", &FileReport::loudnessRange,  &AlbumReport::loudnessRange },
        { "max_momentary_lufs",     "max momentary",  &FileReport::maxMomentary,   &AlbumReport::maxMomentary },
        { "max_short_term_lufs",    "max short-term", &FileReport::maxShortTerm,   &AlbumReport::maxShortTerm },
        { "true_peak_dbtp",         "true peak",      &FileReport::truePeak,       &AlbumReport::truePeak },
        { "sample_peak_dbfs",       "sample peak",    &FileReport::samplePeak,     &AlbumReport::samplePeak },
        { "plr_lu",                 "PLR",            &FileReport::peakToLoudness, &AlbumReport::peakToLoudness },
    };

    // A row of the readable table up to the file's name: the figures of a file's or an album's
    // report, its duration, then the rate, channels, layout and result as given.
    template <typename Figures>
    std::string tableRow (const Figures& r, double seconds, const std::string& rate, const std::string& channels,
                          const std::string& layout, const char* result)
    {
        // snprintf cuts a row that would not fit, so the buffer cannot overflow. The file's name,
        // which may be of any length, is left to the callers to append after the row.
        char row[512];
        // The widths and gaps before the result column add up to 100 characters, and the error
        // line in toText writes that number as spaces. Changing a width here means changing it
        // there and in textHeader. Duration is wrapped in a Reading just to get the same
        // one-decimal formatting.
        std::snprintf (row, sizeof row, "%10s %5s %8s %8s %10s %10s %5s %9s %-8s %2s  %-12s  %-6s  ",
                       oneDecimal (r.integrated).c_str(), oneDecimal (r.loudnessRange).c_str(),
                       oneDecimal (r.maxMomentary).c_str(), oneDecimal (r.maxShortTerm).c_str(),
                       oneDecimal (r.truePeak).c_str(), oneDecimal (r.samplePeak).c_str(),
                       oneDecimal (r.peakToLoudness).c_str(), oneDecimal (Reading { seconds, {} }).c_str(),
                       rate.c_str(), channels.c_str(), layout.c_str(), result);
        return row;
    }

    // The outputs' names of a meter's two figures: max_<name> and max_<name>_dbfs.
    std::string meterKey (BroadcastMeterType type, bool dbfs)
    {
        // Header, JSON fields and notes all take a meter's names from here, so they cannot drift
        // apart.
        return std::string ("max_") + traitsOf (type).field + (dbfs ? "_dbfs" : "");
    }

    const MeterMaximum* maximumOf (const FileReport& r, BroadcastMeterType type)
    {
        // Returns a pointer into the report, so it is good only while the report lives and its
        // list is unchanged; the first entry of the type wins.
        for (const auto& m : r.meterMaxima)
            if (m.type == type)
                return &m;
        // Null means that this file has no figure for the meter, and toCsv then leaves the meter's
        // two columns empty.
        return nullptr;
    }

    // The differences from a reference, in output order: JSON and CSV name, text caption, unit.
    struct Difference
    {
        const char* key;
        const char* caption;
        const char* unit;
        Reading Comparison::*member;
    };

    // albumCsv takes the size of this array to know how many empty columns to write, and toText
    // uses its last element to know where to stop writing commas.
    constexpr Difference differences[] {
        { "integrated_difference_lu",     "integrated",  "LU", &Comparison::integratedDifference },
        { "loudness_range_difference_lu", "LRA",         "LU", &Comparison::loudnessRangeDifference },
        { "true_peak_difference_db",      "true peak",   "dB", &Comparison::truePeakDifference },
        { "plr_difference_lu",            "PLR",         "LU", &Comparison::plrDifference },
        { "match_gain_db",                "match gain",  "dB", &Comparison::matchGain },
    };

    std::string signedOneDecimal (const Reading& r)
    {
        // The rounded text decides about the sign, not the value alone: 0.3 gives +0.3, while 0.04
        // rounds to 0.0 and gets no plus. A negative value brings its own minus, and a missing one
        // stays as two dashes.
        const auto text = oneDecimal (r);
        return r.value && text != "0.0" && *r.value > 0.0 ? "+" + text : text;
    }

    // The comparison as a JSON object, at the depth of a file's fields.
    std::string comparisonJson (const Comparison& c)
    {
        // The reference is dereferenced without a test, so a comparison handed to the writers must
        // have one set.
        const auto& ref = *c.reference;
        std::string out = "{\n      \"file\": " + jsonString (ref.file);

        const auto field = [&] (const std::string& key, const std::string& value)
        {
            out += ",\n      \"" + key + "\": " + value;
        };

        // The reference's own figures go under the same keys as the file's. They do not clash,
        // because this object is nested under the file's "reference" field.
        for (const auto& f : figures)
            field (f.key, jsonValue (ref.*(f.member)));

        field ("duration_s", preciseNumber (ref.seconds));
        field ("sample_rate_hz", std::to_string ((long long) ref.stream.sampleRate));
        field ("channels", std::to_string (ref.stream.channels));

        for (const auto& d : differences)
            field (d.key, jsonValue (c.*(d.member)));

        // The string starts as one brace, so a size above 1 means that an entry is already there
        // and a comma is due. The same test is used for the other null_reasons objects.
        std::string reasons = "{";
        const auto reason = [&] (const char* key, const std::string& why)
        {
            reasons += (reasons.size() > 1 ? ", " : "") + jsonString (key) + ": " + jsonString (why);
        };
        // Reasons come from two places: a figure the reference lacks, and below it a difference
        // that could not be formed.
        for (const auto& f : figures)
            if (! (ref.*(f.member)).value)
                reason (f.key, (ref.*(f.member)).reason);
        for (const auto& d : differences)
            if (! (c.*(d.member)).value)
                reason (d.key, (c.*(d.member)).reason);
        // The spectrum has one reason for the whole array, not one for each band, so it is filed
        // under the array's name.
        if (! c.spectrumReason.empty())
            reason ("spectrum_difference_db", c.spectrumReason);
        field ("null_reasons", reasons + "}");

        std::string centres = "[", bands = "[";
        // Both arrays are built in one pass, so position b in the differences belongs to position
        // b in the centres. A band without a value is written as null rather than skipped, which
        // would shift the bands after it.
        for (int b = 0; b < ThirdOctaveBands::count; ++b)
        {
            const auto& value = c.spectrumDifference[(std::size_t) b];
            centres += (b == 0 ? "" : ", ") + preciseNumber (ThirdOctaveBands::centre (b));
            bands += (b == 0 ? "" : ", ") + (value ? number (*value) : std::string ("null"));
        }
        field ("spectrum_band_centres_hz", centres + "]");
        field ("spectrum_difference_db", bands + "]");

        return out + "\n    }";
    }

    // The file's warnings, and one more when its name had to be shown with U+FFFD.
    std::vector<std::string> warningsOf (const FileReport& r)
    {
        // Works on a copy, so the report stays as measured. The raw name is what gets tested:
        // after its repair for output it would pass as valid and the warning would not appear.
        auto warnings = r.warnings;
        if (! isValidUtf8 (r.file))
            warnings.push_back (nameNotUtf8Warning);
        return warnings;
    }

    std::string shortest (char* text, std::size_t size, double value, bool asFloat)
    {
        // Infinity and NaN have no JSON form; no figure should be either, but if one is, the
        // output stays readable.
        if (! std::isfinite (value) || (asFloat && ! std::isfinite ((float) value)))
            return "null";

        // Without a precision, to_chars writes the fewest digits that read back as the same value
        // of the type given. For the double sum 0.1 + 0.2 that is 0.30000000000000004, while the
        // same value as a float is 0.3. This is why the caller chooses the type.
        const auto [end, ec] = asFloat ? std::to_chars (text, text + size, (float) value)
                                       : std::to_chars (text, text + size, value);
        // The text is built from the end pointer because to_chars writes no terminating zero.
        return ec == std::errc() ? std::string (text, end) : std::string ("null");
    }

    std::string albumCounts (const AlbumReport& a)
    {
        // Three measured files and one left out give "3 files, 1 not analysed and left out"; with
        // none left out the text stops after the files.
        auto text = std::to_string (a.files) + (a.files == 1 ? " file" : " files");
        if (a.notAnalysed > 0)
            text += ", " + std::to_string (a.notAnalysed) + " not analysed and left out";
        return text;
    }

    // The ReplayGain figures in output order, with the figure each comes from (for the reason
    // when it is missing).
    struct GainFigure
    {
        const char* key;
        // Chooses between the album's and the track's GainAndPeak, which have the same members.
        bool album;
        std::optional<double> GainAndPeak::*member;
        // This names a FileReport member even in the album's rows; albumJson translates it to the
        // AlbumReport member of the same figure.
        Reading FileReport::*source;
    };

    constexpr GainFigure gainFigures[] {
        { "replaygain_track_gain_db", false, &GainAndPeak::gainDb, &FileReport::integrated },
        { "replaygain_track_peak",    false, &GainAndPeak::peak,   &FileReport::truePeak },
        { "replaygain_album_gain_db", true,  &GainAndPeak::gainDb, &FileReport::integrated },
        { "replaygain_album_peak",    true,  &GainAndPeak::peak,   &FileReport::truePeak },
    };

    bool shown (const GainFigure& f, const ReplayGainFields& rg) noexcept
    {
        // The CSV header and both kinds of CSV row ask this same question, which keeps their
        // column counts equal. Track figures are shown in every case, album figures when hasAlbum
        // is set, even if they have no value.
        return ! f.album || rg.hasAlbum;
    }

    const double* valueOf (const GainFigure& f, const ReplayGainFields& rg) noexcept
    {
        // The result points into rg, so it must not outlive it; null stands for a figure without a
        // value.
        const auto& value = (f.album ? rg.album : rg.track).*(f.member);
        return value ? &*value : nullptr;
    }

    const char* tagStatus (const TagOutcome& t) noexcept
    {
        switch (t.status)
        {
            case TagOutcome::written: return "written";
            case TagOutcome::skipped: return "skipped";
            case TagOutcome::failed:  return "failed";
        }
        // Reached only if status holds a value outside the enumeration; the switch covers the
        // three named ones.
        return "failed";
    }

    std::string reasonsJoined (const std::vector<std::string>& reasons)
    {
        // No separator is written before the first entry, and an empty list gives an empty string,
        // hence an empty CSV field.
        std::string out;
        for (const auto& r : reasons)
            out += (out.empty() ? "" : "; ") + r;
        return out;
    }
}

std::string number (double value)
{
    // Measured levels go through float: the short text is enough for a loudness or a peak, and it
    // hides the last digits of double arithmetic.
    char text[64];
    return shortest (text, sizeof text, value, true);
}

std::string preciseNumber (double value)
{
    // Durations, weights, band centres and the meter alignment keep the full double, so a reader
    // gets back exactly the value held here.
    char text[64];
    return shortest (text, sizeof text, value, false);
}

const char* monoCounting (const FileReport& report) noexcept
{
    // An empty string, not null, is the answer for files with more than one channel, so the result
    // can be printed as it is. The texts are literals and stay valid for the whole run.
    if (report.stream.channels != 1)
        return "";

    // Two identical channels carry twice the power of one, and 10 * log10(2) is 3.01 dB.
    return report.dualMono ? "dual mono: counted as two identical channels (+3.01 dB)"
                           : "mono: counted as one channel";
}

std::string toJson (const Result& result, const Target* target)
{
    const auto& r = result.report;
    // The object is opened here and closed at whichever return is taken. Each later field begins
    // with its own comma, which works because "file" is already in place.
    std::string out = "  {\n    \"file\": " + jsonString (r.file);

    const auto field = [&] (const char* key, const std::string& value)
    {
        out += ",\n    \"";
        out += key;
        out += "\": " + value;
    };

    // A failed file's object has its name and the error and nothing more, so a reader must look
    // for "error" before expecting any figure, even a null one.
    if (! r.error.empty())
    {
        field ("error", jsonString (r.error));
        return out + "\n  }";
    }

    for (const auto& f : figures)
    {
        field (f.key, jsonValue (r.*(f.member)));

        // The per-channel list sits directly after the overall true peak, as in the CSV columns. A
        // channel without a reading keeps its place as null.
        if (f.member == &FileReport::truePeak)
        {
            std::string list = "[";
            for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
                list += (c == 0 ? "" : ", ") + jsonValue (r.truePeakPerChannel[c]);
            field ("true_peak_dbtp_per_channel", list + "]");
        }
    }

    for (const auto& m : r.meterMaxima)
    {
        field (meterKey (m.type, false).c_str(), jsonValue (m.reading));
        field (meterKey (m.type, true).c_str(), jsonValue (m.dbfs));
    }

    // One alignment is written for the whole file, taken from the first meter; without meters the
    // field is absent.
    if (! r.meterMaxima.empty())
        field ("meter_alignment_dbfs", preciseNumber (r.meterMaxima.front().alignmentDbfs));

    // This string is filled by three loops, over the figures, the meters and the ReplayGain
    // values, and becomes a field only after the last of them. Writing it earlier would lose the
    // later reasons.
    std::string reasons = "{";
    for (const auto& f : figures)
        if (! (r.*(f.member)).value)
            reasons += (reasons.size() > 1 ? ", " : "") + jsonString (f.key) + ": " + jsonString ((r.*(f.member)).reason);
    // A meter appears under two names, so one missing reading makes two entries, both with the
    // reading's reason.
    for (const auto& m : r.meterMaxima)
        if (! m.reading.value)
            for (const auto dbfs : { false, true })
                reasons += (reasons.size() > 1 ? ", " : "") + jsonString (meterKey (m.type, dbfs)) + ": " + jsonString (m.reading.reason);

    if (const auto& rg = result.replayGain)
    {
        for (const auto& f : gainFigures)
        {
            if (! shown (f, *rg))
                continue;

            const auto* value = valueOf (f, *rg);
            // A figure that is asked for but missing is still written, as null; one that was not
            // asked for has no field at all.
            field (f.key, value != nullptr ? number (*value) : "null");

            // A file's own figure says why it is missing; the album's is missing for the album.
            if (value == nullptr)
                reasons += (reasons.size() > 1 ? ", " : "") + jsonString (f.key) + ": "
                         + jsonString (f.album ? std::string ("the album has no such figure") : (r.*(f.source)).reason);
        }
    }

    field ("null_reasons", reasons + "}");

    field ("duration_s", preciseNumber (r.seconds));
    field ("samples", std::to_string (r.samples));
    // The cast drops any fraction, so the rate appears as a whole number of hertz, such as 44100.
    field ("sample_rate_hz", std::to_string ((long long) r.stream.sampleRate));
    field ("channels", std::to_string (r.stream.channels));
    field ("layout", jsonString (r.stream.layout));
    field ("layout_assumed", r.stream.layoutAssumed ? "true" : "false");

    std::string names = "[", weights = "[";
    // Names and weights are read with one index, so weights must have at least as many entries as
    // channelNames.
    for (size_t c = 0; c < r.stream.channelNames.size(); ++c)
    {
        names += (c == 0 ? "" : ", ") + jsonString (r.stream.channelNames[c]);
        weights += (c == 0 ? "" : ", ") + preciseNumber (r.stream.weights[c]);
    }
    field ("channel_names", names + "]");
    field ("channel_weights", weights + "]");
    field ("dual_mono", r.dualMono ? "true" : "false");
    field ("stream", std::to_string (r.stream.streamIndex));
    field ("codec", jsonString (r.stream.codec));

    const auto warningList = warningsOf (r);
    std::string warnings = "[";
    for (size_t w = 0; w < warningList.size(); ++w)
        warnings += (w == 0 ? "" : ", ") + jsonString (warningList[w]);
    field ("warnings", warnings + "]");

    // The tags fields exist only when tags were to be written, so their absence differs from a
    // status of "skipped".
    if (result.replayGain && result.replayGain->tags)
    {
        field ("tags", jsonString (tagStatus (*result.replayGain->tags)));
        if (! result.replayGain->tags->message.empty())
            field ("tags_message", jsonString (result.replayGain->tags->message));
    }

    // Both a target and a verdict are needed; with either missing, "target", "pass" and
    // "fail_reasons" are left out rather than set to null.
    if (target != nullptr && result.verdict)
    {
        field ("target", jsonString (target->name));
        field ("pass", result.verdict->pass ? "true" : "false");

        std::string reasons2 = "[";
        for (size_t i = 0; i < result.verdict->reasons.size(); ++i)
            reasons2 += (i == 0 ? "" : ", ") + jsonString (result.verdict->reasons[i]);
        field ("fail_reasons", reasons2 + "]");
    }

    if (result.comparison)
        field ("reference", comparisonJson (*result.comparison));

    return out + "\n  }";
}

std::string csvHeader (const std::vector<BroadcastMeterType>& meters, bool withReference, const ReplayGainFields* replayGain)
{
    // This order is repeated by hand in toCsv and albumCsv, so a column changed here has to change
    // in both. With no meters, reference or ReplayGain there are 19 columns: the name, seven
    // figures, the per-channel peaks, six for duration and stream, and four for target, result,
    // reasons and error.
    std::string out = "file";
    for (const auto& f : figures)
    {
        out += std::string (",") + f.key;
        if (f.member == &FileReport::truePeak)
            out += ",true_peak_dbtp_per_channel";
    }
    for (const auto type : meters)
        out += "," + meterKey (type, false) + "," + meterKey (type, true);
    out += ",duration_s,sample_rate_hz,channels,layout,layout_assumed,dual_mono,target,result,reasons,error";

    if (withReference)
    {
        out += ",reference";
        for (const auto& d : differences)
            out += std::string (",") + d.key;
    }

    // Only the shape of replayGain matters here: whether it has an album and whether it has tags.
    // Its values are not read.
    if (replayGain != nullptr)
    {
        for (const auto& f : gainFigures)
            if (shown (f, *replayGain))
                out += std::string (",") + f.key;
        if (replayGain->tags)
            out += ",tags";
    }

    return out + "\r\n";
}

namespace
{
    // The ReplayGain columns of a row (each with its leading comma); none unless asked for.
    std::string csvReplayGain (const Result& result, const std::string& error)
    {
        // Returned as one piece because both the error row and the normal row end with it.
        std::string out;
        const auto& rg = result.replayGain;

        if (! rg)
            return out;

        for (const auto& f : gainFigures)
        {
            if (! shown (f, *rg))
                continue;
            const auto* value = valueOf (f, *rg);
            // A missing value still writes its comma, so the columns after it stay under their
            // headings.
            out += "," + (value != nullptr && error.empty() ? number (*value) : std::string());
        }

        if (rg->tags)
            out += std::string (",") + tagStatus (*rg->tags);

        return out;
    }
}

std::string toCsv (const Result& result, const Target* target, const std::vector<BroadcastMeterType>& meters, bool withReference)
{
    const auto& r = result.report;
    std::string out = csvField (r.file);

    // The reference's columns: its name and the differences, empty without a comparison.
    std::string referenceColumns;
    // Built before the error test because a failed file's row needs these columns too. Without a
    // comparison the commas are still written, one for the reference's name and one for each
    // difference.
    if (withReference)
    {
        const auto* c = result.comparison ? &*result.comparison : nullptr;
        referenceColumns = "," + (c != nullptr ? csvField (c->reference->file) : std::string());
        for (const auto& d : differences)
            referenceColumns += "," + (c != nullptr && (c->*(d.member)).value ? number (*(c->*(d.member)).value) : std::string());
    }

    if (! r.error.empty())
    {
        // Every figure and stream column empty: the figures, the per-channel true peaks and six
        // stream columns.
        out += std::string (std::size (figures) + 1 + 2 * meters.size() + 6, ',');
        // The fixed text fills the result column with "error", leaves reasons empty and puts the
        // message in the error column. Without meters, 14 empty columns come before the target,
        // which with the name and the last four makes the header's 19.
        return out + "," + (target != nullptr ? csvField (target->name) : "") + ",error,," + csvField (r.error)
               + referenceColumns + csvReplayGain (result, {}) + "\r\n";
    }

    // A CSV number has no room for an explanation, so missing figures, failed target checks,
    // warnings and the tags' message are gathered here, in that order, and go into the single
    // reasons column.
    std::vector<std::string> notes;

    for (const auto& f : figures)
    {
        const auto& reading = r.*(f.member);
        out += "," + (reading.value ? number (*reading.value) : std::string());

        if (! reading.value)
            notes.push_back (std::string (f.caption) + ": " + reading.reason);

        if (f.member == &FileReport::truePeak)
        {
            // One field: the channels' values in order, separated by semicolons.
            std::string list;
            // A channel without a reading leaves its place empty, so a second channel missing out
            // of three reads like -1.2;;-3 and positions still match channels.
            for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
                list += (c == 0 ? "" : ";") + (r.truePeakPerChannel[c].value ? number (*r.truePeakPerChannel[c].value) : std::string());
            out += "," + csvField (list);
        }
    }

    // The loop follows the requested meters, not those in the report, because the header was built
    // from the same request.
    for (const auto type : meters)
    {
        const auto* m = maximumOf (r, type);
        const auto value = [] (const Reading& reading) { return reading.value ? number (*reading.value) : std::string(); };
        out += "," + (m != nullptr ? value (m->reading) : std::string()) + "," + (m != nullptr ? value (m->dbfs) : std::string());
        // One note covers both of the meter's empty columns. A meter absent from the report gets
        // no note, since there is no reason to quote.
        if (m != nullptr && ! m->reading.value)
            notes.push_back (meterKey (type, false) + ": " + m->reading.reason);
    }

    // Ends with a comma, so the branch below starts directly with the target's field.
    out += "," + preciseNumber (r.seconds) + "," + std::to_string ((long long) r.stream.sampleRate) + ","
           + std::to_string (r.stream.channels) + "," + csvField (r.stream.layout) + ","
           + (r.stream.layoutAssumed ? "true" : "false") + "," + (r.dualMono ? "true" : "false") + ",";

    if (target != nullptr && result.verdict)
    {
        out += csvField (target->name) + "," + (result.verdict->pass ? "pass" : "fail");
        for (const auto& reason : result.verdict->reasons)
            notes.push_back (reason);
    }
    else
    {
        // This one comma separates two empty fields, target and result; leaving it out would move
        // the reasons into the result column.
        out += ",";
    }

    for (auto& w : warningsOf (r))
        notes.push_back (std::move (w));

    if (result.replayGain && result.replayGain->tags && ! result.replayGain->tags->message.empty())
        notes.push_back ("tags " + std::string (tagStatus (*result.replayGain->tags)) + ": " + result.replayGain->tags->message);

    // The error column is empty here, as failed files returned earlier. The reference and
    // ReplayGain parts bring their own leading commas.
    return out + "," + csvField (reasonsJoined (notes)) + "," + referenceColumns + csvReplayGain (result, r.error) + "\r\n";
}

std::string textHeader()
{
    // The captions and the units line under them are spaced by hand for tableRow's columns, and
    // the file's name comes last because it has no fixed width.
    return "Integrated   LRA  Max mom  Max s-t  True peak  Sample pk   PLR  Duration  Rate     Ch  Layout        Result  File\n"
           "      LUFS    LU     LUFS     LUFS       dBTP       dBFS    LU         s    Hz\n";
}

std::string toText (const Result& result, const Target* target)
{
    // Every text that came from the file or from FFmpeg goes through terminalSafe: the table is
    // read on a terminal, which must not be handed a name's escape sequences or newlines.
    const auto& r = result.report;
    const auto file = terminalSafe (r.file);

    // The 100 spaces stand for the columns before the result in tableRow, so "error" starts where
    // "pass" or "FAIL" would. The message follows on an indented line of its own.
    if (! r.error.empty())
        return std::string (100, ' ') + "error   " + file + "\n    error: " + terminalSafe (r.error) + "\n";

    const auto layout = terminalSafe (r.stream.layout);
    const auto verdict = (target != nullptr && result.verdict) ? (result.verdict->pass ? "pass" : "FAIL") : "";
    // A question mark after the layout marks it as assumed; a line further down spells that out.
    std::string out = tableRow (r, r.seconds, std::to_string ((long long) r.stream.sampleRate), std::to_string (r.stream.channels),
                                layout + (r.stream.layoutAssumed ? "?" : ""), verdict)
                    + file + "\n";

    for (const auto& f : figures)
        if (! (r.*(f.member)).value)
            out += std::string ("    ") + f.caption + " --: " + terminalSafe ((r.*(f.member)).reason) + "\n";

    // The meter's value and its dBFS equivalent share one line; when the reading is missing, its
    // reason takes the place of both.
    for (const auto& m : r.meterMaxima)
    {
        const auto& traits = traitsOf (m.type);
        out += std::string ("    max ") + traits.caption + ": ";
        out += m.reading.value ? oneDecimal (m.reading) + " " + traits.unit + " (" + oneDecimal (m.dbfs) + " dBFS)"
                               : "--: " + terminalSafe (m.reading.reason);
        out += "\n";
    }

    if (r.stream.layoutAssumed)
        out += "    layout: the file names none; assumed " + layout + "\n";

    if (r.stream.channels == 1)
        out += std::string ("    ") + monoCounting (r) + "\n";

    // With one channel the table's true peak column is the only such figure shown, so the list
    // appears from two channels up.
    if (r.truePeakPerChannel.size() > 1)
    {
        out += "    true peak per channel:";
        // When there are fewer names than peaks, the remaining channels are shown by number,
        // counted from 1.
        for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
            out += " " + (c < r.stream.channelNames.size() ? terminalSafe (r.stream.channelNames[c]) : std::to_string (c + 1))
                 + " " + oneDecimal (r.truePeakPerChannel[c]) + (c + 1 < r.truePeakPerChannel.size() ? "," : "");
        out += " dBTP\n";
    }

    if (target != nullptr && result.verdict)
        for (const auto& reason : result.verdict->reasons)
            out += "    " + terminalSafe (target->name) + ": " + terminalSafe (reason) + "\n";

    if (const auto* c = result.comparison ? &*result.comparison : nullptr)
    {
        out += "    against reference " + terminalSafe (c->reference->file) + ":";
        // The last element is recognised by its address, which works because d is a reference into
        // the array. Looping over copies would put a comma after the last one too.
        for (const auto& d : differences)
            out += std::string (" ") + d.caption + " " + signedOneDecimal (c->*(d.member)) + " " + d.unit
                 + (&d != &differences[std::size (differences) - 1] ? "," : "");
        out += "\n";
    }

    if (const auto& rg = result.replayGain)
    {
        // Gain and peak are tested separately, since either may be missing without the other, and
        // a missing one shows as two dashes.
        const auto gainAndPeak = [] (const GainAndPeak& v)
        {
            return (v.gainDb ? replayGainTagText (*v.gainDb) : std::string ("--")) + ", peak "
                 + (v.peak ? replayPeakTagText (*v.peak) : std::string ("--"));
        };

        out += "    ReplayGain: track " + gainAndPeak (rg->track);
        if (rg->hasAlbum)
            out += "; album " + gainAndPeak (rg->album);
        out += "\n";

        if (rg->tags)
            out += std::string ("    tags ") + (rg->tags->status == TagOutcome::failed ? "FAILED" : tagStatus (*rg->tags))
                 + (rg->tags->message.empty() ? "" : ": " + terminalSafe (rg->tags->message)) + "\n";
    }

    for (const auto& w : warningsOf (r))
        out += "    warning: " + terminalSafe (w) + "\n";

    return out;
}

std::string albumJson (const AlbumReport& a, const GainAndPeak* replayGain)
{
    // The fields are nested under "album", which tells this object from a file's in the same
    // output. The folder is null when the album was not formed per folder.
    std::string out = "  {\n    \"album\": {\n      \"folder\": " + (a.perFolder ? jsonString (a.folder) : std::string ("null"));

    const auto field = [&] (const char* key, const std::string& value)
    {
        out += ",\n      \"";
        out += key;
        out += "\": " + value;
    };

    field ("files", std::to_string (a.files));
    field ("not_analysed", std::to_string (a.notAnalysed));

    for (const auto& f : figures)
        field (f.key, jsonValue (a.*(f.albumMember)));

    std::string reasons = "{";
    for (const auto& f : figures)
        if (! (a.*(f.albumMember)).value)
            reasons += (reasons.size() > 1 ? ", " : "") + jsonString (f.key) + ": " + jsonString ((a.*(f.albumMember)).reason);

    // The album's own gain and peak under the names its files give them.
    if (replayGain != nullptr)
    {
        // The track rows are skipped because an album has only its own gain and peak. Their
        // reasons go into the same string as the figures' reasons, so null_reasons is written
        // after this loop.
        for (const auto& f : gainFigures)
        {
            if (! f.album)
                continue;

            const auto& value = (*replayGain).*(f.member);
            field (f.key, value ? number (*value) : "null");

            // The table names the source as a FileReport member, which cannot be applied to an
            // AlbumReport. Comparing it with integrated picks the album's loudness for the gain
            // and otherwise its true peak.
            if (! value)
                reasons += (reasons.size() > 1 ? ", " : "") + jsonString (f.key) + ": "
                         + jsonString ((a.*(f.source == &FileReport::integrated ? &AlbumReport::integrated : &AlbumReport::truePeak)).reason);
        }
    }

    field ("null_reasons", reasons + "}");
    field ("duration_s", preciseNumber (a.seconds));

    return out + "\n    }\n  }";
}

std::string albumCsv (const AlbumReport& a, const std::vector<BroadcastMeterType>& meters, bool withReference,
                      const ReplayGainFields* replayGain)
{
    // An album's row must have as many columns as a file's under the same header, so what it lacks
    // is written as bare commas. After the duration, seven commas pass over rate, channels,
    // layout, layout_assumed, dual_mono and target, and "album" lands in the result column.
    std::string out = csvField (a.folder);
    // The count of files is the first note, so the reasons column of an album's row is not empty
    // even when no figure is missing.
    std::vector<std::string> notes { "album of " + albumCounts (a) };

    for (const auto& f : figures)
    {
        const auto& reading = a.*(f.albumMember);
        out += "," + (reading.value ? number (*reading.value) : std::string());

        if (! reading.value)
            notes.push_back (std::string (f.caption) + ": " + reading.reason);

        if (f.albumMember == &AlbumReport::truePeak)
            out += ",";  // no per-channel true peaks: the files' channels need not match
    }

    // The broadcast meters' columns stay empty: their maxima are the files' own.
    out += std::string (2 * meters.size(), ',');

    // Duration, then the stream columns, the target, the reference's and the ReplayGain
    // columns, which an album has not (its gain would be the files' album gain).
    out += "," + preciseNumber (a.seconds) + ",,,,,,,album," + csvField (reasonsJoined (notes)) + ","
           + (withReference ? std::string (1 + std::size (differences), ',') : std::string());

    // The album's gain and peak in its ReplayGain columns; the track's and the tags' are its
    // files'.
    if (replayGain != nullptr)
    {
        for (const auto& f : gainFigures)
        {
            if (! shown (f, *replayGain))
                continue;
            // The track columns exist in the header, so they are passed over with an empty field
            // instead of being dropped.
            const auto* value = f.album ? valueOf (f, *replayGain) : nullptr;
            out += "," + (value != nullptr ? number (*value) : std::string());
        }

        if (replayGain->tags)
            out += ",";
    }

    return out + "\r\n";
}

std::string albumText (const AlbumReport& a, const GainAndPeak* replayGain)
{
    // Rate, channels and layout are passed as empty strings, which tableRow pads to full width, so
    // "album" falls in the result column and the folder in the file column.
    std::string out = tableRow (a, a.seconds, {}, {}, {}, "album") + (a.perFolder ? terminalSafe (a.folder) : std::string ("(all files)")) + "\n";
    out += "    album of " + albumCounts (a) + "\n";

    for (const auto& f : figures)
        if (! (a.*(f.albumMember)).value)
            out += std::string ("    ") + f.caption + " --: " + terminalSafe ((a.*(f.albumMember)).reason) + "\n";

    // The pointer decides whether the line appears at all; the optionals inside decide between a
    // number and two dashes.
    if (replayGain != nullptr)
        out += "    ReplayGain: album " + (replayGain->gainDb ? replayGainTagText (*replayGain->gainDb) : std::string ("--"))
             + ", peak " + (replayGain->peak ? replayPeakTagText (*replayGain->peak) : std::string ("--")) + "\n";

    return out;
}

} // namespace vt::files
