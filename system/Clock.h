// The clock runs are timed with.
#pragma once

#include <cstdint>

namespace sys {

/// Milliseconds from a steady clock, 32 bits.
uint32_t TickCount();

}  // namespace sys
