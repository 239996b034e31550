// OpenEXR sources where the build has no OpenEXR library (Windows: Debian ships no Windows
// build of it). The extension stays registered, so such a file fails with a reason instead of
// being passed over as if no converter wanted it.
#include "sources/ExrImageDecoder.h"

namespace {

constexpr const char* kNoOpenExr = "OpenEXR sources are not supported in this build (it has no OpenEXR library)";

}  // namespace

bool ProbeExr(SourceReader&, SourceInfo&, std::string& error) {
  error = kNoOpenExr;
  return false;
}

bool DecodeExr(const std::vector<uint8_t>&, SourceImage&, std::string& error) {
  error = kNoOpenExr;
  return false;
}
