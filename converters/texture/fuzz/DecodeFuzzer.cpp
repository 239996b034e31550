// libFuzzer target for the source decoders: the bytes go through the converter's own path
// (header claims, the estimate the memory budget would reserve, decoding, narrowing to 8 bits).
// Built once per format with RC_FUZZ_EXTENSION set to the file extension ("png", "tga", ...),
// which picks TGA (no signature) and names the corpus; other formats are recognised by their
// signatures whatever the extension, so mutations may wander into them too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/ConversionMemory.h"
#include "sources/ImageDecoder.h"

#ifndef RC_FUZZ_EXTENSION
#error "define RC_FUZZ_EXTENSION"
#endif

namespace {

// What the converter's budget would grant one file in a fuzzing process; larger claims are
// refused there, so decoding them here would only measure the machine.
constexpr uint64_t kFuzzBudgetBytes = uint64_t{768} << 20;

size_t SampleCount(const SourceImage& image) {
  switch (image.type) {
    case SampleType::UInt8: return image.rgba.size();
    case SampleType::UInt16: return image.rgba16.size();
    case SampleType::Float32: return image.rgbaf.size();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  SourceInfo info;
  std::string error;
  if (!ProbeSourceImage(bytes, RC_FUZZ_EXTENSION, info, error)) {
    if (error.empty()) std::abort();  // every refusal carries a reason
    return 0;
  }
  if (info.width == 0 || info.height == 0 || info.width > kMaxSourceSide || info.height > kMaxSourceSide) std::abort();
  if (EstimateConversionBytes(info, size) > kFuzzBudgetBytes) return 0;
  SourceImage image;
  if (!DecodeSourceImage(bytes, RC_FUZZ_EXTENSION, image, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  // A decoded image is what its header claimed (TIFF orientation may swap the sides).
  size_t pixels = static_cast<size_t>(image.width) * image.height;
  if (pixels != static_cast<size_t>(info.width) * info.height || image.type != info.type ||
      SampleCount(image) != pixels * 4) {
    std::abort();
  }
  return 0;
}
