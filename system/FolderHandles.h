// Looking files up by their names in folders kept open. A loop that takes the files of a folder
// one after another opens a scope: while it lives, each look at a file goes through a handle on
// its folder (the calling thread keeps its last two), so the kernel walks one name instead of
// every folder of the path. Elsewhere every look goes by the whole path, as a handle opened for
// a file or two would cost more calls than it spares.
#pragma once

namespace sys {

/// While one lives on a thread, that thread's looks at files use folder handles (POSIX; a
/// no-op elsewhere). The last one to end closes the handles.
class FolderHandleScope {
 public:
  FolderHandleScope();
  ~FolderHandleScope();
  FolderHandleScope(const FolderHandleScope&) = delete;
  FolderHandleScope& operator=(const FolderHandleScope&) = delete;
};

}  // namespace sys
