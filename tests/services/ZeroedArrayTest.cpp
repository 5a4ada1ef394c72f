#include "services/ZeroedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <unistd.h>
#include <sys/mman.h>

namespace
{
// Resident pages of the array's memory, as the system reports them.
template <typename T>
size_t residentPages (const ZeroedArray<T>& array)
{
    const auto page = (size_t) sysconf (_SC_PAGESIZE);
    const auto start = reinterpret_cast<std::uintptr_t> (array.data()) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t> (array.data() + array.size());
    std::vector<unsigned char> flags ((end - start + page - 1) / page);
    if (mincore (reinterpret_cast<void*> (start), end - start, flags.data()) != 0)
        return (size_t) -1;
    return (size_t) std::count_if (flags.begin(), flags.end(), [] (unsigned char f) { return (f & 1) != 0; });
}
} // namespace

TEST (ZeroedArray, StartsAsZerosAtEverySizeAndKeepsWhatIsWritten)
{
    for (const size_t count : { (size_t) 0, (size_t) 1, (size_t) 1000, (size_t) 1 << 20 })
    {
        ZeroedArray<float> array (count);
        ASSERT_EQ (array.size(), count);
        EXPECT_TRUE (std::all_of (array.begin(), array.end(), [] (float v) { return v == 0.0f; })) << count;
        if (count == 0)
            continue;
        array[count - 1] = 3.0f;
        ZeroedArray<float> moved;
        moved = std::move (array);
        EXPECT_EQ (moved[count - 1], 3.0f);
        EXPECT_EQ (moved.size(), count);
    }
}

TEST (ZeroedArray, LargeArrayIsResidentOnlyWhereWritten)
{
    // Even after the process freed a large block (which makes the heap serve later ones from
    // memory it clears by writing), a new large array leaves its pages alone.
    {
        ZeroedArray<float> earlier (1 << 22);
        std::fill (earlier.begin(), earlier.end(), 1.0f);
    }
    ZeroedArray<float> array (1 << 20); // 4 MB
    EXPECT_EQ (residentPages (array), 0u);
    array[0] = 1.0f;
    array[array.size() - 1] = 1.0f;
    EXPECT_LE (residentPages (array), 2u);
}

TEST (ZeroedArray, RefusesACountNoMemoryCanHold)
{
    EXPECT_THROW (ZeroedArray<double> ((size_t) -1 / 4), std::bad_alloc);
}
