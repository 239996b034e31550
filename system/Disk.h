// The one interface to the disk for everything above system/: stat, listing, folders, copies,
// whole-file reads and writes. Abstract so that unit tests can run the processing in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class FileKind { Missing, File, Folder };

struct DirectoryEntry {
  std::string name;
  bool isFolder = false;
};

class Disk {
 public:
  virtual ~Disk() = default;

  /// What stands at `path` (symbolic links followed); Missing when nothing does.
  virtual FileKind Kind(const std::string& path) = 0;
  /// max(birth time where known, last-write time) in seconds since 1970, low 32 bits; 0 when
  /// missing.
  virtual uint32_t Timestamp(const std::string& path) = 0;
  /// Entries of `folder` (empty: the current folder; else ends in a separator) whose names match
  /// `pattern` (case-insensitive "*" and "?", "*.*" matches all), "." and ".." left out, sorted
  /// in listing order (see NameMatching.h). Empty when the folder cannot be read.
  virtual std::vector<DirectoryEntry> Find(const std::string& folder, const std::string& pattern) = 0;
  /// Identity (device, inode) of a folder, so a walk can tell a folder it has seen; false when
  /// the folder cannot be examined.
  virtual bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) = 0;
  /// Creates one folder; false when it fails (also when it exists).
  virtual bool MakeFolder(const std::string& path) = 0;
  /// Copies a file, overwriting the destination; false on any failure. A destination that is the
  /// source itself (another spelling, a link) is left as it is and counts as copied.
  virtual bool Copy(const std::string& source, const std::string& destination) = 0;
  /// Deletes a file; false when it fails (also when it is missing).
  virtual bool Delete(const std::string& path) = 0;
  /// Whole content of a file; false when it cannot be opened or read.
  virtual bool ReadFile(const std::string& path, std::string& content) = 0;
  /// Replaces a file with `content`; false when it cannot be written completely.
  virtual bool WriteFile(const std::string& path, const std::string& content) = 0;
  /// A stream on a file, as fopen opens it with `mode`; null on failure. The caller closes it.
  virtual FILE* OpenStream(const std::string& path, const char* mode) = 0;
  /// The working folder without a trailing separator, read once per process (rc never changes
  /// it); empty when it cannot be read.
  virtual std::string CurrentFolder() = 0;
  /// Absolute, normalised form of `path` against CurrentFolder (need not exist); empty on failure.
  virtual std::string AbsolutePath(const std::string& path) = 0;
  /// Whether two paths that differ only in letter case name the same file.
  virtual bool PathsIgnoreCase() = 0;
  /// Size of a file in bytes; false when it cannot be examined.
  virtual bool FileSize(const std::string& path, uint64_t& bytes) = 0;
  /// Why the calling thread's last failed MakeFolder or OpenStream failed, in the system's
  /// words ("Permission denied"); empty when nothing failed yet.
  virtual std::string LastFailure() = 0;
};

/// The machine's disk.
Disk& RealDisk();
