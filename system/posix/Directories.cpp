// Directory searches and folder identities on POSIX.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <vector>

#include "system/NameMatching.h"
#include "system/NativeFiles.h"

namespace sys::native {

namespace {

FileKind KindOfMode(mode_t mode) {
  if (S_ISDIR(mode)) {
    return FileKind::Folder;
  }
  return S_ISREG(mode) ? FileKind::File : FileKind::Special;
}

// Links are followed, as a search on the platform the program came from sees their targets.
FileKind KindOfEntry(const std::string& folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR:
      return FileKind::Folder;
    case DT_REG:
      return FileKind::File;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      return FileKind::Special;
  }
  struct stat info {};
  const std::string path = folder + entry.d_name;
  if (stat(path.c_str(), &info) != 0) {
    return FileKind::Missing;
  }
  return KindOfMode(info.st_mode);
}

}  // namespace

bool FindFiles(const std::string& folder, const std::string& pattern,
               std::vector<DirectoryEntry>& entries, std::string& reason) {
  entries.clear();
  reason.clear();
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') {
    prefix += '/';
  }
  DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
  if (directory == nullptr) {
    reason = std::strerror(errno);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        reason = std::strerror(errno);
      }
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !MatchesPattern(pattern, name)) {
      continue;
    }
    const FileKind kind = KindOfEntry(prefix, *entry);
    entries.push_back(DirectoryEntry{std::string(name), kind == FileKind::Folder, kind});
  }
  closedir(directory);
  // The entries come in the file system's order; sorted by their places, each entry moves once.
  std::vector<uint32_t> order(entries.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&entries](uint32_t a, uint32_t b) {
    return CompareNamesForListing(entries[a].name, entries[b].name);
  });
  std::vector<DirectoryEntry> sorted;
  sorted.reserve(entries.size());
  for (const uint32_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
  return reason.empty();
}

bool GetFolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) {
  struct stat info {};
  if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return false;
  }
  device = static_cast<uint64_t>(info.st_dev);
  inode = static_cast<uint64_t>(info.st_ino);
  return true;
}

}  // namespace sys::native
