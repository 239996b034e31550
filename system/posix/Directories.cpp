// Directory searches and folder identities on POSIX.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "system/NameMatching.h"
#include "system/NativeFiles.h"

namespace sys::native {

namespace {

// Links are followed, as a search on the platform the program came from sees their targets.
bool IsFolderEntry(const std::string& folder, const dirent& entry) {
  if (entry.d_type == DT_DIR) {
    return true;
  }
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
    return false;
  }
  struct stat info {};
  const std::string path = folder + entry.d_name;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::vector<DirectoryEntry> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<DirectoryEntry> entries;
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') {
    prefix += '/';
  }
  DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
  if (directory == nullptr) {
    return entries;
  }
  while (const dirent* entry = readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || !MatchesPattern(pattern, name)) {
      continue;
    }
    entries.push_back(DirectoryEntry{std::string(name), IsFolderEntry(prefix, *entry)});
  }
  closedir(directory);
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return CompareNamesForListing(a.name, b.name);
  });
  return entries;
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
