/*
 * Finds compiled-in resources by comparing 32-bit name hashes against each name in
 * MorvelBinaryData's list, then fetching the first entry whose hash matches through that list's
 * own lookup.
 */
#include "services/Resources.h"

#include "MorvelBinaryData.h"

#include <cstdint>

unsigned int hashResourceName (const char* name)
{
    std::uint32_t h = 0;
    for (const char* p = name; *p != 0; ++p)
        h = h * 31u + (std::uint32_t) (std::int32_t) (std::int8_t) *p;
    return h;
}

const char* getNamedResource (const char* name, int& byteCount)
{
    byteCount = 0;
    if (name == nullptr || *name == 0)
        return nullptr;

    const auto wanted = hashResourceName (name);
    for (int i = 0; i < MorvelBinaryData::namedResourceListSize; ++i)
    {
        const char* entryName = MorvelBinaryData::namedResourceList[i];
        if (hashResourceName (entryName) != wanted)
            continue;
        int size = 0;
        const char* data = MorvelBinaryData::getNamedResource (entryName, size);
        if (data == nullptr)
            return nullptr;
        byteCount = size;
        return data;
    }
    return nullptr;
}
