// The executable's version resource.
#include "system/Executable.h"

#include <vector>

#include "system/Executable.h"
#include "system/win32/WinApi.h"

namespace sys {

namespace {

constexpr DWORD kVersionBufferSize = 8192;

void Split(DWORD mostSignificant, DWORD leastSignificant, int32_t parts[4]) {
  parts[0] = LOWORD(leastSignificant);
  parts[1] = HIWORD(leastSignificant);
  parts[2] = LOWORD(mostSignificant);
  parts[3] = HIWORD(mostSignificant);
}

}  // namespace

bool ReadExecutableVersion(int32_t fileVersion[4], int32_t productVersion[4]) {
  const std::string path = ExecutablePath();
  if (path.empty()) {
    return false;
  }
  DWORD ignored = 0;
  if (GetFileVersionInfoSizeA(path.c_str(), &ignored) == 0) {
    return false;
  }
  std::vector<char> buffer(kVersionBufferSize);
  if (GetFileVersionInfoA(path.c_str(), 0, kVersionBufferSize, buffer.data()) == 0) {
    return false;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(buffer.data(), "\\", &value, &length) == 0 || value == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    return false;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  Split(fixed->dwFileVersionMS, fixed->dwFileVersionLS, fileVersion);
  Split(fixed->dwProductVersionMS, fixed->dwProductVersionLS, productVersion);
  return true;
}

}  // namespace sys
