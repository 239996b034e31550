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

int64_t WallClockNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // 100-nanosecond ticks since 1601.
  const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return (static_cast<int64_t>(ticks) - 116444736000000000ll) * 100;
}

}  // namespace sys
