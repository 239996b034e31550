#include <cstring>
#include <mutex>

#include "system/Disk.h"
#include "system/NativeFiles.h"

namespace {

class MachineDisk final : public Disk {
 public:
  FileStat Stat(const std::string& path) override { return sys::native::GetFileStat(path); }
  std::vector<DirectoryEntry> Find(const std::string& folder, const std::string& pattern) override {
    return sys::native::FindFiles(folder, pattern);
  }
  bool List(const std::string& folder, const std::string& pattern,
            std::vector<DirectoryEntry>& entries, std::string& reason) override {
    return sys::native::FindFiles(folder, pattern, entries, reason);
  }
  bool SetWriteTime(const std::string& path, uint32_t seconds) override {
    return sys::native::SetWriteTime(path, seconds);
  }
  bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) override {
    return sys::native::GetFolderIdentity(folder, device, inode);
  }
  bool MakeFolder(const std::string& path) override { return sys::native::MakeFolder(path); }
  bool Copy(const std::string& source, const std::string& destination) override {
    return sys::native::CopyFile(source, destination);
  }
  bool Delete(const std::string& path) override { return sys::native::DeleteFile(path); }
  bool ReadFile(const std::string& path, std::string& content) override {
    return sys::native::ReadWholeFile(path, content);
  }
  std::unique_ptr<FileBytes> ReadBytes(const std::string& path) override {
    return sys::native::MapWholeFile(path);
  }
  bool WriteFile(const std::string& path, const std::string& content) override {
    return sys::native::WriteWholeFile(path, content);
  }
  FILE* OpenStream(const std::string& path, const char* mode) override {
    return sys::native::OpenStream(path, mode);
  }
  const std::string& CurrentFolder() override {
    std::call_once(currentFolderRead, [this] { currentFolder = sys::native::CurrentFolder(); });
    return currentFolder;
  }
  std::string AbsolutePath(const std::string& path) override {
    return sys::native::AbsolutePath(path, CurrentFolder());
  }
  bool PathsIgnoreCase() override { return sys::native::PathsIgnoreCase(); }
  bool AppendFile(const std::string& path, const std::string& content) override {
    return sys::native::AppendToFile(path, content);
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return sys::native::RenameFile(from, to);
  }
  using Disk::TryLock;
  std::unique_ptr<DiskLock> TryLock(const std::string& path, LockRefusal& refusal) override {
    return sys::native::TryLockFile(path, refusal);
  }
  std::string LastFailure() override { return sys::native::LastFailure(); }
  bool IsSymbolicLink(const std::string& path) override { return sys::native::IsSymbolicLink(path); }
  std::string WhyMissing(const std::string& path) override { return sys::native::WhyMissing(path); }

 private:
  std::once_flag currentFolderRead;
  std::string currentFolder;
};

}  // namespace

namespace sys::native {

namespace {
// A plain number: thread_local objects with destructors are avoided (see base/ThreadScratch.h).
thread_local int lastFailure = -1;  // none yet
}  // namespace

// Both platforms' file calls report through errno (the C runtime's mkdir and fopen).
void RememberFailure(int error) { lastFailure = error; }

std::string LastFailure() { return lastFailure < 0 ? std::string() : std::string(std::strerror(lastFailure)); }

}  // namespace sys::native

Disk& RealDisk() {
  static MachineDisk disk;
  return disk;
}
