// libFuzzer target over the plug-ins' decoder: any bytes dropped on a plug-in's window, or
// loaded as its reference, read by JUCE's readers through the file analysis. Each input is
// written to a file with the extension VANTREL_FUZZ_EXTENSION names (".mp3" when unset: JUCE
// picks its reader by the extension), analysed as the plug-in analyses it, and its report
// checked: an error, or finite figures. Crashes, sanitizer reports and inputs slower than the
// fuzzer's -timeout fail the run.

#include "files/FileAnalysis.h"
#include "files/juce/JuceDecoder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "JUCE reader fuzzer: %s\n", what);
    std::abort();
}

const std::string& inputPath()
{
    static const std::string path = []
    {
        const auto* extension = std::getenv ("VANTREL_FUZZ_EXTENSION");
        return (std::filesystem::temp_directory_path()
                / ("vantrel-juce-fuzz-" + std::to_string (::getpid()) + (extension != nullptr ? extension : ".mp3"))).string();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    {
        std::ofstream out (inputPath(), std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (data), (std::streamsize) size);
    }

    vt::files::AnalysisOptions options;
    options.maxSamples = 1 << 20;   // a few bytes may announce hours
    options.keepSpectrum = (size & 1) != 0;
    const auto report = vt::files::analyseFileWith (vt::files::openWithJuce, inputPath(), options);

    if (report.error.empty())
        for (const auto* figure : { &report.integrated, &report.loudnessRange, &report.maxMomentary, &report.maxShortTerm,
                                    &report.truePeak, &report.samplePeak, &report.peakToLoudness })
            if (figure->value && ! std::isfinite (*figure->value))
                fail ("a figure is not finite");

    return 0;
}
