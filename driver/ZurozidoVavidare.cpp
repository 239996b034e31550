#include "ZurozidoVavidare.h"

#include "ExecutableVersion.h"
#include "PathHelpers.h"
#include "System.h"

ZurozidoVavidare::ZurozidoVavidare() : fileSystem(&RealFileSystem()) {}

ZurozidoVavidare::~ZurozidoVavidare() { CloseLogFiles(); }

void ZurozidoVavidare::ReadVersionAndFolder() {
  // Without a version resource the file and product version are the project version the
  // program was built as, least significant part first.
  if (!os::ReadExecutableVersion(versionNumbers, versionNumbers + 4)) {
    const int32_t version[4] = {RC_VERSION_TWEAK, RC_VERSION_PATCH, RC_VERSION_MINOR,
                                RC_VERSION_MAJOR};
    for (int i = 0; i < 4; ++i) {
      versionNumbers[i] = version[i];
      versionNumbers[4 + i] = version[i];
    }
  }
  exeFolder = AddTrailingSlash(GetFolder(os::ExecutablePath()));
}
