// libFuzzer target over the file analyser: any bytes handed to vantrel-analyse as a media file.
//
// Each input runs the command's own path from memory: FFmpeg's demuxers and decoders read it
// through the decoder's reader (analyseSource, the code analyseFile runs on a file), the
// meters measure what decodes, the report is checked for consistency and written as JSON,
// CSV and text, with a target's verdict. At most maxSamples samples per channel are measured,
// so that a few bytes that decode to hours of audio stay quick. Crashes, sanitizer reports,
// leaks, broken invariants and inputs slower than the fuzzer's -timeout fail the run.
// tools/fuzz-media runs it for as long as asked.

#include "files/Decoder.h"
#include "files/FileAnalysis.h"
#include "files/Report.h"
#include "files/Targets.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

constexpr std::int64_t maxSamples = 1 << 20;  // about 20 s at 48 kHz

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "Media fuzzer: %s\n", what);
    std::abort();
}

bool oneLine (const std::string& s)
{
    return ! s.empty() && s.find ('\n') == std::string::npos && s.find ('\r') == std::string::npos;
}

void checkReport (const vt::files::FileReport& r)
{
    if (! r.error.empty())
    {
        if (! oneLine (r.error))
            fail ("an error that is not one line");

        if (r.integrated.value || r.truePeak.value || r.samplePeak.value)
            fail ("figures beside an error");

        return;
    }

    const auto& s = r.stream;

    if (s.channels < 1 || s.channels > 8 || (int) s.weights.size() != s.channels || (int) s.channelNames.size() != s.channels)
        fail ("a channel count out of range, or weights or names that don't match it");

    if (s.sampleRate < 8000.0 || s.sampleRate > 768000.0)
        fail ("a sample rate out of range");

    if (r.samples <= 0 || r.samples > maxSamples || std::abs (r.seconds - (double) r.samples / s.sampleRate) > 1e-6)
        fail ("a decoded length that is not what was measured");

    if ((int) r.truePeakPerChannel.size() != s.channels)
        fail ("a true peak per channel missing");

    for (const auto* reading : { &r.integrated, &r.loudnessRange, &r.maxMomentary, &r.maxShortTerm, &r.truePeak,
                                 &r.samplePeak, &r.peakToLoudness })
    {
        if (reading->value.has_value() != reading->reason.empty())
            fail ("a figure with a reason, or a missing figure without one");

        if (reading->value && ! std::isfinite (*reading->value))
            fail ("a figure that is not finite");
    }

    for (const auto& w : r.warnings)
        if (! oneLine (w))
            fail ("a warning that is not one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto target = vt::files::targetNamed ("ebu-r128");

    vt::files::MemorySource source (data, size);
    vt::files::AnalysisOptions options;
    options.keepHistory = true;
    options.maxSamples = maxSamples;

    vt::files::Result result;
    result.report = vt::files::analyseSource (source, "input", options);
    checkReport (result.report);

    if (result.report.error.empty() && target)
        result.verdict = vt::files::check (*target, result.report);

    const auto* judged = result.verdict ? &*target : nullptr;

    if (vt::files::toJson (result, judged).empty() || vt::files::toCsv (result, judged).empty()
        || vt::files::toText (result, judged).empty())
        fail ("an empty report");

    return 0;
}
