// Open handles on the folders this thread looked into last, so that a file in one of them is
// looked up by its name alone: the kernel then walks one name instead of every folder of the
// path, which is most of the cost of a stat in a deep tree.
#pragma once

#include <string_view>

namespace sys::posix {

/// A descriptor (O_PATH) on `folder` (its text as given, ending in "/"), kept for the calling
/// thread with the one asked for before; -1 when it could not be opened (kept as well). Valid
/// until the thread asks for two other folders. Answers through it are hints: a caller that
/// gets a failure asks again by the whole path, so a folder removed or made meanwhile is no
/// error.
int FolderHandle(std::string_view folder);

}  // namespace sys::posix
