#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace vt
{

/** Hands stereo sample pairs from the audio thread to the editor: one writer, one reader,
    lock-free.

    JUCE's AbstractFifo manages the positions; the two buffers are always written and read at
    the same indices, so index k of both holds one sample pair. At most capacity - 1 pairs wait.

    Emptying the FIFO when the host re-prepares the processor cannot use AbstractFifo::reset:
    that rewrites both positions, and a host may call prepareToPlay on its own thread while the
    editor's timer is in the middle of a read. Instead, clear() marks everything written so far
    as stale, and the reader skips the stale pairs at its next read, so each position is only
    ever moved by its own side. The writer is idle during prepareToPlay, so the count of written
    pairs that clear() takes as the mark cannot move under it; the reader never waits. */
struct StereoFifo
{
    static constexpr int capacity = 65536;

    juce::AbstractFifo abstractFifo { capacity };
    std::vector<float> left = std::vector<float> (capacity, 0.0f);
    std::vector<float> right = std::vector<float> (capacity, 0.0f);

    /** Stores the oldest pairs of the block that fit and drops the rest; returns how many
        were stored. [audio thread] */
    int write (const float* leftIn, const float* rightIn, int numPairs) noexcept;

    /** Moves up to maxPairs of the oldest waiting pairs into the destinations, oldest first;
        returns how many. Pairs written before the last clear() are skipped. [reader thread] */
    int read (float* leftOut, float* rightOut, int maxPairs) noexcept;

    /** Drops every pair waiting now, unread; returns how many. A new reader calls it so that it
        starts from audio that arrives after it, not from whatever piled up before. [reader thread] */
    int discardWaiting() noexcept;

    /** Makes every pair written so far stale, as if the FIFO had been emptied.
        [the thread that calls prepareToPlay, while no audio block is being processed] */
    void clear() noexcept;

    /** Pairs ready for the reader, stale ones included. [any thread] */
    int numReady() const noexcept   { return abstractFifo.getNumReady(); }

private:
    void skipStale() noexcept;

    std::atomic<std::uint64_t> pairsWritten { 0 };  // written by the writer, read by clear()
    std::atomic<std::uint64_t> staleBefore { 0 };   // written by clear(), read by the reader
    std::uint64_t pairsRead = 0;                    // reader only
};

} // namespace vt
