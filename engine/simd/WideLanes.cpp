#include "engine/simd/WideLanes.h"

#include <atomic>

namespace
{
std::atomic<bool> allowed { true };
std::atomic<bool> avx512Allowed { true };

enum class Set { avx, avx2, avx512 };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool processorHas (Set set)
{
    static const bool hasAvx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
    static const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    static const bool hasAvx512 = []
    {
        __builtin_cpu_init();
        return hasAvx2 && __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_is ("amd") != 0;
    }();
    return set == Set::avx ? hasAvx : (set == Set::avx2 ? hasAvx2 : hasAvx512);
}
#else
bool processorHas (Set)
{
    return false;
}
#endif
} // namespace

bool WideLanes::avx()
{
    return processorHas (Set::avx) && allowed.load (std::memory_order_relaxed);
}

bool WideLanes::avx2()
{
    return processorHas (Set::avx2) && allowed.load (std::memory_order_relaxed);
}

bool WideLanes::avx512()
{
    return processorHas (Set::avx512) && allowed.load (std::memory_order_relaxed) && avx512Allowed.load (std::memory_order_relaxed);
}

void WideLanes::setAllowed (bool shouldBeAllowed)
{
    allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}

void WideLanes::setAvx512Allowed (bool shouldBeAllowed)
{
    avx512Allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}
