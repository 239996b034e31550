// The file access of per-file processing and enumeration, abstract so tests can run it in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "System.h"

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// What stands at `path`; Missing when nothing does.
  virtual os::FileKind Kind(const std::string& path) = 0;
  /// Seconds since 1970 as the up-to-date test compares them; 0 when missing.
  virtual uint32_t Timestamp(const std::string& path) = 0;
  /// Creates one folder; false when it fails or exists.
  virtual bool MakeFolder(const std::string& path) = 0;
  /// Copies, overwriting; false on failure.
  virtual bool Copy(const std::string& source, const std::string& destination) = 0;
  /// Sorted matches of `pattern` in `folder` (see os::FindFiles).
  virtual std::vector<os::DirectoryEntry> Find(const std::string& folder,
                                               const std::string& pattern) = 0;
  /// Identity of a folder for loop detection; false when unknown.
  virtual bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) = 0;
};

/// The file system of the machine.
FileSystem& RealFileSystem();
