#include "files/FileAnalysis.h"

#include "analysis/IntegratedLoudness.h"
#include "analysis/Loudness.h"
#include "analysis/LoudnessRange.h"
#include "analysis/TruePeak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace vt::files
{

namespace
{
    constexpr double momentarySeconds = 0.4;
    constexpr double shortTermSeconds = 3.0;

    Reading valueOf (double v)
    {
        return { v, {} };
    }

    Reading none (std::string reason)
    {
        return { std::nullopt, std::move (reason) };
    }

    // A level in dB from the meters' float, which is -inf when the meter has none.
    Reading levelOr (float db, const char* reason)
    {
        return std::isfinite (db) ? valueOf (db) : none (reason);
    }

    std::string seconds1 (double s)
    {
        char text[32];
        std::snprintf (text, sizeof text, "%.1f", s);
        return text;
    }
}

FileMeter::FileMeter (double sampleRate, std::vector<double> channelWeights, bool dualMono)
    : rate (sampleRate),
      weights (std::move (channelWeights)),
      countMonoTwice (dualMono && weights.size() == 1),
      stereoPath (weights.size() == 2 && weights[0] == 1.0 && weights[1] == 1.0),
      loudness (std::make_unique<Loudness>()),
      peaks (weights.size(), 0.0f)
{
    loudness->prepare (rate);

    for (size_t c = 0; c < weights.size(); c += 2)
    {
        truePeaks.push_back (std::make_unique<TruePeak>());
        truePeaks.back()->prepare (rate);
    }
}

FileMeter::~FileMeter() = default;

void FileMeter::process (const float* const* channels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const auto numChannels = (int) weights.size();

    // Mono and plain stereo go through the very path the plug-in runs; a mono file counted
    // as dual mono is the same channel fed to both sides, as a host feeds a mono track to a
    // stereo plug-in.
    if (numChannels == 1)
        loudness->process (channels[0], countMonoTwice ? channels[0] : nullptr, numSamples);
    else if (stereoPath)
        loudness->process (channels[0], channels[1], numSamples);
    else
        loudness->processWeighted (channels, weights.data(), numChannels, numSamples);

    for (int c = 0; c < numChannels; c += 2)
        truePeaks[(size_t) c / 2]->process (channels[c], c + 1 < numChannels ? channels[c + 1] : nullptr, numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* x = channels[c];
        auto peak = peaks[(size_t) c];
        std::int64_t bad = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto a = std::abs (x[i]);
            const auto finite = a <= std::numeric_limits<float>::max();
            bad += finite ? 0 : 1;
            peak = std::max (peak, finite ? a : 0.0f);
        }

        peaks[(size_t) c] = peak;
        nonFinite += bad;
    }

    samples += numSamples;
}

void FileMeter::fill (FileReport& report) const
{
    const auto seconds = (double) samples / rate;
    report.samples = samples;
    report.seconds = seconds;
    report.dualMono = countMonoTwice;

    const auto tooShortForBlock = seconds < momentarySeconds;
    const auto tooShortForWindow = seconds < shortTermSeconds;

    report.integrated = levelOr (integratedLoudness (*loudness),
                                 tooShortForBlock ? "shorter than one 400 ms block"
                                                  : "no 400 ms block above the -70 LUFS gate");
    report.maxMomentary = levelOr (loudness->maxMomentary.load(),
                                   tooShortForBlock ? "shorter than one 400 ms block" : "silent");
    report.maxShortTerm = levelOr (loudness->maxShortTerm.load(),
                                   tooShortForWindow ? "shorter than one 3 s window" : "silent");

    std::uint64_t rangeValues = 0;
    for (const auto& count : loudness->rangeCount)
        rangeValues += count.load (std::memory_order_relaxed);

    if (rangeValues > 0)
        report.loudnessRange = valueOf (loudnessRange (*loudness));
    else
        report.loudnessRange = none (tooShortForWindow ? "shorter than one 3 s window"
                                                       : "no short-term loudness above the -70 LUFS gate");

    report.truePeakPerChannel.clear();
    auto overall = -std::numeric_limits<float>::infinity();

    for (size_t c = 0; c < weights.size(); ++c)
    {
        const auto db = truePeaks[c / 2]->maxDb[c % 2].load();
        report.truePeakPerChannel.push_back (levelOr (db, "digital silence"));
        overall = std::max (overall, db);
    }

    report.truePeak = levelOr (overall, "digital silence");

    const auto samplePeak = *std::max_element (peaks.begin(), peaks.end());
    report.samplePeak = samplePeak > 0.0f ? valueOf (20.0 * std::log10 ((double) samplePeak)) : none ("digital silence");

    if (report.integrated.value && report.truePeak.value)
        report.peakToLoudness = valueOf (*report.truePeak.value - *report.integrated.value);
    else
        report.peakToLoudness = none (report.integrated.value ? "no true peak" : "no integrated loudness");
}

FileReport analyseFile (const std::string& path, const AnalysisOptions& options, const ProgressCallback& progress)
{
    FileReport report;
    report.file = path;

    try
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        const auto status = fs::status (path, ec);

        if (! fs::exists (status))
            throw std::runtime_error ("no such file");

        if (fs::is_directory (status))
            throw std::runtime_error ("is a directory");

        if (fs::is_regular_file (status) && fs::file_size (path, ec) == 0 && ! ec)
            throw std::runtime_error ("empty file");

        Decoder decoder (path, options.stream);
        report.stream = decoder.info();
        const auto& info = report.stream;

        FileMeter meter (info.sampleRate, info.weights, options.dualMono);
        std::int64_t decoded = 0;
        std::int64_t nextReport = 0;
        const auto reportEvery = (std::int64_t) info.sampleRate;  // once per second of audio

        while (decoder.decodeSome ([&] (const float* const* channels, int n)
                                   {
                                       meter.process (channels, n);
                                       decoded += n;
                                   }))
        {
            if (progress && decoded >= nextReport)
            {
                progress ((double) decoded / info.sampleRate, info.expectedSeconds);
                nextReport = decoded + reportEvery;
            }
        }

        if (decoded == 0)
            throw std::runtime_error ("no audio samples could be decoded");

        if (meter.nonFiniteSamples() > 0)
            throw std::runtime_error (std::to_string (meter.nonFiniteSamples())
                                      + " samples are NaN or infinite: the audio has no defined loudness");

        meter.fill (report);

        const auto expected = info.expectedSeconds;
        if (expected > 0.0 && report.seconds < expected - std::max (0.1, 0.01 * expected))
            report.warnings.push_back ("decoded " + seconds1 (report.seconds) + " s of the "
                                       + seconds1 (expected) + " s the file announces");
    }
    catch (const std::exception& e)
    {
        report.error = e.what();
    }

    return report;
}

} // namespace vt::files
