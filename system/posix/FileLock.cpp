#include "system/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {

FileLock::~FileLock() { Release(); }

FileLock::Result FileLock::Acquire(const std::string& path, bool wait, std::string& reason,
                                   bool& missing) {
  Release();
  missing = false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    reason = std::strerror(errno);
    return Result::Failed;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) {
      return Result::Busy;
    }
    reason = std::strerror(error);
    return Result::Failed;
  }
  handle = fd;
  return Result::Locked;
}

void FileLock::Release() {
  if (handle >= 0) {
    close(static_cast<int>(handle));  // closing the descriptor drops the lock
    handle = -1;
  }
}

}  // namespace sys
