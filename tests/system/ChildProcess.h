// Child processes of the Windows tests: a program started in a folder of its own, its standard
// error collected. (POSIX tests use death tests, which fork.)
#pragma once

#ifdef _WIN32

#include <cstdint>
#include <string>
#include <vector>

struct ChildResult {
  bool started = false;
  bool timedOut = false;
  uint32_t exitCode = 0;
  std::string err;
};

/// Runs `program` with `arguments` in `workFolder`, standard input empty and standard error
/// collected; ended after two minutes.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workFolder);

#endif
