// How many arenas the C runtime's heap keeps. glibc gives threads that allocate at once arenas
// of their own (up to eight per core) and keeps freed blocks in each: after a run of worker
// threads converting large textures the process held several times what the memory budget
// allows, none of it in use.
#pragma once

namespace sys {

/// Caps the heap at two arenas, unless the environment sets the heap's own tunables
/// (GLIBC_TUNABLES, MALLOC_ARENA_MAX), which then hold. Called once at start-up, before any
/// thread; does nothing where the runtime has no arenas to cap.
void LimitHeapArenas();

}  // namespace sys
