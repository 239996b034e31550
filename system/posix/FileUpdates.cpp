// Files on POSIX as a build record keeps them: facts for comparing, appends, replacing renames,
// lock files.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "system/NativeFiles.h"
#include "system/posix/WriteAll.h"

namespace sys::native {

namespace {

// flock belongs to the open file: it goes with the descriptor, and with the process.
class FlockLock final : public DiskLock {
 public:
  explicit FlockLock(int fd) : fd(fd) {}
  ~FlockLock() override { close(fd); }
  FlockLock(const FlockLock&) = delete;
  FlockLock& operator=(const FlockLock&) = delete;

 private:
  int fd;
};

}  // namespace

bool AppendToFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool written = sys::posix::WriteAll(fd, content.data(), content.size());
  return close(fd) == 0 && written;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return !from.empty() && !to.empty() && std::rename(from.c_str(), to.c_str()) == 0;
}

std::unique_ptr<DiskLock> TryLockFile(const std::string& path, LockRefusal& refusal) {
  refusal = LockRefusal::Failed;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    RememberFailure(errno);
    return nullptr;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    close(fd);
    if (error == EWOULDBLOCK) {
      refusal = LockRefusal::Held;
    } else {
      RememberFailure(error);
    }
    return nullptr;
  }
  refusal = LockRefusal::None;
  return std::make_unique<FlockLock>(fd);
}

}  // namespace sys::native
