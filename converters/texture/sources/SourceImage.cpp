#include "sources/SourceImage.h"

bool SourceImage::HasTransparency() const {
  switch (type) {
    case SampleType::UInt8:
      for (size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 255) return true;
      }
      return false;
    case SampleType::UInt16:
      for (size_t i = 3; i < rgba16.size(); i += 4) {
        if (rgba16[i] != 65535) return true;
      }
      return false;
    case SampleType::Float32:
      for (size_t i = 3; i < rgbaf.size(); i += 4) {
        if (rgbaf[i] < 1.0f) return true;
      }
      return false;
  }
  return false;
}
