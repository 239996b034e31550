// Files on Windows as a build record keeps them: facts for comparing, appends, replacing
// renames, lock files.
#include <cerrno>

#include "system/NativeFiles.h"
#include "system/win32/SystemError.h"
#include "system/win32/WinApi.h"

namespace sys::native {

namespace {

// A handle opened without sharing is the lock: Windows closes it when the process ends.
class HandleLock final : public DiskLock {
 public:
  explicit HandleLock(HANDLE handle) : handle(handle) {}
  ~HandleLock() override { CloseHandle(handle); }
  HandleLock(const HandleLock&) = delete;
  HandleLock& operator=(const HandleLock&) = delete;

 private:
  HANDLE handle;
};


}  // namespace

bool AppendToFile(const std::string& path, const std::string& content) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0 && written) {
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD done = 0;
    written = WriteFile(file, data, chunk, &done, nullptr) != 0 && done == chunk;
    data += done;
    left -= done;
  }
  return CloseHandle(file) != 0 && written;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() &&
         MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::unique_ptr<DiskLock> TryLockFile(const std::string& path, LockRefusal& refusal) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The lock is the file opened without sharing: another holder refuses the open.
    const DWORD error = GetLastError();
    refusal = error == ERROR_SHARING_VIOLATION ? LockRefusal::Held : LockRefusal::Failed;
    RememberFailure(sys::win32::ErrnoOf(error));
    return nullptr;
  }
  refusal = LockRefusal::None;
  return std::make_unique<HandleLock>(file);
}

}  // namespace sys::native
