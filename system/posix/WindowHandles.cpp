// POSIX has no windows to hand to a graphics device.
#include "system/WindowHandles.h"

namespace sys {

void* GetConsoleWindowHandle() { return nullptr; }

void* GetEmptyWindowHandle() { return nullptr; }

}  // namespace sys
