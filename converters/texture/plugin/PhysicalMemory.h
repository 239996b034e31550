// The machine's memory, the one thing the converter asks the operating system itself (the
// plug-in is built against include/ alone and has no access to the host's system layer).
#pragma once

#include <cstdint>

/// Bytes of physical memory, 0 when the system does not say.
uint64_t PhysicalMemoryBytes();
