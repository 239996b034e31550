// An independent DDS reader and BC1/BC3/BC4/BC5 decoder, to check what the converter wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbaImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgba;
};

struct DdsTexture {
  std::string format;  // "RGBA8", "BC1", "BC3", "BC4", "BC5", or "RGB8" (24-bit, other tools)
  unsigned width = 0;
  unsigned height = 0;
  unsigned mipCount = 0;
  uint32_t flags = 0;
  uint32_t caps = 0;
  uint32_t pitchOrLinearSize = 0;
  std::vector<RgbaImage> levels;  // decoded; BC4 gives grey, BC5 red and green with blue 0
};

/// Parses and decodes a whole DDS file; false with `error` set when it is malformed, of an
/// unexpected format, or of the wrong length.
bool ReadDds(const std::vector<uint8_t>& bytes, DdsTexture& texture, std::string& error);

/// Peak signal-to-noise ratio in dB over the channels in `channels` (e.g. "rgb", "a", "rg");
/// 999 for identical images.
double Psnr(const RgbaImage& a, const RgbaImage& b, const std::string& channels);
