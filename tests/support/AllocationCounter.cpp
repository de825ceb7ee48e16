#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Replacements for the global allocation functions of the test binary. Each thread counts its
// own allocations, so a test can watch one thread (the "audio thread") while others allocate.

namespace
{
    thread_local std::size_t allocations = 0;

    [[maybe_unused]] void* allocate (std::size_t size)
    {
        ++allocations;

        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    [[maybe_unused]] void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        ++allocations;
        const auto align = static_cast<std::size_t> (alignment);
        const auto rounded = (size + align - 1) / align * align;

        if (auto* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
            return p;

        throw std::bad_alloc();
    }
}

// ThreadSanitizer's runtime defines the global allocation functions itself, so its build keeps
// them and counts nothing here: the allocation checks run in the other builds.
#if ! VANTREL_RUNTIME_OWNS_ALLOCATION
void* operator new (std::size_t size)                                   { return allocate (size); }
void* operator new[] (std::size_t size)                                 { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept   { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new (std::size_t size, std::align_val_t a)               { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a)             { return allocateAligned (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { try { return allocateAligned (size, a); } catch (...) { return nullptr; } }

void operator delete (void* p) noexcept                                  { std::free (p); }
void operator delete[] (void* p) noexcept                                { std::free (p); }
void operator delete (void* p, std::size_t) noexcept                     { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept                   { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept           { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept         { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept              { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept   { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
#endif

namespace vt::test
{
    ScopedAllocationCount::ScopedAllocationCount() noexcept : start (allocations) {}
    ScopedAllocationCount::~ScopedAllocationCount() = default;
    std::size_t ScopedAllocationCount::count() const noexcept { return allocations - start; }
}
