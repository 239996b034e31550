// POSIX has no windows to hand to a graphics device.
#include "WindowHandles.h"

namespace os {

void* GetConsoleWindowHandle() { return nullptr; }

void* GetEmptyWindowHandle() { return nullptr; }

}  // namespace os
