#pragma once

#include <cstddef>

namespace vt::test
{

/** Counts the heap allocations made by the current thread while it is alive. The test binary
    replaces the global allocation functions, so every new, new[] and aligned new is seen
    (except in the ThreadSanitizer build, whose runtime owns them: there it counts nothing). */
class ScopedAllocationCount
{
public:
    ScopedAllocationCount() noexcept;
    ~ScopedAllocationCount();

    /** Allocations made on this thread since construction. */
    std::size_t count() const noexcept;

    ScopedAllocationCount (const ScopedAllocationCount&) = delete;
    ScopedAllocationCount& operator= (const ScopedAllocationCount&) = delete;

private:
    std::size_t start;
};

} // namespace vt::test
