#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

// The process's threads as the kernel counts them, and polling for a condition, for tests of
// work done on threads of its own.

namespace vt::test
{

/** The process's threads, as the kernel lists them. One thread is started and joined first: a
    sanitizer's runtime starts a helper thread of its own with the process's second thread, and
    that one must not count as a thread a test's subject left behind. */
inline int threadCount()
{
    static const bool runtimeThreadsStarted = [] { std::thread ([] {}).join(); return true; }();
    (void) runtimeThreadsStarted;

    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++count;
    return count;
}

/** Polls until the condition holds; false when it did not within the time given (a hang, which
    the test then reports rather than waits out). */
template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds atMost = std::chrono::minutes (1))
{
    const auto giveUp = std::chrono::steady_clock::now() + atMost;
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

} // namespace vt::test
