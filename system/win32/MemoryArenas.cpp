#include "system/MemoryArenas.h"

namespace sys {

// The Windows heap gives large freed blocks back by itself and has no per-thread arenas to cap.
void LimitHeapArenas() {}

}  // namespace sys
