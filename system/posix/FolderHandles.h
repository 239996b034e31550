// The folder handles of the calling thread, for the POSIX file functions (see
// system/FolderHandles.h).
#pragma once

#include <string_view>

namespace sys::posix {

/// A descriptor (O_PATH) on `folder` (its text as given, ending in "/"), kept for the calling
/// thread with the one asked for before; -1 outside a FolderHandleScope, or when the folder
/// could not be opened (kept as well). Valid until the thread asks for two other folders or
/// its last scope ends. Answers through it are hints: a caller that gets a failure asks again
/// by the whole path, so a folder removed or made meanwhile is no error.
int FolderHandle(std::string_view folder);

}  // namespace sys::posix
