// The write loop every POSIX writer of the layer shares. Safe in a signal handler: it calls
// write alone.
#pragma once

#include <cstddef>

namespace sys::posix {

/// Writes all `size` bytes to `fd`, retrying after interruptions; false on any error.
bool WriteAll(int fd, const char* data, size_t size);

}  // namespace sys::posix
