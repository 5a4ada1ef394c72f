// A fixed-size array that starts as zeros and costs nothing until it is written: large
// arrays are fresh pages mapped from the system, which become resident only where they are
// written, so a new instance's delay lines, render rows and scratch space do not fault their
// pages in while it loads (calloc does not promise that: once the process has freed a large
// block, it serves later ones from reused heap memory that it clears by writing). Owned by
// one object; any thread may read and write what it owns.
#pragma once

#include "services/ResidentMemory.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define MORVEL_ZEROED_PAGES 1
#endif

namespace zeroedmemory
{
// Below this many bytes the heap's cleared memory is used: a mapping costs a page at least.
constexpr size_t pageMappedBytes = 8 * 1024;

inline void* allocate (size_t bytes)
{
#if MORVEL_ZEROED_PAGES
    if (bytes >= pageMappedBytes)
    {
        void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
#endif
    return std::calloc (bytes, 1);
}

inline void release (void* p, size_t bytes) noexcept
{
    if (p == nullptr)
        return;
#if MORVEL_ZEROED_PAGES
    if (bytes >= pageMappedBytes)
    {
        munmap (p, bytes);
        return;
    }
#endif
    (void) bytes;
    std::free (p);
}
} // namespace zeroedmemory

template <typename T>
class ZeroedArray
{
    static_assert (std::is_trivially_copyable_v<T>, "all-zero bytes must be a valid value");

public:
    ZeroedArray() = default;
    explicit ZeroedArray (size_t count)
    {
        if (count == 0)
            return;
        if (count > (size_t) -1 / sizeof (T))
            throw std::bad_alloc();
        items = { static_cast<T*> (zeroedmemory::allocate (count * sizeof (T))), Free { count * sizeof (T) } };
        if (items == nullptr)
            throw std::bad_alloc();
        length = count;
    }

    T* data() noexcept { return items.get(); }
    const T* data() const noexcept { return items.get(); }
    size_t size() const noexcept { return length; }
    T& operator[] (size_t i) noexcept { return items[i]; }
    const T& operator[] (size_t i) const noexcept { return items[i]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + length; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + length; }
    // For an array the audio thread writes: see realtime::keepResident.
    void keepResident() const { realtime::keepResident (data(), length * sizeof (T)); }
    // The same for items [from, from + count) only.
    void keepResident (size_t from, size_t count) const
    {
        if (from < length)
            realtime::keepResident (data() + from, std::min (count, length - from) * sizeof (T));
    }

private:
    struct Free
    {
        size_t bytes = 0;
        void operator() (T* p) const noexcept { zeroedmemory::release (p, bytes); }
    };
    std::unique_ptr<T[], Free> items;
    size_t length = 0;
};
