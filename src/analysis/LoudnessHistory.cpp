#include "analysis/LoudnessHistory.h"

#include <algorithm>

namespace vt
{

void LoudnessHistory::push (float momentary, float shortTerm) noexcept
{
    const auto n = written.load (std::memory_order_relaxed);
    const auto slot = (size_t) (n % capacity);

    // Announced before the slot changes: a reader that sees either new value also sees this.
    started.store (n + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    momentaryValues[slot].store (momentary, std::memory_order_relaxed);
    shortTermValues[slot].store (shortTerm, std::memory_order_relaxed);
    written.store (n + 1, std::memory_order_release);
}

void LoudnessHistory::clear() noexcept
{
    cleared.store (written.load (std::memory_order_relaxed), std::memory_order_release);
}

int LoudnessHistory::readNewest (float* momentary, float* shortTerm, int maxCount) const noexcept
{
    const auto base = cleared.load (std::memory_order_acquire);
    const auto end = written.load (std::memory_order_acquire);
    const auto available = std::min<std::uint64_t> (end - base, (std::uint64_t) capacity);
    const auto count = (int) std::min<std::uint64_t> (available, (std::uint64_t) std::max (maxCount, 0));
    const auto first = end - (std::uint64_t) count;

    for (int i = 0; i < count; ++i)
    {
        const auto slot = (size_t) ((first + (std::uint64_t) i) % capacity);
        momentary[i] = momentaryValues[slot].load (std::memory_order_relaxed);
        shortTerm[i] = shortTermValues[slot].load (std::memory_order_relaxed);
    }

    // Entry j shares its slot with entry j + capacity. Once the writer has begun entry k, the
    // entries up to k - capacity may hold its values, so only those from started - capacity
    // on are certainly the ones asked for; a clear meanwhile drops those before it as well.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto begun = started.load (std::memory_order_relaxed);
    const auto lapped = begun > (std::uint64_t) capacity ? begun - (std::uint64_t) capacity : 0;
    const auto keepFrom = std::max (lapped, cleared.load (std::memory_order_relaxed));
    const auto lost = (int) std::min<std::uint64_t> ((std::uint64_t) count, keepFrom > first ? keepFrom - first : 0);

    if (lost > 0)
    {
        std::move (momentary + lost, momentary + count, momentary);
        std::move (shortTerm + lost, shortTerm + count, shortTerm);
    }

    return count - lost;
}

} // namespace vt
