#pragma once

#include "files/FileAnalysis.h"

#include <cmath>
#include <limits>

// File analyses made up from their figures, for the views and reports that show them, in
// tests that link no decoder.

namespace vt::test
{

/** A 300 s stereo file's analysis, "/music/masters/take 7.wav": its history at -20 LUFS from
    60 to 120 s and over the last 10 s, without a value elsewhere; its figures as given (the
    left channel's true peak 1 dB under the right's). */
inline files::FileReport fileReport (double integrated = -20.0, double truePeak = -1.5)
{
    files::FileReport r;
    r.file = "/music/masters/take 7.wav";
    r.seconds = 300.0;
    r.stream.sampleRate = 48000.0;
    r.stream.channels = 2;
    r.stream.layout = "stereo";
    r.stream.channelNames = { "FL", "FR" };
    r.stream.weights = { 1.0, 1.0 };
    r.samples = 300 * 48000;
    r.integrated = { integrated, {} };
    r.loudnessRange = { 2.5, {} };
    r.maxMomentary = { integrated + 2.0, {} };
    r.maxShortTerm = { integrated + 1.0, {} };
    r.truePeakPerChannel = { { truePeak - 1.0, {} }, { truePeak, {} } };
    r.truePeak = { truePeak, {} };
    r.samplePeak = { truePeak - 0.2, {} };
    r.peakToLoudness = { truePeak - integrated, {} };

    constexpr auto none = -std::numeric_limits<float>::infinity();

    for (int k = 0; k < 3000; ++k)
    {
        const auto t = (k + 1) * files::LoudnessCurve::hopSeconds;
        const auto loud = (t > 60.0 && t <= 120.0) || t > 290.0;
        r.history.momentary.push_back (loud ? -20.0f : none);
        r.history.shortTerm.push_back (loud ? -20.0f : none);
    }

    return r;
}

/** The same report with what the Stereo and Spectrogram views show, made up: over the first
    half correlation +1 and no mono loss, over the second -1 and the floor; a balance of +3 dB;
    every sample pair of the vectorscope on its upright (L = R) at half scale; and a tone in the
    spectrogram's 1 kHz row at -20 dB (power 0.01), nothing in the other rows. */
inline files::FileReport withViews (files::FileReport r)
{
    using Views = files::FileViews;
    auto& v = r.views;
    v.sampleRate = r.stream.sampleRate;
    v.columnSamples = Views::baseColumnSamples * 4;
    v.columns = (int) ((r.samples + v.columnSamples - 1) / v.columnSamples);
    v.balance = 3.0f;
    v.wholeMonoLoss = -3.0f;

    for (int c = 0; c < v.columns; ++c)
    {
        const auto first = (double) c * (double) v.columnSamples < 0.5 * (double) r.samples;
        v.correlation.push_back (first ? 1.0f : -1.0f);
        v.monoLoss.push_back (first ? 0.0f : -60.0f);
    }

    v.scope.assign ((size_t) Views::scopeSize * Views::scopeSize, 0);
    for (int y = Views::scopeSize / 4; y < Views::scopeSize * 3 / 4; ++y)
        v.scope[(size_t) (y * Views::scopeSize + Views::scopeSize / 2)] = 1000;

    const auto toneRow = (int) std::floor (std::log2 (1000.0 / Views::lowestHz) * Views::rowsPerOctave);
    v.spectrogram.assign ((size_t) v.columns * Views::spectrogramRows, 0.0f);
    for (int c = 0; c < v.columns; ++c)
        v.spectrogram[(size_t) c * Views::spectrogramRows + (size_t) toneRow] = 0.01f;

    return r;
}

} // namespace vt::test
