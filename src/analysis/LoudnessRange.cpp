#include "analysis/LoudnessRange.h"

#include "analysis/Loudness.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace vt
{

namespace
{
    template <typename Count>
    float rangeOf (const Count& countOf) noexcept
    {
        constexpr double offsetDb = -0.691;
        constexpr double relativeGateLu = -20.0;
        constexpr double lowPercentile = 0.10, highPercentile = 0.95;

        // One snapshot of the counts, so that every step below works on the same values.
        std::array<std::uint64_t, Loudness::rangeBinCount> counts;
        std::uint64_t total = 0;
        double power = 0.0;

        const auto centre = [] (int k) { return -70.0 + (k + 0.5) / Loudness::rangeBinsPerLu; };

        for (int k = 0; k < Loudness::rangeBinCount; ++k)
        {
            counts[(size_t) k] = countOf (k);
            total += counts[(size_t) k];
            power += (double) counts[(size_t) k] * std::pow (10.0, (centre (k) - offsetDb) / 10.0);
        }

        if (total == 0)
            return 0.0f;

        const auto gate = 10.0 * std::log10 (power / (double) total) + offsetDb + relativeGateLu;

        int first = 0;
        while (first < Loudness::rangeBinCount && centre (first) < gate)
            ++first;

        std::uint64_t gated = 0;
        for (int k = first; k < Loudness::rangeBinCount; ++k)
            gated += counts[(size_t) k];

        if (gated == 0)
            return 0.0f;

        // The value of rank p * (n - 1) in the sorted gated values, read as its bin's centre.
        const auto percentile = [&] (double p)
        {
            const auto rank = (std::uint64_t) std::llround (p * (double) (gated - 1));
            std::uint64_t seen = 0;

            for (int k = first; k < Loudness::rangeBinCount; ++k)
            {
                seen += counts[(size_t) k];

                if (seen > rank)
                    return centre (k);
            }

            return centre (Loudness::rangeBinCount - 1);
        };

        return (float) (percentile (highPercentile) - percentile (lowPercentile));
    }
}

float loudnessRange (const Loudness& loudness) noexcept
{
    return rangeOf ([&] (int k) -> std::uint64_t { return loudness.rangeCount[k].load (std::memory_order_relaxed); });
}

float loudnessRange (const std::uint64_t* counts) noexcept
{
    return rangeOf ([&] (int k) { return counts[k]; });
}

} // namespace vt
