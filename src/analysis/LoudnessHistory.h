#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vt
{

/** The momentary and short-term loudness of every 100 ms hop for the last 60 minutes, written
    by the loudness meter on the audio thread and read by the editor on the message thread.

    Sharing: the single writer announces an entry (started, then a release fence), stores its
    two values (relaxed atomics), then publishes it with a release store of written. A reader
    takes written with an acquire load, copies the entries it wants, and after an acquire fence
    reads started: an entry whose slot the writer may have begun to overwrite meanwhile (one a
    capacity or more behind started) is dropped from the copy, and so is one from before a
    clear. Counters only grow, so a clear during a read cannot be mistaken for older entries.
    Neither side waits, locks or allocates. */
class LoudnessHistory
{
public:
    static constexpr int capacity = 60 * 60 * 10;  // one entry per 100 ms hop

    /** Appends one hop's values. [audio thread] */
    void push (float momentary, float shortTerm) noexcept;

    /** Forgets every entry. [audio thread, or any thread while the writer is stopped] */
    void clear() noexcept;

    /** Entries written since the last clear (not capped by the capacity). [any thread] */
    std::uint64_t total() const noexcept
    {
        const auto base = cleared.load (std::memory_order_acquire);   // never above written
        return written.load (std::memory_order_acquire) - base;
    }

    /** Copies the newest entries, oldest first, up to maxCount of them, and returns how many
        were copied; entries overwritten during the copy are left out at the old end.
        [any thread, one reader at a time or each with its own arrays] */
    int readNewest (float* momentary, float* shortTerm, int maxCount) const noexcept;

private:
    std::array<std::atomic<float>, capacity> momentaryValues {};
    std::array<std::atomic<float>, capacity> shortTermValues {};
    std::atomic<std::uint64_t> started { 0 };   // entries whose writing has begun
    std::atomic<std::uint64_t> written { 0 };   // entries whose writing has finished
    std::atomic<std::uint64_t> cleared { 0 };   // the value of written at the last clear

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the history must not lock on the audio thread");
};

} // namespace vt
