#include "processing/Folders.h"

#include "base/PathText.h"

bool CreateDirectoryPath(Disk& disk, IRCLog& log, const std::string& path) {
  if (path.empty() || disk.Stat(path).kind != FileKind::Missing) return true;
  std::string withoutSeparator = path;
  if (IsPathSeparator(withoutSeparator.back())) withoutSeparator.pop_back();
  const std::string parent = GetFolder(withoutSeparator);
  // A parent equal to the path itself (a missing drive) would recurse for ever.
  const bool parentMade = parent == path || CreateDirectoryPath(disk, log, parent);
  if (!disk.MakeFolder(path) && disk.Stat(path).kind != FileKind::Folder) {
    const std::string reason = disk.LastFailure();
    log.Log("Creating directory failed: %s", path.c_str());
    // The cause is named once, at the folder that could not be made; the folders below it
    // fail only because of it.
    if (parentMade) log.LogError("Cannot create the folder %s: %s", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

namespace {

// The folder that holds `folder` ("a/b/" -> "a/"); empty at the top.
std::string ParentOf(const std::string& folder) {
  std::string parent = folder;
  if (!parent.empty() && IsPathSeparator(parent.back())) parent.pop_back();
  parent = GetFolder(parent);
  return parent == folder ? std::string() : parent;
}

}  // namespace

bool OutputFolders::Make(Disk& disk, IRCLog& log, const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex);
  // A folder below one that could not be made cannot be made either.
  for (std::string part = folder; !part.empty(); part = ParentOf(part)) {
    if (failed.count(part) != 0) {
      log.Log("The output folder %s could not be made (said above)", part.c_str());
      return false;
    }
  }
  if (CreateDirectoryPath(disk, log, folder)) return true;
  // The folder and those of its parents that are still missing, the one that failed among them.
  for (std::string part = folder; !part.empty() && disk.Stat(part).kind != FileKind::Folder;
       part = ParentOf(part)) {
    failed.insert(part);
  }
  return false;
}
