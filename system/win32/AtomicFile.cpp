#include "system/AtomicFile.h"

#include <atomic>
#include <cstdio>

#include "system/win32/WinApi.h"

namespace sys {

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  static std::atomic<unsigned> counter{0};
  const std::string temporary = path + kAtomicTemporaryInfix + std::to_string(GetCurrentProcessId()) + "." +
                                std::to_string(counter.fetch_add(1));
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed ||
      !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace sys
