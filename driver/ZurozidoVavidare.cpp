#include "ZurozidoVavidare.h"

#include "PathHelpers.h"
#include "System.h"

ZurozidoVavidare::ZurozidoVavidare() : fileSystem(&RealFileSystem()) {}

ZurozidoVavidare::~ZurozidoVavidare() { CloseLogFiles(); }

void ZurozidoVavidare::ReadVersionAndFolder() {
  // File version and product version are the same compiled-in project version, least
  // significant part first.
  const int32_t version[4] = {RC_VERSION_TWEAK, RC_VERSION_PATCH, RC_VERSION_MINOR,
                              RC_VERSION_MAJOR};
  for (int i = 0; i < 4; ++i) {
    versionNumbers[i] = version[i];
    versionNumbers[4 + i] = version[i];
  }
  exeFolder = AddTrailingSlash(GetFolder(os::ExecutablePath()));
}
