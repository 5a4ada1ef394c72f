/*
 * Decides whether the AVX, AVX2 and AVX-512F kernels may run by combining what the processor
 * reports with three test switches kept in relaxed atomics. The processor answers are worked out
 * once, on the first call, and then reused. The avx512 answer uses one of two processor rules,
 * chosen by a switch.
 */
#include "engine/simd/WideLanes.h"

#include <atomic>

namespace
{
// allowed gates all three answers, avx512Allowed gates only avx512(), and avx512Anywhere picks its
// processor rule; each flag is read on its own, so relaxed order is enough.
std::atomic<bool> allowed { true };
std::atomic<bool> avx512Allowed { true };
std::atomic<bool> avx512Anywhere { false };

// avx512: the processor executes AVX-512F (avx2 too); avx512FullSpeed: and it is AMD's.
enum class Set { avx, avx2, avx512, avx512FullSpeed };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Each static is initialised once, on first use, and the language makes that initialisation
// thread-safe.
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
    // __builtin_cpu_supports also asks whether the operating system saves the 512-bit state.
    static const bool hasAvx512 = []
    {
        __builtin_cpu_init();
        return hasAvx2 && __builtin_cpu_supports ("avx512f") != 0;
    }();
    static const bool isAmd = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_is ("amd") != 0;
    }();
    switch (set)
    {
        case Set::avx: return hasAvx;
        case Set::avx2: return hasAvx2;
        case Set::avx512: return hasAvx512;
        case Set::avx512FullSpeed: return hasAvx512 && isAmd;
    }
    return false;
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
    // For example, an Intel processor with AVX-512F answers false by default, and true once
    // setAvx512Anywhere (true) is called.
    const bool runs = avx512Anywhere.load (std::memory_order_relaxed) ? processorHas (Set::avx512) : processorHas (Set::avx512FullSpeed);
    return runs && allowed.load (std::memory_order_relaxed) && avx512Allowed.load (std::memory_order_relaxed);
}

void WideLanes::setAllowed (bool shouldBeAllowed)
{
    allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}

void WideLanes::setAvx512Allowed (bool shouldBeAllowed)
{
    avx512Allowed.store (shouldBeAllowed, std::memory_order_relaxed);
}

void WideLanes::setAvx512Anywhere (bool shouldRunAnywhere)
{
    avx512Anywhere.store (shouldRunAnywhere, std::memory_order_relaxed);
}
