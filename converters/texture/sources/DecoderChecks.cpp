#include "sources/DecoderChecks.h"

std::string CheckSourceSize(size_t width, size_t height) {
  if (width == 0 || height == 0) return "the image has no pixels";
  if (width > kMaxSourceSide || height > kMaxSourceSide) {
    return "the image is " + std::to_string(width) + "x" + std::to_string(height) + " pixels; at most " +
           std::to_string(kMaxSourceSide) + " on each side are supported";
  }
  return {};
}

size_t SampleBytes(SampleType type) {
  switch (type) {
    case SampleType::UInt8:
      return 1;
    case SampleType::UInt16:
      return 2;
    case SampleType::Float32:
      return 4;
  }
  return 4;
}
