#include "core/StereoFifo.h"

#include <algorithm>
#include <cstring>

namespace vt
{

namespace
{
    void copyInto (std::vector<float>& dest, int destStart, const float* src, int numSamples) noexcept
    {
        if (numSamples > 0)
            std::memcpy (dest.data() + destStart, src, sizeof (float) * (size_t) numSamples);
    }

    void copyOutOf (float* dest, const std::vector<float>& src, int srcStart, int numSamples) noexcept
    {
        if (numSamples > 0)
            std::memcpy (dest, src.data() + srcStart, sizeof (float) * (size_t) numSamples);
    }
}

int StereoFifo::write (const float* leftIn, const float* rightIn, int numPairs) noexcept
{
    if (numPairs <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    abstractFifo.prepareToWrite (numPairs, start1, size1, start2, size2);

    copyInto (left, start1, leftIn, size1);
    copyInto (right, start1, rightIn, size1);
    copyInto (left, start2, leftIn + size1, size2);
    copyInto (right, start2, rightIn + size1, size2);

    const int stored = size1 + size2;
    abstractFifo.finishedWrite (stored);
    pairsWritten.store (pairsWritten.load (std::memory_order_relaxed) + (std::uint64_t) stored,
                        std::memory_order_release);
    return stored;
}

void StereoFifo::skipStale() noexcept
{
    const auto mark = staleBefore.load (std::memory_order_acquire);

    if (pairsRead >= mark)
        return;

    // Every stale pair was published before the mark was taken, so all of them are ready.
    const auto stale = (int) std::min<std::uint64_t> (mark - pairsRead, (std::uint64_t) abstractFifo.getNumReady());
    abstractFifo.finishedRead (stale);
    pairsRead += (std::uint64_t) stale;
}

int StereoFifo::read (float* leftOut, float* rightOut, int maxPairs) noexcept
{
    skipStale();

    if (maxPairs <= 0)
        return 0;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    abstractFifo.prepareToRead (maxPairs, start1, size1, start2, size2);

    copyOutOf (leftOut, left, start1, size1);
    copyOutOf (rightOut, right, start1, size1);
    copyOutOf (leftOut + size1, left, start2, size2);
    copyOutOf (rightOut + size1, right, start2, size2);

    const int taken = size1 + size2;
    abstractFifo.finishedRead (taken);
    pairsRead += (std::uint64_t) taken;
    return taken;
}

int StereoFifo::discardWaiting() noexcept
{
    skipStale();

    const int waiting = abstractFifo.getNumReady();
    abstractFifo.finishedRead (waiting);
    pairsRead += (std::uint64_t) waiting;
    return waiting;
}

void StereoFifo::clear() noexcept
{
    staleBefore.store (pairsWritten.load (std::memory_order_acquire), std::memory_order_release);
}

} // namespace vt
