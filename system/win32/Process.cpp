// Facts about the running process on Windows: its executable, its separator, its clock.
#include <vector>

#include "system/Clock.h"
#include "system/Executable.h"
#include "system/win32/SystemError.h"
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

namespace {

// One argument as the runtime's command-line parser reads it back.
void AppendQuoted(std::string& line, const std::string& argument) {
  if (!line.empty()) line += ' ';
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    line += argument;
    return;
  }
  line += '"';
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

}  // namespace

// Windows has no exec: the new run is a child on the same console, and this process ends with
// its status.
bool RunAgain(const std::vector<std::string>& arguments, int& status, std::string& reason) {
  status = 0;
  const std::string self = ExecutablePath();
  std::string line;
  AppendQuoted(line, self);
  for (const std::string& argument : arguments) AppendQuoted(line, argument);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    reason = win32::SystemErrorText(GetLastError());
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  status = static_cast<int>(code);
  return true;
}

}  // namespace sys
