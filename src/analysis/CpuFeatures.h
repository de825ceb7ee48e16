#pragma once

// Which vector instructions this processor runs, asked at run time, so that one binary can
// carry a build of a hot loop for wider vectors and pick it only where the processor has them.
// Only x86 processors have these; elsewhere every answer is false and the wide builds are left
// out (VT_X86_VECTORS is 0).

#if defined (__x86_64__) || defined (__i386__)
 #define VT_X86_VECTORS 1
#else
 #define VT_X86_VECTORS 0
#endif

namespace vt::cpu
{

enum class Feature { ssse3, avx2 };

/** True when this processor runs the feature's instructions. The initialisation makes the
    answer right even when asked before main(), from a static initialiser. [any thread] */
inline bool has (Feature feature) noexcept
{
   #if VT_X86_VECTORS
    __builtin_cpu_init();

    switch (feature)
    {
        case Feature::ssse3: return __builtin_cpu_supports ("ssse3") != 0;
        case Feature::avx2:  return __builtin_cpu_supports ("avx2") != 0;
    }

    return false;
   #else
    (void) feature;
    return false;
   #endif
}

} // namespace vt::cpu
