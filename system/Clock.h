// The clock runs are timed with.
#pragma once

#include <cstdint>

namespace sys {

/// Milliseconds from a steady clock, 32 bits.
uint32_t TickCount();

/// Nanoseconds since 1970 by the system's clock, the one file times are set by.
int64_t WallClockNanoseconds();

}  // namespace sys
