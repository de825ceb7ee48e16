/*
 * Gathers what a loudness report needs, either from the running meter or from a finished file
 * analysis, into one content object. The live path reads the processor's published values one by
 * one, turns the loudness and peak values into a figure or a reason for its absence, then copies
 * the meter's history. The file path copies an existing report instead. Both judge against the
 * target last, once the figures are in place.
 */
#include "editor/LoudnessExport.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/LoudnessRange.h"

#include <cmath>

namespace vt
{

namespace
{
    // A non-finite value, such as the minus infinity of silence, becomes an empty value with the
    // given reason, so no infinity or NaN is passed on as a number.
    files::Reading readingOf (float value, const char* reason)
    {
        if (std::isfinite (value))
            return { (double) value, {} };
        return { std::nullopt, reason };
    }
}

report::ReportContent liveReportContent (const Processor& processor)
{
    const auto& loudness = processor.loudness;
    const auto& settings = processor.loudnessSettings;

    report::ReportContent content;
    content.title = "Live";
    content.live = true;
    content.date = juce::Time::getCurrentTime();
    // The clamp keeps the stored index inside the enum's range before the cast.
    content.scale = (LoudnessScale) juce::jlimit (0, loudnessScaleCount - 1, settings.scale.load());

    const auto& target = settings.currentTarget();
    if (target.active)
        content.target = files::targetNamed (target.key);

    auto& r = content.result.report;
    r.file = "Live";
    r.seconds = loudness.measuredSeconds.load();
    r.stream.sampleRate = processor.sampleRate.load();
    r.stream.channels = 2;
    r.stream.layout = "stereo";
    r.stream.channelNames = { "FL", "FR" };
    r.stream.weights = { 1.0, 1.0 };
    r.samples = (std::int64_t) std::llround (r.seconds * r.stream.sampleRate);

    const auto integrated = integratedLoudness (loudness);
    r.integrated = readingOf (integrated, "no 400 ms block above the -70 LUFS gate yet");
    r.maxMomentary = readingOf (loudness.maxMomentary.load(), "no momentary loudness yet");
    r.maxShortTerm = readingOf (loudness.maxShortTerm.load(), "no short-term loudness yet");
    // Two causes of a missing range are told apart: no short-term value at all, or values of which
    // none passed the gate.
    r.loudnessRange = std::isfinite (loudness.maxShortTerm.load())
                        ? readingOf (loudnessRange (loudness), "no short-term loudness above the gate")
                        : files::Reading { std::nullopt, "no short-term loudness yet" };

    // Starts below every finite peak, so two silent channels leave it at minus infinity and the
    // overall reading says "silent" too.
    auto highest = -std::numeric_limits<float>::infinity();
    for (int c = 0; c < 2; ++c)
    {
        const auto peak = processor.truePeak.maxDb[c].load();
        highest = juce::jmax (highest, peak);
        r.truePeakPerChannel.push_back (readingOf (peak, "silent"));
    }

    r.truePeak = readingOf (highest, "silent");
    r.samplePeak = { std::nullopt, "not measured live" };
    // Both figures must exist: a peak of -1.0 and a loudness of -23.0 give 22.0. When both are
    // missing, the loudness is the one named.
    r.peakToLoudness = r.truePeak.value && r.integrated.value
                         ? files::Reading { *r.truePeak.value - *r.integrated.value, {} }
                         : files::Reading { std::nullopt, r.integrated.value ? "no true peak" : "no integrated loudness" };

    // The meter's ring: lock-free to read, the last hour at most.
    auto& history = r.history;
    // Sized to full capacity first because the copy writes through raw pointers, then cut to the
    // entries received.
    history.momentary.resize ((size_t) LoudnessHistory::capacity);
    history.shortTerm.resize ((size_t) LoudnessHistory::capacity);
    const auto count = loudness.history.readNewest (history.momentary.data(), history.shortTerm.data(), LoudnessHistory::capacity);
    history.momentary.resize ((size_t) count);
    history.shortTerm.resize ((size_t) count);
    history.truncated = loudness.history.total() > (std::uint64_t) count;

    if (content.target)
        content.result.verdict = files::check (*content.target, r);

    return content;
}

report::ReportContent fileReportContent (const files::FileReport& file, const LoudnessSettings& settings, juce::Time analysedAt)
{
    report::ReportContent content;
    content.title = juce::File (juce::String (file.file)).getFileName().toStdString();
    content.date = analysedAt;
    content.scale = (LoudnessScale) juce::jlimit (0, loudnessScaleCount - 1, settings.scale.load());
    content.result.report = file;

    // The report needs the figures and the history, not the long-term spectrum.
    content.result.report.spectrum = {};

    const auto& target = settings.currentTarget();
    if (target.active)
        content.target = files::targetNamed (target.key);

    if (content.target)
        content.result.verdict = files::check (*content.target, content.result.report);

    return content;
}

} // namespace vt
