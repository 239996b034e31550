// A decoded source image: RGBA, rows top to bottom, in the sample type the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// How a source stores its samples. Deeper data is kept as it is until the encoder, so a
/// 16-bit or HDR source is not rounded to 8 bits before its mips are filtered.
enum class SampleType { UInt8, UInt16, Float32 };

struct SourceImage {
  SourceImage() = default;
  /// An 8-bit image of `width` x `height` texels.
  SourceImage(unsigned width, unsigned height, std::vector<uint8_t> rgba)
      : width(width), height(height), rgba(std::move(rgba)) {}

  unsigned width = 0;
  unsigned height = 0;
  SampleType type = SampleType::UInt8;
  std::vector<uint8_t> rgba;     // UInt8: width * height * 4 samples
  std::vector<uint16_t> rgba16;  // UInt16: width * height * 4 samples, 0..65535
  std::vector<float> rgbaf;      // Float32: width * height * 4 samples, linear light, may exceed 1

  /// True when any pixel is not fully opaque.
  bool HasTransparency() const;
};

/// Sources above this size on either side are refused before their pixels are decoded.
inline constexpr unsigned kMaxSourceSide = 16384;
