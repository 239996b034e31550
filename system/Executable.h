// Facts about the running executable: where it is and the version it carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sys {

/// Full path of the running executable; empty on failure.
std::string ExecutablePath();

/// The file and product version of the executable's version resource, each least significant
/// part first (1.1.4.0 gives {0, 4, 1, 1}); false, both left as they are, when there is none.
bool ReadExecutableVersion(int32_t fileVersion[4], int32_t productVersion[4]);

/// Starts the executable again with `arguments` (after the program's name): in place of this
/// process where the system can (POSIX; it returns only on failure), else as a child this
/// process waits for, `status` its exit status (Windows). False with `reason` when it cannot.
bool RunAgain(const std::vector<std::string>& arguments, int& status, std::string& reason);

}  // namespace sys
