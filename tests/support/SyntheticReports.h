#pragma once

#include "files/FileAnalysis.h"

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

} // namespace vt::test
