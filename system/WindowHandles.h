// Windows that converters hand to graphics devices. Where the platform has no such windows
// both are null, and converters must cope with that.
#pragma once

namespace sys {

/// The console window of the process, else the desktop window (null when neither exists).
void* GetConsoleWindowHandle();

/// A hidden 256 by 256 window, made on first use and returned again afterwards; a failed
/// creation is tried again on the next call. Safe to call from any thread.
void* GetEmptyWindowHandle();

}  // namespace sys
