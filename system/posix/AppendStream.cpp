// Opened without blocking, so a FIFO without a reader fails at once (ENXIO) instead of holding
// the run until an engine attaches; SIGPIPE is held back around the write, so a reader that
// left makes EPIPE, not the end of the process.
#include "system/AppendStream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sys {

namespace {

// Waits this long for a full FIFO to take a line before the line counts as failed.
constexpr int kFullPipeMs = 2000;

// Writes with SIGPIPE blocked for this thread; a SIGPIPE raised meanwhile is taken off again.
bool WriteWithoutSigpipe(int fd, const char* data, size_t size, int& error) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  bool written = true;
  error = 0;
  while (size > 0) {
    const ssize_t got = write(fd, data, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd end = {fd, POLLOUT, 0};
        if (poll(&end, 1, kFullPipeMs) > 0) continue;
      }
      error = errno;
      written = false;
      break;
    }
    data += got;
    size -= static_cast<size_t>(got);
  }
  if (error == EPIPE) {
    const struct timespec none = {0, 0};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return written;
}

}  // namespace

AppendStream::~AppendStream() {
  if (handle >= 0) close(static_cast<int>(handle));
}

AppendStream::Result AppendStream::Append(const std::string& line, std::string& reason) {
  if (handle < 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == ENXIO) return Result::NoReader;
      reason = std::strerror(errno);
      return Result::Failed;
    }
    handle = fd;
  }
  int error = 0;
  if (WriteWithoutSigpipe(static_cast<int>(handle), line.data(), line.size(), error)) {
    return Result::Written;
  }
  close(static_cast<int>(handle));
  handle = -1;
  if (error == EPIPE) return Result::NoReader;  // opened again at the next line
  reason = std::strerror(error);
  return Result::Failed;
}

}  // namespace sys
