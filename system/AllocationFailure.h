// How much memory the allocation asked for that ran out, so a file abandoned for lack of memory
// can say how much it needed. The program's operator new (replaced here) notes the size of each
// request it cannot meet on the calling thread before it throws std::bad_alloc; converter
// plug-ins that allocate with new use it too where the platform resolves their new to the
// program's (ELF).
#pragma once

#include <cstddef>

namespace sys {

/// The size of the calling thread's last request to operator new that failed, and forgets it;
/// 0 when none failed since the last call (a bad_alloc thrown by other means).
size_t TakeFailedAllocationSize();

}  // namespace sys
