#include "system/MemoryArenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sys {

namespace {

#if defined(__GLIBC__)
// Two arenas: sixty 2048x2048 textures on 15 threads under a 100 MB budget peaked at 95 MB
// (667 MB with glibc's eight arenas per core), for about a fifth more time on that load as
// memory given back is faulted in again (bench/heap.sh); four or eight arenas measured the same
// time. Mapping every large block on its own instead (a fixed mmap threshold) held 52 MB but
// took a third longer.
constexpr int kArenas = 2;
#endif

}  // namespace

void LimitHeapArenas() {
#if defined(__GLIBC__)
  // The tunables name every heap setting: whoever gives them decides.
  if (std::getenv("GLIBC_TUNABLES") != nullptr || std::getenv("MALLOC_ARENA_MAX") != nullptr) {
    return;
  }
  mallopt(M_ARENA_MAX, kArenas);
#endif
}

}  // namespace sys
