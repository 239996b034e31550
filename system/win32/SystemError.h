// The system's words for a Windows error code, as messages name a failure.
#pragma once

#include <string>

#include "system/win32/WinApi.h"

namespace sys::win32 {

/// "Access is denied (error 5)"; "error N" when the system has no text for it.
std::string SystemErrorText(DWORD error);

/// The C library's number for a system error, so LastFailure words it as for the other calls.
int ErrnoOf(DWORD error);

}  // namespace sys::win32
