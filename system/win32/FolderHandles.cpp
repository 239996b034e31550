// A directory search answers by name already; nothing is kept open.
#include "system/FolderHandles.h"

namespace sys {

FolderHandleScope::FolderHandleScope() = default;

FolderHandleScope::~FolderHandleScope() = default;

}  // namespace sys
