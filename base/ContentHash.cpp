#include "base/ContentHash.h"

// Compiled into this file alone, so no build needs the library itself (the Windows cross build
// has none), only its header.
#define XXH_INLINE_ALL
#include "xxhash.h"

uint64_t HashBytes(const void* data, size_t size) { return XXH3_64bits(data, size); }

ContentHasher::ContentHasher() : state(XXH3_createState()) {
  XXH3_64bits_reset(static_cast<XXH3_state_t*>(state));
}

ContentHasher::~ContentHasher() { XXH3_freeState(static_cast<XXH3_state_t*>(state)); }

void ContentHasher::Add(const void* data, size_t size) {
  XXH3_64bits_update(static_cast<XXH3_state_t*>(state), data, size);
}

uint64_t ContentHasher::Finish() const {
  return XXH3_64bits_digest(static_cast<const XXH3_state_t*>(state));
}
