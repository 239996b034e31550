// Directory searches and folder identities on POSIX.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return CompareNamesForListing(a.name, b.name);
  });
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
