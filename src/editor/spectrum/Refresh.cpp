#include "editor/spectrum/Refresh.h"

#include "analysis/Spectrum.h"
#include "core/View.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vt
{

int spectrumPointCount (int graphWidth) noexcept
{
    return std::max (64, graphWidth / 2);
}

int spectrumPointCount (int graphWidth, float deviceScale) noexcept
{
    if (! (deviceScale > 1.0f) || ! std::isfinite (deviceScale))
        return spectrumPointCount (graphWidth);

    // Truncated like the logical width, so a scale that maps to whole pixels changes nothing else.
    const auto devicePixels = (int) std::min (1.0e6f, (float) std::max (graphWidth, 0) * deviceScale + 1.0e-3f);
    return std::min (maxSpectrumPoints, std::max (spectrumPointCount (graphWidth), devicePixels / 2));
}

double limitTickSeconds (double seconds) noexcept
{
    if (seconds < 0.001)
        return 0.001;

    return seconds > 0.5 ? 0.5 : seconds;
}

void appendToRings (Spectrum& spectrum, const float* left, const float* right, int n) noexcept
{
    if (n <= 0)
        return;

    // Only the newest ringSize pairs can survive; the older ones would be overwritten anyway.
    const int kept = std::min (n, Spectrum::ringSize);
    const int skipped = n - kept;
    const int start = (spectrum.writeIndex + skipped) & Spectrum::ringMask;
    const int first = std::min (kept, Spectrum::ringSize - start);

    const auto copy = [&] (int ringPos, int srcPos, int count)
    {
        std::memcpy (spectrum.ringL.data() + ringPos, left + srcPos, sizeof (float) * (size_t) count);
        std::memcpy (spectrum.ringR.data() + ringPos, right + srcPos, sizeof (float) * (size_t) count);
    };

    copy (start, skipped, first);

    if (kept > first)
        copy (0, skipped + first, kept - first);

    spectrum.writeIndex = (spectrum.writeIndex + n) & Spectrum::ringMask;
    spectrum.filled = std::min<std::int64_t> (spectrum.filled + n, Spectrum::ringSize);
    spectrum.contiguous = std::min<std::int64_t> (spectrum.contiguous + n, Spectrum::ringSize);
}

void restartSpectrum (Spectrum& spectrum) noexcept
{
    for (auto& curve : spectrum.curves)
        std::fill (curve.averages.begin(), curve.averages.end(), -1.0f);

    clearSpectrumPeaks (spectrum);
}

void clearSpectrumPeaks (Spectrum& spectrum) noexcept
{
    for (auto& curve : spectrum.curves)
        std::fill (curve.peaks.begin(), curve.peaks.end(), Spectrum::floorDb);
}

void restartRings (Spectrum& spectrum) noexcept
{
    std::fill (spectrum.ringL.begin(), spectrum.ringL.end(), 0.0f);
    std::fill (spectrum.ringR.begin(), spectrum.ringR.end(), 0.0f);
    spectrum.writeIndex = 0;
    spectrum.filled = 0;
    markSplice (spectrum);
    restartSpectrum (spectrum);
}

void markSplice (Spectrum& spectrum) noexcept
{
    spectrum.contiguous = 0;
}

bool startAveragesAfterSplice (Spectrum& spectrum, std::int64_t contiguousBefore) noexcept
{
    if (spectrum.order <= 0)
        return false;

    const auto frame = std::int64_t { 1 } << spectrum.order;

    if (contiguousBefore >= frame || spectrum.contiguous < frame)
        return false;

    for (auto& curve : spectrum.curves)
        std::fill (curve.averages.begin(), curve.averages.end(), -1.0f);

    return true;
}

} // namespace vt
