// An ELF executable carries no version resource; the program knows its version from the build.
#include "system/Executable.h"

namespace sys {

bool ReadExecutableVersion(int32_t* /*fileVersion*/, int32_t* /*productVersion*/) { return false; }

}  // namespace sys
