// vantrel-analyse: the loudness of audio files, measured with the plug-in's own meters.

#include "files/Batch.h"

#include <cstdio>
#include <unistd.h>

// Parses the arguments after the program name, then prints the help or runs the batch, whose
// result is the exit code. The last argument of runBatch is true only when stderr is a terminal
// and line.quiet is off.
int main (int argc, char** argv)
{
    using namespace vt::files;

    try
    {
        const auto line = parseCommandLine ({ argv + 1, argv + argc });

        if (line.help)
        {
            std::fputs (helpText().c_str(), stdout);
            return allPassed;
        }

        return runBatch (line, stdout, stderr, ! line.quiet && isatty (fileno (stderr)) == 1);
    }
    catch (const UsageError& e)
    {
        std::fprintf (stderr, "vantrel-analyse: %s\nTry 'vantrel-analyse --help'.\n", e.what());
        return usageError;
    }
}
