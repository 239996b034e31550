// The one interface to the disk for everything above system/: stat, listing, folders, copies,
// whole-file reads and writes. Abstract so that unit tests can run the processing in memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "system/FileBytes.h"

/// Special: a FIFO, socket or device node, which a conversion must never open (a FIFO blocks).
enum class FileKind { Missing, File, Folder, Special };

/// Size and times of a file, precise enough to see it change while it is read (from
/// FileStat::State: exists for anything that stands there).
struct FileState {
  bool exists = false;
  uint64_t size = 0;
  int64_t writeTimeNs = 0;   // last write, nanoseconds since 1970 (resolution the system's)
  int64_t changeTimeNs = 0;  // last status change where the system keeps one, else 0
  bool operator==(const FileState&) const = default;
};

/// Size and last-write time of a file, as a build record compares them (from
/// FileStat::Facts: a folder does not exist as a file).
struct FileFacts {
  bool exists = false;
  uint64_t size = 0;
  /// Last-write time in nanoseconds since 1970 (as fine as the file system keeps it).
  int64_t modified = 0;
  /// Which file it is (a copy is another) where the system tells it in the same call; else 0.
  uint64_t device = 0;
  uint64_t inode = 0;
};

/// Everything one look at a path tells (symbolic links followed); all zero and Missing when
/// nothing stands there.
struct FileStat {
  FileKind kind = FileKind::Missing;
  /// max(birth time where known, last-write time) in seconds since 1970, low 32 bits.
  uint32_t timestamp = 0;
  /// A file's bytes; 0 for anything else.
  uint64_t size = 0;
  /// Last write and last status change (where the system keeps one, else 0), nanoseconds
  /// since 1970, as fine as the file system keeps them.
  int64_t writeTimeNs = 0;
  int64_t changeTimeNs = 0;
  /// Which file it is (a copy is another) where the same call tells it; else 0.
  uint64_t device = 0;
  uint64_t inode = 0;

  bool Exists() const { return kind != FileKind::Missing; }
  FileState State() const { return {Exists(), size, writeTimeNs, changeTimeNs}; }
  FileFacts Facts() const {
    const bool file = kind == FileKind::File || kind == FileKind::Special;
    return {file, file ? size : 0, file ? writeTimeNs : 0, file ? device : 0, file ? inode : 0};
  }
};

struct DirectoryEntry {
  std::string name;
  bool isFolder = false;
  /// What the entry is, symbolic links followed (Missing: a link to nothing).
  FileKind kind = FileKind::File;
  /// A file's size in bytes where the listing itself tells it (a Windows search does, a POSIX
  /// directory read does not): a hint for ordering work, never asked for with a call of its own.
  bool sizeKnown = false;
  uint64_t size = 0;
};

/// Held while a process owns a lock file; released when destroyed or when the process ends
/// in any way (the operating system drops it, so a killed process leaves no stale lock).
class DiskLock {
 public:
  virtual ~DiskLock() = default;
};

/// Why `Disk::TryLock` gave no lock.
enum class LockRefusal { None, Held, Failed };

class Disk {
 public:
  virtual ~Disk() = default;

  /// The one way to look at a path: kind, times, size and identity in one system call where
  /// the platform allows, so the per-file test of a run looks at each path once.
  virtual FileStat Stat(const std::string& path) = 0;
  /// Entries of `folder` (empty: the current folder; else ends in a separator) whose names match
  /// `pattern` (case-insensitive "*" and "?", "*.*" matches all), "." and ".." left out, sorted
  /// in listing order (see NameMatching.h). Empty when the folder cannot be read.
  virtual std::vector<DirectoryEntry> Find(const std::string& folder, const std::string& pattern) = 0;
  /// Find, telling why a folder cannot be read: false with `reason` set (a missing folder, a
  /// path over the system's limit, no permission); a folder without matches is no failure.
  virtual bool List(const std::string& folder, const std::string& pattern,
                    std::vector<DirectoryEntry>& entries, std::string& reason) = 0;
  /// Sets the last-write time (and the creation time where the system lets it be set) to
  /// `seconds` since 1970; false when it cannot.
  virtual bool SetWriteTime(const std::string& path, uint32_t seconds) = 0;
  /// Identity (device, inode) of a folder, so a walk can tell a folder it has seen; false when
  /// the folder cannot be examined.
  virtual bool FolderIdentity(const std::string& folder, uint64_t& device, uint64_t& inode) = 0;
  /// Creates one folder; false when it fails (also when it exists).
  virtual bool MakeFolder(const std::string& path) = 0;
  /// Copies a file, replacing the destination (a link there is replaced, not written through:
  /// the copy goes to a temporary of rc's pattern beside it, then is renamed over it); false on
  /// any failure. A destination that is the source itself (another spelling, a link) is left as
  /// it is and counts as copied.
  virtual bool Copy(const std::string& source, const std::string& destination) = 0;
  /// Deletes a file; false when it fails (also when it is missing).
  virtual bool Delete(const std::string& path) = 0;
  /// Whole content of a file; false when it cannot be opened or read.
  virtual bool ReadFile(const std::string& path, std::string& content) = 0;
  /// The same for a large file read once and kept (a build record): mapped where the system
  /// allows, so nothing is copied or cleared first. Null when it cannot be opened or read. A
  /// mapped file must not shrink while the bytes are held: only its owner (under its lock)
  /// changes it, and only by appending or by replacing it whole.
  virtual std::unique_ptr<FileBytes> ReadBytes(const std::string& path) {
    std::string content;
    if (!ReadFile(path, content)) return nullptr;
    return FileBytes::Holding(std::move(content));
  }
  /// Replaces a file with `content`; false when it cannot be written completely.
  virtual bool WriteFile(const std::string& path, const std::string& content) = 0;
  /// A stream on a file, as fopen opens it with `mode`; null on failure. The caller closes it.
  virtual FILE* OpenStream(const std::string& path, const char* mode) = 0;
  /// The working folder without a trailing separator, read once per process (rc never changes
  /// it); empty when it cannot be read.
  virtual const std::string& CurrentFolder() = 0;
  /// Absolute, normalised form of `path` against CurrentFolder (need not exist); empty on failure.
  virtual std::string AbsolutePath(const std::string& path) = 0;
  /// Whether two paths that differ only in letter case name the same file.
  virtual bool PathsIgnoreCase() = 0;
  /// Adds `content` at the end of a file (made when missing) in one write, so that a stop
  /// leaves at most a torn end; false when it cannot be written completely.
  virtual bool AppendFile(const std::string& path, const std::string& content) = 0;
  /// Moves a file over another one (replacing it in one step); false on failure.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  /// Takes the lock file `path` (made when missing) for this process; null when another
  /// process holds it (`refusal` Held) or it cannot be made or locked (Failed, and
  /// LastFailure tells why).
  virtual std::unique_ptr<DiskLock> TryLock(const std::string& path, LockRefusal& refusal) = 0;
  std::unique_ptr<DiskLock> TryLock(const std::string& path) {
    LockRefusal refusal = LockRefusal::None;
    return TryLock(path, refusal);
  }
  /// Why the calling thread's last failed MakeFolder, OpenStream, TryLock, ReadFile, WriteFile
  /// or Copy failed, in the system's words ("Permission denied"); empty when nothing failed yet.
  virtual std::string LastFailure() = 0;
  /// True when `path` itself is a symbolic link (whatever it leads to); false where the disk
  /// has none.
  virtual bool IsSymbolicLink(const std::string& /*path*/) { return false; }
  /// Why nothing can be looked at through `path`, in the system's words ("Too many levels of
  /// symbolic links"); empty where the disk cannot tell.
  virtual std::string WhyMissing(const std::string& /*path*/) { return std::string(); }
};

/// The machine's disk.
Disk& RealDisk();
