// Facts about the running executable: where it is and the version it carries.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

/// Full path of the running executable; empty on failure.
std::string ExecutablePath();

/// The file and product version of the executable's version resource, each least significant
/// part first (1.1.4.0 gives {0, 4, 1, 1}); false, both left as they are, when there is none.
bool ReadExecutableVersion(int32_t fileVersion[4], int32_t productVersion[4]);

}  // namespace sys
