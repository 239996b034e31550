#include "processing/Folders.h"

#include "base/PathText.h"

void CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& path) {
  if (path.empty() || disk.Kind(path) != FileKind::Missing) return;
  std::string withoutSeparator = path;
  if (IsPathSeparator(withoutSeparator.back())) withoutSeparator.pop_back();
  const std::string parent = GetFolder(withoutSeparator);
  // A parent equal to the path itself (a missing drive) would recurse for ever.
  if (parent != path) CreateDirectoryPath(disk, log, parent);
  if (!disk.MakeFolder(path) && disk.Kind(path) != FileKind::Folder) {
    log.Log("Creating directory failed: %s", path.c_str());
  }
}
