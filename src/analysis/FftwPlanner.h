#pragma once

#include <mutex>

namespace vt
{

/** The one lock around FFTW's planner, which is not thread-safe: every plan the product makes or
    destroys (the live spectrum's, the file analysis's) takes it, whichever thread makes it.
    Executing a plan needs no lock. [any thread but the audio thread] */
std::mutex& fftwPlannerLock() noexcept;

} // namespace vt
