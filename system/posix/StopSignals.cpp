// The signal handler only writes the signal's number into a pipe; a thread of its own reads it
// and runs the handler, where taking locks and deleting files is safe.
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

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(pipeEnds[1], &number, 1);
  (void)ignored;
  errno = saved;
}

void Watch() {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = read(pipeEnds[0], &number, 1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got != 1) {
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

}  // namespace

void WatchStopSignals(StopHandler handler) {
  currentHandler = handler;
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      return;
    }
    try {
      std::thread(Watch).detach();
    } catch (...) {
      return;  // without the thread the signals keep their default: the process ends
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
}

}  // namespace sys
