#include "files/Report.h"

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
        std::string out = "\"";

        for (const auto ch : validUtf8 (text))
        {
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
        return r.value ? number (*r.value) : "null";
    }

    std::string csvField (const std::string& text)
    {
        const auto s = validUtf8 (text);

        if (s.find_first_of (",\"\r\n") == std::string::npos)
            return s;

        std::string out = "\"";
        for (const auto ch : s)
            out += ch == '"' ? std::string ("\"\"") : std::string (1, ch);
        return out + "\"";
    }

    std::string oneDecimal (const Reading& r)
    {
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

    // The figures that may be missing, in output order: JSON name, CSV name, text caption.
    struct Figure
    {
        const char* key;
        const char* caption;
        Reading FileReport::*member;
    };

    constexpr Figure figures[] {
        { "integrated_lufs",        "integrated",     &FileReport::integrated },
        { "loudness_range_lu",      "loudness range", &FileReport::loudnessRange },
        { "max_momentary_lufs",     "max momentary",  &FileReport::maxMomentary },
        { "max_short_term_lufs",    "max short-term", &FileReport::maxShortTerm },
        { "true_peak_dbtp",         "true peak",      &FileReport::truePeak },
        { "sample_peak_dbfs",       "sample peak",    &FileReport::samplePeak },
        { "plr_lu",                 "PLR",            &FileReport::peakToLoudness },
    };

    // The file's warnings, and one more when its name had to be shown with U+FFFD.
    std::vector<std::string> warningsOf (const FileReport& r)
    {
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

        const auto [end, ec] = asFloat ? std::to_chars (text, text + size, (float) value)
                                       : std::to_chars (text, text + size, value);
        return ec == std::errc() ? std::string (text, end) : std::string ("null");
    }

    // The ReplayGain figures in output order, with the figure each comes from (for the reason
    // when it is missing).
    struct GainFigure
    {
        const char* key;
        bool album;
        std::optional<double> GainAndPeak::*member;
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
        return ! f.album || rg.hasAlbum;
    }

    const double* valueOf (const GainFigure& f, const ReplayGainFields& rg) noexcept
    {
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
        return "failed";
    }

    std::string reasonsJoined (const std::vector<std::string>& reasons)
    {
        std::string out;
        for (const auto& r : reasons)
            out += (out.empty() ? "" : "; ") + r;
        return out;
    }
}

std::string number (double value)
{
    char text[64];
    return shortest (text, sizeof text, value, true);
}

std::string preciseNumber (double value)
{
    char text[64];
    return shortest (text, sizeof text, value, false);
}

const char* monoCounting (const FileReport& report) noexcept
{
    if (report.stream.channels != 1)
        return "";

    return report.dualMono ? "dual mono: counted as two identical channels (+3.01 dB)"
                           : "mono: counted as one channel";
}

std::string toJson (const Result& result, const Target* target)
{
    const auto& r = result.report;
    std::string out = "  {\n    \"file\": " + jsonString (r.file);

    const auto field = [&] (const char* key, const std::string& value)
    {
        out += ",\n    \"";
        out += key;
        out += "\": " + value;
    };

    if (! r.error.empty())
    {
        field ("error", jsonString (r.error));
        return out + "\n  }";
    }

    for (const auto& f : figures)
    {
        field (f.key, jsonValue (r.*(f.member)));

        if (f.member == &FileReport::truePeak)
        {
            std::string list = "[";
            for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
                list += (c == 0 ? "" : ", ") + jsonValue (r.truePeakPerChannel[c]);
            field ("true_peak_dbtp_per_channel", list + "]");
        }
    }

    std::string reasons = "{";
    for (const auto& f : figures)
        if (! (r.*(f.member)).value)
            reasons += (reasons.size() > 1 ? ", " : "") + jsonString (f.key) + ": " + jsonString ((r.*(f.member)).reason);

    if (const auto& rg = result.replayGain)
    {
        for (const auto& f : gainFigures)
        {
            if (! shown (f, *rg))
                continue;

            const auto* value = valueOf (f, *rg);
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
    field ("sample_rate_hz", std::to_string ((long long) r.stream.sampleRate));
    field ("channels", std::to_string (r.stream.channels));
    field ("layout", jsonString (r.stream.layout));
    field ("layout_assumed", r.stream.layoutAssumed ? "true" : "false");

    std::string names = "[", weights = "[";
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

    if (result.replayGain && result.replayGain->tags)
    {
        field ("tags", jsonString (tagStatus (*result.replayGain->tags)));
        if (! result.replayGain->tags->message.empty())
            field ("tags_message", jsonString (result.replayGain->tags->message));
    }

    if (target != nullptr && result.verdict)
    {
        field ("target", jsonString (target->name));
        field ("pass", result.verdict->pass ? "true" : "false");

        std::string reasons2 = "[";
        for (size_t i = 0; i < result.verdict->reasons.size(); ++i)
            reasons2 += (i == 0 ? "" : ", ") + jsonString (result.verdict->reasons[i]);
        field ("fail_reasons", reasons2 + "]");
    }

    return out + "\n  }";
}

std::string csvHeader (const ReplayGainFields* replayGain)
{
    std::string out = "file";
    for (const auto& f : figures)
    {
        out += std::string (",") + f.key;
        if (f.member == &FileReport::truePeak)
            out += ",true_peak_dbtp_per_channel";
    }
    out += ",duration_s,sample_rate_hz,channels,layout,layout_assumed,dual_mono,target,result,reasons,error";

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
        std::string out;
        const auto& rg = result.replayGain;

        if (! rg)
            return out;

        for (const auto& f : gainFigures)
        {
            if (! shown (f, *rg))
                continue;
            const auto* value = valueOf (f, *rg);
            out += "," + (value != nullptr && error.empty() ? number (*value) : std::string());
        }

        if (rg->tags)
            out += std::string (",") + tagStatus (*rg->tags);

        return out;
    }
}

std::string toCsv (const Result& result, const Target* target)
{
    const auto& r = result.report;
    std::string out = csvField (r.file);

    if (! r.error.empty())
    {
        // Every figure and stream column empty: the figures, the per-channel true peaks and six
        // stream columns.
        out += std::string (std::size (figures) + 1 + 6, ',');
        out += "," + (target != nullptr ? csvField (target->name) : "") + ",error,," + csvField (r.error);
        return out + csvReplayGain (result, {}) + "\r\n";
    }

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
            for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
                list += (c == 0 ? "" : ";") + (r.truePeakPerChannel[c].value ? number (*r.truePeakPerChannel[c].value) : std::string());
            out += "," + csvField (list);
        }
    }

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
        out += ",";
    }

    for (auto& w : warningsOf (r))
        notes.push_back (std::move (w));

    if (result.replayGain && result.replayGain->tags && ! result.replayGain->tags->message.empty())
        notes.push_back ("tags " + std::string (tagStatus (*result.replayGain->tags)) + ": " + result.replayGain->tags->message);

    return out + "," + csvField (reasonsJoined (notes)) + "," + csvReplayGain (result, r.error) + "\r\n";
}

std::string textHeader()
{
    return "Integrated   LRA  Max mom  Max s-t  True peak  Sample pk   PLR  Duration  Rate     Ch  Layout        Result  File\n"
           "      LUFS    LU     LUFS     LUFS       dBTP       dBFS    LU         s    Hz\n";
}

std::string toText (const Result& result, const Target* target)
{
    // Every text that came from the file or from FFmpeg goes through terminalSafe: the table is
    // read on a terminal, which must not be handed a name's escape sequences or newlines.
    const auto& r = result.report;
    const auto file = terminalSafe (r.file);

    if (! r.error.empty())
        return std::string (100, ' ') + "error   " + file + "\n    error: " + terminalSafe (r.error) + "\n";

    const auto layout = terminalSafe (r.stream.layout);
    char row[512];
    const auto verdict = (target != nullptr && result.verdict) ? (result.verdict->pass ? "pass" : "FAIL") : "";
    std::snprintf (row, sizeof row, "%10s %5s %8s %8s %10s %10s %5s %9s %-8lld %2d  %-12s  %-6s  ",
                   oneDecimal (r.integrated).c_str(), oneDecimal (r.loudnessRange).c_str(),
                   oneDecimal (r.maxMomentary).c_str(), oneDecimal (r.maxShortTerm).c_str(),
                   oneDecimal (r.truePeak).c_str(), oneDecimal (r.samplePeak).c_str(),
                   oneDecimal (r.peakToLoudness).c_str(), oneDecimal (Reading { r.seconds, {} }).c_str(),
                   (long long) r.stream.sampleRate, r.stream.channels,
                   (layout + (r.stream.layoutAssumed ? "?" : "")).c_str(), verdict);
    std::string out = row + file + "\n";

    for (const auto& f : figures)
        if (! (r.*(f.member)).value)
            out += std::string ("    ") + f.caption + " --: " + terminalSafe ((r.*(f.member)).reason) + "\n";

    if (r.stream.layoutAssumed)
        out += "    layout: the file names none; assumed " + layout + "\n";

    if (r.stream.channels == 1)
        out += std::string ("    ") + monoCounting (r) + "\n";

    if (r.truePeakPerChannel.size() > 1)
    {
        out += "    true peak per channel:";
        for (size_t c = 0; c < r.truePeakPerChannel.size(); ++c)
            out += " " + (c < r.stream.channelNames.size() ? terminalSafe (r.stream.channelNames[c]) : std::to_string (c + 1))
                 + " " + oneDecimal (r.truePeakPerChannel[c]) + (c + 1 < r.truePeakPerChannel.size() ? "," : "");
        out += " dBTP\n";
    }

    if (target != nullptr && result.verdict)
        for (const auto& reason : result.verdict->reasons)
            out += "    " + terminalSafe (target->name) + ": " + terminalSafe (reason) + "\n";

    if (const auto& rg = result.replayGain)
    {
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

} // namespace vt::files
