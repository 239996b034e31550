// Facts about the running process on Windows: its executable, its separator, its clock.
#include <vector>

#include "system/Clock.h"
#include "system/Executable.h"
#include "system/win32/WinApi.h"

namespace sys {


std::string ExecutablePath() {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return std::string();
    }
    // A result that fills the buffer has been cut.
    if (length < buffer.size()) {
      return std::string(buffer.data(), length);
    }
    if (buffer.size() >= 32768) {
      return std::string();
    }
    buffer.resize(buffer.size() * 2);
  }
}

uint32_t TickCount() { return static_cast<uint32_t>(GetTickCount()); }

}  // namespace sys
