// The libFuzzer entry points of one target, chosen when the executable is built.
#include "FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

#ifndef MORVEL_FUZZ_TARGET
#error "MORVEL_FUZZ_TARGET names the target"
#endif

namespace
{
const morvel::fuzz::Target* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    morvel::fuzz::initialiseProcess();
    target = morvel::fuzz::findTarget (MORVEL_FUZZ_TARGET);
    if (target == nullptr)
    {
        std::fprintf (stderr, "unknown fuzz target %s\n", MORVEL_FUZZ_TARGET);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const unsigned char* data, std::size_t size)
{
    const auto problem = target->run (data, size);
    if (! problem.empty())
    {
        // An abort is a crash to libFuzzer: it keeps the input as an artefact.
        std::fprintf (stderr, "fuzz target %s: %s\n", target->name, problem.c_str());
        std::abort();
    }
    return 0;
}
