// The platform's file calls behind RealDisk. Private to system/: every other folder goes through
// Disk, so tests can replace it and the per-file calls stay in one place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "system/Disk.h"

namespace sys::native {

FileStat GetFileStat(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string& content);
/// Mapped where the platform maps files, else read (see Disk::ReadBytes).
std::unique_ptr<FileBytes> MapWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::string& content);
FILE* OpenStream(const std::string& path, const char* mode);
bool MakeFolder(const std::string& path);
bool CopyFile(const std::string& source, const std::string& destination);
/// A name beside `path` of rc's temporary pattern ("<path>.~<tag>.tmp") that no other thread or
/// process uses.
std::string TemporaryNameBeside(const std::string& path);
bool IsSymbolicLink(const std::string& path);
std::string WhyMissing(const std::string& path);
bool DeleteFile(const std::string& path);
/// Read from the system on every call (RealDisk keeps the first answer).
std::string CurrentFolder();
std::string AbsolutePath(const std::string& path);
/// The same, with `currentFolder` (as CurrentFolder gives it) already read by the caller.
std::string AbsolutePath(const std::string& path, const std::string& currentFolder);
bool PathsIgnoreCase();
/// False with `reason` when the folder cannot be read.
bool FindFiles(const std::string& folder, const std::string& pattern,
               std::vector<DirectoryEntry>& entries, std::string& reason);
/// The same, empty when the folder cannot be read.
inline std::vector<DirectoryEntry> FindFiles(const std::string& folder, const std::string& pattern) {
  std::vector<DirectoryEntry> entries;
  std::string reason;
  FindFiles(folder, pattern, entries, reason);
  return entries;
}
bool SetWriteTime(const std::string& path, uint32_t seconds);
bool GetFolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode);
bool AppendToFile(const std::string& path, const std::string& content);
bool RenameFile(const std::string& from, const std::string& to);
std::unique_ptr<DiskLock> TryLockFile(const std::string& path, LockRefusal& refusal);
/// Keeps, for the calling thread, the reason of a failed call given as an errno value.
void RememberFailure(int error);
std::string LastFailure();

}  // namespace sys::native
