#include "processing/Folders.h"

#include "base/PathText.h"

bool CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& path) {
  if (path.empty() || disk.Kind(path) != FileKind::Missing) return true;
  std::string withoutSeparator = path;
  if (IsPathSeparator(withoutSeparator.back())) withoutSeparator.pop_back();
  const std::string parent = GetFolder(withoutSeparator);
  // A parent equal to the path itself (a missing drive) would recurse for ever.
  const bool parentMade = parent == path || CreateDirectoryPath(disk, log, parent);
  if (!disk.MakeFolder(path) && disk.Kind(path) != FileKind::Folder) {
    const std::string reason = disk.LastFailure();
    log.Log("Creating directory failed: %s", path.c_str());
    // The cause is named once, at the folder that could not be made; the folders below it
    // fail only because of it.
    if (parentMade) log.LogError("Cannot create the folder %s: %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}
