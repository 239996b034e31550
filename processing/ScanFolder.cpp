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
  IRCLog* log;
  std::vector<uint64_t>* sizes;  // null once a size is not known
  std::vector<FolderReport>* unreadable;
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

  std::vector<DirectoryEntry> entries;
  std::string reason;
  const bool listed = scan.files.List(folder, scan.pattern, entries, reason);
  if (!listed) {
    // A pattern in a folder that does not exist finds nothing, which the run reports itself.
    const bool missingStart =
        relativeFolder.empty() && scan.files.Stat(folder).kind == FileKind::Missing;
    if (!missingStart) {
      // Its files are in no list: the run did less than asked.
      const std::string shown = folder.empty() ? "." : folder;
      if (scan.log != nullptr) {
        scan.log->LogError("Cannot read folder %s (%s); its files are not converted",
                           shown.c_str(), reason.c_str());
      }
      if (scan.unreadable != nullptr) scan.unreadable->push_back({shown, reason});
    }
    if (entries.empty()) return;
  }
  for (const DirectoryEntry& entry : entries) {
    if (entry.isFolder) continue;
    if (entry.kind == FileKind::Special) {
      if (scan.log != nullptr) {
        scan.log->Log("Passing over %s%s: not a regular file (a FIFO, socket or device)",
                      folder.c_str(), entry.name.c_str());
      }
      continue;
    }
    scan.fileList.push_back(relativeFolder + entry.name);
    if (scan.sizes != nullptr) {
      if (entry.sizeKnown) {
        scan.sizes->push_back(entry.size);
      } else {
        scan.sizes->clear();
        scan.sizes = nullptr;
      }
    }
  }
  if (!scan.recursive) return;

  // A listing of everything has the sub-folders already: each folder is read once.
  const bool listedAll = listed && scan.pattern == "*.*";
  const std::vector<DirectoryEntry> folders =
      listedAll ? std::move(entries) : scan.files.Find(folder, "*.*");
  for (const DirectoryEntry& entry : folders) {
    if (!entry.isFolder || entry.name.empty() || entry.name.front() == '.') continue;
    ScanSubFolder(scan, relativeFolder + entry.name + kNativeSeparator);
  }
}

}  // namespace

void ScanFolder(Disk& files, const std::string& sourceFolder, const std::string& pattern,
                std::vector<std::string>& fileList, bool recursive, IRCLog* log,
                std::vector<uint64_t>* sizes, std::vector<FolderReport>* unreadable) {
  // Sizes run alongside the files this scan adds; a list that had files before has none.
  if (sizes != nullptr && (!fileList.empty() || !sizes->empty())) {
    sizes->clear();
    sizes = nullptr;
  }
  Scan scan{files, sourceFolder, pattern, fileList, recursive, log, sizes, unreadable, {}};
  ScanSubFolder(scan, std::string());
}
