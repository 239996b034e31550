// The system runs a console control handler on a thread of its own already.
#include "system/StopSignals.h"

#include <atomic>
#include <cstdlib>

#include "system/win32/WinApi.h"

namespace sys {

namespace {

std::atomic<StopHandler> currentHandler{nullptr};
std::atomic<bool> installed{false};

BOOL WINAPI OnControl(DWORD event) {
  int status;
  switch (event) {
    case CTRL_C_EVENT:
      status = 130;
      break;
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      status = 143;
      break;
    default:
      return FALSE;
  }
  const StopHandler handler = currentHandler.load();
  if (handler != nullptr) {
    handler(status);
  }
  std::_Exit(status);
}

}  // namespace

void WatchStopSignals(StopHandler handler) {
  currentHandler = handler;
  if (!installed.exchange(true)) {
    SetConsoleCtrlHandler(OnControl, TRUE);
  }
}

void StopWatchingStopSignals() {
  currentHandler = nullptr;
  if (installed.exchange(false)) {
    SetConsoleCtrlHandler(OnControl, FALSE);
  }
}

}  // namespace sys
