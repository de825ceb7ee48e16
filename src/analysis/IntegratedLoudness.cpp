#include "analysis/IntegratedLoudness.h"

#include "analysis/Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{

namespace
{
    struct BinTotals
    {
        std::uint64_t count = 0;
        double energy = 0.0;
    };

    // Reads each bin once, so that the count and the energy of one pass belong together as far
    // as a concurrent writer allows (a count may lead its energy by one paint).
    template <typename Bins>
    BinTotals sumBins (const Bins& bins, int firstBin) noexcept
    {
        BinTotals totals;

        for (int k = firstBin; k < Loudness::binCount; ++k)
        {
            totals.count += bins.count (k);
            totals.energy += bins.energy (k);
        }

        return totals;
    }

    template <typename Bins>
    float gate (const Bins& bins) noexcept
    {
        constexpr auto none = -std::numeric_limits<float>::infinity();
        constexpr double offsetDb = -0.691;
        constexpr double relativeGateLu = -10.0;

        const auto all = sumBins (bins, 0);

        if (all.count == 0)
            return none;

        const auto meanEnergy = all.energy / static_cast<double> (all.count);
        double firstBin = 0.0;

        if (meanEnergy > 0.0)
        {
            const auto relativeGateLufs = 10.0 * std::log10 (meanEnergy) + offsetDb + relativeGateLu;
            // The tolerance keeps the bin whose lower edge lies exactly on the gate.
            firstBin = std::ceil ((relativeGateLufs + 70.0) * 10.0 - 1e-9);
        }

        // A gate above the top bin still keeps that bin: it holds every block from +9.9 LUFS up,
        // each with its own energy, so a programme louder than that reads its own level.
        const auto gated = sumBins (bins, static_cast<int> (std::clamp (firstBin, 0.0, Loudness::binCount - 1.0)));

        if (gated.count == 0)
            return none;

        const auto gatedEnergy = gated.energy / static_cast<double> (gated.count);
        return gatedEnergy > 0.0 ? static_cast<float> (10.0 * std::log10 (gatedEnergy) + offsetDb) : none;
    }

    struct MeterBins
    {
        const Loudness& meter;
        std::uint64_t count (int k) const noexcept { return meter.histCount[k].load (std::memory_order_relaxed); }
        double energy (int k) const noexcept { return meter.histEnergy[k].load (std::memory_order_relaxed); }
    };

    struct PlainBins
    {
        const std::uint64_t* counts;
        const double* energies;
        std::uint64_t count (int k) const noexcept { return counts[k]; }
        double energy (int k) const noexcept { return energies[k]; }
    };
}

float integratedLoudness (const Loudness& loudness) noexcept
{
    return gate (MeterBins { loudness });
}

float integratedLoudness (const std::uint64_t* counts, const double* energies) noexcept
{
    return gate (PlainBins { counts, energies });
}

} // namespace vt
