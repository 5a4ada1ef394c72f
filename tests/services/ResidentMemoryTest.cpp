#include "services/ResidentMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const size_t pageSize = (size_t) sysconf (_SC_PAGESIZE);
constexpr size_t pages = 64;

long minorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Faults taken by writing one byte into each of the first count pages.
long faultsWriting (char* memory, size_t count)
{
    const long before = minorFaults();
    for (size_t p = 0; p < count; ++p)
        memory[p * pageSize + 1] = (char) p;
    return minorFaults() - before;
}

// A sanitizer's shadow memory takes faults of its own at a first write anywhere, so fault
// counts say nothing there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool faultsAreCountable = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool faultsAreCountable = false;
#else
constexpr bool faultsAreCountable = true;
#endif
#else
constexpr bool faultsAreCountable = true;
#endif

struct Mapping
{
    Mapping() : memory (static_cast<char*> (mmap (nullptr, pages * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~Mapping() { munmap (memory, pages * pageSize); }
    char* memory;
};
} // namespace

TEST (ResidentMemory, WritingAKeptRangeTakesNoFaultAndFindsItsContents)
{
    if (! faultsAreCountable)
        GTEST_SKIP() << "page faults are the sanitizer's own";
    Mapping fresh, control;
    ASSERT_NE (fresh.memory, MAP_FAILED);
    ASSERT_NE (control.memory, MAP_FAILED);
    std::memcpy (fresh.memory + 5 * pageSize, "kept", 5);

    // From the middle of a page: the range's first page counts too.
    ASSERT_TRUE (realtime::keepResident (fresh.memory + 100, 32 * pageSize - 100));
    EXPECT_STREQ (fresh.memory + 5 * pageSize, "kept");
    EXPECT_EQ (fresh.memory[20 * pageSize], 0);
    EXPECT_EQ (faultsWriting (fresh.memory, 32), 0);
    // Pages outside the range, and a range never kept, still fault.
    EXPECT_GT (faultsWriting (fresh.memory + 32 * pageSize, 8), 0);
    EXPECT_GT (faultsWriting (control.memory, 8), 0);
}

TEST (ResidentMemory, AForkedChildsWriteProtectionIsUndone)
{
    if (! faultsAreCountable)
        GTEST_SKIP() << "page faults are the sanitizer's own";
    Mapping mapping;
    ASSERT_NE (mapping.memory, MAP_FAILED);
    faultsWriting (mapping.memory, pages);

    const auto forkAndWait = []
    {
        const pid_t child = fork();
        if (child == 0)
            _exit (0);
        ASSERT_GT (child, 0);
        waitpid (child, nullptr, 0);
    };
    forkAndWait();
    ASSERT_TRUE (realtime::keepResident (mapping.memory, pages * pageSize));
    // On a loaded machine the kernel now and then leaves a page or two of a range populated
    // for writing after a fork still write-protected (seen: 1 of 64 in a quarter of 1,000
    // tries at a load of 20, 2 in 2 of them; never on a range that was not shared). Without
    // it every page faults.
    EXPECT_LE (faultsWriting (mapping.memory, pages), 4);
    EXPECT_EQ (mapping.memory[(pages - 1) * pageSize + 1], (char) (pages - 1));

    // Without it, the first write to each page after a fork faults.
    forkAndWait();
    EXPECT_GT (faultsWriting (mapping.memory, pages), 0);
}

TEST (ResidentMemory, NothingToKeepIsKept)
{
    EXPECT_TRUE (realtime::keepResident (nullptr, 100));
    int value = 3;
    EXPECT_TRUE (realtime::keepResident (&value, 0));
    EXPECT_EQ (value, 3);
}
