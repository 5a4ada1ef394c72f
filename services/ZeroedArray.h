// A fixed-size array that starts as zeros and costs nothing until it is written: its memory
// comes zeroed from the system (large blocks as fresh pages that are not touched here), so a
// new instance's delay lines, render rows and scratch space do not fault their pages in
// while it loads. Owned by one object; any thread may read and write what it owns.
#pragma once

#include "services/ResidentMemory.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

template <typename T>
class ZeroedArray
{
    static_assert (std::is_trivially_copyable_v<T>, "all-zero bytes must be a valid value");

public:
    ZeroedArray() = default;
    explicit ZeroedArray (size_t count) : items (static_cast<T*> (std::calloc (count, sizeof (T)))), length (count)
    {
        if (items == nullptr && count > 0)
            throw std::bad_alloc();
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

private:
    struct Free
    {
        void operator() (T* p) const noexcept { std::free (p); }
    };
    std::unique_ptr<T[], Free> items;
    size_t length = 0;
};
