#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace vt
{

/** The momentary and short-term loudness of every 100 ms hop for the last 60 minutes, written
    by the loudness meter on the audio thread and read by the editor on the message thread.

    Sharing: the single writer stores an entry's two values (relaxed atomics), then publishes
    the new total with a release store. A reader takes the total with an acquire load, copies
    the entries it wants, and loads the total again: entries the writer may have overwritten
    meanwhile (those more than a capacity behind the new total) are dropped from the copy.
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
    std::uint64_t total() const noexcept { return written.load (std::memory_order_acquire); }

    /** Copies the newest entries, oldest first, up to maxCount of them, and returns how many
        were copied; entries overwritten during the copy are left out at the old end.
        [any thread, one reader at a time or each with its own arrays] */
    int readNewest (float* momentary, float* shortTerm, int maxCount) const noexcept;

private:
    std::array<std::atomic<float>, capacity> momentaryValues {};
    std::array<std::atomic<float>, capacity> shortTermValues {};
    std::atomic<std::uint64_t> written { 0 };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the history must not lock on the audio thread");
};

} // namespace vt
