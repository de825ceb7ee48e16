#include "files/CommandLine.h"

#include <charconv>
#include <cmath>

namespace vt::files
{

namespace
{
    double numberArgument (const std::string& option, const std::string& text)
    {
        double value = 0.0;
        const auto* end = text.data() + text.size();
        const auto [p, ec] = std::from_chars (text.data(), end, value);

        if (ec != std::errc() || p != end || ! std::isfinite (value))
            throw UsageError (option + " wants a number, not '" + text + "'");

        return value;
    }

    int wholeArgument (const std::string& option, const std::string& text, int lowest)
    {
        int value = 0;
        const auto* end = text.data() + text.size();
        const auto [p, ec] = std::from_chars (text.data(), end, value);

        if (ec != std::errc() || p != end || value < lowest)
            throw UsageError (option + " wants a whole number from " + std::to_string (lowest) + ", not '" + text + "'");

        return value;
    }

    std::string namesList()
    {
        std::string list;
        for (const auto& name : targetNames())
            list += (list.empty() ? "" : ", ") + name;
        return list;
    }
}

CommandLine parseCommandLine (const std::vector<std::string>& args)
{
    CommandLine line;
    std::optional<double> integrated, tolerance, maxTruePeak;
    bool json = false, csv = false, optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto value = [&] () -> const std::string&
        {
            if (i + 1 >= args.size())
                throw UsageError (arg + " wants a value");
            return args[++i];
        };

        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-")
            line.files.push_back (arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "-h" || arg == "--help")
            line.help = true;
        else if (arg == "--json")
            json = true;
        else if (arg == "--csv")
            csv = true;
        else if (arg == "-q" || arg == "--quiet")
            line.quiet = true;
        else if (arg == "--replaygain")
            line.replayGain = true;
        else if (arg == "--write-tags")
            line.writeTags = line.replayGain = true;
        else if (arg == "--dual-mono")
            line.analysis.dualMono = true;
        else if (arg == "--report")
        {
            line.reportDir = value();
            if (line.reportDir.empty())
                throw UsageError ("--report wants a folder");
        }
        else if (arg == "--stream")
            line.analysis.stream = wholeArgument (arg, value(), 0);
        else if (arg == "-j" || arg == "--jobs")
            line.jobs = wholeArgument (arg, value(), 1);
        else if (arg.rfind ("-j", 0) == 0 && arg.size() > 2 && arg[2] != '-')
            line.jobs = wholeArgument ("-j", arg.substr (2), 1);
        else if (arg == "--target")
        {
            const auto& name = value();
            line.target = targetNamed (name);
            if (! line.target)
                throw UsageError ("no target named '" + name + "' (there are " + namesList() + ")");
        }
        else if (arg == "--integrated")
            integrated = numberArgument (arg, value());
        else if (arg == "--tolerance")
            tolerance = numberArgument (arg, value());
        else if (arg == "--max-true-peak")
            maxTruePeak = numberArgument (arg, value());
        else
            throw UsageError ("unknown option " + arg);
    }

    if (line.help)
        return line;

    if (json && csv)
        throw UsageError ("--json and --csv exclude each other");

    line.format = json ? CommandLine::Format::json : (csv ? CommandLine::Format::csv : CommandLine::Format::text);

    if (tolerance && *tolerance < 0.0)
        throw UsageError ("--tolerance can't be negative");

    if (integrated || tolerance || maxTruePeak)
    {
        // The numbers given replace those of the named target; without one they make a
        // custom target, which needs at least the loudness to aim at.
        if (! line.target && ! integrated)
            throw UsageError ("--tolerance and --max-true-peak need --integrated or --target");

        auto target = line.target ? *line.target : Target {};
        target.name = "custom";
        if (integrated) target.lufs = *integrated;
        if (tolerance) target.toleranceLu = *tolerance;
        if (maxTruePeak) target.ceilingDbtp = *maxTruePeak;
        line.target = target;
    }

    if (line.files.empty())
        throw UsageError ("no files given");

    return line;
}

std::string helpText()
{
    return "Usage: vantrel-analyse [options] FILE...\n"
           "Measures the loudness of audio files (ITU-R BS.1770, EBU R 128) with Vantrel's meters:\n"
           "integrated loudness, loudness range, maximum momentary and short-term loudness,\n"
           "true peak per channel, sample peak and PLR. Results go to stdout, progress and\n"
           "errors to stderr. A FILE of - reads standard input (./- is a file named -).\n"
           "\n"
           "Output:\n"
           "  --json                one JSON array, one object per file, in argument order\n"
           "  --csv                 a header row and one row per file\n"
           "                        (default: a readable table)\n"
           "  --report DIR          also write FILE.png (loudness over time and every figure),\n"
           "                        FILE.json (the JSON above plus the history) and FILE.csv (the\n"
           "                        history: time, momentary, short-term, one row per 100 ms) into\n"
           "                        DIR for each FILE (its name without folders; a name met again\n"
           "                        gets -2, -3...); DIR is created if missing; needs no display\n"
           "  --replaygain          add each file's ReplayGain 2.0 track gain (-18 LUFS minus the\n"
           "                        integrated loudness, dB) and peak (the true peak as a linear\n"
           "                        ratio): replaygain_track_gain_db, replaygain_track_peak\n"
           "  --write-tags          also write them into the files (implies --replaygain):\n"
           "                        REPLAYGAIN_TRACK_GAIN/PEAK in MP3 (ID3v2), FLAC and Ogg Vorbis,\n"
           "                        R128_TRACK_GAIN in Opus; every stream is copied untouched into a\n"
           "                        new file beside the original, checked, and renamed over it; other\n"
           "                        formats (WAV, M4A...) are skipped with a message\n"
           "Targets:\n"
           "  --target NAME         check every file against a target: " + namesList() + "\n"
           "  --integrated LUFS     custom target loudness (or replaces the named target's)\n"
           "  --tolerance LU        custom tolerance either side (default 1)\n"
           "  --max-true-peak DBTP  custom true-peak ceiling (default -1)\n"
           "Measurement:\n"
           "  --dual-mono           count a one-channel file as two identical channels (+3.01 dB)\n"
           "  --stream N            measure the stream with index N (default: the first audio stream)\n"
           "Running:\n"
           "  -j, --jobs N          analyse N files at once (default: one per processor core)\n"
           "  -q, --quiet           no progress lines on stderr\n"
           "  -h, --help            this text\n"
           "\n"
           "File names that are not valid UTF-8 are shown with U+FFFD in JSON and CSV (and a\n"
           "warning); control characters in names are escaped (\\xNN) in the table and on stderr.\n"
           "\n"
           "Exit status: 0 every file analysed (and passed its target), 1 every file analysed and\n"
           "at least one failed its target, 2 at least one file could not be analysed (or its report\n"
           "or tags not written), 64 usage error, 74 the results could not be written to stdout\n"
           "(a full disk, a closed pipe: the batch stops; 74 comes before 1 and 2).\n";
}

} // namespace vt::files
