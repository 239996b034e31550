// The application name crash reports are named after, kept where a crashing thread can read it
// without the heap.
#pragma once

#include <cstddef>

namespace crash {

constexpr size_t kNameSize = 128;

/// Written once before any thread exists, read by the crash handler.
extern char applicationName[kNameSize];

/// Keeps `name` (null: "Application"), cut to kNameSize - 1 characters.
void SetApplicationName(const char* name);

}  // namespace crash
