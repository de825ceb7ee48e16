// vantrel-analyse: the loudness of audio files, measured with the plug-in's own meters.

#include "files/Batch.h"
#include "files/Utf8Text.h"
#include "report/LoudnessReport.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace
{
    // The report names of the files, in argument order: each file's name without its folders,
    // with -2, -3... after a name already taken, whatever order the files finish in.
    std::vector<std::string> reportNames (const std::vector<vt::files::Input>& files)
    {
        std::vector<std::string> names;
        std::set<std::string> taken;

        for (const auto& input : files)
        {
            const auto& file = input.file;
            auto base = file == "-" ? std::string ("stdin") : std::filesystem::path (file).filename().string();
            if (base.empty() || base == "." || base == "..")
                base = "report";

            auto name = base;
            for (int k = 2; taken.count (name) > 0; ++k)
                name = base + "-" + std::to_string (k);

            taken.insert (name);
            names.push_back (name);
        }

        return names;
    }
}

int main (int argc, char** argv)
{
    using namespace vt::files;

    // A closed pipe on stdout is a write error like a full disk: reported, status 74, and the
    // reports being written are finished, not left under their temporary names by SIGPIPE.
    std::signal (SIGPIPE, SIG_IGN);

    try
    {
        const auto line = parseCommandLine ({ argv + 1, argv + argc });

        if (line.help)
        {
            return writeAll (stdout, stderr, helpText());
        }

        ReportWriter writeReport;
        const auto inputs = gatherInputs (line);
        const auto names = reportNames (inputs.files);

        if (! line.reportDir.empty())
        {
            std::error_code ec;
            std::filesystem::create_directories (line.reportDir, ec);  // a failure shows in each report's error

            writeReport = [&] (size_t index, const Result& result)
            {
                vt::report::ReportContent content;
                content.title = result.report.file == "-" ? std::string ("standard input")
                                                         : std::filesystem::path (result.report.file).filename().string();
                content.date = juce::Time::getCurrentTime();
                content.result = result;
                content.target = line.target;
                return vt::report::writeReport (content, line.reportDir, names[index]);
            };
        }

        const auto status = runBatch (line, inputs, stdout, stderr, ! line.quiet && isatty (fileno (stderr)) == 1, writeReport);
        juce::DeletedAtShutdown::deleteAll();   // the font caches the pictures used
        return closeResults (stdout, stderr, status);
    }
    catch (const UsageError& e)
    {
        // The message may quote an argument, which may hold anything.
        std::fprintf (stderr, "vantrel-analyse: %s\nTry 'vantrel-analyse --help'.\n", terminalSafe (e.what()).c_str());
        return usageError;
    }
    catch (const std::exception& e)
    {
        // Only memory for the results themselves can run out here; each file's own failures
        // are reported with it.
        std::fprintf (stderr, "vantrel-analyse: %s\n", terminalSafe (e.what()).c_str());
        return someNotAnalysed;
    }
}
