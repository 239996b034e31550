// A decoded source image: 8-bit RGBA, rows top to bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct SourceImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  /// True when any pixel is not fully opaque.
  bool HasTransparency() const;
};

/// Sources above this size on either side are refused before their pixels are decoded.
inline constexpr unsigned kMaxSourceSide = 16384;
