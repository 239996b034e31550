#include "SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <utility>

void ConvertToEightBit(SourceImage& image) {
  if (image.type == SampleType::UInt8) return;
  std::vector<uint8_t> bytes;
  if (image.type == SampleType::UInt16) {
    bytes.resize(image.rgba16.size());
    std::transform(image.rgba16.begin(), image.rgba16.end(), bytes.begin(),
                   [](uint16_t value) { return static_cast<uint8_t>((value + 128u) / 257u); });
  } else {
    bytes.resize(image.rgbaf.size());
    std::transform(image.rgbaf.begin(), image.rgbaf.end(), bytes.begin(), [](float value) {
      float unit = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
      return static_cast<uint8_t>(unit * 255.0f + 0.5f);
    });
  }
  image.rgba16 = std::vector<uint16_t>();
  image.rgbaf = std::vector<float>();
  image.rgba = std::move(bytes);
  image.type = SampleType::UInt8;
}
