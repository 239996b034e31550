// What a crash report says beside the signal and the thread's work (system/ThreadWork.h): the
// cause when one is known (an escaping exception's text). Kept where the crash handler reads it
// without the heap or a lock.
#pragma once

#include <cstddef>

namespace crash {

constexpr size_t kCauseSize = 512;
/// Keeps `text` (cut to kCauseSize - 1 bytes) as the cause the next report gives.
void NoteCause(const char* text);
/// The cause noted; empty when none.
const char* Cause();

}  // namespace crash
