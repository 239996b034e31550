// A temporary file for a test's captured console or report. std::tmpfile() of the Windows runtime
// makes its files in the root of the drive, and under Wine test programs running side by side
// collide on its names (it then fails with "Permission denied" about one call in ten); a null
// FILE* handed to the log would crash the test much later.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

inline FILE* OpenTemporaryFile() {
#ifdef _WIN32
  static const std::string run = std::to_string(std::random_device{}());
  static std::atomic<unsigned> count{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("rc-test-" + run + "-" + std::to_string(count++) + ".tmp");
    // "D": the runtime deletes the file when it is closed, as it does tmpfile's.
    if (FILE* file = std::fopen(path.string().c_str(), "w+bD")) return file;
  }
#else
  if (FILE* file = std::tmpfile()) return file;
#endif
  throw std::runtime_error("no temporary file could be made");
}
