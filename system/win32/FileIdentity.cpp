#include "system/win32/FileIdentity.h"

#include "system/win32/WinApi.h"

namespace sys::win32 {

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
  // Backup semantics let folders be opened too; no access right is needed to read the index.
  const HANDLE handle =
      CreateFileA(path.empty() ? "." : path.c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information {};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  CloseHandle(handle);
  if (!known) {
    return false;
  }
  identity.volume = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return true;
}

}  // namespace sys::win32
