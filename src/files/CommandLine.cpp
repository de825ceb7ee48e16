#include "files/CommandLine.h"

#include <algorithm>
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

    // "I/N" with 0 <= I < N.
    Shard shardArgument (const std::string& text)
    {
        const auto slash = text.find ('/');
        const auto bad = [&] { return UsageError ("--shard wants I/N with I from 0 to N - 1, not '" + text + "'"); };

        if (slash == std::string::npos)
            throw bad();

        Shard shard;
        const auto whole = [&] (const std::string& part, int& value)
        {
            const auto* end = part.data() + part.size();
            const auto [p, ec] = std::from_chars (part.data(), end, value);
            return ec == std::errc() && p == end && ! part.empty();
        };

        if (! whole (text.substr (0, slash), shard.index) || ! whole (text.substr (slash + 1), shard.count)
            || shard.count < 1 || shard.index < 0 || shard.index >= shard.count)
            throw bad();

        return shard;
    }

    // "flac,.WAV, mp3" -> flac, wav, mp3.
    std::vector<std::string> extensionList (const std::string& text)
    {
        std::vector<std::string> list;
        size_t start = 0;

        while (start <= text.size())
        {
            auto end = text.find (',', start);
            if (end == std::string::npos)
                end = text.size();

            auto item = text.substr (start, end - start);
            while (! item.empty() && item.front() == ' ') item.erase (0, 1);
            while (! item.empty() && item.back() == ' ') item.pop_back();
            if (! item.empty() && item.front() == '.')
                item.erase (0, 1);
            for (auto& c : item)
                if (c >= 'A' && c <= 'Z')
                    c = (char) (c - 'A' + 'a');

            if (item.empty() || item.find_first_of ("./") != std::string::npos)
                throw UsageError ("--ext wants extensions separated by commas, such as flac,wav, not '" + text + "'");

            list.push_back (item);
            start = end + 1;
        }

        return list;
    }

    std::string namesList()
    {
        std::string list;
        for (const auto& name : targetNames())
            list += (list.empty() ? "" : ", ") + name;
        return list;
    }

    std::string meterNamesList()
    {
        std::string list;
        for (const auto& traits : broadcastMeterTraits)
            list += (list.empty() ? "" : ", ") + std::string (traits.key);
        return list;
    }

    BroadcastMeterType meterArgument (const std::string& option, const std::string& name)
    {
        const auto type = broadcastMeterNamed (name);
        if (! type)
            throw UsageError (option + ": no meter named '" + name + "' (there are " + meterNamesList() + ")");
        return *type;
    }

    void addMeter (std::vector<BroadcastMeterType>& meters, BroadcastMeterType type)
    {
        if (std::find (meters.begin(), meters.end(), type) == meters.end())
            meters.push_back (type);
    }
}

CommandLine parseCommandLine (const std::vector<std::string>& args)
{
    CommandLine line;
    std::optional<double> integrated, tolerance, maxTruePeak;
    std::vector<Target::MeterLimit> meterLimits;
    bool json = false, csv = false, jsonl = false, optionsEnded = false, shardGiven = false;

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
        else if (arg == "--jsonl")
            jsonl = true;
        else if (arg == "--album")
            line.album = true;
        else if (arg == "-r" || arg == "--recursive")
            line.recursive = true;
        else if (arg == "--ext")
            line.extensions = extensionList (value());
        else if (arg == "--resume")
        {
            line.resumeFile = value();
            if (line.resumeFile.empty())
                throw UsageError ("--resume wants a file");
        }
        else if (arg == "--shard")
        {
            line.shard = shardArgument (value());
            shardGiven = true;
        }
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
        else if (arg == "--reference")
        {
            line.reference = value();
            if (line.reference.empty())
                throw UsageError ("--reference wants a file");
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
        else if (arg == "--meter")
            addMeter (line.analysis.meters, meterArgument (arg, value()));
        else if (arg == "--max")
        {
            // METER=VALUE: the meter's highest reading over the file may be at most VALUE, in
            // the meter's own unit. The meter is measured whether or not --meter names it.
            const auto& limit = value();
            const auto equals = limit.find ('=');
            if (equals == std::string::npos)
                throw UsageError ("--max wants METER=VALUE, not '" + limit + "'");
            const auto type = meterArgument (arg, limit.substr (0, equals));
            const auto highest = numberArgument (arg, limit.substr (equals + 1));
            meterLimits.erase (std::remove_if (meterLimits.begin(), meterLimits.end(),
                                               [&] (const Target::MeterLimit& m) { return m.type == type; }),
                               meterLimits.end());
            meterLimits.push_back ({ type, highest });
            addMeter (line.analysis.meters, type);
        }
        else if (arg == "--alignment")
        {
            const auto alignment = numberArgument (arg, value());
            if (alignment < lowestAlignmentDbfs || alignment > highestAlignmentDbfs)
                throw UsageError ("--alignment wants a level from -40 to 0 dBFS, not '" + args[i] + "'");
            line.analysis.alignmentDbfs = alignment;
        }
        else
            throw UsageError ("unknown option " + arg);
    }

    if (line.help)
        return line;

    if ((int) json + (int) csv + (int) jsonl > 1)
        throw UsageError (json && csv ? "--json and --csv exclude each other" : "--jsonl excludes --json and --csv");

    line.format = json ? CommandLine::Format::json
                : csv ? CommandLine::Format::csv
                : jsonl ? CommandLine::Format::jsonl : CommandLine::Format::text;

    if (line.album && shardGiven)
        throw UsageError ("--album needs every file in one run, so it cannot be split with --shard");

    if (line.album && ! line.resumeFile.empty())
        throw UsageError ("--album needs every file measured in one run, so it cannot skip those --resume finds done");

    if (! line.extensions.empty() && ! line.recursive)
        throw UsageError ("--ext chooses the files a folder walk takes, so it needs -r");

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

    if (! meterLimits.empty())
    {
        // Meter limits join the loudness target; alone they make a target of their own, which
        // checks nothing of the loudness.
        auto target = line.target ? *line.target : Target {};
        target.checksLoudness = line.target.has_value();
        target.name = "custom";
        target.meterLimits = meterLimits;
        line.target = target;
    }

    if (line.files.empty())
        throw UsageError ("no files given");

    if (line.reference == "-" && std::find (line.files.begin(), line.files.end(), "-") != line.files.end())
        throw UsageError ("standard input can't be both the reference and a file");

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
           "  --jsonl               one JSON object per line, written as each file finishes (in the\n"
           "                        order they finish), each with \"index\", its place in argument\n"
           "                        order (default: a readable table)\n"
           "  --report DIR          also write FILE.png (loudness over time and every figure),\n"
           "                        FILE.json (the JSON above plus the history) and FILE.csv (the\n"
           "                        history: time, momentary, short-term, one row per 100 ms) into\n"
           "                        DIR for each FILE (its name without folders; a name met again\n"
           "                        gets -2, -3...); DIR is created if missing; needs no display\n"
           "  --album               also one album result over all the files (per folder with -r):\n"
           "                        their 400 ms blocks gated together, as one programme, the loudness\n"
           "                        range of all their short-term values, the highest peaks; the last\n"
           "                        element in JSON ({\"album\": ...}), a row of result album in CSV,\n"
           "                        a last line in the table; not with --shard or --resume\n"
           "Inputs:\n"
           "  -r, --recursive       walk each FILE that is a folder, in name order: files below it\n"
           "                        with an audio or video extension (hidden ones skipped), shown as\n"
           "                        FOLDER/path/below; a folder that cannot be read is an error\n"
           "  --ext LIST            the extensions a walk takes instead, such as flac,wav\n"
           "  --shard I/N           take only part I of N (0 to N - 1) of the files, after walking:\n"
           "                        the parts of N runs are disjoint and together make every file;\n"
           "                        a file's part depends on its path alone\n"
           "  --resume FILE         append each file's result to FILE as a JSON line (flushed and\n"
           "                        synced), and skip the files FILE already holds with the same size\n"
           "                        and modification time; a line cut off, or of a file that could not\n"
           "                        be analysed, is dropped and that file measured again; with\n"
           "                        --write-tags, also those whose tags were not written\n"
           "  --replaygain          add each file's ReplayGain 2.0 track gain (-18 LUFS minus the\n"
           "                        integrated loudness, dB) and peak (the true peak as a linear\n"
           "                        ratio): replaygain_track_gain_db, replaygain_track_peak; with\n"
           "                        --album also the album's: replaygain_album_gain_db and\n"
           "                        replaygain_album_peak, in the album and in each file, whose\n"
           "                        output (and tags) then wait for its album's last file\n"
           "  --write-tags          also write them into the files (implies --replaygain):\n"
           "                        REPLAYGAIN_TRACK_GAIN/PEAK in MP3 (ID3v2), FLAC and Ogg Vorbis,\n"
           "                        R128_TRACK_GAIN in Opus; with --album the album's as well\n"
           "                        (REPLAYGAIN_ALBUM_GAIN/PEAK, R128_ALBUM_GAIN), once the album\n"
           "                        is measured; every stream is copied untouched into a\n"
           "                        new file beside the original, checked, and renamed over it; other\n"
           "                        formats (WAV, M4A...) are skipped with a message\n"
           "Targets:\n"
           "  --target NAME         check every file against a target: " + namesList() + "\n"
           "  --integrated LUFS     custom target loudness (or replaces the named target's)\n"
           "  --tolerance LU        custom tolerance either side (default 1)\n"
           "  --max-true-peak DBTP  custom true-peak ceiling (default -1)\n"
           "  --max METER=VALUE     the meter's highest reading may be at most VALUE, in its own\n"
           "                        unit (--max ppm-iia=6: peaks no higher than PPM 6); repeatable,\n"
           "                        measures the meter; alone, checks no loudness\n"
           "\n"
           "Comparison:\n"
           "  --reference REF       also measure REF and add to each file's results the differences\n"
           "                        (this file minus REF): integrated, loudness range, true peak, PLR,\n"
           "                        the match gain (the gain that brings the file to REF's loudness)\n"
           "                        and, in JSON, the loudness-matched third-octave spectrum difference\n"
           "                        (31 bands, 20 Hz to 20 kHz); a REF that can't be measured stops\n"
           "                        the command (status 2)\n"
           "Measurement:\n"
           "  --dual-mono           count a one-channel file as two identical channels (+3.01 dB)\n"
           "  --stream N            measure the stream with index N (default: the first audio stream)\n"
           "  --meter NAME          also report a broadcast meter's highest reading over the file,\n"
           "                        as max_NAME in its unit and max_NAME_dbfs (NAME with _ for -);\n"
           "                        repeatable; NAME one of\n"
           "                        " + meterNamesList() + "\n"
           "                        (IEC 60268-10 PPMs: Type I DIN dB and Nordic dB, Type IIa BBC\n"
           "                        marks 1-7, Type IIb EBU dB; IEC 60268-17 VU; K-system dB)\n"
           "  --alignment DBFS      the alignment level the PPM and VU scales sit on (default -18,\n"
           "                        EBU R 68; -20 for SMPTE RP 155)\n"
           "Running:\n"
           "  -j, --jobs N          analyse N files at once (default: one per processor core)\n"
           "  -q, --quiet           no progress lines on stderr\n"
           "  -h, --help            this text\n"
           "\n"
           "File names that are not valid UTF-8 are shown with U+FFFD in JSON and CSV (and a\n"
           "warning); control characters in names are escaped (\\xNN) in the table and on stderr.\n"
           "\n"
           "Exit status: 0 every file analysed (and passed its target), 1 every file analysed and\n"
           "at least one failed its target or a --max limit, 2 at least one file (or folder) could\n"
           "not be analysed (or its report or tags not written), 64 usage error, 74 the results could\n"
           "not be written to stdout or the --resume file (a full disk, a closed pipe: the batch\n"
           "stops; 74 comes before 1 and 2).\n";
}

} // namespace vt::files
