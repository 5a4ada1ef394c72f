#include "engine/simd/WideLanes.h"

#include <atomic>

namespace
{
std::atomic<bool> allowed { true };

bool processorHasAvx2()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
} // namespace

bool WideLanes::avx2()
{
    return processorHasAvx2() && allowed.load (std::memory_order_relaxed);
}

void WideLanes::setAllowed (bool shouldBeAllowed)
{
    allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}
