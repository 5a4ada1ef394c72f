#include "services/ResidentMemory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace realtime
{
namespace
{
// A virtual machine's host may back a populated page only when it is first read or written:
// one access per page here, so that the audio thread's first write does not pay that (several
// microseconds a page on the machines measured). The first byte of the range on each of its
// pages, read only: the audio thread may be writing it meanwhile, and its value does not
// matter (so the race checker is told to look away).
#if defined(__linux__)
__attribute__ ((noinline, no_sanitize ("thread"))) void readEveryPage (std::uintptr_t start, std::uintptr_t end, std::uintptr_t pageSize)
{
    for (auto address = start; address < end; address = (address / pageSize + 1) * pageSize)
        (void) *reinterpret_cast<const volatile unsigned char*> (address);
}
#endif
} // namespace

bool keepResident (const void* start, size_t bytes)
{
#if defined(__linux__)
    if (start == nullptr || bytes == 0)
        return true;
    static const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (std::uintptr_t) start & ~(pageSize - 1);
    const auto end = (std::uintptr_t) start + bytes;
    auto* const base = reinterpret_cast<void*> (first);
    const size_t length = (size_t) (end - first);
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
    // Populating for writing allocates the pages and breaks copy-on-write sharing without
    // writing them; older kernels get the same from locking the range for a moment.
    if (madvise (base, length, MADV_POPULATE_WRITE) == 0)
    {
        readEveryPage ((std::uintptr_t) start, end, pageSize);
        return true;
    }
    if (mlock (base, length) != 0)
        return false;
    munlock (base, length);
    return true;
#else
    (void) start;
    (void) bytes;
    return true;
#endif
}
} // namespace realtime
