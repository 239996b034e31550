#include "base/ContentHash.h"

// Compiled into this file alone, so no build needs the library itself (the Windows cross build
// has none), only its header.
#define XXH_INLINE_ALL
#include "xxhash.h"

uint64_t HashBytes(const void* data, size_t size) { return XXH3_64bits(data, size); }
