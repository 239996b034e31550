#include "FileSystem.h"

namespace {

// Forwards every call to the machine's file system.
class RealFileSystemImpl final : public FileSystem {
 public:
  os::FileKind Kind(const std::string& path) override { return os::GetFileKind(path); }
  uint32_t Timestamp(const std::string& path) override { return os::GetFileTimestamp(path); }
  bool MakeFolder(const std::string& path) override { return os::MakeFolder(path); }
  bool Copy(const std::string& source, const std::string& destination) override {
    return os::CopyFile(source, destination);
  }
  std::vector<os::DirectoryEntry> Find(const std::string& folder,
                                       const std::string& pattern) override {
    return os::FindFiles(folder, pattern);
  }
  bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) override {
    return os::GetFolderIdentity(folder, device, inode);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static RealFileSystemImpl fileSystem;
  return fileSystem;
}
