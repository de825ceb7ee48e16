/*
 * Hands callers one shared mutex by reference.
 */
#include "analysis/FftwPlanner.h"

namespace vt
{

std::mutex& fftwPlannerLock() noexcept
{
    // Function-local, so it is ready even during static initialisation.
    static std::mutex lock;
    return lock;
}

} // namespace vt
