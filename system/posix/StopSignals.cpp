// The signal handler only writes the signal's number into a pipe; a thread of its own reads it
// and runs the handler, where taking locks and deleting files is safe. The thread lives only
// while watching: a thread left blocked at the process's end upsets leak checkers' stops.
#include "system/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace sys {

namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<StopHandler> currentHandler{nullptr};
std::mutex watchMutex;
std::thread watcher;

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(pipeEnds[1], &number, 1);
  (void)ignored;
  errno = saved;
}

// A zero byte ends the watch.
void Watch() {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = read(pipeEnds[0], &number, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != 1 || number == 0) {
      return;
    }
    const StopHandler handler = currentHandler.load();
    const int status = 128 + number;
    if (handler != nullptr) {
      handler(status);
    }
    _exit(status);
  }
}

void SetDisposition(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

void WatchStopSignals(StopHandler handler) {
  std::lock_guard<std::mutex> lock(watchMutex);
  currentHandler = handler;
  if (watcher.joinable()) {
    return;
  }
  if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC) != 0) {
    return;
  }
  try {
    watcher = std::thread(Watch);
  } catch (...) {
    return;  // without the thread the signals keep their default: the process ends
  }
  SetDisposition(OnSignal);
}

void StopWatchingStopSignals() {
  std::lock_guard<std::mutex> lock(watchMutex);
  currentHandler = nullptr;
  if (!watcher.joinable()) {
    return;
  }
  SetDisposition(SIG_DFL);
  const unsigned char end = 0;
  ssize_t ignored = write(pipeEnds[1], &end, 1);
  (void)ignored;
  watcher.join();
}

}  // namespace sys
