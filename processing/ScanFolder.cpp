#include "processing/ScanFolder.h"

#include "base/PathText.h"

#include <cstdint>
#include <set>
#include <utility>

namespace {

using FolderKey = std::pair<uint64_t, uint64_t>;  // device, inode

struct Scan {
  Disk& files;
  const std::string& sourceFolder;
  const std::string& pattern;
  std::vector<std::string>& fileList;
  bool recursive;
  std::set<FolderKey> visited;
};

// False when the folder was scanned before. A folder without an identity cannot be told apart
// and is scanned.
bool EnterFolder(Scan& scan, const std::string& folder) {
  uint64_t device = 0;
  uint64_t inode = 0;
  if (!scan.files.FolderIdentity(folder, device, inode)) return true;
  return scan.visited.insert(FolderKey(device, inode)).second;
}

void ScanSubFolder(Scan& scan, const std::string& relativeFolder) {
  const std::string folder = scan.sourceFolder + relativeFolder;
  if (!EnterFolder(scan, folder)) return;

  for (const DirectoryEntry& entry : scan.files.Find(folder, scan.pattern)) {
    if (!entry.isFolder) scan.fileList.push_back(relativeFolder + entry.name);
  }
  if (!scan.recursive) return;

  for (const DirectoryEntry& entry : scan.files.Find(folder, "*.*")) {
    if (!entry.isFolder || entry.name.empty() || entry.name.front() == '.') continue;
    ScanSubFolder(scan, relativeFolder + entry.name + kNativeSeparator);
  }
}

}  // namespace

void ScanFolder(Disk& files, const std::string& sourceFolder, const std::string& pattern,
                std::vector<std::string>& fileList, bool recursive) {
  Scan scan{files, sourceFolder, pattern, fileList, recursive, {}};
  ScanSubFolder(scan, std::string());
}
