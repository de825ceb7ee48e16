#include "analysis/Meters.h"

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
    constexpr double averagingSeconds = 0.15;
    constexpr double rmsFloor = 1e-12;        // -120 dB
    constexpr double correlationFloor = 1e-8; // -80 dB
    constexpr float peakFallDbPerSecond = 20.0f;

    // One NaN or infinite sample would otherwise poison the averages for good.
    inline float finiteOrSilence (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }
}

void Meters::update (const float* left, const float* right, int n, double sampleRate) noexcept
{
    if (n <= 0)
        return;

    float largest[2] {};
    double sumSquares[2] {};
    double sumProducts = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const auto l = finiteOrSilence (left[i]);
        const auto r = finiteOrSilence (right[i]);
        const auto ld = static_cast<double> (l);
        const auto rd = static_cast<double> (r);

        largest[0] = std::max (largest[0], std::abs (l));
        largest[1] = std::max (largest[1], std::abs (r));
        sumSquares[0] += ld * ld;
        sumSquares[1] += rd * rd;
        sumProducts += ld * rd;
    }

    const auto count = static_cast<double> (n);
    const auto a = std::exp (-count / (averagingSeconds * sampleRate));
    const auto decayDb = static_cast<float> (count / sampleRate) * peakFallDbPerSecond;

    for (int c = 0; c < 2; ++c)
    {
        meanSquare[c] = a * meanSquare[c] + (1.0 - a) * (sumSquares[c] / count);
        rms[c] = meanSquare[c] > rmsFloor ? static_cast<float> (10.0 * std::log10 (meanSquare[c])) : minusInfinity;

        const auto chunkPeak = largest[c] > 0.0f ? 20.0f * std::log10 (largest[c]) : minusInfinity;
        const auto fallen = std::isfinite (peak[c]) ? peak[c] - decayDb : minusInfinity;
        peak[c] = std::max (fallen, chunkPeak);
    }

    meanProduct = a * meanProduct + (1.0 - a) * (sumProducts / count);

    correlationValid = meanSquare[0] > correlationFloor && meanSquare[1] > correlationFloor;
    correlation = correlationValid
                      ? static_cast<float> (std::clamp (meanProduct / std::sqrt (meanSquare[0] * meanSquare[1]), -1.0, 1.0))
                      : 0.0f;
}

} // namespace vt
