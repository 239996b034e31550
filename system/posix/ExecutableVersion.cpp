// An ELF executable carries no version resource; the program knows its version from the build.
#include "ExecutableVersion.h"

namespace os {

bool ReadExecutableVersion(int32_t* /*fileVersion*/, int32_t* /*productVersion*/) { return false; }

}  // namespace os
