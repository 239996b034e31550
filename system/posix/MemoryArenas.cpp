#include "system/MemoryArenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sys {

namespace {

#if defined(__GLIBC__)
// Two arenas hold the blocks of fifteen threads without queuing on the heap's locks: a
// conversion's time goes to its large buffers, which two arenas reuse as well as 120 do. Sixty
// 2048x2048 textures on 15 threads under a 100 MB budget peaked at 96 MB (623 MB with glibc's
// eight arenas per core) in the same time; mapping every large block on its own instead (a fixed
// mmap threshold) held 52 MB but took a third longer, each buffer faulting in afresh.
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
