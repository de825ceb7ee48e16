#include "analysis/LoudnessHistory.h"

#include <algorithm>

namespace vt
{

void LoudnessHistory::push (float momentary, float shortTerm) noexcept
{
    const auto n = written.load (std::memory_order_relaxed);
    const auto slot = (size_t) (n % capacity);
    momentaryValues[slot].store (momentary, std::memory_order_relaxed);
    shortTermValues[slot].store (shortTerm, std::memory_order_relaxed);
    written.store (n + 1, std::memory_order_release);
}

void LoudnessHistory::clear() noexcept
{
    written.store (0, std::memory_order_release);
}

int LoudnessHistory::readNewest (float* momentary, float* shortTerm, int maxCount) const noexcept
{
    const auto end = written.load (std::memory_order_acquire);
    const auto available = std::min<std::uint64_t> (end, (std::uint64_t) capacity);
    const auto count = (int) std::min<std::uint64_t> (available, (std::uint64_t) std::max (maxCount, 0));
    const auto first = end - (std::uint64_t) count;

    for (int i = 0; i < count; ++i)
    {
        const auto slot = (size_t) ((first + (std::uint64_t) i) % capacity);
        momentary[i] = momentaryValues[slot].load (std::memory_order_relaxed);
        shortTerm[i] = shortTermValues[slot].load (std::memory_order_relaxed);
    }

    // The writer may have lapped the oldest entries while they were copied (or cleared the
    // history and started again): keep only those that are certainly still the ones asked for.
    std::atomic_thread_fence (std::memory_order_acquire);
    const auto now = written.load (std::memory_order_relaxed);

    if (now < end)
        return 0;

    // Index j reuses the slot of index j - capacity, so the copied indices below
    // now - capacity are gone.
    const auto overwritten = now - end;
    const auto spare = (std::uint64_t) (capacity - count);
    const auto lost = (int) std::min<std::uint64_t> ((std::uint64_t) count, overwritten > spare ? overwritten - spare : 0);

    if (lost > 0)
    {
        std::move (momentary + lost, momentary + count, momentary);
        std::move (shortTerm + lost, shortTerm + count, shortTerm);
    }

    return count - lost;
}

} // namespace vt
