// Directory searches and folder identities on Windows.
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/win32/FileIdentity.h"
#include "system/NameMatching.h"
#include "system/NativeFiles.h"
#include "system/win32/WinApi.h"

namespace sys::native {

bool FindFiles(const std::string& folder, const std::string& pattern,
               std::vector<DirectoryEntry>& entries, std::string& reason) {
  entries.clear();
  reason.clear();
  const std::string search = folder + pattern;
  __finddata64_t data {};
  const intptr_t handle = _findfirst64(search.c_str(), &data);
  if (handle == -1) {
    // No match in a readable folder is an empty list, not a failure.
    if (errno == ENOENT) {
      const DWORD attributes = GetFileAttributesA(folder.empty() ? "." : folder.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return true;
      }
    }
    reason = std::strerror(errno);
    return false;
  }
  do {
    const std::string_view name(data.name);
    // The system search also matches through short 8.3 names (*.tga finding x.tgax); the same
    // pattern must list the same names on every platform.
    if (name == "." || name == ".." || !MatchesPattern(pattern, name)) {
      continue;
    }
    const bool isFolder = (data.attrib & _A_SUBDIR) != 0;
    entries.push_back(DirectoryEntry{std::string(name), isFolder,
                                     isFolder ? FileKind::Folder : FileKind::File, !isFolder,
                                     isFolder ? 0 : static_cast<uint64_t>(data.size)});
  } while (_findnext64(handle, &data) == 0);
  _findclose(handle);
  // The order of a search is the file system's: NTFS sorts, FAT and network shares do not.
  std::sort(entries.begin(), entries.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
    return CompareNamesForListing(a.name, b.name);
  });
  return true;
}

bool GetFolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) {
  const DWORD attributes = GetFileAttributesA(folder.empty() ? "." : folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  win32::FileIdentity identity;
  if (!win32::GetFileIdentity(folder, identity)) {
    return false;
  }
  device = identity.volume;
  inode = identity.index;
  return true;
}

}  // namespace sys::native
