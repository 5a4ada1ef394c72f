// Keeps memory that the audio thread writes resident and writable, so that its first write
// after a load, or after the host forked a process (which write-protects every page), takes
// no page fault: on a busy machine one fault can cost milliseconds. Any thread but the audio
// thread, while the audio thread uses the memory (its contents are left alone).
#pragma once

#include <cstddef>

namespace realtime
{
// Faults in the pages under [start, start + bytes) for writing and reads each once (a
// virtual machine's host may back a page only then); false where the system could not
// (nothing changes then).
bool keepResident (const void* start, size_t bytes);

template <typename T>
bool keepObjectResident (const T& object)
{
    return keepResident (&object, sizeof (T));
}
} // namespace realtime
