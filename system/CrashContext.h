// What a crash report says beside the signal: which converter and file the crashing thread was
// working for, and the cause when one is known (an escaping exception's text). Kept where the
// crash handler reads it without the heap or a lock.
#pragma once

#include <cstddef>

namespace crash {

/// The work of one thread. The texts are not copied: they must stay valid and unchanged while
/// the work is the thread's.
struct ThreadWork {
  const char* worker = nullptr;  // who works: a converter's name (NUL-terminated)
  const char* file = nullptr;    // the file, `fileLength` bytes (null: none)
  size_t fileLength = 0;
};

/// Makes `work` (null: none) the calling thread's; returns the one it replaces.
const ThreadWork* SetThreadWork(const ThreadWork* work);
/// The calling thread's work; null when none.
const ThreadWork* CurrentThreadWork();

constexpr size_t kCauseSize = 512;
/// Keeps `text` (cut to kCauseSize - 1 bytes) as the cause the next report gives.
void NoteCause(const char* text);
/// The cause noted; empty when none.
const char* Cause();

}  // namespace crash
