#include "cache/FolderStore.h"

#include "base/PathText.h"
#include "system/AtomicFile.h"

namespace {

// Makes every missing folder of `folder` (ends in a separator); another process making the
// same folder at the same time is no failure.
void MakeFolders(Disk& disk, const std::string& folder) {
  for (size_t i = 1; i < folder.size(); ++i) {
    if (!IsPathSeparator(folder[i])) continue;
    const std::string part = folder.substr(0, i);
    if (disk.Kind(part) == FileKind::Missing) disk.MakeFolder(part);
  }
}

}  // namespace

FolderStore::FolderStore(const std::string& folder, Disk& disk)
    : folder(AddTrailingSlash(folder)), disk(disk) {
  MakeFolders(disk, this->folder);
}

StoreResult FolderStore::Get(const std::string& name, uint64_t limit, std::string& bytes,
                             std::string& why) {
  bytes.clear();
  const std::string path = folder + name;
  const FileStat stat = disk.Stat(path);
  if (stat.kind == FileKind::Missing) {
    // A root that could not be made is a cache that is not there, not an empty one.
    if (disk.Kind(folder) != FileKind::Folder) {
      why = "folder " + folder + " does not exist";
      return StoreResult::Fault;
    }
    return StoreResult::Missing;
  }
  if (stat.kind != FileKind::File) {
    why = path + " is not a file";
    return StoreResult::Corrupt;
  }
  if (stat.size > limit) {
    why = path + " is longer than the " + std::to_string(limit) + " bytes expected";
    return StoreResult::Corrupt;
  }
  if (!disk.ReadFile(path, bytes)) {
    why = "cannot read " + path;
    return StoreResult::Fault;
  }
  // A file that grew after the look at its size.
  if (bytes.size() > limit) {
    bytes.clear();
    why = path + " is longer than the " + std::to_string(limit) + " bytes expected";
    return StoreResult::Corrupt;
  }
  return StoreResult::Ok;
}

StoreResult FolderStore::Put(const std::string& name, const std::string& bytes, std::string& why) {
  const std::string path = folder + name;
  MakeFolders(disk, GetFolder(path));
  if (!sys::WriteFileAtomically(path, bytes)) {
    why = "cannot write " + path;
    return StoreResult::Refused;
  }
  return StoreResult::Ok;
}
