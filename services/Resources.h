// Data files compiled into the library (step tables, default state, ...), found by name.
// Read-only; any thread.
#pragma once

// The bytes of the resource with that name (file name with "." replaced by "_"), with
// byteCount set to its size; null and 0 for a null, empty or unknown name.
const char* getNamedResource (const char* name, int& byteCount);

// The 32-bit name hash the lookup compares (h = h * 31 + signed byte).
unsigned int hashResourceName (const char* name);
