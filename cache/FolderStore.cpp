#include "cache/FolderStore.h"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <vector>

#include "base/PathText.h"
#include "system/AtomicFile.h"

namespace {

constexpr const char* kParts[] = {"ac", "cas"};

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool IsTemporary(const std::string& name) {
  return name.find(sys::kAtomicTemporaryInfix) != std::string::npos;
}

// Makes every missing folder of `folder` (ends in a separator); another process making the
// same folder at the same time is no failure.
void MakeFolders(Disk& disk, const std::string& folder) {
  for (size_t i = 1; i < folder.size(); ++i) {
    if (!IsPathSeparator(folder[i])) continue;
    const std::string part = folder.substr(0, i);
    if (disk.Stat(part).kind == FileKind::Missing) disk.MakeFolder(part);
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
    if (disk.Stat(folder).kind != FileKind::Folder) {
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

// The last write, not Disk::Timestamp: a file's birth time would hide that it was used since.
void FolderStore::Used(const std::string& name) {
  disk.SetWriteTime(folder + name, static_cast<uint32_t>(NowSeconds()));
}

void FolderStore::PrepareForWriting() {
  const int64_t now = NowSeconds();
  for (const char* part : kParts) {
    const std::string where = folder + part + kNativeSeparator;
    const std::string pattern = std::string("*") + sys::kAtomicTemporaryInfix + "*";
    for (const DirectoryEntry& entry : disk.Find(where, pattern)) {
      if (entry.isFolder) continue;
      const FileFacts facts = disk.Stat(where + entry.name).Facts();
      if (facts.exists && now - facts.modified / 1000000000 > kStaleTemporarySeconds) {
        disk.Delete(where + entry.name);
      }
    }
  }
}

void FolderStore::Trim(uint64_t maxBytes) {
  if (maxBytes == 0) return;
  // (time, manifests first, path, size) of every object.
  std::vector<std::tuple<int64_t, int, std::string, uint64_t>> objects;
  uint64_t total = 0;
  for (int kind = 0; kind < 2; ++kind) {
    const std::string where = folder + kParts[kind] + kNativeSeparator;
    for (const DirectoryEntry& entry : disk.Find(where, "*")) {
      if (entry.isFolder || IsTemporary(entry.name)) continue;
      const FileFacts facts = disk.Stat(where + entry.name).Facts();
      if (!facts.exists) continue;
      // Whole seconds: files used in one go (a hit's manifest and objects) tie, manifests first.
      objects.emplace_back(facts.modified / 1000000000, kind, where + entry.name, facts.size);
      total += facts.size;
    }
  }
  if (total <= maxBytes) return;
  std::sort(objects.begin(), objects.end());
  const uint64_t goal = maxBytes / 10 * 9;
  for (const auto& [time, kind, path, size] : objects) {
    if (total <= goal) break;
    if (disk.Delete(path)) total -= size;
  }
}
