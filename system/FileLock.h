// An exclusive lock on a file shared by processes (flock, LockFileEx), held until released or
// until the process ends, which the system does for a process killed in any way.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

class FileLock {
 public:
  enum class Result { Locked, Busy, Failed };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// Opens the existing file `path` for reading and locks it (advisory: reading it stays
  /// possible for everyone). With `wait` false, Busy when another holds it; Failed with
  /// `reason` when the file cannot be opened or locked (`missing` true when it does not exist).
  Result Acquire(const std::string& path, bool wait, std::string& reason, bool& missing);
  void Release();

 private:
  intptr_t handle = -1;
};

}  // namespace sys
